#include "CFrameEncoder.h"
#include "FrameMessage.h"

#include <QPainter>
#include <QRandomGenerator>

#include "TestImages.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Pixels a message sends as pictures (copies send none).
qint64 PicturePixels(const FrameMessage& message) {
    qint64 pixels = 0;
    for (const QImage& picture : message.pictures)
        pixels += qint64(picture.width()) * picture.height();
    return pixels;
}

qint64 Area(const QList<QRect>& rects) {
    qint64 area = 0;
    for (const QRect& r : rects)
        area += qint64(r.width()) * r.height();
    return area;
}

struct ChangeCase {
    const char* name;
    QSize size;
    std::function<void(QImage&)> change;
    QList<QRect> expectRects; // exact rectangles; empty: not checked
    qint64 maxArea;           // at most this many pixels sent
};

} // namespace

TEST(FrameEncoderTest, ChangesRoundTripExactly) {
    const ChangeCase cases[] = {
        {"one pixel in the corner",
         {200, 100},
         [](QImage& i) { i.setPixel(0, 0, 0xff123456); },
         {QRect(0, 0, 1, 1)},
         1},
        {"one pixel at the ragged edge",
         {101, 67},
         [](QImage& i) { i.setPixel(100, 66, 0xff654321); },
         {QRect(100, 66, 1, 1)},
         1},
        {"a display row (marquee)",
         {1920, 1080},
         [](QImage& i) { QPainter(&i).fillRect(QRect(40, 400, 1840, 90), QColor(20, 200, 90)); },
         {QRect(40, 400, 1840, 90)},
         1840 * 90},
        {"two apart",
         {640, 480},
         [](QImage& i) {
             QPainter p(&i);
             p.fillRect(QRect(10, 10, 5, 5), Qt::red);
             p.fillRect(QRect(600, 400, 7, 3), Qt::blue);
         },
         {QRect(10, 10, 5, 5), QRect(600, 400, 7, 3)},
         25 + 21},
        {"scattered past the limit: one box",
         {1024, 1024},
         [](QImage& i) {
             for (int k = 0; k < CFrameEncoder::kMaxRects + 8; ++k)
                 i.setPixel((k * 2 * CFrameEncoder::kTile) % 1024 + 3,
                            (k * 2 * CFrameEncoder::kTile) / 1024 * 2 * CFrameEncoder::kTile + 5,
                            0xffabcdef);
         },
         {},
         1024 * 1024},
        {"everything",
         {300, 200},
         [](QImage& i) { i.invertPixels(); },
         {QRect(0, 0, 300, 200)},
         300 * 200},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = Noise(c.size.width(), c.size.height(), 7);
        QImage after = before.copy();
        c.change(after);

        CFrameEncoder encoder;
        FrameMessage first;
        ASSERT_TRUE(first.Parse(encoder.Update(before)));
        QImage canvas;
        first.PaintOver(canvas);
        ASSERT_EQ(first.rects, QList<QRect>{before.rect()});
        ASSERT_EQ(canvas, before);

        FrameMessage update;
        ASSERT_TRUE(update.Parse(encoder.Update(after)));
        EXPECT_EQ(QSize(update.width, update.height), c.size);
        EXPECT_LE(update.rects.size(), CFrameEncoder::kMaxRects);
        if (!c.expectRects.isEmpty()) {
            EXPECT_EQ(update.rects, c.expectRects);
        }
        EXPECT_LE(Area(update.rects), c.maxArea);
        update.PaintOver(canvas);
        EXPECT_EQ(canvas, after);
        EXPECT_EQ(encoder.Current(), after);

        // The same picture again changes nothing.
        EXPECT_TRUE(encoder.Update(after).isEmpty());
        FrameMessage whole;
        ASSERT_TRUE(whole.Parse(encoder.Whole()));
        QImage fresh;
        whole.PaintOver(fresh);
        EXPECT_EQ(fresh, after);
    }
}

