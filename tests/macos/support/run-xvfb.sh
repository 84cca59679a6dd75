#!/usr/bin/env bash
# Runs a GUI test on a display of its own: Xvfb picks a free display number and reports it; the
# server is stopped by its pid however the test ends.
set -u
num=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$num" >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null; rm -f "$num"' EXIT
for _ in $(seq 1 200); do [ -s "$num" ] && break; sleep 0.05; done
[ -s "$num" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n1 "$num") "$@"
