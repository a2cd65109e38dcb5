#include "CFrameEncoder.h"

#include "PngWriter.h"

#include <QtEndian>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {
constexpr int kMaxSide = std::numeric_limits<quint16>::max();

void PutU16(QByteArray& out, int value) {
    const quint16 v = qToLittleEndian(static_cast<quint16>(value));
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void PutU32(QByteArray& out, qsizetype value) {
    const quint32 v = qToLittleEndian(static_cast<quint32>(value));
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Opaque 32-bit pixels; a picture that has them already is not copied.
QImage Rgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image
                                                  : image.convertToFormat(QImage::Format_RGB32);
}

// A kept picture in pages of its own, given back to the system whole when it
// goes. From the heap, the first one freed makes the allocator keep blocks of
// that size on this thread's heap from then on, megabytes that stay after
// the viewers have left.
QImage OwnPages(const QSize& size) {
#if defined(__unix__)
    if (!size.isEmpty() && size.width() <= kMaxSide && size.height() <= kMaxSide) {
        constexpr std::size_t kHead = 64; // the mapping's length, and alignment
        const std::size_t length =
            kHead + static_cast<std::size_t>(size.width()) * 4 * size.height();
        void* base =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            *static_cast<std::size_t*>(base) = length;
            return QImage(
                static_cast<uchar*>(base) + kHead, size.width(), size.height(),
                static_cast<qsizetype>(size.width()) * 4, QImage::Format_RGB32,
                [](void* mapping) { munmap(mapping, *static_cast<std::size_t*>(mapping)); }, base);
        }
    }
#endif
    return QImage(size, QImage::Format_RGB32);
}

// image (opaque 32-bit) copied into pages of its own.
QImage OwnPagesCopy(const QImage& image) {
    QImage out = OwnPages(image.size());
    if (out.isNull())
        return out;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.scanLine(y), image.constScanLine(y), rowBytes);
    return out;
}
} // namespace

QImage CFrameEncoder::Normalised(const QImage& frame) {
    // Opaque 32-bit pixels: compared a word at a time, and what the customer
    // sees has no transparency.
    QImage out = OwnPagesCopy(Rgb32(frame));
    out.setDevicePixelRatio(1.0);
    return out;
}

QList<QRect> CFrameEncoder::ChangedRects(const QImage& previous, const QImage& frame,
                                         const QRegion& hint) {
    const QRect bounds = frame.rect();
    if (bounds.isEmpty() || previous.size() != frame.size())
        return {};
    const int columns = (bounds.width() + kTile - 1) / kTile;
    const int rows = (bounds.height() + kTile - 1) / kTile;
    std::vector<char> candidate(static_cast<std::size_t>(columns) * rows, hint.isEmpty() ? 1 : 0);
    for (const QRect& r : hint) {
        const QRect c = r.intersected(bounds);
        if (c.isEmpty())
            continue;
        for (int ty = c.top() / kTile; ty <= c.bottom() / kTile; ++ty)
            for (int tx = c.left() / kTile; tx <= c.right() / kTile; ++tx)
                candidate[static_cast<std::size_t>(ty) * columns + tx] = 1;
    }
    std::vector<QRect> boxes(candidate.size());
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            const std::size_t at = static_cast<std::size_t>(ty) * columns + tx;
            if (candidate[at])
                CompareRows(previous, frame, {},
                            QRect(tx * kTile, ty * kTile, kTile, kTile) & bounds, columns, boxes);
        }
    return Merge(boxes, columns, rows);
}

