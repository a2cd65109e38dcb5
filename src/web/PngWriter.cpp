#include "PngWriter.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

// The compressor's state is a few hundred KB. Made anew for every picture it
// came from fresh pages each time, and touching them cost more than
// compressing a clock's digits; so each thread keeps one and resets it.
class Deflater {
public:
    ~Deflater() { End(); }
    z_stream* Begin(int level) {
        if (m_level == level)
            return deflateReset(&m_stream) == Z_OK ? &m_stream : nullptr;
        End();
        m_stream = z_stream{};
        if (deflateInit(&m_stream, level) != Z_OK)
            return nullptr;
        m_level = level;
        return &m_stream;
    }
    void End() {
        if (m_level >= 0)
            deflateEnd(&m_stream);
        m_level = -1;
    }
    static Deflater& OfThisThread() {
        thread_local Deflater deflater;
        return deflater;
    }

private:
    z_stream m_stream{};
    int m_level = -1;
};

// What is compressed goes out in chunks of this size.
constexpr uInt kChunk = 64 * 1024;

void PutU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// A chunk: its length, type and data, and the CRC of type and data.
void Chunk(QByteArray& out, const char* type, const void* data, uInt size) {
    PutU32(out, size);
    const qsizetype start = out.size();
    out.append(type, 4);
    if (size > 0)
        out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    PutU32(out, static_cast<quint32>(
                    crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start), size + 4)));
}

} // namespace

QByteArray PngWriter::Encode(const QImage& image, const QRect& rect, int level) {
    if (image.format() != QImage::Format_RGB32 || rect.isEmpty() || !image.rect().contains(rect))
        return {};
    z_stream* z = Deflater::OfThisThread().Begin(std::clamp(level, 0, 9));
    if (!z)
        return {};
    const int width = rect.width();
    QByteArray out;
    // Room for the usual size of a compressed picture, not the raw one.
    out.reserve(static_cast<qsizetype>(width) * rect.height() / 8 + 1024);
    out.append("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13] = {};
    qToBigEndian<quint32>(static_cast<quint32>(width), header);
    qToBigEndian<quint32>(static_cast<quint32>(rect.height()), header + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    Chunk(out, "IHDR", header, sizeof header);

    // Each row: its filter (none), then red, green and blue of each pixel.
    std::vector<Bytef> row(1 + static_cast<std::size_t>(width) * 3);
    std::vector<Bytef> chunk(kChunk);
    z->next_out = chunk.data();
    z->avail_out = kChunk;
    const auto drain = [&] {
        if (z->avail_out < kChunk)
            Chunk(out, "IDAT", chunk.data(), kChunk - z->avail_out);
        z->next_out = chunk.data();
        z->avail_out = kChunk;
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
        Bytef* to = row.data() + 1;
        for (int x = 0; x < width; ++x, to += 3) {
            to[0] = static_cast<Bytef>(qRed(pixel[x]));
            to[1] = static_cast<Bytef>(qGreen(pixel[x]));
            to[2] = static_cast<Bytef>(qBlue(pixel[x]));
        }
        z->next_in = row.data();
        z->avail_in = static_cast<uInt>(row.size());
        while (z->avail_in > 0) {
            if (deflate(z, Z_NO_FLUSH) != Z_OK)
                return {};
            if (z->avail_out == 0)
                drain();
        }
    }
    for (;;) {
        const int result = deflate(z, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            return {};
        if (result == Z_STREAM_END || z->avail_out == 0)
            drain();
        if (result == Z_STREAM_END)
            break;
    }
    Chunk(out, "IEND", nullptr, 0);
    return out;
}

void PngWriter::ReleaseScratch() {
    Deflater::OfThisThread().End();
}
