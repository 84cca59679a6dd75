# Sourced by the test scripts: a fresh Wine prefix under the build folder, a persistent
# wineserver and a virtual X display for the tests. Call wine_env_stop when done.
WIN_BUILD=$1
export WINEPREFIX="$WIN_BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ZB_XVFB_PID=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 91 400); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb ":$n" -screen 0 "${ZB_XVFB_SCREEN:-2048x1200x24}" -nolisten tcp >/dev/null 2>&1 &
      ZB_XVFB_PID=$!
      export DISPLAY=":$n"
      # Wine's first process decides the graphics driver for the whole session: the server must
      # be listening before it starts, or every window of the session fails.
      for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
      break
    fi
  done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
# Fonts the editor names must exist in the prefix.
if [ -d "$(dirname "${BASH_SOURCE[0]}")/wine" ]; then
  for reg in "$(dirname "${BASH_SOURCE[0]}")"/wine/*.reg; do
    [ -f "$reg" ] && wine regedit "$reg" >/dev/null 2>&1 || true
  done
fi
wineserver -p >/dev/null 2>&1 || true
# Start the prefix's services now, detached from any pipe: a service started by the first test
# would inherit ctest's output pipe and keep ctest waiting for ever.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$ZB_XVFB_PID" ] && kill "$ZB_XVFB_PID" 2>/dev/null || true
}