bool CFrameEncoder::CompareRows(const QImage& before, const QImage& pixels, QPoint origin,
                                const QRect& r, int columns, std::vector<QRect>& boxes) {
    bool any = false;
    const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* pa = reinterpret_cast<const quint32*>(before.constScanLine(y)) + r.left();
        const auto* pb = reinterpret_cast<const quint32*>(pixels.constScanLine(y - origin.y())) +
                         (r.left() - origin.x());
        if (std::memcmp(pa, pb, rowBytes) == 0)
            continue;
        QRect* tile = &boxes[static_cast<std::size_t>(y / kTile) * columns];
        for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx) {
            const int x0 = std::max(tx * kTile, r.left());
            const int x1 = std::min(tx * kTile + kTile - 1, r.right());
            const quint32* a = pa + (x0 - r.left());
            const quint32* b = pb + (x0 - r.left());
            if (std::memcmp(a, b, static_cast<std::size_t>(x1 - x0 + 1) * 4) == 0)
                continue;
            QRect& box = tile[tx];
            // Only the columns outside what is already known need looking at.
            int left = box.isNull() ? x1 + 1 : box.left();
            int right = box.isNull() ? x0 - 1 : box.right();
            for (int x = x0; x < left; ++x)
                if (a[x - x0] != b[x - x0]) {
                    left = x;
                    break;
                }
            for (int x = x1; x > right; --x)
                if (a[x - x0] != b[x - x0]) {
                    right = x;
                    break;
                }
            const int top = box.isNull() ? y : std::min(box.top(), y);
            const int bottom = box.isNull() ? y : std::max(box.bottom(), y);
            box = QRect(QPoint(left, top), QPoint(right, bottom));
            any = true;
        }
    }
    return any;
}

QList<QRect> CFrameEncoder::Merge(const std::vector<QRect>& boxes, int columns, int rows) {
    QList<QRect> rects;
    // Changed tiles: runs along a row, then runs of one extent stacked.
    struct Run {
        int first, last; // tile columns
        int top, bottom; // tile rows
        QRect box;       // the differing pixels inside
    };
    std::vector<Run> done, open, next;
    for (int ty = 0; ty < rows; ++ty) {
        next.clear();
        for (int tx = 0; tx < columns; ++tx) {
            const QRect& diff = boxes[static_cast<std::size_t>(ty) * columns + tx];
            if (diff.isEmpty())
                continue;
            if (!next.empty() && next.back().last == tx - 1) {
                next.back().last = tx;
                next.back().box |= diff;
            } else {
                next.push_back({tx, tx, ty, ty, diff});
            }
        }
        for (Run& run : next) {
            auto above = std::find_if(open.begin(), open.end(), [&](const Run& o) {
                return o.first == run.first && o.last == run.last && o.bottom == ty - 1;
            });
            if (above != open.end()) {
                above->bottom = ty;
                above->box |= run.box;
                run.first = -1; // merged
            }
        }
        // Runs that did not go on in this row are finished.
        for (const Run& o : open)
            if (o.bottom < ty)
                done.push_back(o);
        std::erase_if(open, [&](const Run& o) { return o.bottom < ty; });
        for (const Run& run : next)
            if (run.first >= 0)
                open.push_back(run);
    }
    done.insert(done.end(), open.begin(), open.end());
    if (static_cast<int>(done.size()) > kMaxRects) {
        QRect all;
        for (const Run& run : done)
            all |= run.box;
        rects.append(all);
        return rects;
    }
    for (const Run& run : done)
        rects.append(run.box);
    return rects;
}

QByteArray CFrameEncoder::Png(const QImage& image, int level) {
    if (image.isNull())
        return {};
    const QImage rgb = Rgb32(image);
    if (rgb.isNull())
        return {};
    return PngWriter::Encode(rgb, rgb.rect(), level);
}

void CFrameEncoder::ReleaseScratch() {
    PngWriter::ReleaseScratch();
}

QByteArray CFrameEncoder::Message(const QImage& frame, const QList<QRect>& rects) {
    QList<Entry> entries;
    for (const QRect& rect : rects)
        entries.append({rect, false, rect.topLeft()});
    return Message(frame, entries);
}

