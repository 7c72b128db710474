#!/usr/bin/env bash
# Runs the page tests in headless Chromium (Debian's /usr/bin/chromium).
#
#   BQ_JUCE_JS_DIR       folder with JUCE's index.js and check_native_interop.js
#                        (default: the JUCE that scripts/fetch-juce.sh unpacks)
#   BQ_EUCLIDEAN_TABLE   the engine's Euclidean table written during the test run; without it the
#                        cross-check against the engine is skipped
#   BQ_PAGE_ARTIFACT_DIR where the page screenshot goes (default: a folder in the temp dir)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

if [ ! -d node_modules/playwright-core ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi

# Chromium's own downloads are never used: the tests launch the system browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

exec node --test --test-concurrency="${BQ_PAGE_TEST_CONCURRENCY:-3}" ./*.test.mjs
