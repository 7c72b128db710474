#!/usr/bin/env bash
# Shared settings for the set-up, build and test scripts.
set -euo pipefail

BQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BQ_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/b-quillabrent"
BQ_JUCE_VERSION="8.0.6+ds-2"
BQ_JUCE_PATCHES="${BQ_JUCE_PATCHES:-$BQ_ROOT/patches/juce}"
BQ_BUILD_DIR="${BQ_BUILD_DIR:-$BQ_ROOT/build}"
# The AddressSanitizer and UndefinedBehaviorSanitizer build, beside the main one.
BQ_SANITIZE_BUILD_DIR="${BQ_SANITIZE_BUILD_DIR:-$BQ_BUILD_DIR-sanitize}"

# The patched JUCE tree is named after the version and a hash of the patch set (names and
# contents), so a changed set never reuses a tree unpacked for another one.
bq_juce_patch_hash() {
    (
        echo "$BQ_JUCE_VERSION"
        cd "$BQ_JUCE_PATCHES" 2>/dev/null || exit 0
        for p in $(LC_ALL=C ls -1 -- *.patch 2>/dev/null); do
            echo "$p"
            sha256sum < "$p"
        done
    ) | sha256sum | cut -c1-16
}
BQ_JUCE_DIR="$BQ_CACHE/juce-$BQ_JUCE_VERSION-$(bq_juce_patch_hash)"

# ccache keys on paths relative to the checkout, so a fresh clone reuses earlier compiles.
export CCACHE_BASEDIR="$BQ_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$BQ_CACHE/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"

# BQ_JOBS caps the parallel jobs, for machines where several builds share the cores.
bq_jobs() { echo "${BQ_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

bq_log() { printf '[b-quillabrent] %s\n' "$*"; }

# Configures a build folder against exactly the JUCE tree that fetch-juce.sh prepared.
bq_cmake_configure() {
    local dir="$1"; shift
    cmake -S "$BQ_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBQ_JUCE_DIR="$BQ_JUCE_DIR" "$@"
}

# Configures the sanitizer build: the plug-in and its engine, preset, processor and host tests,
# without benchmarks (see cmake/BqSanitizers.cmake).
bq_cmake_configure_sanitize() {
    bq_cmake_configure "$BQ_SANITIZE_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBQ_SANITIZE=ON \
        -DBQ_BUILD_BENCHMARKS=OFF "$@"
}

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
