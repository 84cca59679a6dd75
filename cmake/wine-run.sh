#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix that scripts/wine-env.sh prepares.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix (source scripts/wine-env.sh first)}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine services started by this program would inherit our stdout; when that is ctest's pipe,
# ctest waits for ever. So the program writes to a file that we pass on when it ends.
# Named at once: when ctest's time limit kills us, the program's output so far stays in that file.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
echo "wine-run: $(basename "$1") writes to $out until it ends"
wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
