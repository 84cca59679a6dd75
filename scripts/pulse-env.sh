# Sourced by scripts/test.sh: starts this project's own PulseAudio server for the Windows audio tests (under
# Wine, WASAPI lists every null sink as a render endpoint and its monitor as a capture endpoint). Private
# runtime, state and config folders under the given build folder; no autospawn. Call pulse_env_stop when done.
# Sinks: zbA (48 kHz stereo), zbB (48 kHz stereo), zbC (44.1 kHz stereo), zbMono (48 kHz mono), zbEight
# (48 kHz, 8 channels as 7.1: Wine refuses to open the default eight-channel map); the friendly names read "ZB_A" ... "ZB_Eight".
ZB_PULSE_DIR="$1/pulse"
ZB_PULSE_PID=""
rm -rf "$ZB_PULSE_DIR"
mkdir -p "$ZB_PULSE_DIR/run" "$ZB_PULSE_DIR/state" "$ZB_PULSE_DIR/home"
chmod 700 "$ZB_PULSE_DIR/run"
printf 'autospawn = no\n' >"$ZB_PULSE_DIR/client.conf"
export PULSE_RUNTIME_PATH="$ZB_PULSE_DIR/run"
export PULSE_STATE_PATH="$ZB_PULSE_DIR/state"
export PULSE_CLIENTCONFIG="$ZB_PULSE_DIR/client.conf"
export PULSE_SERVER="unix:$ZB_PULSE_DIR/run/native"
zb_pulse_sink() { # name rate channels [channel map]
  printf -- '--load=module-null-sink sink_name=zb%s rate=%s channels=%s%s sink_properties=device.description=ZB_%s\n' \
    "$1" "$2" "$3" "${4:+ channel_map=$4}" "$1"
}
pulse_env_stop() {
  if [ -n "$ZB_PULSE_PID" ]; then
    kill "$ZB_PULSE_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$ZB_PULSE_PID" 2>/dev/null || break; sleep 0.1; done
    ZB_PULSE_PID=""
  fi
}
(
  export HOME="$ZB_PULSE_DIR/home" XDG_CONFIG_HOME="$ZB_PULSE_DIR/home/.config"
  export XDG_RUNTIME_DIR="$ZB_PULSE_DIR/run"
  mapfile -t sinks < <(zb_pulse_sink A 48000 2; zb_pulse_sink B 48000 2; zb_pulse_sink C 44100 2
                       zb_pulse_sink Mono 48000 1
                       zb_pulse_sink Eight 48000 8 front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right)
  exec pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --disallow-exit --disable-shm=yes \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$ZB_PULSE_DIR/run/native" \
    "${sinks[@]}" --log-target=file:"$ZB_PULSE_DIR/pulse.log"
) >/dev/null 2>&1 || true
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
[ -f "$ZB_PULSE_DIR/run/pid" ] && ZB_PULSE_PID=$(cat "$ZB_PULSE_DIR/run/pid")
if [ -z "$ZB_PULSE_PID" ] || ! pactl info >/dev/null 2>&1; then
  echo "pulse-env: the PulseAudio server did not start (see $ZB_PULSE_DIR/pulse.log)" >&2
fi
