#!/usr/bin/env bash
# ZBVELMORA Live under Wine between the test's PulseAudio null sinks: the input is the monitor of
# ZB_A (fed with pacat), the output ZB_B (recorded from its monitor). Three launches share the
# real data folder (saved aside and put back):
#   1. live.txt selecting the two devices with autostart, no last.txt, English: the button reads
#      STOP, the status shows the rate and the latency; a quiet input comes back louder; closing
#      exits 0 and leaves wasRunning=1 and last.txt.
#   2. The next launch resumes by itself (Chinese texts); a loud input comes back quieter. The
#      session ending (log-off) saves wasRunning=1 and last.txt while processing goes on.
#   3. live.txt naming a device that is not there: nothing starts, the saved choice stays (at
#      120 dpi: the bar at the scale 1.25). After a click in the editor, Tab walks the bar and
#      Space toggles the autostart box.
#   4. A picture in a folder that is not there: the program names the step that failed.
# Every recording stays below the output ceiling. Each launch leaves a picture of its window in the build
# folder; one the program could not write fails the test with what the program said about it, and a name
# that cannot be formed for Wine fails it at once.
# Arguments: the application, the probe, the build folder. Exit 77 without the test's audio server.
set -u
APP=$1
PROBE=$2
OUT=$3
[ -n "${PULSE_SERVER:-}" ] && pactl info >/dev/null 2>&1 || { echo "no test PulseAudio server"; exit 77; }
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
source "$(dirname "$0")/../../../scripts/wine-path.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zblivewin.XXXXXX")
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
# The probe's own exit status; what it says on standard error is kept for a failure's report.
probe() {
  wine "$PROBE" "$@" </dev/null 2>>"$WORK/probe.err" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# Endpoint ids by friendly name (Wine's order is not stable).
DEVS=$(probe devices)
IN_ID=$(printf '%s\n' "$DEVS" | awk -F'\t' '$1=="in" && $2=="Monitor of ZB_A" {print $3; exit}')
OUT_ID=$(printf '%s\n' "$DEVS" | awk -F'\t' '$1=="out" && $2=="ZB_B" {print $3; exit}')
if [ -z "$IN_ID" ] || [ -z "$OUT_ID" ]; then
  echo "endpoints not found:"; printf '%s\n' "$DEVS"; rm -rf "$WORK"; exit 1
fi
DATA_W=$(probe datadir) && DATA=$(wine_path -u "$DATA_W") ||
  { echo "no data folder ('$DATA_W'): $(cat "$WORK/probe.err")"; rm -rf "$WORK"; exit 1; }
DATA=${DATA%/}
[ -d "$DATA" ] || { echo "no data folder: $DATA"; rm -rf "$WORK"; exit 1; }
mv "$DATA" "$WORK/data-saved"
mkdir -p "$DATA"
APP_PID=""
REC_PID=""
DPI_SET=0
# The prefix's DPI goes back to its default, or the tests after this one would run at 120 dpi.
restore_dpi() {
  if [ "$DPI_SET" = 1 ] && ! wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >"$WORK/reg.log" 2>&1; then
    fail "the prefix's DPI was not set back: $(tr -s '\r\n' '  ' <"$WORK/reg.log")"
  fi
  DPI_SET=0
}
cleanup() {
  [ -n "$REC_PID" ] && kill "$REC_PID" 2>/dev/null
  if [ -n "$APP_PID" ]; then
    probe close >/dev/null
    for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$APP_PID" 2>/dev/null
  fi
  local before=$FAILS
  restore_dpi
  rm -rf "$DATA"
  mv "$WORK/data-saved" "$DATA"
  rm -rf "$WORK"
  [ "$FAILS" -eq "$before" ] || exit 1
}
trap cleanup EXIT

live_txt() { # inId outId wasRunning
  printf 'inId=%s\ninLoop=0\noutId=%s\ninPair=0\noutPair=0\nbuffer=3\nautostart=1\nwasRunning=%s\n' "$1" "$2" "$3" \
    >"$DATA/live.txt"
}
# Each launch writes what it says to a log of its own, named after its picture.
start_app() { # language picture
  local shot
  shot=$(wine_path -w "$2") || { echo "FAIL: no Windows name for the picture $2"; exit 1; }
  ZBVM_LANG=$1 ZBVM_LIVE_SHOT="$shot" wine "$APP" </dev/null >"$WORK/$(basename "$2" .png).log" 2>&1 &
  APP_PID=$!
}
close_app() { # expects exit 0
  probe close >/dev/null || fail "no window to close"
  local rc=0
  wait "$APP_PID" || rc=$?
  APP_PID=""
  [ "$rc" -eq 0 ] || fail "exit code $rc after WM_CLOSE"
}
key() { sed -n "s/^$1=//p" "$DATA/live.txt" 2>/dev/null | tr -d '\r'; }
# Plays a signal into ZB_A while recording ZB_B's monitor; prints the recording's figures.
play_and_measure() { # lufs seconds name
  local raw rec
  raw=$(wine_path -w "$WORK/$3.raw") && rec=$(wine_path -w "$WORK/$3.rec") ||
    { echo "FAIL: no Windows names for the signal files of $3"; return 1; }
  probe signal "$1" "$2" "$raw" >"$WORK/$3.in" || { echo "FAIL: no signal $3: $(cat "$WORK/probe.err")"; return 1; }
  parec -d zbB.monitor --format=float32le --rate=48000 --channels=2 >"$WORK/$3.rec" 2>/dev/null &
  REC_PID=$!
  pacat -p -d zbA --format=float32le --rate=48000 --channels=2 "$WORK/$3.raw"
  sleep 0.5
  kill "$REC_PID" 2>/dev/null; wait "$REC_PID" 2>/dev/null; REC_PID=""
  echo "$3 in: $(cat "$WORK/$3.in")"
  probe measure "$rec" 5
}
check_figures() { # "lufs X peak Y" input-lufs min-change(+ louder, - quieter) name
  local lufs peak
  lufs=$(awk '{print $2}' <<<"$1"); peak=$(awk '{print $4}' <<<"$1")
  echo "$4 out: lufs $lufs peak $peak"
  [ -n "$lufs" ] || { fail "$4: no measurement ($1)"; return; }
  awk -v o="$lufs" -v i="$2" -v d="$3" 'BEGIN { exit !(d > 0 ? o >= i + d : o <= i + d) }' ||
    fail "$4: $lufs LUFS out for $2 LUFS in, wanted a change of $3 dB or more"
  awk -v p="$peak" 'BEGIN { exit !(p <= -1.3) }' || fail "$4: a sample at $peak dBFS"
}

# No picture of an earlier run may stand in for one this run does not write.
rm -f "$OUT/live_window_en.png" "$OUT/live_window_zh.png" "$OUT/live_window_missing_1.25.png"

# 1. First launch with autostart: processing, a quiet input raised.
rm -f "$DATA/last.txt"
live_txt "$IN_ID" "$OUT_ID" 1
start_app en "$OUT/live_window_en.png"
status=$(ZBVM_LANG=en probe wait 76 30) || fail "English: the button never read STOP ($status)"
echo "running: $status"
grep -Eq $'^STOP\t.*48\\.0 kHz .*Latency [0-9]+\\.[0-9] ms' <<<"$status" || fail "English status: $status"
# The window at scale 1: the client 1318 x 614, the button at 806, 577 (84 x 28).
grep -q $'\tclient 1318x614 button 806,577 84x28$' <<<"$status" || fail "window geometry: $status"
m=$(play_and_measure -26 21 quiet) || { echo "$m"; exit 1; }
echo "$m"
check_figures "$(tail -1 <<<"$m")" -26 3 quiet
close_app
[ "$(key wasRunning)" = 1 ] || fail "wasRunning after closing while running: '$(key wasRunning)'"
[ "$(key inId)" = "$IN_ID" ] && [ "$(key outId)" = "$OUT_ID" ] || fail "saved devices changed"
[ -s "$DATA/last.txt" ] || fail "no last.txt after closing"
# Without a last state the program started from "Quorvane Basic" (not the table defaults): 48
# values, the rider's target at -13.5 LUFS and the bass stage on.
read -r -a words <"$DATA/last.txt"
[ "${#words[@]}" = 48 ] && [ "${words[1]}" = c1580000 ] && [ "${words[4]}" = 3f800000 ] ||
  fail "last state is not Quorvane Basic: ${words[*]:0:6}"

# 2. The next launch resumes by itself; a loud input is brought down.
start_app zh "$OUT/live_window_zh.png"
status=$(ZBVM_LANG=zh probe wait 76 30) || fail "second launch did not resume ($status)"
echo "resumed: $status"
grep -Eq '48\.0 kHz.* [0-9]+\.[0-9] ms' <<<"$status" || fail "Chinese status: $status"
m=$(play_and_measure -6 21 loud) || { echo "$m"; exit 1; }
echo "$m"
check_figures "$(tail -1 <<<"$m")" -6 -3 loud
# Log-off: Windows ends the process after WM_ENDSESSION without WM_CLOSE, so the files must be
# written by then. Clear what closing the first launch wrote to see it written again.
rm -f "$DATA/last.txt"
sed -i 's/^wasRunning=.*/wasRunning=0/' "$DATA/live.txt"
probe endsession || fail "the window did not agree to the session ending"
[ "$(key wasRunning)" = 1 ] || fail "wasRunning after the session end while running: '$(key wasRunning)'"
read -r -a words <"$DATA/last.txt" 2>/dev/null || words=()
[ "${#words[@]}" = 48 ] || fail "no last state at the session end (${#words[@]} words)"
status=$(ZBVM_LANG=zh probe wait 76 5) || fail "processing stopped at the session end ($status)"
close_app

# 3. A saved input that is not there: the fallback devices are not started. This launch runs at
# 120 dpi (scale 1.25): the bar and the client follow the scale.
live_txt "{0.0.1.00000000}.{00000000-0000-0000-0000-00000000dead}" "$OUT_ID" 1
DPI_SET=1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >"$WORK/reg.log" 2>&1 ||
  { echo "FAIL: the prefix's DPI was not set: $(tr -s '\r\n' '  ' <"$WORK/reg.log")"; exit 1; }
start_app en "$OUT/live_window_missing_1.25.png"
status=$(ZBVM_LANG=en probe wait 75 30 87) || fail "missing device: START and waiting never shown ($status)"
echo "missing device: $status"
grep -q "waiting for it to return" <<<"$status" || fail "missing device status: $status"
grep -Eq $'\tclient 1648x768 button 1008,721 105x35$' <<<"$status" || fail "geometry at 1.25: $status"
keys=$(probe keys) || fail "keys around the editor: $keys"
echo "keys: $keys"
close_app
restore_dpi
[ "$(key inId)" = "{0.0.1.00000000}.{00000000-0000-0000-0000-00000000dead}" ] || fail "saved input replaced"
[ "$(key wasRunning)" = 0 ] || fail "wasRunning after closing while waiting: '$(key wasRunning)'"

# 4. A picture that cannot be written (its folder is not there): the program says which step failed and
# with what code, and still closes cleanly.
start_app en "$WORK/no such folder/live_window_lost.png"
status=$(ZBVM_LANG=en probe wait 75 30) || fail "fourth launch: START never shown ($status)"
close_app
said=$(grep -a '^ZBVELMORA Live: picture' "$WORK/live_window_lost.log")
echo "unwritable picture: $said"
grep -Eq 'not written: IWICStream::InitializeFromFilename failed \(0x[0-9A-F]{8}\)' <<<"$said" ||
  fail "no report of the picture that could not be written: '${said:-nothing}'"

# A picture asked for and not written (or written without the editor) fails with what the program said.
for f in live_window_en live_window_zh live_window_missing_1.25; do
  said=$(grep -a '^ZBVELMORA Live: picture' "$WORK/$f.log" 2>/dev/null)
  if [ ! -s "$OUT/$f.png" ]; then
    fail "no picture $f.png; the program said: ${said:-nothing}"
  elif [ -n "$said" ]; then
    fail "picture $f.png: $said"
  fi
done
[ "$FAILS" -eq 0 ] && echo "live window: all checks passed"
exit $((FAILS > 0))
