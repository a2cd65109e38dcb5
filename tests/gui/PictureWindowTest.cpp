/*
 * Checks a picture control by what it paints. Pictures are written to a temporary directory or
 * taken from Qt resources and handed to the control, and the painted result is compared with
 * colours known beforehand. The background is a colour that the pictures drawn here and the text
 * do not use, so a differing pixel counts as something drawn. The stored path is checked along
 * with the picture, since it decides whether a file is read again. Only the last test looks at the
 * screen itself, to see how little is repainted after a change of text.
 */
#include "CBitmapPicture.h"
#include "GuiWait.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

const QColor kBack(0x33, 0x66, 0x99); // 0x00996633 as a stored colour
// Red is in the lowest byte, so red 33, green 66, blue 99 becomes 0x00996633. Three different
// channels make a mixed-up byte order show.
constexpr std::uint32_t kBackRef = 0x00996633;
const QColor kYellow(255, 255, 0);
constexpr std::uint32_t kYellowRef = 0x0000FFFF;

// JPEG and smoothed glyph edges shift colours a little. Against 255 a channel may read 215 but not
// 214; red and blue stay far apart.
bool Near(const QColor& actual, const QColor& expected) {
    constexpr int kTolerance = 40;
    return std::abs(actual.red() - expected.red()) <= kTolerance &&
           std::abs(actual.green() - expected.green()) <= kTolerance &&
           std::abs(actual.blue() - expected.blue()) <= kTolerance;
}

QString SaveHalves(const QTemporaryDir& dir, const QString& name, const QColor& left,
                   const QColor& right, const char* format) {
    // The border on a 16-pixel block keeps JPEG's colours clean.
    QImage image(32, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 16, 16, left);
    painter.fillRect(16, 0, 16, 16, right);
    painter.end();
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// Columns holding any pixel that is not the background, as [first, last].
std::pair<int, int> InkColumns(const QImage& shot) {
    // Both stay -1 when nothing was drawn. One differing pixel is enough for a column, even a
    // faint glyph edge, since the comparison is exact.
    int first = -1;
    int last = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(x, y) != kBack) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

class PictureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        control.resize(600, 80);
        control.SetBkColor(kBackRef);
        control.show();
        ASSERT_TRUE(WaitFor([&] { return control.isVisible() && control.width() == 600; }));
    }

    // grab() makes the control paint itself in full, whatever the screen shows. The common format
    // without alpha lets two images be compared with ==.
    QImage Shot() { return control.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    bool ShowsOnlyBackground() {
        const QImage shot = Shot();
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                if (shot.pixelColor(x, y) != kBack)
                    return false;
        return true;
    }

    void ExpectHalves(const QColor& left, const QColor& right) {
        const QImage shot = Shot();
        // For a width of 600, r is 599 and the inner samples are at columns 239 and 359. A
        // 32-pixel picture drawn centred at its own size would reach neither.
        const int r = shot.width() - 1;
        const int b = shot.height() - 1;
        EXPECT_TRUE(Near(shot.pixelColor(0, 0), left));
        EXPECT_TRUE(Near(shot.pixelColor(0, b), left));
        // The border lands in the middle: stretched, not drawn at its own size.
        EXPECT_TRUE(Near(shot.pixelColor(r / 2 - 60, b / 2), left));
        EXPECT_TRUE(Near(shot.pixelColor(r / 2 + 60, b / 2), right));
        EXPECT_TRUE(Near(shot.pixelColor(r, 0), right));
        EXPECT_TRUE(Near(shot.pixelColor(r, b), right));
    }

    QTemporaryDir dir;
    CBitmapPicture control;
};

TEST_F(PictureWindow, PictureFillsTheWholeControl) {
    for (const char* format : {"JPEG", "BMP"}) {
        SCOPED_TRACE(format);
        const QString path = SaveHalves(dir, QString("p.") + format, Qt::red, Qt::blue, format);
        EXPECT_TRUE(control.SetBitmap(path));
        EXPECT_EQ(control.GetPath(), path);
        control.update();
        ExpectHalves(Qt::red, Qt::blue);
    }
}

TEST_F(PictureWindow, SameFileIsNotReadAgainAndEmptyPathClears) {
    const QString path = SaveHalves(dir, "p.bmp", Qt::red, Qt::blue, "BMP");
    ASSERT_TRUE(control.SetBitmap(path));
    SaveHalves(dir, "p.bmp", Qt::green, Qt::green, "BMP");
    // The file is green now, but false means only that nothing was loaded: the path is unchanged,
    // so the red and blue picture stays. Clearing and failed reads return false too.
    EXPECT_FALSE(control.SetBitmap(path));
    EXPECT_TRUE(control.GetPicture().IsValid());
    control.update();
    ExpectHalves(Qt::red, Qt::blue);

    EXPECT_FALSE(control.SetBitmap(QString()));
    EXPECT_TRUE(control.GetPath().isEmpty());
    control.update();
    EXPECT_TRUE(ShowsOnlyBackground());
}

