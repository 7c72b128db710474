#!/usr/bin/env bash
# Builds everything (plug-in, tests, benchmarks) and runs every test: the engine, preset,
# processor and editor tests, the plug-in loaded in the project's VST3 test host, and the
# page in a real browser. Then builds the plug-in and the engine, preset, processor and host
# tests again with AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of their own,
# and runs those. Both runs always happen; the script fails if either fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BQ_ROOT/scripts/install-deps.sh"

run_ctest() {
    ctest --test-dir "$1" --output-on-failure -j "$(bq_jobs)" --timeout 900
}

status=0

bq_cmake_configure "$BQ_BUILD_DIR"
bq_cmake_build "$BQ_BUILD_DIR" -j "$(bq_jobs)"
run_ctest "$BQ_BUILD_DIR" || status=1

bq_log "sanitizer build in $BQ_SANITIZE_BUILD_DIR"
bq_cmake_configure_sanitize
bq_cmake_build "$BQ_SANITIZE_BUILD_DIR" -j "$(bq_jobs)"
run_ctest "$BQ_SANITIZE_BUILD_DIR" || status=1

exit $status
