# Sourced by program-tests: the screen saver's page comes and goes eight times.
# Each page's engine work frees tens of megabytes; the program must give them
# back once the page is gone, not keep a higher level after every saver until
# it holds the largest it ever needed.
saver_cycle() { # PORT DIR: the page shows, a byte ends it
    local port=$1 dir=$2
    page_shows "$dir" yes || { fail "saver memory: the saver's page did not come"; return 1; }
    printf 'x' >"/dev/tcp/127.0.0.1/$port"
    page_shows "$dir" no || { fail "saver memory: the saver's page did not go"; return 1; }
}

page_shows() { # DIR yes|no: waits up to 15 s for the page to cover the screen or be gone
    local dir=$1 want=$2 try count
    for try in $(seq 50); do
        sleep 0.3
        "$PROBE" shot "$dir/cycle.png"
        count=$("$PROBE" count "$dir/cycle.png" 204060)
        if [ "$want" = yes ]; then [ "$count" -gt $((W * H / 2)) ] && return 0; fi
        if [ "$want" = no ]; then [ "$count" = 0 ] && return 0; fi
    done
    return 1
}

saver_memory_test() {
    local port dir first last cycle
    port=$(free_port)
    dir=$WORK/saver-memory
    mkdir -p "$dir"
    echo "<html><body style='background:#204060;color:#fff;font:80px sans-serif'>" \
        "<p>Open 7 to 22</p></body></html>" >"$dir/saver.html"
    # Memory is read 3 s after a page went, before the next comes.
    settings "$dir/Setting.ini" "$port" 0 --saver-enabled 1 --saver-seconds 5 \
        --saver-file "$dir/saver.html"
    start_tavero "$dir/Setting.ini" "$port" || return
    # The first page starts the web engine, which stays; that is the level.
    saver_cycle "$port" "$dir" || { stop_tavero; return; }
    sleep 3
    first=$(anonymous_kb)
    for cycle in $(seq 7); do
        saver_cycle "$port" "$dir" || break
    done
    sleep 3
    last=$(anonymous_kb)
    check "saver memory: program alive" alive
    check "saver memory: $((first / 1024)) MB after the first page, $((last / 1024)) MB after eight, at most 24 MB more" \
        [ "$((last - first))" -le $((24 * 1024)) ]
    stop_tavero
}

saver_memory_test