TEST(FrameEncoderTest, NewSizeIsSentWhole) {
    CFrameEncoder encoder;
    encoder.Update(Noise(320, 240, 1));
    const QImage bigger = Noise(400, 300, 2);
    FrameMessage message;
    ASSERT_TRUE(message.Parse(encoder.Update(bigger)));
    EXPECT_EQ(message.rects, QList<QRect>{QRect(0, 0, 400, 300)});
    QImage canvas = Noise(320, 240, 1);
    message.PaintOver(canvas);
    EXPECT_EQ(canvas, bigger);
}

TEST(FrameEncoderTest, LooksOnlyInsideTheHint) {
    const QImage before = Noise(256, 256, 3);
    QImage after = before.copy();
    after.setPixel(10, 10, 0xff000000);   // inside the hint
    after.setPixel(200, 200, 0xffffffff); // outside it
    CFrameEncoder encoder;
    encoder.Update(before);
    FrameMessage message;
    ASSERT_TRUE(message.Parse(encoder.Update(after, QRegion(0, 0, 64, 64))));
    EXPECT_EQ(message.rects, QList<QRect>{QRect(10, 10, 1, 1)});
    // What was left out is found once a call looks everywhere.
    FrameMessage rest;
    ASSERT_TRUE(rest.Parse(encoder.Update(after)));
    EXPECT_EQ(rest.rects, QList<QRect>{QRect(200, 200, 1, 1)});
    EXPECT_EQ(encoder.Current(), after);
}

TEST(FrameEncoderTest, OtherFormatsAndTheCallersImageStaySeparate) {
    QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(10, 20, 30));
    CFrameEncoder encoder;
    encoder.Update(frame);
    // Painting on the caller's image afterwards does not change the kept one.
    frame.fill(QColor(200, 100, 0));
    EXPECT_EQ(encoder.Current().pixel(5, 5), QColor(10, 20, 30).rgb());
    FrameMessage message;
    ASSERT_TRUE(message.Parse(encoder.Update(frame)));
    QImage canvas = Opaque(QImage(64, 48, QImage::Format_RGB32));
    canvas.fill(QColor(10, 20, 30));
    message.PaintOver(canvas);
    EXPECT_EQ(canvas, Opaque(frame));
    EXPECT_TRUE(encoder.Update(QImage()).isEmpty());
    EXPECT_TRUE(CFrameEncoder().Whole().isEmpty());
}

// What a capture hands over: only the parts it read, at device pixels. Of
// those, only the pixels that differ are sent; a new size takes it all.
TEST(FrameEncoderTest, PatchesBringInOnlyWhatDiffers) {
    const QImage before = Noise(320, 200, 5);
    CFrameEncoder encoder;
    FrameMessage first;
    QByteArray message;
    ASSERT_EQ(encoder.Apply(before.size(), {{before.rect(), before}}, &message),
              QList<QRect>{before.rect()});
    ASSERT_TRUE(first.Parse(message));
    QImage canvas;
    first.PaintOver(canvas);
    EXPECT_EQ(canvas, before);

    QImage after = before.copy();
    QPainter(&after).fillRect(QRect(40, 50, 30, 7), QColor(1, 2, 3));
    // Two patches read around the change, one of them unchanged altogether.
    const QRect read(32, 40, 64, 32), still(200, 100, 50, 50);
    const QList<QRect> rects = encoder.Apply(
        after.size(), {{read, after.copy(read)}, {still, after.copy(still)}}, &message);
    EXPECT_EQ(rects, QList<QRect>{QRect(40, 50, 30, 7)});
    FrameMessage update;
    ASSERT_TRUE(update.Parse(message));
    update.PaintOver(canvas);
    EXPECT_EQ(canvas, after);
    EXPECT_EQ(encoder.Current(), after);
    // Nothing new: nothing changes.
    EXPECT_TRUE(encoder.Apply(after.size(), {{read, after.copy(read)}}, &message).isEmpty());

    encoder.Clear();
    EXPECT_TRUE(encoder.Current().isNull());
    EXPECT_TRUE(encoder.Whole().isEmpty());
}

