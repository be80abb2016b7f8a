# shellcheck shell=bash
# Sourced by the scripts that start the test services (tools/services.sh,
# tools/a11y-session.sh): each keeps the PIDs of what it starts as *.pid
# files in its state folder, and waits for each service to answer.

# stop_all DIR: stops what the *.pid files in DIR name, and forgets them.
stop_all() {
    for pidfile in "$1"/*.pid; do
        [ -f "$pidfile" ] || continue
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails, saying so, once SECONDS have passed.
wait_for() {
    local tries=$(( $1 * 10 )); shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "$(basename "$0"): timed out waiting for: $*" >&2; return 1; }
        sleep 0.1
    done
}