QByteArray CFrameEncoder::Message(const QImage& frame, const QList<Entry>& entries) {
    if (frame.width() > kMaxSide || frame.height() > kMaxSide || entries.isEmpty() ||
        entries.size() > kMaxSide)
        return {};
    const QImage rgb = Rgb32(frame);
    QByteArray out("TVF3");
    PutU16(out, frame.width());
    PutU16(out, frame.height());
    PutU16(out, static_cast<int>(entries.size()));
    for (const Entry& entry : entries) {
        const QRect r = entry.rect.intersected(frame.rect());
        if (r.isEmpty())
            return {};
        PutU16(out, r.x());
        PutU16(out, r.y());
        PutU16(out, r.width());
        PutU16(out, r.height());
        if (entry.copy) {
            if (r != entry.rect || !frame.rect().contains(QRect(entry.source, r.size())))
                return {};
            PutU32(out, 0);
            PutU16(out, entry.source.x());
            PutU16(out, entry.source.y());
            continue;
        }
        if (entry.slot >= 0) {
            if (r != entry.rect || entry.slot > kMaxSide || entry.png.size() >= 0x7fffffff)
                return {};
            if (entry.png.isEmpty()) {
                PutU32(out, 0xffffffff);
                PutU16(out, entry.slot);
                continue;
            }
            PutU32(out, 0x80000000u | static_cast<quint32>(entry.png.size()));
            PutU16(out, entry.slot);
            out.append(entry.png);
            continue;
        }
        if (!entry.picture.isNull() && (r != entry.rect || entry.picture.size() != r.size() ||
                                        entry.picture.format() != QImage::Format_RGB32))
            return {};
        const QByteArray png =
            entry.picture.isNull()
                ? PngWriter::Encode(rgb, r, kPngLevel)
                : PngWriter::Encode(entry.picture, entry.picture.rect(), kPngLevel);
        if (png.isEmpty())
            return {};
        PutU32(out, png.size());
        out.append(png);
    }
    return out;
}

namespace {

// Whether row y of after, from x for count pixels, equals row y of before
// (held from origin) dx pixels to the left.
bool RowMoved(const QImage& before, QPoint origin, const QImage& after, int y, int x, int count,
              int dx) {
    const auto* a = reinterpret_cast<const quint32*>(after.constScanLine(y)) + x;
    const auto* b = reinterpret_cast<const quint32*>(before.constScanLine(y - origin.y())) +
                    (x - dx - origin.x());
    return std::memcmp(a, b, static_cast<std::size_t>(count) * 4) == 0;
}

} // namespace

int CFrameEncoder::FindShift(const QImage& before, QPoint beforeOrigin, const QImage& after,
                             const QRect& rect, int tryFirst) {
    const int width = rect.width();
    if (width < kMinShiftWidth || rect.height() < 1)
        return 0;
    // The row with the most edges tells shifts apart best; a flat row fits any.
    int bestRow = -1;
    int bestEdges = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        const auto* p = reinterpret_cast<const quint32*>(after.constScanLine(y)) + rect.left();
        int edges = 0;
        for (int x = 1; x < width; ++x)
            edges += p[x] != p[x - 1];
        if (edges > bestEdges) {
            bestEdges = edges;
            bestRow = y;
        }
    }
    if (bestRow < 0 || bestEdges < 4)
        return 0;
    const auto* row = reinterpret_cast<const quint32*>(after.constScanLine(bestRow)) + rect.left();
    std::vector<int> edges; // after's edges in that row, rect-relative
    for (int x = 1; x < width && edges.size() < 64; ++x)
        if (row[x] != row[x - 1])
            edges.push_back(x);
    const auto* old =
        reinterpret_cast<const quint32*>(before.constScanLine(bestRow - beforeOrigin.y())) +
        (rect.left() - beforeOrigin.x());
    // Moved by dx, every edge of after that has a source inside the rect is
    // found dx to the left in before.
    auto fitsRow = [&](int dx) {
        int checked = 0;
        for (int x : edges) {
            if (x - 1 - dx < 0 || x - dx >= width)
                continue;
            if (row[x] != old[x - dx] || row[x - 1] != old[x - 1 - dx])
                return false;
            ++checked;
        }
        return checked >= 2;
    };
    auto fitsAll = [&](int dx) {
        const int from = dx > 0 ? rect.left() + dx : rect.left();
        const int count = width - std::abs(dx);
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (!RowMoved(before, beforeOrigin, after, y, from, count, dx))
                return false;
        return true;
    };
    // Most of the rect must come from within it, or a copy saves nothing.
    const int most = width / 2;
    if (tryFirst != 0 && std::abs(tryFirst) <= most && fitsRow(tryFirst) && fitsAll(tryFirst))
        return tryFirst;
    int verified = 0;
    for (int step = 1; step <= most; ++step)
        for (int dx : {-step, step})
            if (dx != tryFirst && fitsRow(dx)) {
                if (fitsAll(dx))
                    return dx;
                // A few full checks at most: a picture that matches its own
                // edges everywhere is not worth the search.
                if (++verified >= 4)
                    return 0;
            }
    return 0;
}

