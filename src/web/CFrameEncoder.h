#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>

#include <vector>

// Turns a stream of window pictures into the live view's frame messages:
// keeps the picture last encoded, finds what changed in the next one and
// encodes only that, once, for every viewer.
//
// A message, little-endian: "TVF3", u16 width, u16 height, u16 rect count,
// then per rect u16 x, u16 y, u16 w, u16 h, u32 PNG length and the PNG; a
// length of 0 is followed instead by u16 sx, u16 sy: the rect takes the
// pixels the picture has at (sx, sy) of its size, as they are when the
// entry is reached (a marquee's text moved along, with only what enters
// sent as a picture). A length with its top bit set is followed by u16
// slot: the PNG (the length's other bits long) is drawn and kept in that
// slot, in place of what was there; a length of 0xFFFFFFFF draws the
// picture kept in the slot, which comes with no PNG (a character that left
// the display and comes back). Entries apply in order.
class CFrameEncoder {
public:
    // Pixels of part of a frame as they are now: rect in the frame's device
    // pixels, its pixels at source in pixels (any format without alpha). A
    // patch may share a larger picture, the window's back buffer, rather than
    // have its pixels copied out of it. A known patch's pixels are a whole
    // picture that rect shows pixel for pixel (a display cell's): pictures of
    // one cacheKey are alike, so one the frame shows elsewhere already is
    // sent as a copy of it, and nothing is compared or encoded.
    struct Patch {
        QRect rect;
        QImage pixels;
        QPoint source = QPoint(); // the top left of pixels unless given
        bool known = false;
    };

    // Pixels per side of the squares compared; changed squares are merged.
    static constexpr int kTile = 32;
    // Past this many rectangles one box around them is cheaper to send.
    static constexpr int kMaxRects = 32;
    // zlib level of the PNGs, which have no row filter: the fastest that
    // still compresses a window's flat areas and text well (measured).
    static constexpr int kPngLevel = 1;

    // The changes from the picture last given to frame, as a message; empty
    // when nothing changed (or the frame is too large to describe). hint: the
    // only area that may have changed; empty means anywhere. The frame
    // becomes the one the next call compares with.
    QByteArray Update(const QImage& frame, const QRegion& hint = QRegion());
    // Takes frame as the current picture without encoding anything, for when
    // nobody needs the changes; whether it differed from the last.
    bool Reset(const QImage& frame, const QRegion& hint = QRegion());
    // Takes patches into the current picture, which becomes a frame of size
    // (patches of a new size must cover it all; what they leave out is black).
    // Gives the rectangles that changed, merged as ChangedRects merges them;
    // with message, the update for them (the whole picture on a new size).
    // The patches' pictures are let go of before the message is made, so a
    // buffer they share is soon the painter's alone again.
    QList<QRect> Apply(const QSize& size, QList<Patch> patches, QByteArray* message = nullptr);
    // Forgets the picture and its messages.
    void Clear();
    // Forgets what only viewers need (their picture, the whole message),
    // keeping the current picture.
    void ForgetViewers();
    // The whole current picture as one message (a new viewer's first);
    // encoded once per picture. Empty before the first picture.
    QByteArray Whole();
    // The current picture.
    const QImage& Current();

