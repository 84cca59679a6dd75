# Sourced by the test scripts: a fresh Wine prefix under the build folder, a persistent
# wineserver and a virtual X display for the tests. Call wine_env_stop when done. A step that fails
# says why on standard error and the sourcing fails: tests in a half-made prefix fail in ways that
# hide the cause.
WIN_BUILD=$1
export WINEPREFIX="$WIN_BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ZB_XVFB_PID=""
wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$ZB_XVFB_PID" ] && kill "$ZB_XVFB_PID" 2>/dev/null || true
}
wine_env_fail() {
  echo "wine-env: $*" >&2
  wine_env_stop
}
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and names it once it accepts clients: no race with another
  # run starting at the same moment, and no test before the server is up.
  ZB_XVFB_FILE=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${ZB_XVFB_SCREEN:-2048x1200x24}" -nolisten tcp 3>"$ZB_XVFB_FILE" >/dev/null 2>&1 &
  ZB_XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$ZB_XVFB_FILE" ] && break
    sleep 0.05
  done
  [ -s "$ZB_XVFB_FILE" ] && export DISPLAY=":$(head -n 1 "$ZB_XVFB_FILE")"
  rm -f "$ZB_XVFB_FILE"
  [ -n "${DISPLAY:-}" ] || { wine_env_fail "Xvfb did not start"; return 1; }
fi
ZB_WINE_LOG="$WIN_BUILD/wine-env.log"
mkdir -p "$WIN_BUILD"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >"$ZB_WINE_LOG" 2>&1 || true
  wineserver -w || true
  [ -f "$WINEPREFIX/system.reg" ] ||
    { wine_env_fail "wineboot made no prefix in $WINEPREFIX: $(tail -n 5 "$ZB_WINE_LOG")"; return 1; }
fi
# The prefix's settings (fonts the editor names, Direct3D on one thread), fresh or reused prefix alike.
for reg in "$(dirname "${BASH_SOURCE[0]}")"/wine/*.reg; do
  [ -f "$reg" ] || continue
  wine regedit "$reg" >"$ZB_WINE_LOG" 2>&1 ||
    { wine_env_fail "regedit did not take $reg (exit $?): $(tail -n 5 "$ZB_WINE_LOG")"; return 1; }
done
wineserver -p >/dev/null 2>&1 || true
# Start the prefix's services now, detached from any pipe: a service started by the first test
# would inherit ctest's output pipe and keep ctest waiting for ever.
wine cmd /c exit </dev/null >"$ZB_WINE_LOG" 2>&1 ||
  { wine_env_fail "Wine does not start a program (exit $?): $(tail -n 5 "$ZB_WINE_LOG")"; return 1; }
