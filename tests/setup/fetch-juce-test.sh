#!/usr/bin/env bash
# Checks scripts/fetch-juce.sh without touching the user's cache or the network:
#   - with no Debian mirror in the apt sources it stops with a clear message;
#   - the mirror comes from the apt sources, deb822 or one-line;
#   - the prepared tree is named after the patch set, a changed set gets a tree of its own, and a
#     patch that does not apply stops the script with nothing prepared.
# The already downloaded source package is shared through a link into a scratch cache.
#   fetch-juce-test.sh <folder holding the downloaded juce-source-* folder>
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
real_cache="${1:?cache folder}"
fetch="$root/scripts/fetch-juce.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the script with a scratch cache, apt folder and patch folder; output goes to $scratch/out.
run_fetch() { # apt-dir patch-dir
    env XDG_CACHE_HOME="$scratch/cache" BQ_APT_DIR="$1" BQ_JUCE_PATCHES="$2" \
        bash "$fetch" > "$scratch/out" 2>&1
}

prepared_trees() { ls -d "$scratch"/cache/b-quillabrent/juce-8.0.6+ds-2-* 2>/dev/null; }

mkdir -p "$scratch/cache/b-quillabrent" "$scratch/patches" "$scratch/apt-empty/sources.list.d"

# 1. No mirror anywhere: a clear message, a failure, nothing prepared.
if run_fetch "$scratch/apt-empty" "$scratch/patches"; then
    fail "no mirror: the script succeeded"
fi
grep -q "no Debian mirror found" "$scratch/out" || fail "no mirror: message missing: $(cat "$scratch/out")"
[ -z "$(prepared_trees)" ] || fail "no mirror: a tree was prepared"

# 2. The mirror is read from the apt sources. An unreachable loopback address shows which one was
#    chosen in the log line before apt gives up.
mkdir -p "$scratch/apt-deb822/sources.list.d" "$scratch/apt-oneline/sources.list.d"
printf 'Types: deb\nURIs: http://127.0.0.1:9/debian\nSuites: bookworm\nComponents: main\n' \
    > "$scratch/apt-deb822/sources.list.d/debian.sources"
printf '# deb http://127.0.0.2:9/debian bookworm main\ndeb [arch=amd64] http://127.0.0.3:9/debian bookworm main\n' \
    > "$scratch/apt-oneline/sources.list"
for case in "apt-deb822 127.0.0.1" "apt-oneline 127.0.0.3"; do
    set -- $case
    run_fetch "$scratch/$1" "$scratch/patches"
    grep -q "source from http://$2:9/debian" "$scratch/out" || fail "$1: mirror not taken from the sources: $(head -3 "$scratch/out")"
done

# 3. Patch sets, with the source package already downloaded.
downloads=$(ls -d "$real_cache"/juce-source-* 2>/dev/null | head -1)
if [ -z "$downloads" ] || [ ! -f "$downloads/.complete" ]; then
    echo "no downloaded JUCE source package in $real_cache: run scripts/fetch-juce.sh first" >&2
    exit 1
fi
ln -s "$downloads" "$scratch/cache/b-quillabrent/$(basename "$downloads")"

make_patch() { # file-in-tree new-first-line output
    local tree="$3.tree"
    mkdir -p "$tree"
    cp "$real_tree/$1" "$tree/a.file"
    { echo "$2"; tail -n +2 "$tree/a.file"; } > "$tree/b.file"
    { echo "What this patch mends, in a line of its own."; diff -u --label "a/$1" --label "b/$1" "$tree/a.file" "$tree/b.file"; } > "$3"
    rm -rf "$tree"
}

real_tree=$(ls -d "$real_cache"/juce-8.0.6+ds-2-*/ | head -1)
make_patch README.md "FIRST PATCHED LINE" "$scratch/patches/01-first.patch"

run_fetch "$scratch/apt-empty" "$scratch/patches" || fail "good patch: the script failed: $(cat "$scratch/out")"
first=$(prepared_trees)
[ "$(echo "$first" | wc -l)" = 1 ] || fail "good patch: expected one tree, got: $first"
[ "$(head -1 "$first/README.md")" = "FIRST PATCHED LINE" ] || fail "good patch: not applied"
[ -f "$first/.prepared" ] || fail "good patch: tree not marked prepared"

# A changed patch set never reuses the tree prepared for another one.
make_patch README.md "SECOND PATCHED LINE" "$scratch/patches/01-first.patch"
run_fetch "$scratch/apt-empty" "$scratch/patches" || fail "changed patch: the script failed: $(cat "$scratch/out")"
second=$(prepared_trees | grep -vxF "$first")
[ -n "$second" ] || fail "changed patch: no new tree"
[ -n "$second" ] && [ "$(head -1 "$second/README.md")" != "SECOND PATCHED LINE" ] && fail "changed patch: not applied"

# A patch that does not apply stops the script loudly and prepares nothing.
before=$(prepared_trees)
printf 'Mends nothing.\n--- a/README.md\n+++ b/README.md\n@@ -1,1 +1,1 @@\n-no such line in this file\n+replacement\n' \
    > "$scratch/patches/02-broken.patch"
if run_fetch "$scratch/apt-empty" "$scratch/patches"; then
    fail "broken patch: the script succeeded"
fi
grep -q "02-broken.patch does not apply" "$scratch/out" || fail "broken patch: message missing: $(cat "$scratch/out")"
[ "$(prepared_trees)" = "$before" ] || fail "broken patch: a tree was prepared"

# A patch that applies only with fuzz or at a shifted line stops the script too: an extra first line
# in the file moves the hunk by one, and a changed context line needs fuzz.
rm -f "$scratch/patches/02-broken.patch"
shifted_patch() { # context-line replacement output
    { echo "Mends nothing."; printf -- '--- a/README.md\n+++ b/README.md\n@@ -2,3 +2,3 @@\n'
      sed -n '2p' "$real_tree/README.md" | sed 's/^/ /'
      sed -n '3p' "$real_tree/README.md" | sed 's/^/-/'
      echo "+replaced third line"
      echo " $1"; } > "$2"
}
shifted_patch "$(sed -n '4p' "$real_tree/README.md")" "$scratch/patches/02-exact.patch"
run_fetch "$scratch/apt-empty" "$scratch/patches" || fail "exact patch: the script failed: $(cat "$scratch/out")"
# The first patch replaces line 1 only, so 02-exact applies where it was written. Now shift it.
make_patch README.md "$(printf 'SHIFTED LINE\nSECOND PATCHED LINE')" "$scratch/patches/01-first.patch"
before=$(prepared_trees)
if run_fetch "$scratch/apt-empty" "$scratch/patches"; then
    fail "shifted patch: the script succeeded"
fi
grep -q "02-exact.patch applies only at shifted lines" "$scratch/out" || fail "shifted patch: message missing: $(cat "$scratch/out")"
[ "$(prepared_trees)" = "$before" ] || fail "shifted patch: a tree was prepared"

make_patch README.md "SECOND PATCHED LINE" "$scratch/patches/01-first.patch"
shifted_patch "a context line that is not in the file" "$scratch/patches/02-exact.patch"
if run_fetch "$scratch/apt-empty" "$scratch/patches"; then
    fail "fuzzy patch: the script succeeded"
fi
grep -q "02-exact.patch does not apply" "$scratch/out" || fail "fuzzy patch: message missing: $(cat "$scratch/out")"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "fetch-juce checks passed"