    // The rectangles of frame that differ from previous within hint (both
    // of one size and format), merged into at most kMaxRects.
    static QList<QRect> ChangedRects(const QImage& previous, const QImage& frame,
                                     const QRegion& hint);
    // One entry of a message: the rect's pixels of the frame, or those at
    // source (the rect's top left when not copied), or a picture of the
    // rect's size to send instead.
    struct Entry {
        QRect rect;
        bool copy = false;
        QPoint source = QPoint();
        QImage picture = QImage();
        // Kept by the viewers in this slot: drawn from it when png is empty,
        // else png (picture's) is drawn and kept there.
        int slot = -1;
        QByteArray png = QByteArray();
    };
    // Pictures the viewers keep beside their canvas. Enough for the
    // characters of a marquee's text; a whole message carries them all.
    static constexpr int kSlots = 64;
    // The message for rects of frame.
    static QByteArray Message(const QImage& frame, const QList<QRect>& rects);
    static QByteArray Message(const QImage& frame, const QList<Entry>& entries);
    // How far (in pixels, + to the right) the pixels of rect moved from
    // before (which holds rect's area from beforeOrigin) to after, all but a
    // stripe of that width at the side they moved from; 0 when they did not
    // move as a whole. tryFirst: the shift to try before any other.
    static int FindShift(const QImage& before, QPoint beforeOrigin, const QImage& after,
                         const QRect& rect, int tryFirst = 0);
    // A rect worth looking for a shift in.
    static constexpr int kMinShiftWidth = 64;
    static QByteArray Png(const QImage& image, int level = kPngLevel);
    // Gives back the memory the calling thread keeps for its next PNGs.
    static void ReleaseScratch();

private:
    // Changed pixels per tile, merged into at most kMaxRects.
    static QList<QRect> Merge(const std::vector<QRect>& boxes, int columns, int rows);
    // Widens each tile's box in boxes (columns per row of tiles) by the
    // pixels in r where pixels (placed at origin) differ from before (held
    // whole); whether any did.
    static bool CompareRows(const QImage& before, const QImage& pixels, QPoint origin,
                            const QRect& r, int columns, std::vector<QRect>& boxes);
    static QImage Normalised(const QImage& frame);
    // Makes frame the current picture; the rectangles that changed.
    QList<QRect> Take(const QImage& frame, const QRegion& hint);

    // rects grouped into bands of rows: rects whose rows overlap, directly or
    // through others, share a band. Text that moves is looked for in each
    // band alone, so that a clock ticking elsewhere neither hides it nor
    // makes the whole window's box be compared.
    static QList<QList<QRect>> Bands(const QList<QRect>& rects);
    // The entries for rect, changed from before (which holds rect's area from
    // beforeOrigin): a copy and a stripe when its pixels moved sideways.
    QList<Entry> Entries(const QRect& rect, const QImage& before, QPoint beforeOrigin);

    // Known patches: what is the same is left, what is shown elsewhere is
    // taken as copies, in an order in which each reads what was there
    // before, and the rest as their pictures, sent whole after the copies.
    // Patches that are not known, or not whole, are added to rest.
    QList<Entry> TakeKnown(const QList<Patch>& patches, QList<Patch>& rest);
    // Copies the known pictures not yet copied that meet area into the
    // current picture and the viewers'.
    void Materialize(const QRect& area);
    struct Held;
    void CopyIn(Held& held);
    // rect shows picture from now on, not yet copied in.
    void Hold(const QRect& rect, const QImage& picture);
    // area's pixels are replaced: what was known there is no more.
    void Replaced(const QRect& area);
    // A picture the current one shows whole at rect, known by its cacheKey.
    // Pending: its pixels are still to be copied in (into the viewers'
    // picture too), as nobody has looked there since it came.
    struct Held {
        QRect rect;
        QImage picture;
        bool pending = false;
        qint64 key = picture.cacheKey();
    };
    // Held rects never overlap, so their pictures are no more than a frame.
    std::vector<Held> m_held;

    // entry's picture drawn from the slot that keeps it, or encoded and kept
    // in the slot used longest ago.
    void Slotted(Entry& entry);
    struct Slot {
        qint64 key = 0;
        QSize size;
        QByteArray png;
        quint64 used = 0;
    };
    // What every viewer keeps, as of the last message made: one that missed
    // a message gets the whole one, which brings every slot.
    std::vector<Slot> m_slots;
    quint64 m_slotUses = 0;

    QImage m_current;
    // What the viewers have, kept by Apply for the messages it makes; null
    // after a frame none of them got.
    QImage m_viewers;
    QByteArray m_whole;
    int m_lastShift = 0; // the shift found last, tried first next time
};
