# Sourced by program-tests: the settings dialog saves with OK. In a writable
# folder the file is written anew; in a read-only folder the save fails, the
# file keeps its old bytes, and the program goes on showing what it is sent.
# Until the program shows at least COUNT windows, for up to twenty seconds.
program_windows_at_least() { # COUNT
    local try
    for try in $(seq 60); do
        [ "$(xdotool search --onlyvisible --pid "$TAVERO_PID" --name . 2>/dev/null | wc -l)" -ge "$1" ] && return 0
        sleep 0.3
    done
    return 1
}

settings_save_case() { # writable|readonly
    local kind=$1 port dir file windows try inode
    echo "settings saved into a $kind folder"
    port=$(free_port)
    dir=$WORK/$kind
    mkdir -p "$dir"
    file=$dir/Setting.ini
    settings "$file" "$port" 0
    cp "$file" "$WORK/$kind.before"
    inode=$(stat -c %i "$file")
    if [ "$kind" = writable ]; then
        start_tavero "$file" "$port" || return
    elif [ "$(id -u)" = 0 ]; then
        # Root writes anywhere; a read-only mount of the folder stops it too.
        start_tavero "$file" "$port" unshare -m sh -c \
            'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" "$1" && shift && exec "$@"' \
            sh "$dir" || return
    else
        chmod a-w "$dir"
        start_tavero "$file" "$port" || return
    fi
    $CLIENT send "$port" 0 final # which ends the banner
    settled_shot "$dir.before.png" FFFF00 0 0 "$W" "$H"
    # The window's menu (there is no tray here), then its Setting item; each
    # waited for, since a busy machine shows them late.
    xdotool mousemove $((W / 2)) $((H / 2)) click 3
    program_windows_at_least 2
    xdotool key --clearmodifiers s
    local dialog
    dialog=$(timeout 20 xdotool search --sync --onlyvisible --pid "$TAVERO_PID" --name '^TVR Setting$' 2>/dev/null | head -1)
    check "the settings dialog opened" [ -n "$dialog" ]
    [ -n "$dialog" ] && xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key --clearmodifiers Return
    # What OK does shows before anything is closed: a new file, or a warning
    # over the dialog (the main window is captioned Tavero too).
    for try in $(seq 60); do
        if [ "$kind" = writable ]; then
            [ "$(stat -c %i "$file")" != "$inode" ] && break
        else
            [ "$(xdotool search --onlyvisible --pid "$TAVERO_PID" --name '^Tavero$' 2>/dev/null | wc -l)" -ge 2 ] && break
        fi
        sleep 0.3
    done
    # Close whatever is still open over the main window.
    for try in $(seq 10); do
        windows=$(xdotool search --onlyvisible --pid "$TAVERO_PID" --name . 2>/dev/null | tail -n +2)
        [ -z "$windows" ] && break
        xdotool windowfocus --sync "$(echo "$windows" | tail -1)" 2>/dev/null
        xdotool key --clearmodifiers Escape
        sleep 0.7
    done
    if [ "$kind" = writable ]; then
        check "OK wrote the file anew" [ "$(stat -c %i "$file")" != "$inode" ]
    else
        check "the file keeps its old bytes" cmp -s "$file" "$WORK/$kind.before"
        check "and stays the same file" [ "$(stat -c %i "$file")" = "$inode" ]
    fi
    check "nothing else was left in the folder" [ "$(ls -A "$dir")" = Setting.ini ]
    check "program alive" alive
    $CLIENT send "$port" 0 final
    check "the display still shows what it is sent" shows_as "$dir.before.png" FFFF00
    stop_tavero
    chmod u+w "$dir" 2>/dev/null
}
[ "${SAVE_CONTROL:-1}" = 1 ] && settings_save_case writable
settings_save_case readonly
