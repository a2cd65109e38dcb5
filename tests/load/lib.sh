# Shared by the load and fault tests. Source it; needs ROOT set.
BUILD=${TAVERO_BUILD_DIR:-$ROOT/build}
TAVERO=$BUILD/tavero
RENDER=$BUILD/tavero-render
PROBE=${TAVERO_PROBE:-$BUILD/bench/tavero-probe}
# Functions rather than command lines in a variable: the checkout's path
# may hold spaces.
loadclient() { python3 "$ROOT/tests/load/loadclient.py" "$@"; }
webclient() { python3 "$ROOT/tests/load/webclient.py" "$@"; }
CLIENT=loadclient
FAILURES=0

note() { echo "  $*"; }
fail() {
    echo "  FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then note "ok: $what"; else fail "$what"; fi
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The running program's anonymous memory, kB.
anonymous_kb() { awk '/^RssAnon/{print $2}' "/proc/$TAVERO_PID/status"; }

# "key value" lines of a file; value of one key.
value() { awk -v k="$2" '$1 == k {print $2}' "$1"; }

# Starts the real program on the X display with a settings file and waits
# until it listens. Sets TAVERO_PID. A copy that ends at once found another
# copy running (only one may run per user, and other tests start it too):
# then it tries again, a few times.
# TAVERO_ARGS holds more options for the program (no spaces inside one).
start_tavero() { # SETTINGS PORT [COMMAND PREFIX...]
    local settings=$1 port=$2 attempt
    shift 2
    for attempt in 1 2 3 4 5 6; do
        # shellcheck disable=SC2086
        "$@" "$TAVERO" --settings "$settings" ${TAVERO_ARGS:-} &
        TAVERO_PID=$!
        if $CLIENT wait "$port" "$TAVERO_PID"; then
            return 0
        fi
        if alive; then
            fail "the program never listened on port $port"
            return 1
        fi
        wait "$TAVERO_PID" 2>/dev/null
        note "another copy of the program runs; trying again"
        sleep 5
    done
    fail "another copy of the program kept running"
    TAVERO_PID=
    return 1
}

stop_tavero() {
    [ -n "${TAVERO_PID:-}" ] || return 0
    if kill -0 "$TAVERO_PID" 2>/dev/null; then
        kill -TERM "$TAVERO_PID"
        local i
        for i in $(seq 50); do
            kill -0 "$TAVERO_PID" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$TAVERO_PID" 2>/dev/null; then
            fail "the program did not end on SIGTERM"
            kill -KILL "$TAVERO_PID"
        fi
    fi
    wait "$TAVERO_PID" 2>/dev/null || true
    TAVERO_PID=
}

alive() { [ -n "${TAVERO_PID:-}" ] && kill -0 "$TAVERO_PID" 2>/dev/null; }
