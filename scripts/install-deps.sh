#!/usr/bin/env bash
# Installs everything the build and the tests need: Debian packages and the JUCE source.
# A second run finds everything in place and returns within seconds.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils
    # what JUCE's modules build against on Linux
    libasound2-dev libcurl4-gnutls-dev libflac-dev libfontconfig-dev libfreetype-dev libgl-dev
    libgtk-3-dev libjpeg-dev libpng-dev libvorbis-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev zlib1g-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth chromium nodejs imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    bq_log "installing Debian packages: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$BQ_ROOT/scripts/fetch-juce.sh"

# The page tests' npm packages, reinstalled only when the lock file changes.
page_dir="$BQ_ROOT/tests/page"
if [ -f "$page_dir/package-lock.json" ]; then
    stamp="$page_dir/node_modules/.bq-lock-stamp"
    want=$(sha256sum "$page_dir/package-lock.json" | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
        bq_log "installing the page tests' npm packages"
        (cd "$page_dir" && npm ci --no-audit --no-fund --loglevel=error)
        echo "$want" > "$stamp"
    fi
fi
