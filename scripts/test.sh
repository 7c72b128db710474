#!/usr/bin/env bash
# Builds everything (plug-in, tests, benchmarks) and runs every test: the engine, preset,
# processor and editor tests (the editor's closing test once more with AddressSanitizer over
# JUCE's browser module), the plug-in loaded in the project's VST3 test host, and the page in a
# real browser. Then it builds the plug-in and the engine, preset, processor and host tests again
# with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize, and runs them there.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BQ_ROOT/scripts/install-deps.sh"

bq_cmake_configure "$BQ_BUILD_DIR"
bq_cmake_build "$BQ_BUILD_DIR" -j "$(bq_jobs)"
ctest --test-dir "$BQ_BUILD_DIR" --output-on-failure -j "$(bq_jobs)" --timeout 900

bq_log "the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bq_cmake_configure_sanitize
bq_cmake_build "$BQ_SANITIZE_BUILD_DIR" -j "$(bq_jobs)"
ctest --test-dir "$BQ_SANITIZE_BUILD_DIR" --output-on-failure -j "$(bq_jobs)" --timeout 900