QList<QList<QRect>> CFrameEncoder::Bands(const QList<QRect>& rects) {
    QList<QRect> sorted = rects;
    std::sort(sorted.begin(), sorted.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    QList<QList<QRect>> bands;
    int bottom = 0;
    for (const QRect& rect : sorted) {
        if (bands.isEmpty() || rect.top() > bottom) {
            bands.append(QList<QRect>());
            bottom = rect.bottom();
        }
        bands.last().append(rect);
        bottom = std::max(bottom, rect.bottom());
    }
    return bands;
}

QList<CFrameEncoder::Entry> CFrameEncoder::Entries(const QRect& rect, const QImage& before,
                                                   QPoint beforeOrigin) {
    const int dx = FindShift(before, beforeOrigin, m_current, rect, m_lastShift);
    if (dx == 0)
        return {{rect, false, rect.topLeft()}};
    m_lastShift = dx;
    const int kept = rect.width() - std::abs(dx);
    // The copy comes first: it reads what the viewer has, before the stripe
    // that enters is drawn beside it.
    if (dx > 0)
        return {{QRect(rect.left() + dx, rect.top(), kept, rect.height()), true, rect.topLeft()},
                {QRect(rect.left(), rect.top(), dx, rect.height()), false, rect.topLeft()}};
    return {{QRect(rect.left(), rect.top(), kept, rect.height()), true,
             QPoint(rect.left() - dx, rect.top())},
            {QRect(rect.left() + kept, rect.top(), -dx, rect.height()), false,
             QPoint(rect.left() + kept, rect.top())}};
}

QList<QRect> CFrameEncoder::Take(const QImage& frame, const QRegion& hint) {
    if (frame.isNull())
        return {};
    m_viewers = QImage();
    Materialize(m_current.rect());
    m_held.clear();
    if (m_current.isNull() || frame.size() != m_current.size()) {
        m_whole.clear();
        m_slots.clear();
        m_current = Normalised(frame);
        return {m_current.rect()};
    }
    const QImage next = frame.format() == QImage::Format_RGB32
                            ? frame
                            : frame.convertToFormat(QImage::Format_RGB32);
    const QList<QRect> rects = ChangedRects(m_current, next, hint);
    if (rects.isEmpty())
        return rects;
    // Only the changed pixels are copied into the kept picture, so the
    // caller's image is never shared with it and may be painted on freely.
    for (const QRect& r : rects)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(m_current.scanLine(y) + r.left() * 4, next.constScanLine(y) + r.left() * 4,
                        static_cast<std::size_t>(r.width()) * 4);
    m_whole.clear();
    return rects;
}

namespace {
// Whether patch is usable; its pixels then as opaque 32-bit words, and the
// point of them that stands for the frame's origin.
bool Usable(const CFrameEncoder::Patch& patch, QImage& pixels, QPoint& origin) {
    if (patch.rect.isEmpty() ||
        !patch.pixels.rect().contains(QRect(patch.source, patch.rect.size())))
        return false;
    pixels = Rgb32(patch.pixels);
    origin = patch.rect.topLeft() - patch.source;
    return !pixels.isNull();
}

// r of pixels (placed at origin) copied into picture.
void CopyRows(QImage& picture, const QImage& pixels, QPoint origin, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(picture.scanLine(y) + r.left() * 4,
                    pixels.constScanLine(y - origin.y()) + (r.left() - origin.x()) * 4,
                    static_cast<std::size_t>(r.width()) * 4);
}
} // namespace

void CFrameEncoder::CopyIn(Held& held) {
    CopyRows(m_current, held.picture, held.rect.topLeft(), held.rect);
    if (!m_viewers.isNull())
        CopyRows(m_viewers, held.picture, held.rect.topLeft(), held.rect);
    held.pending = false;
}

void CFrameEncoder::Materialize(const QRect& area) {
    for (Held& held : m_held)
        if (held.pending && held.rect.intersects(area))
            CopyIn(held);
}

void CFrameEncoder::Replaced(const QRect& area) {
    std::erase_if(m_held, [&area](const Held& held) { return held.rect.intersects(area); });
}

namespace {
// Enough for every cell of any display; past it the pictures are copied in.
constexpr std::size_t kMaxHeld = 4096;
} // namespace

QList<CFrameEncoder::Entry> CFrameEncoder::TakeKnown(const QList<Patch>& patches,
                                                     QList<Patch>& rest) {
    enum class Fate { Pixels, Same, Wanted };
    std::vector<Fate> fates(static_cast<std::size_t>(patches.size()), Fate::Pixels);
    struct Wanted {
        qsizetype patch;
        QRect source; // empty: shown nowhere
        bool done = false;
    };
    std::vector<Wanted> wanted;
    for (qsizetype i = 0; i < patches.size(); ++i) {
        const Patch& patch = patches[i];
        if (!patch.known || !patch.source.isNull() || patch.pixels.size() != patch.rect.size() ||
            patch.pixels.format() != QImage::Format_RGB32 || !m_current.rect().contains(patch.rect))
            continue;
        // Copies go before all pixels: one over what an earlier patch
        // brings would come out beneath it.
        if (std::any_of(patches.begin(), patches.begin() + i,
                        [&](const Patch& earlier) { return earlier.rect.intersects(patch.rect); }))
            continue;
        const qint64 key = patch.pixels.cacheKey();
        const auto here = std::find_if(m_held.begin(), m_held.end(),
                                       [&](const Held& h) { return h.rect == patch.rect; });
        if (here != m_held.end() && here->key == key) {
            fates[static_cast<std::size_t>(i)] = Fate::Same;
            continue;
        }
        fates[static_cast<std::size_t>(i)] = Fate::Wanted;
        wanted.push_back({i, {}});
    }
    const auto replaced = [&](const QRect& r) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const Wanted& w) { return patches[w.patch].rect.intersects(r); });
    };
    // Where each is shown now, before any of them is taken; best where none
    // of them goes, so that no copy has to wait for another.
    for (Wanted& w : wanted) {
        const Patch& patch = patches[w.patch];
        const qint64 key = patch.pixels.cacheKey();
        for (const Held& held : m_held) {
            if (held.key != key || held.rect.size() != patch.rect.size())
                continue;
            const bool free = !replaced(held.rect);
            if (w.source.isEmpty() || free)
                w.source = held.rect;
            if (free)
                break;
        }
    }
    // A copy goes once no copy still to go reads where it writes. Copies in
    // a ring (a marquee whose entering character is one leaving elsewhere
    // in the row) would wait for each other: one of them comes as pixels.
    QList<Entry> known;
    for (;;) {
        bool progress = false;
        for (Wanted& w : wanted) {
            if (w.done || w.source.isEmpty())
                continue;
            const QRect& rect = patches[w.patch].rect;
            if (std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& o) {
                    return &o != &w && !o.done && !o.source.isEmpty() && o.source.intersects(rect);
                }))
                continue;
            known.append({rect, true, w.source.topLeft()});
            Hold(rect, patches[w.patch].pixels);
            w.done = true;
            progress = true;
        }
        if (progress)
            continue;
        const auto ringed = std::find_if(wanted.begin(), wanted.end(), [](const Wanted& w) {
            return !w.done && !w.source.isEmpty();
        });
        if (ringed == wanted.end())
            break;
        ringed->source = QRect();
    }
    // Shown nowhere the viewers could copy it from, or caught in a ring: the
    // picture itself, whole, neither compared nor copied in.
    for (const Wanted& w : wanted)
        if (!w.done) {
            const Patch& patch = patches[w.patch];
            known.append({patch.rect, false, patch.rect.topLeft(), patch.pixels});
            Hold(patch.rect, patch.pixels);
        }
    for (qsizetype i = 0; i < patches.size(); ++i)
        if (fates[static_cast<std::size_t>(i)] == Fate::Pixels)
            rest.append(patches[i]);
    return known;
}

