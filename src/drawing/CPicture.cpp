#include "CPicture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <cstdlib>
#include <utility>

namespace {

bool IsAcceptedFormat(const QByteArray& format) {
    return format == "jpeg" || format == "bmp" || format == "png";
}

bool IsWithinBounds(const QSize& size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= CPicture::kMaxSide &&
           size.height() <= CPicture::kMaxSide &&
           qint64{size.width()} * size.height() <= CPicture::kMaxPixels;
}

const uchar* Bytes(const QByteArray& data) {
    return reinterpret_cast<const uchar*>(data.constData());
}

// The JPEG decoder pads a stream that stops early with grey, so a truncated
// file would otherwise load. A complete stream leads, segment by segment and
// through every scan, to the end-of-image marker.
bool JpegIsComplete(const QByteArray& data) {
    const uchar* d = Bytes(data);
    const qsizetype n = data.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos + 1 < n) {
        if (d[pos] != 0xFF)
            return false;
        const uchar marker = d[pos + 1];
        if (marker == 0xFF) { // fill byte before a marker
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 2 > n)
            return false;
        const int length = (d[pos] << 8) | d[pos + 1];
        if (length < 2)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        while (pos + 1 < n) {
            const uchar next = d[pos + 1];
            if (d[pos] == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7))
                break;
            ++pos;
        }
    }
    return false;
}

// The BMP decoder leaves the rows it could not read blank, so a truncated
// file would otherwise load. The pixel array must be all there.
bool BmpIsComplete(const QByteArray& data) {
    const uchar* d = Bytes(data);
    const qsizetype n = data.size();
    const auto u16 = [d](int at) { return qint64{d[at]} | (qint64{d[at + 1]} << 8); };
    const auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
    const auto s32 = [&](int at) { return qint64{static_cast<qint32>(u32(at))}; };
    if (n < 26)
        return false;
    const qint64 offBits = u32(10);
    const qint64 headerSize = u32(14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitCount = 0;
    qint64 compression = 0;
    qint64 sizeImage = 0;
    if (headerSize == 12) {
        width = u16(18);
        height = u16(20);
        bitCount = u16(24);
    } else if (headerSize >= 40 && n >= 54) {
        width = std::abs(s32(18));
        height = std::abs(s32(22));
        bitCount = u16(28);
        compression = u32(30);
        sizeImage = u32(34);
    } else {
        return false;
    }
    if (width > CPicture::kMaxSide || height > CPicture::kMaxSide)
        return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    const qint64 pixelBytes =
        uncompressed ? (width * bitCount + 31) / 32 * 4 * height : sizeImage; // rows are 4-aligned
    return n >= offBits + pixelBytes;
}

bool IsComplete(const QByteArray& format, const QByteArray& data) {
    if (format == "jpeg")
        return JpegIsComplete(data);
    if (format == "bmp")
        return BmpIsComplete(data);
    return true; // the PNG decoder itself refuses image data that stops early
}

} // namespace

CPicture::~CPicture() = default;

void CPicture::Release() {
    m_image = QImage();
    m_nHeight = 0;
    m_nSize = 0;
    m_nWidth = 0;
}

bool CPicture::LoadFromFile(const QString& path) {
    // An empty path only clears the picture. Anything but a regular file (or
    // a link to one) is refused unopened: opening a pipe that nobody writes
    // blocks, and a device or a folder holds no picture.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Release();
        return false;
    }
    return LoadFromDevice(path);
}

bool CPicture::LoadFromResource(const QString& resourcePath) {
    if (!resourcePath.startsWith(u':')) {
        Release();
        return false;
    }
    return LoadFromDevice(resourcePath);
}

bool CPicture::LoadFromDevice(const QString& path) {
    Release();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_nSize = file.size();
    if (m_nSize <= 0 || m_nSize > kMaxFileBytes)
        return false;
    // Read no more than was measured, whatever the file has grown to since.
    const QByteArray data = file.read(m_nSize);
    return !data.isEmpty() && LoadFromBuffer(data);
}

bool CPicture::LoadFromBuffer(const char* bytes, qint64 size) {
    m_image = QImage();
    m_nHeight = 0;
    m_nWidth = 0;
    if (!bytes || size <= 0)
        return false;

    QByteArray data = QByteArray::fromRawData(bytes, size);
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QByteArray format = reader.format();
    // The declared size is checked before anything is decoded, so a header
    // that claims a huge picture costs nothing.
    if (!IsAcceptedFormat(format) || !IsWithinBounds(reader.size()) || !IsComplete(format, data))
        return false;

    QImage image;
    if (!reader.read(&image) || !IsWithinBounds(image.size()))
        return false;
    // Painting stretches the picture at every paint; keep it in the format
    // the painter draws fastest.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    if (image.isNull())
        return false;
    m_image = std::move(image);
    m_nWidth = m_image.width();
    m_nHeight = m_image.height();
    return true;
}

bool CPicture::Render(QPainter* painter, int left, int top, int right, int bottom) const {
    if (!painter || !IsValid())
        return false;
    if (right <= left || bottom <= top)
        return true;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRect(left, top, right - left, bottom - top), m_image);
    painter->restore();
    return true;
}

bool CPicture::Paint(QPainter& painter, const QRect& rect) const {
    return Render(&painter, rect.left(), rect.top(), rect.left() + rect.width(),
                  rect.top() + rect.height());
}
