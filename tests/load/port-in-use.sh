# Sourced by program-tests: the configured port is taken by another program.
# The program shows its display and says so in a message box over it; while
# the box waits and after it, it runs without a server: its clock ticks.
port_in_use_test() {
    local port dir holder box ticks X Y WIDTH HEIGHT SCREEN WINDOW
    echo "port in use"
    port=$(free_port)
    dir=$WORK/port
    mkdir -p "$dir"
    "$PROBE" settings "$dir/Setting.ini" --port "$port" --footer-mode 1 --hide-header 1 \
        --display-back 000000 --font-back 000000 --font-color FFFF00 --clock-color 00FFFF
    # Another program holds the port on every address, for at most two minutes.
    python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", int(sys.argv[1])))
s.listen(1)
print("ready", flush=True)
time.sleep(120)' "$port" >"$dir/holder.txt" &
    holder=$!
    for _ in $(seq 50); do grep -q ready "$dir/holder.txt" && break; sleep 0.1; done
    # It never listens here, so start_tavero cannot be used; another copy
    # running would make it end at once, which shows as no message box.
    local attempt
    for attempt in 1 2 3 4 5 6; do
        "$TAVERO" --settings "$dir/Setting.ini" &
        TAVERO_PID=$!
        sleep 1
        alive && break
        note "another copy of the program runs; trying again"
        sleep 4
    done
    # The display shows first and the box over it; both are called Tavero,
    # and the box is the one narrower than the screen.
    box=
    local found
    for _ in $(seq 40); do
        for found in $(xdotool search --onlyvisible --pid "$TAVERO_PID" --name '^Tavero$' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$found")"
            [ "$WIDTH" -lt "$W" ] && box=$found
        done
        [ -n "$box" ] && break
        sleep 0.5
    done
    if [ -z "$box" ]; then
        fail "no message box appeared"
    else
        sleep 0.5
        "$PROBE" shot "$dir/box.png"
        eval "$(xdotool getwindowgeometry --shell "$box")"
        # The display runs while the box waits for an answer.
        "$PROBE" ticks 2.5 0 $((H - FOOTER_H)) "$W" "$FOOTER_H" >"$dir/ticks-waiting.txt"
        ticks=$(wc -l <"$dir/ticks-waiting.txt")
        check "its footer clock ticks while the message waits ($ticks in 2.5 s)" [ "$ticks" -ge 2 ]
        xdotool windowfocus --sync "$box" 2>/dev/null
        xdotool key --clearmodifiers Return
        # The same words in a box of our own must look the same, pixel for pixel.
        "$PROBE" messagebox "IP Port=$port is used by others application, please change ip port and restart." &
        local own=$!
        if timeout 20 xdotool search --sync --onlyvisible --pid "$own" --name '^Tavero$' >/dev/null 2>&1; then
            sleep 0.5
            "$PROBE" shot "$dir/expected.png"
        fi
        xdotool key --clearmodifiers Return
        wait "$own" 2>/dev/null
        check "the message box says that port $port is used by others" \
            "$PROBE" differ "$dir/box.png" "$dir/expected.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
    fi
    sleep 0.5
    check "program alive after the message" alive
    "$PROBE" ticks 6 0 $((H - FOOTER_H)) "$W" "$FOOTER_H" >"$dir/ticks.txt"
    ticks=$(wc -l <"$dir/ticks.txt")
    check "its footer clock ticks ($ticks in 6 s)" [ "$ticks" -ge 2 ]
    check "it listens on no port" python3 - "$TAVERO_PID" <<'PY'
import os, sys
pid = sys.argv[1]
mine = {os.readlink(f"/proc/{pid}/fd/{fd}")[8:-1] for fd in os.listdir(f"/proc/{pid}/fd")
        if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:[")}
listening = [l.split()[9] for name in ("/proc/net/tcp", "/proc/net/tcp6")
             for l in open(name).readlines()[1:] if l.split()[3] == "0A"]
sys.exit(1 if mine.intersection(listening) else 0)
PY
    stop_tavero
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
}
port_in_use_test
