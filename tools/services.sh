#!/usr/bin/env bash
# Starts the desktop services the tests use, in this order: Xvfb with openbox, PulseAudio
# with a null sink, speech-dispatcher (one started before PulseAudio stays
# silent for good). All share one XDG_RUNTIME_DIR.
#   tools/services.sh start DIR   starts them and writes DIR/env (source it)
#   tools/services.sh stop DIR    stops what start started, by PID
set -euo pipefail
action=${1:?start or stop}
dir=$(realpath -m "${2:?state folder}")

# shellcheck source=tools/pidstate.sh
source "$(dirname "$0")/pidstate.sh"

if [ "$action" = stop ]; then
    stop_all "$dir"
    exit 0
fi

mkdir -p "$dir/runtime"
chmod 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime"
export HOME="${HOME:-/root}"

# A display number taken outside this machine's view (another sandbox) makes
# the window manager fail to start; another number usually works.
start_desktop() {
    display=:$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$(( ${display#:} + 1 )); done
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    export DISPLAY=$display
    wait_for 10 xdpyinfo || return 1
    # A window manager, so windows get frames and can be closed as a user would.
    openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    wait_for 10 wmctrl -m
}
for attempt in 1 2 3; do
    start_desktop && break
    stop_all "$dir"
    [ "$attempt" -lt 3 ] || exit 1
done

pulseaudio -D --exit-idle-time=-1 -n --system=false --disallow-exit \
    --load="module-null-sink sink_name=nullsink norewinds=1" \
    --load=module-native-protocol-unix \
    --log-target=file:"$dir/pulse.log"
wait_for 10 pactl info
pactl set-default-sink nullsink
cat "$XDG_RUNTIME_DIR/pulse/pid" >"$dir/pulse.pid"

speech-dispatcher -d -t 0 -P "$dir/speechd.pid" >"$dir/speechd.log" 2>&1 || true
wait_for 10 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"

cat >"$dir/env" <<ENV
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'
export DISPLAY='$DISPLAY'
export PULSE_SINK=nullsink
ENV
echo "services.sh: Xvfb on $DISPLAY, PulseAudio and speech-dispatcher under $XDG_RUNTIME_DIR"