void CFrameEncoder::Hold(const QRect& rect, const QImage& picture) {
    // What it covers is gone; what it covers in part is copied in first.
    for (Held& held : m_held)
        if (held.pending && held.rect.intersects(rect) && !rect.contains(held.rect))
            CopyIn(held);
    Replaced(rect);
    if (m_held.size() >= kMaxHeld) {
        Materialize(m_current.rect());
        m_held.clear();
    }
    m_held.push_back({rect, picture, true});
}

QList<QRect> CFrameEncoder::Apply(const QSize& size, QList<Patch> patches, QByteArray* message) {
    if (size.isEmpty())
        return {};
    const QRect bounds(QPoint(), size);
    QImage pixels;
    QPoint origin;
    // A known patch that came as pixels is held from then on.
    const auto took = [this](const Patch& patch, const QRect& r) {
        Replaced(r);
        if (patch.known && r == patch.rect && patch.source.isNull() &&
            patch.pixels.format() == QImage::Format_RGB32 && m_held.size() < kMaxHeld)
            m_held.push_back({r, patch.pixels, false});
    };
    if (m_current.size() != size) {
        m_whole.clear();
        m_viewers = QImage();
        m_held.clear();
        m_slots.clear();
        m_current = OwnPages(size);
        if (m_current.isNull())
            return {};
        m_current.fill(Qt::black);
        for (const Patch& patch : patches) {
            const QRect r = patch.rect & bounds;
            if (!r.isEmpty() && Usable(patch, pixels, origin)) {
                CopyRows(m_current, pixels, origin, r);
                took(patch, r);
            }
        }
        pixels = QImage();
        patches.clear();
        if (message)
            *message = Whole();
        return {bounds};
    }
    const int columns = (size.width() + kTile - 1) / kTile;
    const int rows = (size.height() + kTile - 1) / kTile;
    std::vector<QRect> boxes(static_cast<std::size_t>(columns) * rows);
    bool any = false;
    // The picture as the viewers have it, to find text that moved: kept up
    // to date with every message, taken whole only after frames none got.
    if (message && m_viewers.isNull())
        m_viewers = OwnPagesCopy(m_current);
    // Cells known by their pictures come first in the message, as copies or
    // whole; the pixels that follow are compared with the picture as they
    // leave it.
    QList<Patch> rest;
    const QList<Entry> known = TakeKnown(patches, rest);
    patches.clear();
    for (const Patch& patch : rest) {
        const QRect r = patch.rect & bounds;
        if (r.isEmpty() || !Usable(patch, pixels, origin))
            continue;
        Materialize(r);
        // Compared against what the picture holds, earlier patches of this
        // frame included, then taken in. A row alike throughout (a cell's
        // blank lines, most of a clock's) costs one comparison; the tiles
        // are looked at only in rows that differ.
        if (CompareRows(m_current, pixels, origin, r, columns, boxes))
            any = true;
        CopyRows(m_current, pixels, origin, r);
        took(patch, r);
    }
    pixels = QImage();
    rest.clear();
    if (!any && known.isEmpty())
        return {};
    m_whole.clear();
    QList<QRect> rects = any ? Merge(boxes, columns, rows) : QList<QRect>();
    if (message) {
        // A box may reach over pictures not yet copied in beside what changed.
        for (const QRect& r : rects)
            Materialize(r);
        QList<Entry> entries = known;
        for (Entry& entry : entries)
            if (!entry.copy && !entry.picture.isNull())
                Slotted(entry);
        const QList<QList<QRect>> bands = Bands(rects);
        QList<QRect> extents;
        // Moved text changes a little in every cell: the box around all that
        // changed in its rows is where it moved as a whole.
        for (const QList<QRect>& band : bands) {
            QRect all;
            for (const QRect& rect : band)
                all |= rect;
            extents.append(all);
        }
        const auto moved = [this](const QRect& all) {
            if (all.width() < kMinShiftWidth || m_viewers.isNull())
                return QList<Entry>();
            Materialize(all);
            return Entries(all, m_viewers, QPoint());
        };
        for (qsizetype i = 0; i < bands.size();) {
            // Bands that touch are mostly one line of tall text, cut where its
            // edges lie differently from one row of tiles to the next: tried
            // as one first, for one copy and one stripe.
            qsizetype end = i + 1;
            QRect run = extents[i];
            while (end < bands.size() && extents[end].top() == run.bottom() + 1)
                run |= extents[end++];
            if (end - i > 1) {
                const QList<Entry> together = moved(run);
                if (together.size() >= 2) {
                    entries += together;
                    i = end;
                    continue;
                }
            }
            for (; i < end; ++i) {
                const QList<Entry> alone = moved(extents[i]);
                if (alone.size() >= 2) {
                    entries += alone;
                    continue;
                }
                for (const QRect& rect : bands[i])
                    entries.append({rect, false, rect.topLeft()});
            }
        }
        *message = Message(m_current, entries);
        if (!m_viewers.isNull())
            for (const QRect& r : rects)
                CopyRows(m_viewers, m_current, QPoint(), r);
    } else {
        m_viewers = QImage();
    }
    for (const Entry& entry : known)
        rects.append(entry.rect);
    return rects;
}

