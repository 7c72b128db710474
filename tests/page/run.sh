#!/usr/bin/env bash
# Runs the page tests in headless Chromium (Debian's /usr/bin/chromium).
#
#   BQ_JUCE_JS_DIR       folder with JUCE's index.js and check_native_interop.js
#                        (ctest passes the JUCE tree the build uses)
#   BQ_EUCLIDEAN_TABLE   the engine's Euclidean table written during the test run; without it the
#                        cross-check against the engine is skipped
#   BQ_RELAY_TABLE       the relays (IDs, kinds, ranges, defaults, relay order) and native function
#                        names that relay_table_writer writes during the test run; required
#   BQ_PAGE_ARTIFACT_DIR where the page screenshot goes (default: a folder in the temp dir)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

if [ ! -d node_modules/playwright-core ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi

# Chromium's own downloads are never used: the tests launch the system browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

if [ -z "${BQ_RELAY_TABLE:-}" ]; then
    echo "BQ_RELAY_TABLE is not set: run relay_table_writer <file> (ctest test editor.relay_table) and point it there" >&2
    exit 1
fi

exec node --test --test-concurrency="${BQ_PAGE_TEST_CONCURRENCY:-3}" ./*.test.mjs
