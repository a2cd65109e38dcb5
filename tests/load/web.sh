# Sourced by program-tests: the web server of the real program. The display
# as text and pixels, metrics a Prometheus accepts, hostile requests, the
# allow list, HTTPS, and a live view in a real browser.
web_test() {
    local port web dir json WEBCLIENT=webclient
    echo "web server"
    port=$(free_port)
    web=$(free_port)
    dir=$WORK/web
    mkdir -p "$dir"
    local option
    for option in --web-port=70000 --web-port=-1 --web-port=x --web-origins=ftp://pos \
        --web-origins=https://pos/path "--web-origins=*,https://pos" --web-hosts=https://till \
        --web-hosts=till:8080; do
        "$TAVERO" --settings "$dir/none.ini" "$option" 2>"$dir/option.txt"
        check "$option is refused before anything starts" \
            sh -c "[ $? = 2 ] && grep -q 'tavero: ${option%%=*}: ' '$dir/option.txt'"
    done
    "$PROBE" settings "$dir/Setting.ini" --port "$port"
    TAVERO_ARGS="--web-port $web --trace $dir/trace.txt" start_tavero "$dir/Setting.ini" "$port" ||
        return
    $WEBCLIENT send "$port" "HELLO WEB"
    json=$(curl -s "http://127.0.0.1:$web/display.json")
    check "display.json shows the TCP client's text and writer" \
        python3 -c 'import json,sys; d=json.loads(sys.argv[1]); sys.exit(not (d["rows"][0].startswith("|HELLO WEB") and d["writer"].startswith("tcp:127.0.0.1:") and d["saver"] is False and d["cursorShown"] in (True, False) and d["cells"] == [] and d["brightness"] == 100))' "$json"
    curl -s -o "$dir/display.png" "http://127.0.0.1:$web/display.png"
    check "display.png is the window's pixels" python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
ok = data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (1920, 1080)
sys.exit(not ok)' "$dir/display.png"
    curl -s "http://127.0.0.1:$web/metrics" >"$dir/metrics.txt"
    check "promtool accepts the metrics" promtool check metrics <"$dir/metrics.txt"
    check "the metrics count the TCP bytes" grep -qx 'tavero_input_bytes_total{input="tcp"} 9' "$dir/metrics.txt"
    $WEBCLIENT hostile "$web" >"$dir/hostile.txt"
    check "hostile requests are answered as they should be" [ ! -s "$dir/hostile.txt" ]
    cat "$dir/hostile.txt"
    check "the program is alive after them" alive
    json=$(curl -s "http://127.0.0.1:$web/display.json")
    check "the display is unchanged by them" \
        python3 -c 'import json,sys; sys.exit(not json.loads(sys.argv[1])["rows"][0].startswith("|HELLO WEB"))' "$json"

    # The live view in a real browser: the canvas is the window, pixel for
    # pixel, also once text has gone along a row and its characters came back;
    # through a restart of the program the page comes back by itself.
    $WEBCLIENT send "$port" "LIVE VIEW"
    "$ROOT/tests/web/check-browser-view" "http://127.0.0.1:$web/" --restart \
        --marquee "$port" --screenshot "$dir/view.png" >"$dir/browser.txt" 2>&1 &
    local browser=$!
    until grep -q "waiting for the connection to drop" "$dir/browser.txt" 2>/dev/null; do
        kill -0 "$browser" 2>/dev/null || break
        sleep 0.2
    done
    stop_tavero
    sleep 3
    TAVERO_ARGS="--web-port $web" start_tavero "$dir/Setting.ini" "$port" || return
    $WEBCLIENT send "$port" "AFTER RESTART"
    wait "$browser"
    check "the page shows the window exactly, before and after a restart" [ $? = 0 ]
    sed 's/^/    /' "$dir/browser.txt"
    stop_tavero

    # On a screen of two device pixels per pixel the picture and the live
    # view carry every device pixel the screen shows.
    TAVERO_ARGS="--web-port $web" start_tavero "$dir/Setting.ini" "$port" env QT_SCALE_FACTOR=2 ||
        return
    $WEBCLIENT send "$port" "SHARP 12.50"
    local try same=1
    for try in $(seq 10); do
        sleep 0.5
        curl -s -o "$dir/display-x2.png" "http://127.0.0.1:$web/display.png"
        "$PROBE" shot "$dir/screen-x2.png"
        if "$PROBE" differ "$dir/display-x2.png" "$dir/screen-x2.png" 0 0 "$W" "$H" >/dev/null; then
            same=0
            break
        fi
    done
    check "at scale 2 display.png is the screen's device pixels, pixel for pixel" [ $same = 0 ]
    "$ROOT/tests/web/check-browser-view" "http://127.0.0.1:$web/" >"$dir/browser-x2.txt" 2>&1
    check "at scale 2 the page's canvas is display.png, pixel for pixel" [ $? = 0 ]
    sed 's/^/    /' "$dir/browser-x2.txt"
    stop_tavero

    # Who may reach the TCP server may reach the web server, and no one else.
    TAVERO_ARGS="--web-port $web --allow 10.0.0.0/8 --trace $dir/trace2.txt" \
        start_tavero "$dir/Setting.ini" "$port" || return
    check "a client the allow list does not name gets nothing" \
        [ "$($WEBCLIENT status "$web" 474554202f20485454502f312e310d0a0d0a)" = 0 ]
    stop_tavero
    check "the refusal is traced" grep -q ' web:127.0.0.1:[0-9]* refused' "$dir/trace2.txt"

    # HTTPS with the shop's own certificate.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -addext subjectAltName=IP:127.0.0.1 -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
    TAVERO_ARGS="--web-port $web --web-certificate $dir/cert.pem --web-key $dir/key.pem" \
        start_tavero "$dir/Setting.ini" "$port" || return
    check "HTTPS serves the display with the shop's certificate" \
        curl -sf --cacert "$dir/cert.pem" -o /dev/null "https://127.0.0.1:$web/display.json"
    check "plain HTTP on the HTTPS port is not served" \
        [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 12 "http://127.0.0.1:$web/display.json")" = 000 ]
    stop_tavero
    # A key that is not one turns the web server off, not into plain HTTP.
    echo "not a key" >"$dir/bad.pem"
    TAVERO_ARGS="--web-port $web --web-certificate $dir/cert.pem --web-key $dir/bad.pem" \
        start_tavero "$dir/Setting.ini" "$port" 2>"$dir/stderr.txt" || return
    check "a bad key keeps the web server off" \
        [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$web/")" = 000 ]
    stop_tavero
    check "and says why" grep -q "the web server is off: .*bad.pem holds no" "$dir/stderr.txt"
}
web_test
