#!/usr/bin/env bash
# A private session bus with the AT-SPI accessibility bus on it, switched on as
# a screen reader switches it on, for the accessibility tests. Run inside the
# test desktop (tools/in-services.sh).
#   tools/a11y-session.sh start DIR          starts them and writes DIR/env (source it)
#   tools/a11y-session.sh stop DIR           stops what start started, by PID
#   tools/a11y-session.sh run DIR COMMAND... start, COMMAND with DIR/env, stop
# The buses never reach the other tests: the session bus does not listen at
# the default $XDG_RUNTIME_DIR/bus, and neither it nor the bus launcher sees
# DISPLAY, so no AT_SPI_BUS property is left on the shared X server (Qt
# switches accessibility on for every program that finds one).
set -euo pipefail
action=${1:?start, stop or run}
dir=$(realpath -m "${2:?state folder}")

# shellcheck source=tools/pidstate.sh
source "$(dirname "$0")/pidstate.sh"

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:"$1" | grep -q 'boolean true'
}

start_all() {
    mkdir -p "$dir"
    rm -f "$dir/session-bus"
    local bus="unix:path=$dir/session-bus"
    env -u DISPLAY dbus-daemon --session --address="$bus" --nofork --nopidfile \
        >"$dir/session-bus.log" 2>&1 &
    echo $! >"$dir/session-bus.pid"
    export DBUS_SESSION_BUS_ADDRESS=$bus
    wait_for 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
    # --a11y=1: IsEnabled is true from the start, as once a screen reader
    # runs. Its bus socket goes into DIR, not the shared runtime folder.
    env -u DISPLAY XDG_RUNTIME_DIR="$dir" /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 \
        >"$dir/at-spi-bus.log" 2>&1 &
    echo $! >"$dir/at-spi-bus.pid"
    # Asked before the launcher owns its name, the bus would start a second one.
    wait_for 10 has_owner org.a11y.Bus
    cat >"$dir/env" <<ENV
export DBUS_SESSION_BUS_ADDRESS='$bus'
ENV
}

case "$action" in
start)
    start_all
    ;;
stop)
    stop_all "$dir"
    ;;
run)
    shift 2
    trap 'stop_all "$dir"' EXIT
    start_all
    # shellcheck disable=SC1091
    source "$dir/env"
    "$@"
    ;;
*)
    echo "a11y-session.sh: start, stop or run" >&2
    exit 2
    ;;
esac