TEST(FrameEncoderTest, PatchesOfOneFrameShareATilesBox) {
    const QImage before = Noise(128, 96, 7);
    CFrameEncoder encoder;
    QByteArray message;
    encoder.Apply(before.size(), {{before.rect(), before}}, &message);
    QImage after = before.copy();
    after.setPixel(45, 58, qRgb(1, 2, 3));
    after.setPixel(40, 35, qRgb(4, 5, 6));
    // The lower half of the tile comes first, its upper half after it.
    const QRect lower(32, 48, 32, 16), upper(32, 32, 32, 16);
    EXPECT_EQ(encoder.Apply(after.size(), {{lower, after.copy(lower)}, {upper, after.copy(upper)}},
                            &message),
              QList<QRect>{QRect(QPoint(40, 35), QPoint(45, 58))});
    EXPECT_EQ(encoder.Current(), after);
}

namespace {

// A display row of text on a plain ground, the text starting at column.
QImage Row(const QString& text, int column) {
    QImage row(960, 80, QImage::Format_RGB32);
    row.fill(QColor(10, 20, 60));
    QPainter p(&row);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(56);
    p.setFont(font);
    p.setPen(QColor(250, 220, 40));
    p.drawText(QPoint(column * 48, 60), text);
    return row;
}

// A viewer that joined at before and was sent after, both handed in whole:
// what changed, the update it got, and its canvas then (null if a message
// did not parse).
struct Watched {
    QList<QRect> changed;
    FrameMessage update;
    QImage canvas;
};

Watched Watch(const QImage& before, const QImage& after) {
    CFrameEncoder encoder;
    QByteArray message;
    Watched watched;
    encoder.Apply(before.size(), {{before.rect(), before}}, &message);
    FrameMessage whole;
    if (!whole.Parse(message))
        return watched;
    whole.PaintOver(watched.canvas);
    watched.changed = encoder.Apply(after.size(), {{after.rect(), after}}, &message);
    if (watched.update.Parse(message))
        watched.update.PaintOver(watched.canvas);
    else
        watched.canvas = QImage();
    return watched;
}

} // namespace

// Text that moves along a row (a marquee) is sent as a copy of what the
// viewer has and the stripe that enters; anything else as pictures. Either
// way the viewer's canvas ends exactly as the picture.
TEST(FrameEncoderTest, TextThatMovesIsCopiedAndOnlyWhatEntersIsSent) {
    struct Case {
        const char* name;
        QImage before, after;
        int shift; // expected: pixels moved, 0 for none found
    };
    QImage changedToo = Row(QStringLiteral("WELCOME TO TAVERO"), 1);
    QPainter(&changedToo).fillRect(QRect(500, 10, 8, 8), Qt::red); // and a spot elsewhere
    const Case cases[] = {
        {"a cell to the left", Row(QStringLiteral("WELCOME TO TAVERO"), 2),
         Row(QStringLiteral("WELCOME TO TAVERO"), 1), -48},
        {"a cell to the right", Row(QStringLiteral("WELCOME TO TAVERO"), 1),
         Row(QStringLiteral("WELCOME TO TAVERO"), 2), 48},
        {"moved and changed elsewhere", Row(QStringLiteral("WELCOME TO TAVERO"), 2), changedToo, 0},
        {"other text", Row(QStringLiteral("WELCOME TO TAVERO"), 1),
         Row(QStringLiteral("TOTAL 12.50"), 1), 0},
        {"noise moved", Noise(300, 40, 7),
         [] {
             QImage moved = Noise(300, 40, 7).copy(5, 0, 300, 40);
             QPainter(&moved).drawImage(295, 0, Noise(5, 40, 8));
             return moved;
         }(),
         -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CFrameEncoder::FindShift(c.before, {}, c.after, c.after.rect()), c.shift);
        CFrameEncoder encoder;
        QByteArray message;
        encoder.Apply(c.before.size(), {{c.before.rect(), c.before}}, &message);
        FrameMessage whole;
        ASSERT_TRUE(whole.Parse(message));
        QImage canvas;
        whole.PaintOver(canvas);
        ASSERT_EQ(canvas, c.before);
        const QList<QRect> changed =
            encoder.Apply(c.after.size(), {{c.after.rect(), c.after}}, &message);
        FrameMessage update;
        ASSERT_TRUE(update.Parse(message));
        update.PaintOver(canvas);
        EXPECT_EQ(canvas, Opaque(c.after));
        const bool copied =
            std::count(update.pictures.begin(), update.pictures.end(), QImage()) > 0;
        EXPECT_EQ(copied, c.shift != 0);
        if (c.shift != 0) {
            // The picture sent is the stripe that entered, not what changed.
            ASSERT_EQ(changed.size(), 1);
            const qint64 sent = PicturePixels(update);
            EXPECT_EQ(sent, qint64(std::abs(c.shift)) * changed[0].height());
            EXPECT_LT(sent * 4, qint64(changed[0].width()) * changed[0].height());
        }
    }
}

