#!/usr/bin/env bash
# Unpacks JUCE from Debian's own source package into the user's cache folder.
# Only the source comes from the newer suite, through a private apt configuration: the
# machine's own apt sources stay untouched and no binary package of that suite is installed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -f "$BQ_JUCE_DIR/.unpacked" ]; then
    exit 0
fi

suite=trixie
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
    [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /\/debian\/?$/) { print $i; exit } }' /etc/apt/sources.list)
fi
mirror="${mirror:-http://deb.debian.org/debian}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror $suite main" > "$work/sources.list"

apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")

bq_log "fetching JUCE $BQ_JUCE_VERSION source from $mirror ($suite)"
apt-get "${apt_opts[@]}" update -q
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$BQ_JUCE_VERSION")
# dpkg-source checks the files against the signed .dsc and applies Debian's patches
# (system zlib, libpng and libjpeg instead of JUCE's bundled copies).
(cd "$work/src" && dpkg-source -x "juce_$BQ_JUCE_VERSION.dsc" juce)

mkdir -p "$BQ_CACHE"
rm -rf "$BQ_JUCE_DIR"
mv "$work/src/juce" "$BQ_JUCE_DIR"
touch "$BQ_JUCE_DIR/.unpacked"
bq_log "JUCE unpacked into $BQ_JUCE_DIR"
