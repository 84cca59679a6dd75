#!/usr/bin/env bash
# A render endpoint that vanishes while the engine plays into it: loads the sink zbGone on the test's own
# PulseAudio server (scripts/pulse-env.sh), runs the engine test into it and unloads the sink 2 s after the
# test signals (by a marker file) that the engine runs. Arguments: the Wine runner and the test program.
# Exit 77 (skipped) without the test server.
set -u
RUNNER=$1
EXE=$2
[ -n "${PULSE_SERVER:-}" ] && pactl info >/dev/null 2>&1 || { echo "no test PulseAudio server"; exit 77; }
idx=$(pactl load-module module-null-sink sink_name=zbGone rate=48000 channels=2 \
      sink_properties=device.description=ZB_Gone) || { echo "cannot load the sink"; exit 1; }
mark=$(mktemp -u "${TMPDIR:-/tmp}/zbgone.XXXXXX")
unload() { pactl unload-module "$idx" 2>/dev/null || true; rm -f "$mark"; }
trap unload EXIT
ZB_GONE_MARK=$mark "$RUNNER" "$EXE" --gtest_filter='LiveAudioGone.*' &
pid=$!
for _ in $(seq 1200); do
  [ -e "$mark" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ -e "$mark" ]; then
  sleep 2
  pactl unload-module "$idx" && echo "sink zbGone unloaded"
fi
wait "$pid"
