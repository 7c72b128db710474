#!/usr/bin/env bash
# Runs a program in a virtual X display of its own, for the tests that open windows:
#   run-in-xvfb.sh <program> [arguments...]
#
# xvfb-run -a looks for a display number without a lock file and then starts the server, so
# servers started at the same moment choose the same number, and after ten such clashes it gives
# up. Here only one run at a time, on the whole machine, chooses a number and starts its server:
# the others wait on a lock that the program's first step releases, by which time the server has
# written its own lock file and the next run passes over its number.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: run-in-xvfb.sh <program> [arguments...]" >&2
    exit 2
fi

# In /tmp, where xvfb-run and the X servers keep their lock files, whatever TMPDIR says.
exec 9>> /tmp/.bq-xvfb-start.lock
flock 9

# An unlock by any holder of the descriptor releases the lock for all of them, the server too.
# Should xvfb-run fail, its end closes the descriptor, and the lock goes with it.
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'flock -u 9 && exec 9>&- && exec "$@"' run-in-xvfb.sh "$@"