// Text that moves while something else changes in rows of its own (a clock
// ticking below a marquee, a cursor) is still sent as a copy, and only what
// enters and what ticked is sent as pictures.
TEST(FrameEncoderTest, TextThatMovesBesideChangesInOtherRowsIsStillCopied) {
    const auto window = [](int column, const char* clock) {
        QImage picture(960, 240, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter p(&picture);
        p.drawImage(0, 0, Row(QStringLiteral("WELCOME TO TAVERO"), column));
        p.drawImage(0, 160, Row(QString::fromLatin1(clock), 10));
        return picture;
    };
    const QImage after = window(1, "12:34:57");
    const Watched w = Watch(window(2, "12:34:56"), after);
    EXPECT_EQ(w.canvas, after);
    EXPECT_EQ(std::count(w.update.pictures.begin(), w.update.pictures.end(), QImage()), 1);
    EXPECT_LT(PicturePixels(w.update) * 3, Area(w.changed));
}

// Text taller than a tile whose edges lie differently in each tile row (as
// a display's large characters do) moves as one: one copy, one stripe.
TEST(FrameEncoderTest, TallTextMovesAsOne) {
    QImage before(400, 96, QImage::Format_RGB32);
    before.fill(Qt::black);
    {
        QPainter p(&before);
        p.drawImage(50, 10, Noise(250, 31, 3));
        p.drawImage(40, 41, Noise(270, 20, 4));
        p.drawImage(130, 61, Noise(100, 25, 5));
    }
    QImage after(before.size(), QImage::Format_RGB32);
    after.fill(Qt::black);
    QPainter(&after).drawImage(-5, 0, before);
    const Watched w = Watch(before, after);
    ASSERT_GT(w.changed.size(), 1);
    EXPECT_EQ(w.canvas, after);
    EXPECT_EQ(std::count(w.update.pictures.begin(), w.update.pictures.end(), QImage()), 1);
    EXPECT_EQ(w.update.pictures.size(), 2);
    EXPECT_LT(PicturePixels(w.update) * 4, Area(w.changed));
}

// Rows that move by any amount either way, sometimes changed elsewhere too,
// handed in as cell-wide patches, now and then a frame nobody watched and a
// viewer joining: whatever the encoder makes of them, the viewer's canvas
// follows the picture exactly.
TEST(FrameEncoderTest, MovingRowsInCellPatchesRoundTripExactly) {
    QRandomGenerator random(20261216);
    CFrameEncoder encoder;
    QImage picture = Noise(400, 120, 1);
    QByteArray message;
    encoder.Apply(picture.size(), {{picture.rect(), picture}}, &message);
    FrameMessage whole;
    ASSERT_TRUE(whole.Parse(message));
    QImage canvas;
    whole.PaintOver(canvas);
    int copies = 0;
    for (int step = 0; step < 300; ++step) {
        const QRect row(random.bounded(40), random.bounded(60), 100 + random.bounded(260),
                        4 + random.bounded(50));
        const int dx = random.bounded(-60, 61);
        QImage next = picture.copy();
        {
            QPainter p(&next);
            p.setClipRect(row);
            p.drawImage(row.topLeft() + QPoint(dx, 0), picture.copy(row));
            const QRect entering = dx < 0
                                       ? QRect(row.right() + dx + 1, row.top(), -dx, row.height())
                                       : QRect(row.left(), row.top(), dx, row.height());
            p.drawImage(entering.topLeft(), Noise(std::max(1, std::abs(dx)), row.height(), step));
            if (random.bounded(4) == 0)
                p.fillRect(QRect(random.bounded(400), random.bounded(120), 3, 3), Qt::white);
        }
        next = Opaque(next);
        // The whole picture in patches a cell wide, as a display hands in its cells.
        QList<CFrameEncoder::Patch> patches;
        const int cell = 20 + random.bounded(60);
        for (int x = 0; x < next.width(); x += cell) {
            const QRect r = QRect(x, 0, cell, next.height()) & next.rect();
            patches.append({r, next.copy(r)});
        }
        if (random.bounded(10) == 0) {
            // A frame nobody watched, then a viewer who gets the whole picture.
            encoder.Apply(next.size(), patches);
            picture = next;
            FrameMessage joined;
            ASSERT_TRUE(joined.Parse(encoder.Whole())) << step;
            canvas = QImage();
            joined.PaintOver(canvas);
            ASSERT_EQ(canvas, picture) << step;
            continue;
        }
        message.clear();
        encoder.Apply(next.size(), patches, &message);
        picture = next;
        if (message.isEmpty())
            continue;
        FrameMessage update;
        ASSERT_TRUE(update.Parse(message)) << step;
        copies += std::count(update.pictures.begin(), update.pictures.end(), QImage()) > 0;
        update.PaintOver(canvas);
        ASSERT_EQ(canvas, picture) << step;
    }
    // Most steps only move a row: most are sent as copies.
    EXPECT_GT(copies, 100);
}

namespace {

// A display of cells as the window shows it: cell pictures (each a picture
// of its own, as the display's cache keeps them) on a plain ground, with
// gaps between the cells.
struct Cells {
    static constexpr int kColumns = 8, kRows = 3, kWidth = 40, kHeight = 60, kGap = 4;
    QList<QImage> glyphs; // the pictures there are
    std::vector<int> shown = std::vector<int>(kColumns * kRows, 0);

    Cells() {
        for (int i = 0; i < 12; ++i)
            glyphs.append(Noise(kWidth, kHeight, 900 + i));
    }
    static QRect Cell(int index) {
        return QRect(kGap + (index % kColumns) * (kWidth + kGap),
                     kGap + (index / kColumns) * (kHeight + kGap), kWidth, kHeight);
    }
    static QSize Size() {
        return {kGap + kColumns * (kWidth + kGap), kGap + kRows * (kHeight + kGap)};
    }
    QImage Picture() const {
        QImage picture(Size(), QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 40));
        QPainter p(&picture);
        for (int i = 0; i < kColumns * kRows; ++i)
            p.drawImage(Cell(i).topLeft(), glyphs[shown[static_cast<std::size_t>(i)]]);
        return picture;
    }
    CFrameEncoder::Patch Known(int index) const {
        return {Cell(index), glyphs[shown[static_cast<std::size_t>(index)]], {}, true};
    }
};

// The encoder after a first whole frame of cells, and the viewer's canvas.
struct CellViewer {
    CFrameEncoder encoder;
    QImage canvas;
    QList<QImage> kept;
    explicit CellViewer(const Cells& cells) {
        QList<CFrameEncoder::Patch> patches{{QRect(QPoint(), Cells::Size()), cells.Picture()}};
        for (int i = 0; i < Cells::kColumns * Cells::kRows; ++i)
            patches.append(cells.Known(i));
        QByteArray message;
        encoder.Apply(Cells::Size(), patches, &message);
        FrameMessage whole;
        if (whole.Parse(message))
            whole.PaintOver(canvas, &kept);
    }
    // Applies patches as an update; the message as the viewer read it.
    FrameMessage Send(const QList<CFrameEncoder::Patch>& patches) {
        QByteArray message;
        encoder.Apply(Cells::Size(), patches, &message);
        FrameMessage update;
        if (!message.isEmpty() && update.Parse(message))
            update.PaintOver(canvas, &kept);
        return update;
    }
};

} // namespace

