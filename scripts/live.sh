#!/usr/bin/env bash
# Builds everything and starts ZBVELMORA Live under Wine, in a Wine prefix of its own (build/live).
# When your PulseAudio server answers, the program sees your real devices. Otherwise this script
# starts a PulseAudio server of its own with two null devices, "ZB_Live_In" and "ZB_Live_Out", writes
# a live.txt that selects the monitor of ZB_Live_In as input and ZB_Live_Out as output with autostart
# (only when the prefix has no live.txt yet), and loops a music-like test signal into ZB_Live_In.
# With a display the window stays until you close it. Without one it runs on a virtual display for
# --seconds (default 20), then closes and leaves a picture of the window in build/live/live.png.
#
#   bash scripts/live.sh [--seconds N] [--lang de|en|es|zh] [--no-build]
set -euo pipefail
usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; }
SECONDS_RUN=20
LANG_CODE=""
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_RUN=${2:-}; shift 2 ;;
    --lang) LANG_CODE=${2:-}; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "live: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[[ "$SECONDS_RUN" =~ ^[0-9]+$ ]] || { echo "live: --seconds takes a whole number" >&2; exit 2; }
case "$LANG_CODE" in ""|de|en|es|zh) ;; *) echo "live: --lang takes de, en, es or zh" >&2; exit 2 ;; esac
[ -n "$LANG_CODE" ] && export ZBVM_LANG="$LANG_CODE"

cd "$(dirname "$0")/.."
ROOT=$PWD
if [ "$BUILD" = 1 ]; then bash scripts/build.sh; fi
APP="$ROOT/build/win/ZBVELMORA Live.exe"
PROBE="$ROOT/build/win/tests/windows/live/live_window_probe.exe"
[ -f "$APP" ] && [ -f "$PROBE" ] || { echo "live: build/win lacks the program; run without --no-build" >&2; exit 1; }
LIVE="$ROOT/build/live"
mkdir -p "$LIVE"

HAD_DISPLAY=${DISPLAY:-}
OWN_PULSE=0
pactl info >/dev/null 2>&1 || OWN_PULSE=1

PULSE_PID=""
FEED_PID=""
APP_PID=""
stop_all() {
  [ -n "$FEED_PID" ] && kill "$FEED_PID" 2>/dev/null
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  type wine_env_stop >/dev/null 2>&1 && wine_env_stop
  if [ -n "$PULSE_PID" ]; then
    kill "$PULSE_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$PULSE_PID" 2>/dev/null || break; sleep 0.1; done
  fi
}
trap stop_all EXIT

if [ "$OWN_PULSE" = 1 ]; then
  # A server of our own: private folders, no autospawn, two null sinks.
  P="$LIVE/pulse"
  rm -rf "$P"
  mkdir -p "$P/run" "$P/state" "$P/home"
  chmod 700 "$P/run"
  printf 'autospawn = no\n' >"$P/client.conf"
  export PULSE_RUNTIME_PATH="$P/run" PULSE_STATE_PATH="$P/state" PULSE_CLIENTCONFIG="$P/client.conf"
  export PULSE_SERVER="unix:$P/run/native"
  (
    export HOME="$P/home" XDG_CONFIG_HOME="$P/home/.config" XDG_RUNTIME_DIR="$P/run"
    exec pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --disallow-exit --disable-shm=yes \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$P/run/native" \
      --load="module-null-sink sink_name=zbLiveIn rate=48000 channels=2 sink_properties=device.description=ZB_Live_In" \
      --load="module-null-sink sink_name=zbLiveOut rate=48000 channels=2 sink_properties=device.description=ZB_Live_Out" \
      --log-target=file:"$P/pulse.log"
  ) >/dev/null 2>&1 || true
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  [ -f "$P/run/pid" ] && PULSE_PID=$(cat "$P/run/pid")
  pactl info >/dev/null 2>&1 || { echo "live: no PulseAudio server (see $P/pulse.log)" >&2; exit 1; }
  echo "live: no PulseAudio server of yours answered; using our own with ZB_Live_In and ZB_Live_Out"
else
  echo "live: using your PulseAudio server and its devices"
fi

source scripts/wine-env.sh "$LIVE"
source scripts/wine-path.sh
# What the probe says on standard error is kept for the message of a step that fails.
probe() { wine "$PROBE" "$@" </dev/null 2>"$LIVE/probe.err" | tr -d '\r'; }

if [ "$OWN_PULSE" = 1 ]; then
  DATA=$(probe datadir) && DATA=$(wine_path -u "$DATA") ||
    { echo "live: no data folder: $(cat "$LIVE/probe.err")" >&2; exit 1; }
  DATA=${DATA%/}
  if [ -n "$DATA" ] && [ ! -f "$DATA/live.txt" ]; then
    DEVS=$(probe devices) || { echo "live: no device list: $(cat "$LIVE/probe.err")" >&2; exit 1; }
    IN_ID=$(printf '%s\n' "$DEVS" | awk -F'\t' '$1=="in" && $2=="Monitor of ZB_Live_In" {print $3; exit}')
    OUT_ID=$(printf '%s\n' "$DEVS" | awk -F'\t' '$1=="out" && $2=="ZB_Live_Out" {print $3; exit}')
    if [ -n "$IN_ID" ] && [ -n "$OUT_ID" ]; then
      printf 'inId=%s\ninLoop=0\noutId=%s\ninPair=0\noutPair=0\nbuffer=3\nautostart=1\nwasRunning=1\n' \
        "$IN_ID" "$OUT_ID" >"$DATA/live.txt"
      echo "live: wrote $DATA/live.txt (Monitor of ZB_Live_In -> ZB_Live_Out, autostart)"
    fi
  fi
  # The test signal, looped into the input for as long as the program runs.
  RAW=$(wine_path -w "$LIVE/music.raw") || { echo "live: no Windows name for the test signal" >&2; exit 1; }
  probe signal -18 32 "$RAW" >/dev/null || { echo "live: no test signal: $(cat "$LIVE/probe.err")" >&2; exit 1; }
  (
    p=""
    trap '[ -n "$p" ] && kill "$p" 2>/dev/null; exit 0' TERM
    while :; do
      pacat -p -d zbLiveIn --format=float32le --rate=48000 --channels=2 "$LIVE/music.raw" &
      p=$!
      wait "$p" || sleep 1
    done
  ) &
  FEED_PID=$!
fi

SHOT="$LIVE/live.png"
if [ -n "$HAD_DISPLAY" ]; then
  echo "live: ZBVELMORA Live is open; close its window to end"
  wine "$APP" </dev/null >"$LIVE/app.log" 2>&1 || true
else
  rm -f "$SHOT"
  SHOT_W=$(wine_path -w "$SHOT") || { echo "live: no Windows name for the picture $SHOT" >&2; exit 1; }
  ZBVM_LIVE_SHOT="$SHOT_W" wine "$APP" </dev/null >"$LIVE/app.log" 2>&1 &
  APP_PID=$!
  echo "live: running on a virtual display for $SECONDS_RUN s"
  sleep "$SECONDS_RUN"
  echo "live: $(probe wait 76 0 || true)"
  probe close >/dev/null || echo "live: no window to close: $(cat "$LIVE/probe.err")" >&2
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  if [ ! -s "$SHOT" ]; then
    echo "live: no picture; the program said: $(grep -a '^ZBVELMORA Live: picture' "$LIVE/app.log" || echo nothing)" >&2
    exit 1
  fi
  echo "live: picture of the window in $SHOT"
  grep -a '^ZBVELMORA Live: picture' "$LIVE/app.log" >&2 || true
fi
