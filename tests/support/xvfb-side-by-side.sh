#!/usr/bin/env bash
# Starts many virtual X displays at the same moment, each with a client that must reach its own
# display, as test runs on one machine may:
#   xvfb-side-by-side.sh <count> <client> <runner> [runner arguments...]
# e.g. xvfb-side-by-side.sh 16 x_display_probe bash run-in-xvfb.sh. Fails when any run fails.
set -uo pipefail

count="${1:?count}"
client="${2:?client}"
shift 2
[ $# -gt 0 ] || { echo "usage: xvfb-side-by-side.sh <count> <client> <runner>..." >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

pids=()
for ((i = 0; i < count; ++i)); do
    "$@" "$client" > "$scratch/$i.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "run $i failed: $(cat "$scratch/$i.log")" >&2
        failed=$((failed + 1))
    fi
done

echo "$failed of $count runs failed"
[ "$failed" -eq 0 ]
