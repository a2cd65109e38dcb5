# Sourced by program-tests: another local account on the same machine tries
# to block Tavero, take its virtual port or read its stream: through the old
# lock names, a link in a folder it may write to, its own copy of the
# private folder, and a named pipe at the trace path. Each time Tavero works
# on and that account reads nothing. Also: SIGHUP removes the port's link.
# Needs root to make the second account; skipped with a message otherwise.

# Runs python code as the other account.
as_other() { runuser -u "$OTHER" -- python3 "$@"; }

# The other account's own terminal, readable and writable by all, and a link
# to it at PATH; counts what arrives in it until the file STOP appears.
OTHER_PTY='
import os, sys, time
master, slave = os.openpty()
name = os.ttyname(slave)
os.chmod(name, 0o666)
if sys.argv[1] != "-":
    os.symlink(name, sys.argv[1])
print("ready " + name, flush=True)
os.set_blocking(master, False)
got, end = 0, time.time() + 120
while time.time() < end and not os.path.exists(sys.argv[2]):
    try:
        got += len(os.read(master, 4096))
    except OSError:
        time.sleep(0.05)
print("got", got, flush=True)'

# Reads the named pipe PATH (made by this account, open to all) until the
# file STOP appears.
OTHER_FIFO='
import os, sys, time
os.mkfifo(sys.argv[1], 0o666)
os.chmod(sys.argv[1], 0o666)
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
print("ready", flush=True)
got, end = 0, time.time() + 120
while time.time() < end and not os.path.exists(sys.argv[2]):
    try:
        got += len(os.read(fd, 4096))
    except BlockingIOError:
        pass
    time.sleep(0.05)
print("got", got, flush=True)'

# Holds abstract socket names, as the old locks were, until the file STOP
# appears.
OTHER_NAMES='
import os, socket, sys, time
held = []
for name in sys.argv[2:]:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind("\0" + name)
    held.append(s)
print("ready", flush=True)
while not os.path.exists(sys.argv[1]):
    time.sleep(0.1)'

