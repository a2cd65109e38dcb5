# Sourced by program-tests: groups of live-view viewers come and go while a
# program polls /display.png, which keeps the picture for it. What only the
# viewers needed (their copy of the picture, its messages) must be given back
# after each group, not kept at the highest level any group reached.
viewer_memory_test() {
    local port web dir first last group poller
    port=$(free_port)
    web=$(free_port)
    dir=$WORK/viewer-memory
    mkdir -p "$dir"
    settings "$dir/Setting.ini" "$port" 0
    TAVERO_ARGS="--web-port $web" start_tavero "$dir/Setting.ini" "$port" || return
    (while curl -s -o /dev/null "http://127.0.0.1:$web/display.png"; do sleep 2; done) &
    poller=$!
    viewer_group() { # N: the display changes while the group watches
        local read
        read=$("$PROBE" viewers 5 "ws://127.0.0.1:$web/" 3 1 &
            sleep 1
            printf '\014GROUP %s\r\nTOTAL %s.00' "$1" "$1" >"/dev/tcp/127.0.0.1/$port"
            wait)
        [ "${read:-0}" -gt 0 ] || fail "viewer memory: group $1 read nothing"
    }
    # Memory is read 4 s after a group left: the first group's level holds
    # the program's own first use of the live view.
    viewer_group 1
    sleep 4
    first=$(anonymous_kb)
    for group in $(seq 2 9); do
        viewer_group "$group"
    done
    sleep 4
    last=$(anonymous_kb)
    kill "$poller" 2>/dev/null
    wait "$poller" 2>/dev/null
    check "viewer memory: program alive" alive
    check "viewer memory: $((first / 1024)) MB after the first group, $((last / 1024)) MB after nine, at most 4 MB more" \
        [ "$((last - first))" -le $((4 * 1024)) ]
    stop_tavero
}

viewer_memory_test
