# Sourced by program-tests: the web server under attack from other addresses,
# with descriptors as scarce as a desktop session's (1,024): held bare-LF
# WebSocket heads, then connections that dribble their heads. Meanwhile a
# till sends over TCP every 100 ms and the shop reads the web server from
# another address: no till message is lost or late, the shop is answered,
# memory stays bounded and every attacking connection is closed within the
# request deadline.
web_attack_run() { # NAME ARGS...
    local name=$1 port web dir
    shift
    port=$(free_port)
    web=$(free_port)
    dir=$WORK/web-attack-$name
    mkdir -p "$dir"
    "$PROBE" settings "$dir/Setting.ini" --port "$port"
    TAVERO_ARGS="--web-port $web --trace $dir/trace.txt" \
        start_tavero "$dir/Setting.ini" "$port" prlimit --nofile=1024:1024 || return
    python3 "$ROOT/tests/load/webattack.py" "$name" "$web" "$port" "$TAVERO_PID" "$@" \
        "$dir/sent.txt" >"$dir/result.txt"
    curl -s --max-time 5 "http://127.0.0.1:$web/metrics" >"$dir/metrics.txt"
    note "$(value "$dir/result.txt" attack_opened) connections in" \
        "$(value "$dir/result.txt" attack_seconds) s;" \
        "memory $(value "$dir/result.txt" rss_base_kb) -> peak $(value "$dir/result.txt" rss_peak_kb) kB;" \
        "descriptors $(value "$dir/result.txt" fd_base) -> $(value "$dir/result.txt" fd_after);" \
        "shop $(value "$dir/result.txt" shop_failures) of $(value "$dir/result.txt" shop_requests) failed"
    check "program alive" alive
    stop_tavero
    # Each message's delay: when the trace shows it against when it was
    # sent, taking the quickest of the quiet first second as no delay.
    python3 - "$dir/sent.txt" "$dir/trace.txt" >"$dir/till.txt" <<'PY'
import re, sys
sent = [line.split() for line in open(sys.argv[1])]
shown = {}
for line in open(sys.argv[2], errors="replace"):
    m = re.match(r'\+(\d+) tcp:\S+ .*text "(TILL\d{5})"', line)
    if m and m.group(2) not in shown:
        shown[m.group(2)] = int(m.group(1))
lost = [text for _, text in sent if text not in shown]
pairs = [(shown[text] - float(at), text) for at, text in sent if text in shown]
base = min(d for d, _ in pairs[:8])
worst = max(d - base for d, _ in pairs)
print("sent %d" % len(sent))
print("lost %d" % len(lost))
print("worst_ms %d" % worst)
PY
    note "till: $(value "$dir/till.txt" sent) messages, $(value "$dir/till.txt" lost) lost," \
        "the latest shown $(value "$dir/till.txt" worst_ms) ms after the quickest"
    check "the till sent throughout (at least one message a quarter second)" \
        [ "$(value "$dir/till.txt" sent)" -ge "$(python3 -c "print(int(float('$(value "$dir/result.txt" attack_seconds)') * 4))")" ]
    check "no till connection failed" [ "$(value "$dir/result.txt" till_failures)" = 0 ]
    check "no till message was lost" [ "$(value "$dir/till.txt" lost)" = 0 ]
    # A message every 100 ms held up by the attack would fall seconds behind.
    check "every till message was shown within 2 s" [ "$(value "$dir/till.txt" worst_ms)" -le 2000 ]
    check "the shop's own address was answered every time" \
        [ "$(value "$dir/result.txt" shop_failures)" = 0 ]
    check "every attacking connection was closed within the deadline" \
        [ "$(value "$dir/result.txt" attack_open_after)" = 0 ]
    check "memory grew by at most 64 MB" [ $(($(value "$dir/result.txt" rss_peak_kb) - \
        $(value "$dir/result.txt" rss_base_kb))) -le 65536 ]
    check "no descriptor held after the attack" \
        [ "$(value "$dir/result.txt" fd_after)" -le "$(value "$dir/result.txt" fd_base)" ]
    check "the web server holds no connection but the metrics' own" \
        grep -qx 'tavero_web_connections 1' "$dir/metrics.txt"
    note "$(grep '^tavero_web_connections_turned_away_total' "$dir/metrics.txt")"
}

web_attack_test() {
    echo "web server under attack (open files limited to 1,024)"
    web_attack_run heads 1500
    web_attack_run dribble 150 "${WEB_ATTACK_SECONDS:-30}"
}
web_attack_test