TEST_F(PictureWindow, UnreadablePicturesShowTheBackground) {
    const QString good = SaveHalves(dir, "good.jpg", Qt::red, Qt::blue, "JPEG");
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray jpeg = goodFile.readAll();

    // A BMP header that claims 60000 x 60000 pixels.
    QFile bmp(SaveHalves(dir, "halves.bmp", Qt::red, Qt::blue, "BMP"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    QByteArray huge = bmp.readAll();
    // Width and height sit at offsets 18 and 22 of a BMP file, lowest byte first: 60000 is 0xEA60,
    // written as 60 EA 00 00. That asks for 3.6 billion pixels.
    for (int at : {18, 22})
        for (int i = 0; i < 4; ++i)
            huge[at + i] = static_cast<char>((60000 >> (8 * i)) & 0xFF);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated.jpg", jpeg.left(jpeg.size() * 6 / 10)},
        {"corrupt.jpg", QByteArray(2000, '\x5A')},
        {"huge.bmp", huge},
        {"missing.jpg", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good picture is put back before each case, so the background seen later proves that it
        // was dropped. It loads again because the failed case before left the path empty.
        ASSERT_TRUE(control.SetBitmap(good));
        const QString path = dir.filePath(c.name);
        // No bytes means no file, the missing case. The others are closed, and so written out,
        // when the block ends, before SetBitmap() reads them.
        if (!c.bytes.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        EXPECT_FALSE(control.SetBitmap(path));
        EXPECT_TRUE(control.GetPath().isEmpty());
        control.update();
        EXPECT_TRUE(ShowsOnlyBackground());
    }
}

// SetBitmap() skips the path it already holds. Had LoadFromResource() kept the old one, the second
// SetBitmap(path) would return false and leave the resource on show.
TEST_F(PictureWindow, ResourceLoadForgetsTheFile) {
    // Qt Widgets carries pictures of its own; any will do.
    QString resource;
    for (QDirIterator it(":/qt-project.org", QDirIterator::Subdirectories); it.hasNext();) {
        const QString name = it.next();
        if (name.endsWith(".png")) {
            resource = name;
            break;
        }
    }
    ASSERT_FALSE(resource.isEmpty());
    const QString path = SaveHalves(dir, "p.bmp", Qt::red, Qt::blue, "BMP");
    ASSERT_TRUE(control.SetBitmap(path));
    EXPECT_TRUE(control.LoadFromResource(resource));
    EXPECT_TRUE(control.GetPicture().IsValid());
    EXPECT_TRUE(control.GetPath().isEmpty());
    // The file configured again is loaded again, not mistaken for the
    // picture on show.
    EXPECT_TRUE(control.SetBitmap(path));
    control.update();
    ExpectHalves(Qt::red, Qt::blue);
}

TEST_F(PictureWindow, BuiltInHeaderComesFromTheResources) {
    EXPECT_TRUE(control.LoadFromResource(QStringLiteral(":/header.jpg")));
    EXPECT_EQ(control.GetPicture().GetWidth(), 764);
    EXPECT_EQ(control.GetPicture().GetHeight(), 131);
}

TEST_F(PictureWindow, TextIsAlignedByTheStyleFlags) {
    control.SetText(QStringLiteral("12:34:56"));
    // The last case shows that kCenter wins when kRight is set as well.
    const struct {
        std::uint8_t flags;
        Qt::Alignment alignment;
    } cases[] = {
        {0x00, Qt::AlignLeft},
        {CBitmapPicture::kRight, Qt::AlignRight},
        {CBitmapPicture::kCenter, Qt::AlignHCenter},
        {CBitmapPicture::kCenter | CBitmapPicture::kRight, Qt::AlignHCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        control.SetFont(QStringLiteral("Liberation Sans"), 37, kYellowRef, c.flags);
        EXPECT_EQ(control.TextAlignment(), c.alignment | Qt::AlignVCenter);
        control.update();
        const QImage shot = Shot();
        const auto [first, last] = InkColumns(shot);
        ASSERT_GE(first, 0) << "no text drawn";
        const int width = last - first + 1;
        // Between 60 and 300 of 600 columns, the text is narrow enough to tell the alignments
        // apart: centred, 300 columns would start at about 150, far from either edge.
        EXPECT_GT(width, 60);
        EXPECT_LT(width, 300);
        if (c.alignment == Qt::AlignLeft)
            EXPECT_LT(first, 10);
        else if (c.alignment == Qt::AlignRight)
            EXPECT_GT(last, shot.width() - 10);
        else
            EXPECT_NEAR((first + last) / 2, shot.width() / 2, 6);
        // Drawn in the text colour, transparently over the background.
        bool yellow = false;
        for (int x = first; x <= last && !yellow; ++x)
            for (int y = 0; y < shot.height() && !yellow; ++y)
                yellow = Near(shot.pixelColor(x, y), kYellow);
        EXPECT_TRUE(yellow);
        // Corners of the text's box, outside the glyphs: an opaque text background would colour
        // them.
        EXPECT_EQ(shot.pixelColor(first, 1), kBack);
        EXPECT_EQ(shot.pixelColor(last, shot.height() - 2), kBack);
    }
}

// Bold and italic survive a SetFont() with flags 0, but the alignment follows the latest flags and
// returns to left. Bold is the weight QFont::Black, heavier than QFont::Bold.
TEST_F(PictureWindow, StyleBitsOnlyEverSwitchOn) {
    control.SetFont(QStringLiteral("Liberation Sans"), 37, kYellowRef,
                    CBitmapPicture::kBold | CBitmapPicture::kItalic | CBitmapPicture::kRight);
    control.SetFont(QStringLiteral("Liberation Sans"), 37, kYellowRef, 0);
    const QFont font = control.TextFont();
    EXPECT_EQ(font.weight(), QFont::Black);
    EXPECT_TRUE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_EQ(control.TextAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // A positive height is the whole line the font takes.
    EXPECT_LE(QFontMetrics(font).height(), 37);
    EXPECT_GE(QFontMetrics(font).height(), 34);
}

TEST_F(PictureWindow, TextIsDrawnOverThePicture) {
    ASSERT_TRUE(control.SetBitmap(SaveHalves(dir, "p.bmp", Qt::red, Qt::red, "BMP")));
    control.SetFont(QStringLiteral("Liberation Sans"), 37, kYellowRef, CBitmapPicture::kCenter);
    control.SetText(QStringLiteral("WWWW"));
    control.update();
    const QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixelColor(2, 2), Qt::red));
    bool yellow = false;
    for (int x = 250; x < 350 && !yellow; ++x)
        yellow = Near(shot.pixelColor(x, shot.height() / 2), kYellow);
    EXPECT_TRUE(yellow);
}

// A clock's tick repaints only where its text is, and what the screen then
// shows is what a whole repaint would: a shorter text leaves nothing behind,
// in italic too, whose glyphs reach past their advance.
TEST_F(PictureWindow, ChangedTextRepaintsOnlyWhereTheTextIs) {
    // Gathers the regions of all paint events. Returning false passes each event on, so the
    // control still paints.
    struct PaintedArea : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } filter;
    control.installEventFilter(&filter);
    // Reads the window's pixels from the screen without making the control paint, unlike Shot(),
    // so stale pixels stay visible.
    const auto screen = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(control.winId(), 0, 0, control.width(), control.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (const std::uint8_t style :
         {std::uint8_t(CBitmapPicture::kRight),
          std::uint8_t(CBitmapPicture::kCenter | CBitmapPicture::kItalic)}) {
        SCOPED_TRACE(style);
        control.SetFont(QStringLiteral("Liberation Sans"), 37, kYellowRef, style);
        control.ChangeText(QStringLiteral("WWWW 23:59:59"));
        control.update();
        // The long text must be on the screen before the record is emptied: Shot() and update()
        // paint the whole control and would otherwise be counted.
        ASSERT_TRUE(WaitFor([&] { return screen() == Shot(); }));
        filter.painted = QRegion();
        control.ChangeText(QStringLiteral("1 0:00:00"));
        ASSERT_TRUE(WaitFor([&] { return !filter.painted.isEmpty(); }));
        // Taken before grabbing, which paints the whole control itself.
        const QRect area = filter.painted.boundingRect();
        EXPECT_LT(area.width(), control.width() * 3 / 4) << "the whole control was repainted";
        EXPECT_TRUE(WaitFor([&] { return screen() == Shot(); }))
            << "the screen kept pixels of the longer text";
        const auto [first, last] = InkColumns(Shot());
        // Both ends are inclusive, in QRect and in InkColumns(), so the new ink must lie wholly
        // within the repainted columns.
        EXPECT_LE(area.left(), first);
        EXPECT_GE(area.right(), last);
        control.ChangeText(QString());
    }
}

} // namespace