const QImage& CFrameEncoder::Current() {
    Materialize(m_current.rect());
    return m_current;
}

void CFrameEncoder::Clear() {
    m_held.clear();
    m_current = QImage();
    ForgetViewers();
}

void CFrameEncoder::ForgetViewers() {
    m_viewers = QImage();
    m_whole = QByteArray();
    m_slots = {};
    // The pictures are let go of, taken into the current one.
    Materialize(m_current.rect());
    m_held.clear();
}

QByteArray CFrameEncoder::Update(const QImage& frame, const QRegion& hint) {
    const bool reshaped = m_current.isNull() || frame.size() != m_current.size();
    const QList<QRect> rects = Take(frame, hint);
    if (rects.isEmpty())
        return {};
    return reshaped ? Whole() : Message(m_current, rects);
}

bool CFrameEncoder::Reset(const QImage& frame, const QRegion& hint) {
    return !Take(frame, hint).isEmpty();
}

QByteArray CFrameEncoder::Whole() {
    if (m_whole.isEmpty() && !m_current.isNull()) {
        Materialize(m_current.rect());
        // The slots first, drawn where the picture then covers them; a new
        // size forgets them, so each fits.
        QList<Entry> entries;
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            entries.append({.rect = QRect(QPoint(), m_slots[i].size),
                            .slot = static_cast<int>(i),
                            .png = m_slots[i].png});
        entries.append({.rect = m_current.rect()});
        m_whole = Message(m_current, entries);
    }
    return m_whole;
}

void CFrameEncoder::Slotted(Entry& entry) {
    if (entry.picture.size() != entry.rect.size())
        return;
    const qint64 key = entry.picture.cacheKey();
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].key == key && m_slots[i].size == entry.rect.size()) {
            m_slots[i].used = ++m_slotUses;
            entry.slot = static_cast<int>(i);
            return;
        }
    QByteArray png = PngWriter::Encode(entry.picture, entry.picture.rect(), kPngLevel);
    if (png.isEmpty())
        return;
    std::size_t chosen = m_slots.size();
    if (m_slots.size() >= static_cast<std::size_t>(kSlots))
        chosen = static_cast<std::size_t>(
            std::min_element(m_slots.begin(), m_slots.end(),
                             [](const Slot& a, const Slot& b) { return a.used < b.used; }) -
            m_slots.begin());
    else
        m_slots.emplace_back();
    m_slots[chosen] = {key, entry.rect.size(), png, ++m_slotUses};
    entry.slot = static_cast<int>(chosen);
    entry.png = std::move(png);
}
