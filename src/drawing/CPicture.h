#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QPainter;
class QRect;

// A decoded picture (JPEG, BMP or PNG) that paints itself stretched over a
// rectangle. Every load releases the previous picture first, so a failed load
// always leaves it empty.
//
// Pictures come from files the operator names, so decoding is bounded: the
// file size, the declared pixel count and the decoder's allocations are all
// capped, and a stream that ends before its picture does is refused rather
// than shown half grey.
class CPicture {
public:
    static constexpr qint64 kMaxFileBytes = qint64{64} << 20;
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = 40'000'000;
    static constexpr int kAllocationLimitMB = 256;

    CPicture() = default;
    virtual ~CPicture();
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    bool LoadFromFile(const QString& path);
    // A picture built into the program, by its Qt resource path (":/...").
    // Anything else is refused, so this never reads the file system.
    bool LoadFromResource(const QString& resourcePath);
    bool LoadFromBuffer(const char* bytes, qint64 size);
    bool LoadFromBuffer(const QByteArray& bytes) {
        return LoadFromBuffer(bytes.constData(), bytes.size());
    }

    // Draws the whole picture stretched into left, top, right, bottom (right
    // and bottom exclusive). False, drawing nothing, when there is no painter
    // or no picture.
    bool Render(QPainter* painter, int left, int top, int right, int bottom) const;
    bool Paint(QPainter& painter, const QRect& rect) const;

    bool IsValid() const { return !m_image.isNull() && m_nWidth > 0 && m_nHeight > 0; }
    void Release();

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Bytes of the file or resource loaded last (0 when it could not be opened).
    qint64 GetSize() const { return m_nSize; }
    const QImage& GetImage() const { return m_image; }

private:
    bool LoadFromDevice(const QString& path);

    QImage m_image;
    int m_nHeight = 0;
    qint64 m_nSize = 0;
    int m_nWidth = 0;
};
