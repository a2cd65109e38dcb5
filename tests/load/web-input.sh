# Sourced by program-tests: web input in the real program, from a real
# browser: a listed page's fetch and WebSocket sends show on the display, an
# unlisted page's are refused, traced, and change nothing.
web_input_test() {
    local port web listed other dir
    echo "web input from a browser"
    port=$(free_port)
    web=$(free_port)
    listed=$(free_port)
    other=$(free_port)
    dir=$WORK/web-input
    mkdir -p "$dir"
    "$PROBE" settings "$dir/Setting.ini" --port "$port"
    TAVERO_ARGS="--web-port $web --web-input --web-origins http://127.0.0.1:$listed --trace $dir/trace.txt" \
        start_tavero "$dir/Setting.ini" "$port" || return
    check "the browser's sends arrive from the listed page only" \
        /usr/bin/python3 "$ROOT/tests/web/check-web-input" "http://127.0.0.1:$web" \
        --listed-port "$listed" --other-port "$other"
    stop_tavero
    check "the unlisted page's three sends are traced as refused" \
        [ "$(grep -c ' web:127.0.0.1:[0-9]* refused' "$dir/trace.txt")" -ge 3 ]
    check "the WebSocket writer is traced from connect to close" \
        grep -q ' web:127.0.0.1:[0-9]* close' "$dir/trace.txt"
}
web_input_test
