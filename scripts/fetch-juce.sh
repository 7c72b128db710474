#!/usr/bin/env bash
# Unpacks JUCE from Debian's own source package into the user's cache folder and applies the
# project's patches from patches/juce, in name order.
# Only the source comes from the newer suite, through a private apt configuration: the
# machine's own apt sources stay untouched and no binary package of that suite is installed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -f "$BQ_JUCE_DIR/.prepared" ]; then
    exit 0
fi

suite=trixie
downloads="$BQ_CACHE/juce-source-$BQ_JUCE_VERSION"
dsc="juce_$BQ_JUCE_VERSION.dsc"

# The Debian mirror this machine already uses, from its own apt sources (BQ_APT_DIR lets the
# set-up tests point this at a folder of their own).
apt_dir="${BQ_APT_DIR:-/etc/apt}"
find_mirror() {
    local f uri
    for f in "$apt_dir"/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
    for f in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        uri=$(awk '$1 == "deb" || $1 == "deb-src" { for (i = 2; i <= NF; ++i) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$downloads/.complete" ]; then
    mirror=$(find_mirror)
    if [ -z "$mirror" ]; then
        echo "fetch-juce: no Debian mirror found in $apt_dir/sources.list or $apt_dir/sources.list.d;" >&2
        echo "fetch-juce: add the machine's Debian mirror to its apt sources, then run this again." >&2
        exit 1
    fi

    mkdir -p "$work/lists/partial" "$work/get"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] $mirror $suite main" > "$work/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")

    bq_log "fetching JUCE $BQ_JUCE_VERSION source from $mirror ($suite)"
    apt-get "${apt_opts[@]}" update -q
    (cd "$work/get" && apt-get "${apt_opts[@]}" source --download-only "juce=$BQ_JUCE_VERSION")
    rm -rf "$downloads"
    mkdir -p "$BQ_CACHE"
    mv "$work/get" "$downloads"
    touch "$downloads/.complete"
fi

# apt checked the downloads against the signed index of the suite; dpkg-source checks them
# against the .dsc and applies Debian's patches
# (system zlib, libpng and libjpeg instead of JUCE's bundled copies).
(cd "$work" && dpkg-source -x "$downloads/$dsc" juce >/dev/null)

# Each patch must apply exactly where it was written: no fuzz, and no hunk at a shifted line. A
# patch that only applies with either was written against another tree, and the drift would go
# unnoticed until it lands in the wrong place.
for p in $(cd "$BQ_JUCE_PATCHES" 2>/dev/null && LC_ALL=C ls -1 -- *.patch 2>/dev/null); do
    if ! out=$(patch -d "$work/juce" -p1 --forward --batch --no-backup-if-mismatch --fuzz=0 \
                   < "$BQ_JUCE_PATCHES/$p" 2>&1); then
        echo "fetch-juce: patches/juce/$p does not apply to JUCE $BQ_JUCE_VERSION:" >&2
        echo "$out" >&2
        exit 1
    fi
    if grep -q "offset" <<< "$out"; then
        echo "fetch-juce: patches/juce/$p applies only at shifted lines; write it again against the" >&2
        echo "fetch-juce: tree the patches before it leave:" >&2
        echo "$out" >&2
        exit 1
    fi
    bq_log "applied patches/juce/$p"
done

mkdir -p "$BQ_CACHE"
rm -rf "$BQ_JUCE_DIR"
mv "$work/juce" "$BQ_JUCE_DIR"
touch "$BQ_JUCE_DIR/.prepared"
bq_log "JUCE prepared in $BQ_JUCE_DIR"
