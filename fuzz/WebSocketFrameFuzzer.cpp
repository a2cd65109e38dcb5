// Reads arbitrary bytes as a client's WebSocket frames, as the web server
// does while they arrive, and checks that arriving in pieces changes nothing
// and that no message passes the bound.

#include "CWebSocketReader.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Event = CWebSocketReader::Event;

// Compares every field that the checks below use, in order, so a message split in two or an event
// out of turn counts as a difference.
bool Same(const std::vector<Event>& a, const std::vector<Event>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].payload != b[i].payload || a[i].text != b[i].text ||
            a[i].code != b[i].code)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte chooses the bound, the second how the rest is cut up.
    const qint64 bound = 1 + data[0] % 8 * 24;
    // Setting the low bit makes neighbouring values share a sequence: 4 and 5 both start from 5.
    std::uint32_t cut = data[1] | 1u;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2),
                               static_cast<qsizetype>(size - 2));

    CWebSocketReader whole;
    // The bound is one of eight values from 1 to 169 in steps of 24; a first byte of 10 gives 1 +
    // 2 * 24 = 49. Such small bounds let short inputs pass them.
    whole.SetMaxMessageSize(bound);
    std::vector<Event> all;
    whole.Feed(bytes, all);

    CWebSocketReader pieces;
    pieces.SetMaxMessageSize(bound);
    std::vector<Event> pieced;
    for (qsizetype at = 0; at < bytes.size();) {
        cut = cut * 1103515245u + 12345u;
        // Pieces are 1 to 7 bytes long, so the loop always advances, and the last is cut to what
        // remains. From a seed of 1, the step above gives 1103527590; its upper half is 16838,
        // which leaves 3 by 7, so the first piece has 4 bytes.
        const qsizetype n = std::min<qsizetype>(1 + (cut >> 16) % 7, bytes.size() - at);
        pieces.Feed(bytes.sliced(at, n), pieced);
        at += n;
    }
    Require(Same(all, pieced), "pieces read differently from the whole");
    // Equal events are not enough: one reader could have stopped while the other still waits for
    // more.
    Require(whole.IsDone() == pieces.IsDone(), "one reader done, the other not");

    for (std::size_t i = 0; i < all.size(); ++i) {
        const Event& event = all[i];
        const bool last = i + 1 == all.size();
        switch (event.kind) {
        case Event::Kind::Binary:
            Require(event.payload.size() <= bound, "a message past the bound");
            break;
        case Event::Kind::Text:
            // Measured as UTF-8, since the bound counts bytes and one character can take several.
            Require(event.text.toUtf8().size() <= bound, "a text past the bound");
            break;
        case Event::Kind::Ping:
        case Event::Kind::Pong:
            Require(event.payload.size() <= 125, "a control frame past 125 bytes");
            break;
        case Event::Kind::Close:
            Require(last && whole.IsDone(), "something read after a close");
            // A close carries either nothing or a code of two bytes with an optional reason, so a
            // single byte cannot occur.
            Require(event.payload.size() != 1 && event.payload.size() <= 125, "a bad close");
            break;
        case Event::Kind::Fail:
            Require(last && whole.IsDone(), "something read after a failure");
            Require(event.code == 1002 || event.code == 1007 || event.code == 1009,
                    "an unknown failure code");
            break;
        }
    }
    return 0;
}
