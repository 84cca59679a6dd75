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
# Every program here writes before it can fail, so a failure that wrote nothing at all is Wine not
# starting it (seen once in a great many launches on a loaded machine). That launch says nothing
# about the program: say so, and run it once more with Wine's error channel on, so that a second
# such failure shows Wine's reason.
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $(basename "$1") ended with status $rc and wrote nothing; running it again"
  WINEDEBUG=err+all wine "$@" </dev/null >"$out" 2>&1
  rc=$?
  cat "$out"
fi
[ "$rc" -eq 0 ] || echo "wine-run: $(basename "$1") ended with status $rc"
rm -f "$out"
exit $rc
