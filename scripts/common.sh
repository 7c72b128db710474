#!/usr/bin/env bash
# Shared settings for the set-up, build and test scripts.
set -euo pipefail

BQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BQ_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/b-quillabrent"
BQ_JUCE_VERSION="8.0.6+ds-2"
BQ_JUCE_DIR="$BQ_CACHE/juce-$BQ_JUCE_VERSION"
BQ_BUILD_DIR="${BQ_BUILD_DIR:-$BQ_ROOT/build}"

# ccache keys on paths relative to the checkout, so a fresh clone reuses earlier compiles.
export CCACHE_BASEDIR="$BQ_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$BQ_CACHE/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"

bq_jobs() { nproc 2>/dev/null || echo 2; }

bq_log() { printf '[b-quillabrent] %s\n' "$*"; }

# Builds with HOME pointed at a scratch folder: the build instantiates the plug-in to write its
# VST3 manifest, and the plug-in writes its factory presets on first start. A build must not
# leave presets in the user's home.
bq_cmake_build() {
    local scratch
    scratch=$(mktemp -d)
    local rc=0
    HOME="$scratch" cmake --build "$@" || rc=$?
    rm -rf "$scratch"
    return $rc
}
