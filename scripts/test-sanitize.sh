#!/usr/bin/env bash
# Builds the plug-in and the engine, preset, processor and host tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a folder of their own (build-sanitize beside build), and runs
# them: any memory fault, leak or undefined behaviour fails the test that ran into it.
# It is a script of its own, not part of scripts/test.sh: a cold build of both configurations
# on two cores takes longer than the test command may.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BQ_ROOT/scripts/install-deps.sh"

bq_cmake_configure_sanitize
bq_cmake_build "$BQ_SANITIZE_BUILD_DIR" -j "$(bq_jobs)"
ctest --test-dir "$BQ_SANITIZE_BUILD_DIR" --output-on-failure -j "$(bq_jobs)" --timeout 900