// A marquee step: every cell of a row shows what its neighbour showed, and
// the character that enters is shown elsewhere already. Nothing is compared
// or encoded: the message is copies only, whichever way the row moves.
TEST(FrameEncoderTest, KnownCellsThatMoveAreSentAsCopiesOnly) {
    for (const int way : {-1, 1}) {
        Cells cells;
        for (int i = 0; i < Cells::kColumns * Cells::kRows; ++i)
            cells.shown[static_cast<std::size_t>(i)] = i % 5;
        CellViewer viewer(cells);
        ASSERT_EQ(viewer.canvas, cells.Picture());
        for (int step = 0; step < 6; ++step) {
            std::vector<int> row(cells.shown.begin(), cells.shown.begin() + Cells::kColumns);
            std::rotate(row.begin(), way < 0 ? row.begin() + 1 : row.end() - 1, row.end());
            std::copy(row.begin(), row.end(), cells.shown.begin());
            QList<CFrameEncoder::Patch> patches;
            for (int i = 0; i < Cells::kColumns; ++i)
                patches.append(cells.Known(i));
            const FrameMessage update = viewer.Send(patches);
            ASSERT_EQ(viewer.canvas, cells.Picture()) << way << " step " << step;
            EXPECT_EQ(PicturePixels(update), 0) << way << " step " << step;
            EXPECT_EQ(viewer.encoder.Current(), cells.Picture());
        }
    }
}

