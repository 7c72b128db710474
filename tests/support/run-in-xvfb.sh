#!/usr/bin/env bash
# Runs a program in a virtual X display of its own, for the tests that open windows:
#   run-in-xvfb.sh <program> [arguments...]
#
# The server chooses a free display number itself (-displayfd) and tells it once it accepts
# connections, so any number of these may start at the same moment, beside xvfb-run or each
# other. (xvfb-run -a looks for a number without a lock file and then starts the server, so
# servers started together choose the same number, and after ten such clashes it gives up.)
# Only a client holding this run's cookie may connect.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: run-in-xvfb.sh <program> [arguments...]" >&2
    exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/bq-xvfb.XXXXXX")
server=
finish() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap finish EXIT

# The cookie holds for any display number (family "wild", no address, no number): the number is
# not known before the server has chosen it. 4d49...31 is "MIT-MAGIC-COOKIE-1".
touch "$folder/Xauthority"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
    xauth -q -f "$folder/Xauthority" nmerge -

# The server writes its display number into the pipe when it is ready; if it dies first, the
# pipe closes with nothing in it. setpriv ends the server with this script, however it ends.
mkfifo "$folder/display"
setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -auth "$folder/Xauthority" -screen 0 1280x1024x24 \
    3> "$folder/display" > "$folder/server.log" 2>&1 &
server=$!

number=
read -r -t 120 number < "$folder/display" || true
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "run-in-xvfb.sh: Xvfb did not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
fi

status=0
DISPLAY=":$number" XAUTHORITY="$folder/Xauthority" "$@" || status=$?
exit "$status"
