/*
 * Builds small pictures in memory, encodes them, damages some of them, and checks what CPicture
 * accepts, reports and paints. The usual path runs from Quadrants through Encode, then WriteFile
 * or a header patch, to a load and a paint on a grey canvas whose pixels are compared. A refused
 * load has to leave the object empty even when it held a picture before, so several tests load a
 * good one first. The helpers use expectations that record a failure and carry on, as they return
 * values.
 */
#include "CPicture.h"
#include "SpecialFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace {

// The first four fill the quadrants. Grey is kept for the canvas, so a pixel that was not painted,
// or one painted outside the target, can be told from picture content.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);

// Four quadrants of different colours, so stretching, flipping and cropping
// all show at the corners of the painted rectangle.
QImage Quadrants(int width, int height) {
    // A new QImage has uninitialised pixels, so the four fills have to cover it completely.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = width / 2;
    const int h = height / 2;
    painter.fillRect(0, 0, w, h, kRed);
    // The right and lower quadrants take the remainder of an odd size: at width 5, w is 2 and this
    // one is 3 wide, which leaves no unfilled column.
    painter.fillRect(w, 0, width - w, h, kGreen);
    painter.fillRect(0, h, w, height - h, kBlue);
    painter.fillRect(w, h, width - w, height - h, kWhite);
    return image;
}

// On a failed save the test is marked as failed but still gets whatever bytes were produced, since
// a fatal assertion cannot be used in a function that returns a value.
QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The file is closed when this returns, so the bytes are flushed before the caller loads the path
// or changes the file's length.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// Compares channel by channel. Any two of the colours above differ by at least 127 in some
// channel, so a tolerance of 40 cannot take one for another.
bool Near(const QColor& actual, const QColor& expected) {
    constexpr int kTolerance = 40; // JPEG is lossy
    return std::abs(actual.red() - expected.red()) <= kTolerance &&
           std::abs(actual.green() - expected.green()) <= kTolerance &&
           std::abs(actual.blue() - expected.blue()) <= kTolerance;
}

