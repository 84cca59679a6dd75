#!/usr/bin/env bash
# Starts the macOS live application (build/mac/ZBVELMORA Live.app) on simulated audio devices: a duplex USB
# interface at 48 kHz whose input plays a music-like signal, and an output at 44.1 kHz whose clock runs
# 200 ppm fast; what reaches that output is recorded to build/mac/mac-live-output.wav for listening.
# On the user's display, or with --shot under an Xvfb of its own, writing a snapshot of the running window.
#   bash scripts/mac-live.sh [--shot FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
shot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --shot) shot=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--shot FILE]" >&2; exit 2 ;;
  esac
done
APP="$ROOT/build/mac/ZBVELMORA Live.app/Contents/MacOS/ZBVELMORA Live"
if [ ! -f build/mac/build.ninja ]; then
  bash scripts/setup.sh
  cmake -S . -B build/mac -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/macos-gnustep.cmake
fi
cmake --build build/mac -j4 --target zllive_app

WAV=$ROOT/build/mac/mac-live-output.wav
DEVICES=$ROOT/build/mac/mac-live-devices.txt
cat >"$DEVICES" <<DEV
# Written by scripts/mac-live.sh: the simulated devices of the live application.
[device]
name = Lautsprecher
uid = mac-live-speakers
transport = usb
rate = 44100
drift_ppm = 200
outputs = 2
latency = 0 32
record = $WAV 600

[device]
name = Studio Interface
uid = mac-live-usb
transport = usb
rate = 48000
inputs = 2
outputs = 2
buffer = 128
latency = 12 24
safety = 8 8
feed = music 7
DEV

pid=""
xpid=""
tmp=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  [ -n "$tmp" ] && rm -rf "$tmp"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$shot" ] || [ -z "${DISPLAY:-}" ]; then
  [ -n "$shot" ] || shot=$ROOT/build/mac/screens/live-app.png
  mkdir -p "$(dirname "$shot")"
  # A home and user defaults of its own: the snapshot shows a first launch and leaves the user's settings.
  tmp=$(mktemp -d)
  printf 'GNUSTEP_USER_DEFAULTS_DIR=%s/Defaults\n' "$tmp" >"$tmp/gnustep.conf"
  num=$tmp/display
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$num" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 200); do [ -s "$num" ] && break; sleep 0.05; done
  [ -s "$num" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -n1 "$num") HOME=$tmp GNUSTEP_CONFIG_FILE=$tmp/gnustep.conf ZBHAL_DEVICES=$DEVICES \
    ZBVM_SNAPSHOT=$shot ZBVM_SNAPSHOT_RUN=1 "$APP" 2> >(grep -v 'Failed to determine offsets' >&2) &
  pid=$!
  wait "$pid"
  rc=$?
  pid=""
  [ $rc -eq 0 ] && echo "snapshot: $shot"
  exit $rc
fi
echo "output recorded to $WAV"
ZBHAL_DEVICES=$DEVICES "$APP" 2> >(grep -v 'Failed to determine offsets' >&2) &
pid=$!
wait "$pid" || true
pid=""