// A row of cells all unlike, turned round by one: what enters is what
// leaves, so the copies wait on each other in a ring. One cell comes as
// pixels, the rest as copies.
TEST(FrameEncoderTest, KnownCellsTurnedRoundCostOneCellsPixels) {
    for (const int way : {-1, 1}) {
        Cells cells;
        // The other rows show none of the row's pictures.
        for (int i = 0; i < Cells::kColumns * Cells::kRows; ++i)
            cells.shown[static_cast<std::size_t>(i)] = i < Cells::kColumns ? i : 8 + i % 4;
        CellViewer viewer(cells);
        for (int step = 0; step < 3; ++step) {
            auto row = cells.shown.begin();
            std::rotate(row, way < 0 ? row + 1 : row + Cells::kColumns - 1, row + Cells::kColumns);
            QList<CFrameEncoder::Patch> patches;
            for (int i = 0; i < Cells::kColumns; ++i)
                patches.append(cells.Known(i));
            const FrameMessage update = viewer.Send(patches);
            ASSERT_EQ(viewer.canvas, cells.Picture()) << way << " step " << step;
            EXPECT_LE(PicturePixels(update), Cells::kWidth * Cells::kHeight) << way;
            EXPECT_EQ(std::count(update.pictures.begin(), update.pictures.end(), QImage()),
                      Cells::kColumns - 1)
                << way;
        }
    }
}

// A marquee longer than its row: each character leaves the display and
// comes back. Once it has been sent, the viewers draw it from what they
// keep; one that joins later is given all they keep with its first picture.
TEST(FrameEncoderTest, ACharacterThatComesBackIsDrawnFromWhatTheViewersKept) {
    constexpr int kText = 11; // glyphs 0 to 10 go along row 0; the rest show 11
    Cells cells;
    const auto show = [&](int offset) {
        for (int i = 0; i < Cells::kColumns * Cells::kRows; ++i)
            cells.shown[static_cast<std::size_t>(i)] =
                i < Cells::kColumns ? (offset + i) % kText : kText;
    };
    show(0);
    CellViewer viewer(cells);
    QImage late;
    QList<QImage> lateKept;
    for (int step = 1; step <= 4 * kText; ++step) {
        show(step);
        QList<CFrameEncoder::Patch> patches;
        for (int i = 0; i < Cells::kColumns; ++i)
            patches.append(cells.Known(i));
        const FrameMessage update = viewer.Send(patches);
        ASSERT_EQ(viewer.canvas, cells.Picture()) << step;
        if (step > 2 * kText) {
            EXPECT_EQ(PicturePixels(update), 0) << step;
        }
        if (step == 3 * kText) {
            FrameMessage whole;
            ASSERT_TRUE(whole.Parse(viewer.encoder.Whole()));
            whole.PaintOver(late, &lateKept);
            ASSERT_EQ(late, cells.Picture());
        } else if (step > 3 * kText) {
            update.PaintOver(late, &lateKept);
            ASSERT_EQ(late, cells.Picture()) << step;
        }
    }
}