// High byte first, as JPEG stores its sizes: 60000 is 0xEA60 and becomes EA 60. Only the low 16
// bits are kept.
void PutBigEndian16(QByteArray& bytes, qsizetype at, int value) {
    bytes[at] = static_cast<char>((value >> 8) & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// Low byte first, as BMP stores its fields. Negative values come out in two's complement: -60000
// becomes A0 15 FF FF.
void PutLittleEndian32(QByteArray& bytes, qsizetype at, qint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A real JPEG whose frame header claims another size; the scan data that
// follows is still the small picture's.
QByteArray JpegClaiming(int width, int height) {
    QByteArray bytes = Encode(Quadrants(40, 20), "JPEG");
    // Skips the two-byte start marker, which has no length field; the segments that follow do have
    // one.
    qsizetype pos = 2;
    // Keeps the marker and its length bytes inside the array before they are read.
    while (pos + 4 < bytes.size()) {
        const auto marker = static_cast<uchar>(bytes[pos + 1]);
        const int length =
            (static_cast<uchar>(bytes[pos + 2]) << 8) | static_cast<uchar>(bytes[pos + 3]);
        // C0 is the baseline frame header and C2 the progressive one, so either encoding is found.
        if (marker == 0xC0 || marker == 0xC2) {
            // Two marker bytes, two length bytes and one precision byte come first, so the height
            // is at offset 5 and the width after it at 7.
            PutBigEndian16(bytes, pos + 5, height);
            PutBigEndian16(bytes, pos + 7, width);
            return bytes;
        }
        // The length counts its own two bytes but not the marker's two. A segment of length 16
        // therefore moves pos on by 18.
        pos += 2 + length;
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// The file header takes 14 bytes and the next header's size field 4, which puts the width at 18
// and the height at 22. A negative height means that the rows are stored top down.
QByteArray BmpClaiming(qint32 width, qint32 height) {
    QByteArray bytes = Encode(Quadrants(40, 20), "BMP");
    PutLittleEndian32(bytes, 18, width);
    PutLittleEndian32(bytes, 22, height);
    return bytes;
}

QByteArray Garbage(int size, bool jpegMagic) {
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after a short
        // period.
        byte = static_cast<char>(state >> 16);
    }
    if (jpegMagic)
        bytes.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4));
    return bytes;
}

// A high-water mark, in kilobytes on Linux. It does not fall when memory is freed, so the
// difference between two readings shows only growth beyond the earlier peak.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Paints the picture into the middle of a larger grey canvas.
QImage PaintOnCanvas(const CPicture& picture, const QRect& rect, bool* painted = nullptr) {
    // QRect::right() is left + width - 1, so adding 11 leaves a margin of 10 pixels. A rectangle
    // at 10,10 of 300x90 gets a canvas of 320x110.
    QImage canvas(rect.right() + 11, rect.bottom() + 11, QImage::Format_RGB32);
    canvas.fill(kGrey);
    QPainter painter(&canvas);
    const bool result = picture.Paint(painter, rect);
    if (painted)
        *painted = result;
    return canvas;
}

// The rectangle needs at least one canvas pixel around it, because the last checks read just
// outside two of its corners.
void ExpectStretchedQuadrants(const QImage& canvas, const QRect& r) {
    const int l = r.left();
    const int t = r.top();
    const int rr = r.left() + r.width() - 1;
    const int b = r.top() + r.height() - 1;
    EXPECT_TRUE(Near(canvas.pixelColor(l, t), kRed))
        << canvas.pixelColor(l, t).name().toStdString();
    EXPECT_TRUE(Near(canvas.pixelColor(rr, t), kGreen));
    EXPECT_TRUE(Near(canvas.pixelColor(l, b), kBlue));
    EXPECT_TRUE(Near(canvas.pixelColor(rr, b), kWhite));
    // The quadrant border lands in the middle of the rectangle: stretched,
    // not tiled, cropped or drawn at its own size.
    const int midX = l + r.width() / 2;
    // For the 300x90 target at 10,10 the middle is 160,55 and the samples lie 18 pixels to either
    // side and 11 above and below.
    const int midY = t + r.height() / 2;
    const int dx = r.width() / 16; // clear of the colour bleed JPEG leaves at edges
    const int dy = r.height() / 8;
    EXPECT_TRUE(Near(canvas.pixelColor(midX - dx, midY - dy), kRed));
    EXPECT_TRUE(Near(canvas.pixelColor(midX + dx, midY - dy), kGreen));
    EXPECT_TRUE(Near(canvas.pixelColor(midX - dx, midY + dy), kBlue));
    EXPECT_TRUE(Near(canvas.pixelColor(midX + dx, midY + dy), kWhite));
    // Nothing outside the rectangle is touched.
    EXPECT_EQ(canvas.pixelColor(l - 1, t - 1), kGrey);
    EXPECT_EQ(canvas.pixelColor(rr + 1, b + 1), kGrey);
}

// The parameter is the format name handed to Encode.
class PictureFormat : public ::testing::TestWithParam<const char*> {};

TEST_P(PictureFormat, FileLoadsAndPaintsStretched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Quadrant borders on the JPEG's 16-pixel blocks keep its colours clean.
    const QByteArray bytes = Encode(Quadrants(64, 32), GetParam());
    const QString path = WriteFile(dir, "picture", bytes); // no extension: content decides

    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(path));
    EXPECT_TRUE(picture.IsValid());
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetHeight(), 32);
    // The size is the number of encoded bytes, not of pixels.
    EXPECT_EQ(picture.GetSize(), bytes.size());

    // The picture is 2:1 and the target 10:3, so painting that kept the proportions would miss the
    // corners.
    const QRect target(10, 10, 300, 90);
    bool painted = false;
    const QImage canvas = PaintOnCanvas(picture, target, &painted);
    EXPECT_TRUE(painted);
    ExpectStretchedQuadrants(canvas, target);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormat, ::testing::Values("JPEG", "BMP", "PNG"));

