#!/usr/bin/env bash
# Starts the given writer programs side by side, round after round, each round from a removed
# output folder, as the first tests of a fresh build folder do: every writer creates the folder
# at the same moment as the others.
#   writers-side-by-side.sh <rounds> <writer> [<writer>...]
# Each writer is called as "<writer> <folder>/<its name>.json". The check fails when a writer
# fails or leaves no table in any round; it counts the rounds that failed.
set -uo pipefail

rounds="${1:?rounds}"
shift
[ $# -gt 0 ] || { echo "usage: writers-side-by-side.sh <rounds> <writer>..." >&2; exit 2; }

writers=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Two levels that do not exist yet, so the writers meet on each.
folder="$scratch/build/artifacts"
failed=0

# Each round's writers wait at a gate until all of them have been started, and then go at once:
# one line each, written in one go into a pipe that they all read.
mkfifo "$scratch/gate"
exec {gate}<> "$scratch/gate"
go=$(printf '%*s' "$#" '' | tr ' ' x)

for ((round = 1; round <= rounds; ++round)); do
    rm -rf "$scratch/build"
    pids=()
    for writer in "${writers[@]}"; do
        name="${writer##*/}"
        (read -r -u "$gate" _ && exec {gate}<&- && exec "$writer" "$folder/$name.json") > "$scratch/$name.log" 2>&1 &
        pids+=($!)
    done
    printf "${go//x/\\n}" >&"$gate"

    ok=1
    for i in "${!pids[@]}"; do
        name="${writers[$i]##*/}"
        if ! wait "${pids[$i]}"; then
            echo "round $round: $name failed: $(cat "$scratch/$name.log")" >&2
            ok=0
        elif [ ! -s "$folder/$name.json" ]; then
            echo "round $round: $name left no table" >&2
            ok=0
        fi
    done
    [ "$ok" = 1 ] || failed=$((failed + 1))
done

echo "$failed of $rounds rounds failed"
[ "$failed" -eq 0 ]
