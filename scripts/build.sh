#!/usr/bin/env bash
# Builds the B-Quillabrent VST3 plug-in and installs it into ~/.vst3, where Linux hosts look.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BQ_ROOT/scripts/install-deps.sh"

bq_cmake_configure "$BQ_BUILD_DIR"
bq_cmake_build "$BQ_BUILD_DIR" -j "$(bq_jobs)" --target BQuillabrent_VST3

bundle="$BQ_BUILD_DIR/Source/BQuillabrent_artefacts/Release/VST3/B-Quillabrent.vst3"
[ -d "$bundle" ] || { echo "plug-in bundle not found at $bundle" >&2; exit 1; }
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/B-Quillabrent.vst3"
cp -R "$bundle" "$dest/"
bq_log "installed $dest/B-Quillabrent.vst3"