TEST(Picture, LoadsFromMemory) {
    // RGB32 has no alpha channel, so the transparent pixel set next needs this conversion.
    QImage image = Quadrants(40, 20).convertToFormat(QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0, 0, 0, 0)); // keeps an alpha channel in the PNG
    const QByteArray bytes = Encode(image, "PNG");

    CPicture picture;
    ASSERT_TRUE(picture.LoadFromBuffer(bytes));
    EXPECT_EQ(picture.GetWidth(), 40);
    EXPECT_EQ(picture.GetHeight(), 20);
    EXPECT_TRUE(picture.GetImage().hasAlphaChannel());
    const QRect target(10, 10, 120, 60);
    const QImage canvas = PaintOnCanvas(picture, target);
    EXPECT_TRUE(Near(canvas.pixelColor(target.right(), target.bottom()), kWhite));
    EXPECT_TRUE(Near(canvas.pixelColor(target.left() + 3, target.bottom()), kBlue));

    // The object still holds the PNG here, so this also shows that a failed load drops the former
    // picture.
    EXPECT_FALSE(picture.LoadFromBuffer(Garbage(500, false)));
    EXPECT_FALSE(picture.IsValid());
    // A null pointer with a length and a good pointer with length zero are both refused.
    EXPECT_FALSE(picture.LoadFromBuffer(nullptr, 10));
    EXPECT_FALSE(picture.LoadFromBuffer(bytes.constData(), 0));
}

TEST(Picture, ReleaseEmptiesAndPaintsNothing) {
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromBuffer(Encode(Quadrants(8, 8), "BMP")));
    picture.Release();
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.GetHeight(), 0);
    EXPECT_EQ(picture.GetSize(), 0);
    // Starts as true so that the check below proves Paint returned false.
    bool painted = true;
    const QImage canvas = PaintOnCanvas(picture, QRect(10, 10, 20, 20), &painted);
    EXPECT_FALSE(painted);
    EXPECT_EQ(canvas.pixelColor(15, 15), kGrey);
    EXPECT_FALSE(picture.Render(nullptr, 0, 0, 10, 10));
}

// The path is joined from adjacent literals, so TAVERO_TEST_DATA has to be a string literal.
TEST(Picture, BuiltInHeaderIsAValidBanner) {
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(
        QDir::cleanPath(QStringLiteral(TAVERO_TEST_DATA "/../../resources/header.jpg"))));
    EXPECT_EQ(picture.GetWidth(), 764);
    EXPECT_EQ(picture.GetHeight(), 131);
}

TEST(Picture, ResourceLoadRefusesFileSystemPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFile(dir, "a.bmp", Encode(Quadrants(8, 8), "BMP"));
    CPicture picture;
    // Proves that the file itself is readable, which leaves the kind of path as the reason for the
    // refusal that follows.
    ASSERT_TRUE(picture.LoadFromFile(path));
    EXPECT_FALSE(picture.LoadFromResource(path));
    EXPECT_FALSE(picture.IsValid());
    EXPECT_FALSE(picture.LoadFromResource(QStringLiteral(":/no-such-picture.jpg")));
}

TEST(Picture, FileOverTheSizeCapIsNotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A valid BMP followed by zeros still decodes; only its length differs.
    const QString path = WriteFile(dir, "big.bmp", Encode(Quadrants(40, 20), "BMP"));
    CPicture picture;
    // The cap is inclusive: a file of exactly kMaxFileBytes loads, and one byte more is refused.
    ASSERT_TRUE(QFile::resize(path, CPicture::kMaxFileBytes));
    EXPECT_TRUE(picture.LoadFromFile(path));
    ASSERT_TRUE(QFile::resize(path, CPicture::kMaxFileBytes + 1)); // sparse: costs no disk
    EXPECT_FALSE(picture.LoadFromFile(path));
    EXPECT_FALSE(picture.IsValid());
    // A file refused for its length still reports that length, while the other refusals checked
    // for size report 0.
    EXPECT_EQ(picture.GetSize(), CPicture::kMaxFileBytes + 1);
}

// The bytes come from a function, so they are built while the test runs and not when the cases are
// registered. A failed encoding then counts against the right test.
struct BadFile {
    const char* name;
    std::function<QByteArray()> bytes;
};

// Has to be in BadFile's namespace, where the test library looks it up. Without it a failure would
// print the raw bytes of the struct.
void PrintTo(const BadFile& file, std::ostream* os) {
    *os << file.name;
}

class PictureBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(PictureBadFile, LeavesNoPictureWithoutALargeAllocation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = WriteFile(dir, "good.png", Encode(Quadrants(40, 20), "PNG"));
    const QString bad = WriteFile(dir, "bad", GetParam().bytes());

    CPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(good));
    // Read after a good load, so that one-time costs of loading are already in the peak.
    const long peakBefore = PeakResidentKb();
    EXPECT_FALSE(picture.LoadFromFile(bad));
    // The limit is 64 MB. At four bytes a pixel, 8000x6000 would need 187500 kB, so decoding it in
    // full would show.
    EXPECT_LT(PeakResidentKb() - peakBefore, 64 * 1024) << "kB";
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.GetHeight(), 0);
    bool painted = true;
    PaintOnCanvas(picture, QRect(10, 10, 50, 50), &painted);
    EXPECT_FALSE(painted);

    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same bytes have to be refused when they come from memory.
    EXPECT_FALSE(picture.LoadFromBuffer(file.readAll()));
}

// The last argument turns each name into part of the test's name, so names have to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, PictureBadFile,
    ::testing::Values(
        BadFile{"TruncatedJpeg",
                [] {
                    const QByteArray full = Encode(Quadrants(200, 100), "JPEG");
                    // Multiplying first matters: 6 / 10 alone is 0 in integer arithmetic.
                    return full.left(full.size() * 6 / 10);
                }},
        BadFile{"TruncatedBmp",
                [] {
                    const QByteArray full = Encode(Quadrants(200, 100), "BMP");
                    return full.left(full.size() * 6 / 10);
                }},
        BadFile{"TruncatedPng",
                [] {
                    const QByteArray full = Encode(Quadrants(200, 100), "PNG");
                    return full.left(full.size() * 6 / 10);
                }},
        BadFile{"Garbage", [] { return Garbage(4096, false); }},
        BadFile{"GarbageAfterJpegMagic", [] { return Garbage(4096, true); }},
        BadFile{"Empty", [] { return QByteArray(); }},
        BadFile{"JpegClaiming60000x60000", [] { return JpegClaiming(60000, 60000); }},
        BadFile{"BmpClaiming60000x60000", [] { return BmpClaiming(60000, 60000); }},
        BadFile{"BmpClaimingTopDown60000x60000", [] { return BmpClaiming(60000, -60000); }},
        // Within what the decoder would allocate, but past the pixel bound.
        BadFile{"JpegClaiming8000x6000", [] { return JpegClaiming(8000, 6000); }},
        BadFile{"JpegClaimingTooWide", [] { return JpegClaiming(CPicture::kMaxSide + 1, 8); }}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// Opening a pipe that nobody writes would block the window for good, so
// nothing but a regular file is opened; each is refused as a missing one is.
TEST(Picture, NothingButARegularFileIsOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe.jpg");
    ASSERT_TRUE(MakeFifo(fifo));
    const QString socket = dir.filePath("socket.jpg");
    ASSERT_TRUE(MakeSocketFile(socket));
    const QString folder = dir.filePath("folder.jpg");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Together with the link to a good picture below, this shows that a link is judged by what it
    // leads to.
    const QString linkToFifo = dir.filePath("link.jpg");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString good = WriteFile(dir, "good.bmp", Encode(Quadrants(8, 8), "BMP"));
    const QString linkToGood = dir.filePath("good-link.bmp");
    ASSERT_TRUE(QFile::link(good, linkToGood));

    PipeReleaser releaser(fifo);
    for (const QString& path : {fifo, socket, folder, linkToFifo, QStringLiteral("/dev/zero")}) {
        CPicture picture;
        // Loaded anew for each path, so that every refusal has a picture to clear.
        ASSERT_TRUE(picture.LoadFromFile(good));
        EXPECT_FALSE(picture.LoadFromFile(path)) << path.toStdString();
        EXPECT_FALSE(picture.IsValid()) << path.toStdString();
        EXPECT_EQ(picture.GetSize(), 0) << path.toStdString();
    }
    EXPECT_FALSE(releaser.Released()) << "the pipe was opened";
    // A link to a picture is as good as the picture.
    CPicture picture;
    EXPECT_TRUE(picture.LoadFromFile(linkToGood));
    EXPECT_EQ(picture.GetWidth(), 8);
}

TEST(Picture, MissingFileLeavesNoPicture) {
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromBuffer(Encode(Quadrants(8, 8), "BMP")));
    EXPECT_FALSE(picture.LoadFromFile(QStringLiteral("/no-such-folder/picture.jpg")));
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(picture.GetSize(), 0);
    // An empty path is refused like a missing file.
    EXPECT_FALSE(picture.LoadFromFile(QString()));
}

} // namespace
