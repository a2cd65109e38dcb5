# Sourced by program-tests: settings values, and kinds of file at configured
# paths, that a clumsy or hostile user may leave in the settings file. With
# each the program starts, shows the text it is sent, stays within a memory
# bound and ends within 5 seconds of SIGTERM (stop_tavero fails otherwise).
# EXPECT: text, the text shows; saver, it shows and then the screen saver
# shows an empty page; nothing, a window of no size shows nothing.
hostile_case() { # NAME EXPECT(text|saver|nothing) MAX_MB [probe settings options...]
    local name=$1 expect=$2 max_mb=$3 port dir yellow rss began=$SECONDS
    shift 3
    echo "hostile settings: $name"
    port=$(free_port)
    dir=$WORK/hostile-$name
    mkdir -p "$dir"
    settings "$dir/Setting.ini" "$port" 0 "$@"
    # Its standard error is kept, for Qt's complaints about timers and buffers.
    start_tavero "$dir/Setting.ini" "$port" sh -c 'exec "$@" 2>"$0"' "$dir/stderr.txt" || return
    # Clearing ends the banner, so the yellow seen afterwards is the text sent.
    $CLIENT send "$port" 0 clear
    yellow=$(yellow_after "$dir/cleared.png" 0)
    check "$name: the display clears" [ "$yellow" -eq 0 ]
    $CLIENT send "$port" 0 overwrite
    # Nothing is only seen for sure once the text would have been painted.
    [ "$expect" = nothing ] && sleep 1
    yellow=$(yellow_after "$dir/shot.png" "$([ "$expect" = nothing ] && echo 0 || echo 21)")
    rss=$(awk '/^VmHWM/{print $2}' "/proc/$TAVERO_PID/status" 2>/dev/null || echo 0)
    check "$name: program alive" alive
    if [ "$expect" = nothing ]; then
        check "$name: a window of no size shows nothing" [ "$yellow" -eq 0 ]
    else
        check "$name: the text sent shows ($yellow pixels)" [ "$yellow" -gt 20 ]
    fi
    check "$name: peak memory $((rss / 1024)) MB, at most $max_mb MB" \
        [ "$rss" -le $((max_mb * 1024)) ]
    if [ "$expect" = saver ]; then
        # The screen saver comes after a second without input, over the whole
        # screen; a page refused shows empty, never the engine's folder listing.
        local white=0
        for _ in $(seq 40); do
            sleep 0.5
            "$PROBE" shot "$dir/saver.png"
            white=$("$PROBE" count "$dir/saver.png" FFFFFF)
            [ "$white" -eq $((W * H)) ] && break
        done
        check "$name: the screen saver shows an empty page" [ "$white" -eq $((W * H)) ]
    fi
    stop_tavero
    check "$name: no complaint about a timer or a buffer" \
        not_grep -E 'negative interval|xcb_shm_create_segment' "$dir/stderr.txt"
    note "$name: $((SECONDS - began)) s"
}

not_grep() { ! grep -q "$@"; }

# Yellow pixels on the screen, once there are WANTED (exactly 0, or at least
# that many), or after about fifteen seconds: a busy machine paints late.
yellow_after() { # PNG WANTED
    local count=0 try
    for try in $(seq 40); do
        [ "$try" = 1 ] || sleep 0.3
        "$PROBE" shot "$1"
        count=$("$PROBE" count "$1" FFFF00)
        if [ "$2" = 0 ]; then [ "$count" -eq 0 ] && break; else [ "$count" -ge "$2" ] && break; fi
    done
    echo "$count"
}

hostile_settings_tests() {
    local files=$WORK/hostile-files page_mb=600
    mkdir -p "$files/folder"
    mkfifo "$files/fifo"
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$files/socket"
    # A pipe nobody writes, a socket, a device and a folder at configured paths.
    hostile_case header-fifo text 150 --hide-header 0 --header "$files/fifo"
    hostile_case header-socket text 150 --hide-header 0 --header "$files/socket"
    hostile_case header-zero-device text 150 --hide-header 0 --header /dev/zero
    hostile_case header-folder text 150 --hide-header 0 --header "$files/folder"
    hostile_case footer-picture-fifo text 150 --footer-mode 2 --footer-source "$files/fifo"
    hostile_case footer-page-fifo text "$page_mb" --footer-mode 3 --footer-source "$files/fifo"
    hostile_case saver-fifo saver "$page_mb" --saver-enabled 1 --saver-seconds 1 \
        --saver-file "$files/fifo"
    hostile_case saver-folder saver "$page_mb" --saver-enabled 1 --saver-seconds 1 \
        --saver-file "$files/folder"
    hostile_case saver-seconds-0 text 150 --saver-enabled 1 --saver-seconds 0 \
        --saver-file "$files/folder"
    # Placement: far past the monitor, past int, before the monitor, nothing.
    hostile_case size-100000 text 150 --width 100000 --height 100000
    hostile_case placement-int-max text 150 --x 2147483647 --y 2147483647 \
        --width 2147483647 --height 2147483647
    hostile_case offset-10-size-int-max text 150 --x 10 --y 10 --width 2147483647 \
        --height 2147483647
    hostile_case negative-offsets text 150 --x -100 --y -100
    hostile_case negative-offsets-size-300 text 150 --x -100 --y -2147483648 --width 300 \
        --height 300
    hostile_case zero-size nothing 150 --x 0 --y 0 --width 0 --height 0
    # Command sets outside 0 to 3 give the native set.
    hostile_case command-set-minus-1 text 150 --command-set -1
    hostile_case command-set-99 text 150 --command-set 99
    hostile_case grid-1x1 text 150 --rows 1 --columns 1
    hostile_case pointer-seconds-2147484 text 150 --hide-pointer 1 \
        --hide-pointer-seconds 2147484
}
hostile_settings_tests