wait_ready() { # FILE
    for _ in $(seq 100); do
        grep -q '^ready' "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
not() { ! "$@"; }

got_of() { awk '$1 == "got" {print $2}' "$1"; }

# The text a till sends, as the renderer shows it in its first row.
render_rows() { timeout 30 "$RENDER" --columns 20 --rows 2 "$@" 2>/dev/null | head -1; }

other_user_test() {
    echo "another local account"
    if [ "$(id -u)" != 0 ]; then
        note "skipped: creating a second local account needs root"
        return 0
    fi
    local dir port pid status
    OTHER=tvrother$$
    if ! useradd --system --no-create-home --shell /usr/sbin/nologin "$OTHER"; then
        fail "cannot create the account $OTHER"
        return 0
    fi
    # Outside /tmp, which one case below replaces with a /tmp of its own.
    dir=$(mktemp -d /var/tmp/tavero-others.XXXXXX)
    chmod 0755 "$dir"

    # 1. The old lock names, held by the other account: the program and the
    # renderer's port start all the same.
    port=$(free_port)
    settings "$dir/Setting.ini" "$port" 0
    mkdir -m 0700 "$dir/own"
    local hash
    hash=$(printf '%s' "$dir/own/pole" | sha1sum | cut -c1-40)
    as_other -c "$OTHER_NAMES" "$dir/stop-names" VNTTVR "VNTTVR-port-$hash" >"$dir/names.txt" &
    local names=$!
    wait_ready "$dir/names.txt" || fail "the other account could not hold the names"
    TAVERO_ARGS="--trace $dir/own.trace" start_tavero "$dir/Setting.ini" "$port" &&
        check "the program starts while another account holds its old lock name" alive
    $CLIENT send "$port" 0 final
    sleep 1
    check "and shows what the till sends (its trace has it)" grep -q 'text' "$dir/own.trace"
    stop_tavero
    timeout 30 "$RENDER" --virtual-port "$dir/own/pole" --columns 20 >"$dir/render.txt" 2>"$dir/render.err" &
    pid=$!
    for _ in $(seq 50); do [ -L "$dir/own/pole" ] && break; sleep 0.1; done
    printf 'HELLO' >"$dir/own/pole"
    wait "$pid"
    status=$?
    check "the renderer serves its port while another account holds the port's old lock name" \
        [ "$status" = 0 ]
    check "and shows what was written" grep -q '^|HELLO' "$dir/render.txt"
    touch "$dir/stop-names"
    wait "$names" 2>/dev/null

    # 2. A link in a folder every account may write to: not placed there
    # (the other account could swap it for one to its own terminal); and a
    # link the other account put in the sticky /tmp is left to it, said so.
    mkdir -m 0777 "$dir/open"
    chmod 0777 "$dir/open"
    # A renderer that took the folder would wait for a writer: it is ended.
    timeout 10 "$RENDER" --virtual-port "$dir/open/pole" </dev/null >/dev/null 2>"$dir/open.err"
    status=$?
    check "a port in a folder others may write to is refused (status $status)" [ "$status" = 2 ]
    check "naming the folder" grep -q "other users may write to the folder $dir/open" "$dir/open.err"
    check "and no link is placed there" absent "$dir/open/pole"
    local shared=/tmp/tavero-others-link.$$
    as_other -c "$OTHER_PTY" "$shared" "$dir/stop-pty" >"$dir/pty.txt" &
    local pty=$!
    wait_ready "$dir/pty.txt" || fail "the other account could not make its terminal"
    port=$(free_port)
    settings "$dir/Setting.ini" "$port" 0
    TAVERO_ARGS="--virtual-port $shared --trace $dir/shared.trace" \
        start_tavero "$dir/Setting.ini" "$port" 2>"$dir/shared.err" &&
        check "the program runs on with the other account's link at its port's path" alive
    $CLIENT send "$port" 0 final
    sleep 1
    check "it says whose link it is" grep -q "is a link of another user in the shared folder /tmp" \
        "$dir/shared.err"
    check "its TCP input works on" grep -q 'text' "$dir/shared.trace"
    stop_tavero
    touch "$dir/stop-pty"
    wait "$pty"
    check "the other account's terminal got nothing from Tavero" [ "$(got_of "$dir/pty.txt")" = 0 ]
    check "its link is as it was" [ "$(stat -c %U "$shared")" = "$OTHER" ]
    rm -f "$shared"

    # 3. Without XDG_RUNTIME_DIR, in a /tmp of its own where the other
    # account made the private folder first: the program starts, says it
    # once, and the suggested port is not in the other account's folder.
    port=$(free_port)
    settings "$dir/Setting.ini" "$port" 0
    cat >"$dir/squat.sh" <<SQUAT
# The X server's key is in /tmp too.
if [ -n "\${XAUTHORITY:-}" ]; then
    cp "\$XAUTHORITY" "$dir/xauth" && export XAUTHORITY="$dir/xauth"
fi
# The checkout and the build may live under /tmp: the real /tmp stays
# reachable beside the new one, and they are put back in it.
mkdir -p "$dir/realtmp"
mount --bind /tmp "$dir/realtmp" || exit 3
mount -t tmpfs -o mode=1777 none /tmp || exit 3
for keep in "$ROOT" "$(dirname "$TAVERO")"; do
    case \$keep in
    /tmp/*)
        mkdir -p "\$keep" &&
            mount --bind "$dir/realtmp/\${keep#/tmp/}" "\$keep" || exit 3
        ;;
    esac
done
runuser -u "$OTHER" -- mkdir -m 0777 /tmp/tavero-$(id -u)
unset XDG_RUNTIME_DIR
"$TAVERO" --help >"$dir/squat-help.txt"
"$TAVERO" --settings "$dir/Setting.ini" 2>"$dir/squat.err" &
pid=\$!
python3 "$ROOT/tests/load/loadclient.py" wait $port \$pid || exit 4
python3 "$ROOT/tests/load/loadclient.py" send $port 0 final
sleep 1
kill -TERM \$pid
wait \$pid
echo "status \$?"
SQUAT
    if [ -d "/run/user/$(id -u)" ]; then
        note "skipped the taken private folder: /run/user/$(id -u) exists"
    else
        unshare -m --propagation private sh "$dir/squat.sh" >"$dir/squat.txt" 2>&1
        check "with its private folder taken, the program runs and ends cleanly" \
            grep -qx "status 0" "$dir/squat.txt"
        check "saying once that it has no private folder" \
            [ "$(grep -c 'no private folder' "$dir/squat.err")" = 1 ]
        check "and suggesting no port in the other account's folder" \
            grep -q 'for example /' "$dir/squat-help.txt"
        check "(nothing under /tmp/tavero-$(id -u))" not grep -q "/tmp/tavero-$(id -u)" "$dir/squat-help.txt"
    fi

    # 4. A named pipe at the trace path that the other account reads: the
    # program starts at once without a trace, and the pipe gets nothing.
    local fifo=/tmp/tavero-others-trace.$$
    as_other -c "$OTHER_FIFO" "$fifo" "$dir/stop-fifo" >"$dir/fifo.txt" &
    local reader=$!
    wait_ready "$dir/fifo.txt" || fail "the other account could not make its pipe"
    port=$(free_port)
    settings "$dir/Setting.ini" "$port" 0
    TAVERO_ARGS="--trace $fifo" start_tavero "$dir/Setting.ini" "$port" 2>"$dir/fifo.err" &&
        check "the program starts with a named pipe at its trace path" alive
    $CLIENT send "$port" 0 final
    sleep 1
    check "it says the trace path is no regular file" grep -q "$fifo is not a regular file" \
        "$dir/fifo.err"
    stop_tavero
    check "the renderer shows its input with the pipe as its trace" \
        [ "$(printf 'HELLO' | render_rows --trace "$fifo")" = "|HELLO               |" ]
    touch "$dir/stop-fifo"
    wait "$reader"
    check "the other account's pipe got nothing" [ "$(got_of "$dir/fifo.txt")" = 0 ]
    rm -f "$fifo"

    # 5. SIGHUP (the terminal closed) ends both programs and removes the link.
    # Started as from a terminal even when these tests run under nohup, which
    # the program rightly obeys.
    port=$(free_port)
    settings "$dir/Setting.ini" "$port" 0
    TAVERO_ARGS="--virtual-port $dir/own/hup" start_tavero "$dir/Setting.ini" "$port" \
        env --default-signal=HUP
    check "the program's link is there" [ -L "$dir/own/hup" ]
    kill -HUP "$TAVERO_PID"
    for _ in $(seq 50); do alive || break; sleep 0.1; done
    check "SIGHUP ends the program" not alive
    check "and removes its link" [ ! -L "$dir/own/hup" ]
    stop_tavero
    env --default-signal=HUP "$RENDER" --virtual-port "$dir/own/hup2" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do [ -L "$dir/own/hup2" ] && break; sleep 0.1; done
    kill -HUP "$pid"
    wait "$pid"
    status=$?
    check "SIGHUP ends the renderer's serving (status $status)" [ "$status" = 0 ]
    check "and removes its link" [ ! -L "$dir/own/hup2" ]

    rm -rf "$dir"
    userdel "$OTHER" || fail "cannot remove the account $OTHER"
}
other_user_test