// A character new to the viewers goes as its picture, one, however its
// change lies in the rows of tiles (a stroke across its cell).
TEST(FrameEncoderTest, ANewCharacterGoesAsOnePicture) {
    Cells cells;
    cells.glyphs[11].fill(QColor(0, 0, 40));
    std::fill(cells.shown.begin(), cells.shown.end(), 11);
    CellViewer viewer(cells);
    QImage stroke = cells.glyphs[11].copy();
    {
        QPainter p(&stroke);
        p.setPen(QPen(QColor(250, 220, 40), 3));
        p.drawLine(2, 2, Cells::kWidth - 3, Cells::kHeight - 3);
    }
    cells.glyphs[10] = stroke;
    cells.shown[0] = 10;
    const FrameMessage update = viewer.Send({cells.Known(0)});
    EXPECT_EQ(viewer.canvas, cells.Picture());
    EXPECT_EQ(update.pictures.size(), 1);
    EXPECT_LE(PicturePixels(update), Cells::kWidth * Cells::kHeight);
}

// Cells shown anywhere, moved, swapped in rings, covered in part by other
// pixels (a cursor bar), frames nobody watched, viewers joining, the picture
// asked for in between: the viewer's canvas and the picture follow exactly.
TEST(FrameEncoderTest, KnownCellsRoundTripExactly) {
    QRandomGenerator random(20270104);
    Cells cells;
    CellViewer viewer(cells);
    QImage truth = cells.Picture();
    int copiesOnly = 0;
    for (int step = 0; step < 400; ++step) {
        const int count = Cells::kColumns * Cells::kRows;
        QList<CFrameEncoder::Patch> patches;
        switch (random.bounded(4)) {
        case 0: // a few cells anew
            for (int k = 0; k < 3; ++k) {
                const int i = random.bounded(count);
                cells.shown[static_cast<std::size_t>(i)] = random.bounded(12);
                patches.append(cells.Known(i));
            }
            break;
        case 1: { // a row moves by one cell either way
            const int first = random.bounded(Cells::kRows) * Cells::kColumns;
            auto begin = cells.shown.begin() + first;
            if (random.bounded(2))
                std::rotate(begin, begin + 1, begin + Cells::kColumns);
            else
                std::rotate(begin, begin + Cells::kColumns - 1, begin + Cells::kColumns);
            for (int i = first; i < first + Cells::kColumns; ++i)
                patches.append(cells.Known(i));
            break;
        }
        case 2: { // two cells swap
            const int a = random.bounded(count), b = random.bounded(count);
            std::swap(cells.shown[static_cast<std::size_t>(a)],
                      cells.shown[static_cast<std::size_t>(b)]);
            patches.append(cells.Known(a));
            patches.append(cells.Known(b));
            break;
        }
        default: // everything presented again
            for (int i = 0; i < count; ++i)
                patches.append(cells.Known(i));
        }
        if (random.bounded(5) == 0) {
            // Pixels the cells do not know of, over a gap and part of a cell.
            const QRect bar(random.bounded(Cells::Size().width() - 60),
                            random.bounded(Cells::Size().height() - 8), 60, 8);
            QImage pixels(bar.size(), QImage::Format_RGB32);
            pixels.fill(QColor(random.bounded(256), 200, 10));
            patches.append({bar, pixels});
        }
        // Each patch over what was there: a cell the bar covered shows its
        // picture again only once presented again.
        QImage expected = truth.copy();
        {
            QPainter p(&expected);
            for (const CFrameEncoder::Patch& patch : patches)
                p.drawImage(patch.rect.topLeft(), patch.pixels);
        }
        truth = expected;
        if (random.bounded(8) == 0) {
            viewer.encoder.Apply(Cells::Size(), patches);
            FrameMessage joined;
            ASSERT_TRUE(joined.Parse(viewer.encoder.Whole())) << step;
            viewer.canvas = QImage();
            viewer.kept.clear();
            joined.PaintOver(viewer.canvas, &viewer.kept);
            ASSERT_EQ(viewer.canvas, truth) << step;
            continue;
        }
        const FrameMessage update = viewer.Send(patches);
        ASSERT_EQ(viewer.canvas, truth) << step;
        copiesOnly += !update.rects.isEmpty() && PicturePixels(update) == 0;
        if (random.bounded(6) == 0) {
            ASSERT_EQ(viewer.encoder.Current(), truth) << step;
        }
    }
    EXPECT_GT(copiesOnly, 60);
}
