#!/usr/bin/env bash
# Configures (once) and builds chosen targets in a build folder of its own:
#   scripts/dev-build.sh <build-dir> [target...]
# The sanitizer build's folder (build-sanitize beside build, as scripts/test.sh uses it) is
# configured as the sanitizer build.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir="${1:?build dir}"; shift
case "$dir" in /*) ;; *) dir="$BQ_ROOT/$dir" ;; esac
"$BQ_ROOT/scripts/install-deps.sh" >/dev/null
if [ "$dir" = "$BQ_SANITIZE_BUILD_DIR" ]; then
    bq_cmake_configure_sanitize >/dev/null
else
    bq_cmake_configure "$dir" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
bq_cmake_build "$dir" -j "$(bq_jobs)" "${targets[@]}"
