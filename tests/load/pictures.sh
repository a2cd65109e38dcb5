# Sourced by program-tests: header pictures that are truncated, corrupt or
# claim 60000 x 60000 pixels. The header then shows its background colour,
# and the program stays as small as with a good picture.
pictures_case() { # NAME FILE EXPECT(background|picture)
    local name=$1 file=$2 expect=$3 port dir blue rss
    port=$(free_port)
    dir=$WORK/picture-$name
    mkdir -p "$dir"
    # Blue display background: the header's background colour too.
    "$PROBE" settings "$dir/Setting.ini" --port "$port" --header "$file" \
        --display-back 0000FF --footer-mode 0
    start_tavero "$dir/Setting.ini" "$port" || return
    # The window is painted once the display below the header shows its blue.
    local try
    for try in $(seq 50); do
        "$PROBE" shot "$dir/shot.png"
        [ "$("$PROBE" count "$dir/shot.png" 0000FF 0 $((123 + 10)) "$W" 10)" -gt 0 ] && break
        sleep 0.3
    done
    sleep 0.5
    "$PROBE" shot "$dir/shot.png"
    rss=$(awk '/^VmHWM/{print $2}' "/proc/$TAVERO_PID/status")
    blue=$("$PROBE" count "$dir/shot.png" 0000FF 0 0 "$W" 123)
    check "$name: program alive" alive
    if [ "$expect" = background ]; then
        check "$name: the header shows only its background" [ "$blue" -eq $((W * 123)) ]
    else
        check "$name: the header shows the picture" [ "$blue" -lt $((W * 123 / 2)) ]
    fi
    note "$name: peak memory $((rss / 1024)) MB"
    echo "$rss" >"$dir/rss"
    stop_tavero
}

pictures_tests() {
    local pics=$WORK/pictures good=$ROOT/resources/header.jpg
    echo "pictures"
    mkdir -p "$pics"
    python3 - "$good" "$pics" <<'PY'
import random, struct, sys
good, out = open(sys.argv[1], "rb").read(), sys.argv[2]
# Cut inside the headers, before any image data.
open(f"{out}/truncated.jpg", "wb").write(good[:300])
# A JPEG start, then noise.
rnd = random.Random(1)
open(f"{out}/corrupt.jpg", "wb").write(b"\xff\xd8\xff\xe0" + rnd.randbytes(20000))
# The good picture with its frame header claiming 60000 x 60000.
data = bytearray(good)
for i in range(len(data) - 9):
    if data[i] == 0xFF and data[i + 1] in (0xC0, 0xC1, 0xC2):
        struct.pack_into(">HH", data, i + 5, 60000, 60000)
        break
open(f"{out}/huge.jpg", "wb").write(bytes(data))
# A bitmap header claiming 60000 x 60000 at 24 bits, with little data.
width = height = 60000
row = (width * 3 + 3) // 4 * 4
header = b"BM" + struct.pack("<IHHI", 54 + row * height & 0xFFFFFFFF, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row * height & 0xFFFFFFFF,
                   2835, 2835, 0, 0)
open(f"{out}/huge.bmp", "wb").write(header + info + bytes(4096))
PY
    pictures_case good "$good" picture
    local good_rss
    good_rss=$(cat "$WORK/picture-good/rss" 2>/dev/null || echo 0)
    local name
    for name in truncated.jpg corrupt.jpg huge.jpg huge.bmp; do
        pictures_case "$name" "$pics/$name" background
        local rss
        rss=$(cat "$WORK/picture-$name/rss" 2>/dev/null || echo 0)
        check "$name: memory within 20 MB of a good picture" [ $((rss - good_rss)) -le 20480 ]
    done
}
pictures_tests
