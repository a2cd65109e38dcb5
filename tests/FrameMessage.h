#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QtEndian>

// Reads a live view frame message as the page does: checks every length and
// paints each rectangle's picture over canvas in order.
struct FrameMessage {
    int width = 0;
    int height = 0;
    QList<QRect> rects;
    QList<QImage> pictures;

    bool Parse(const QByteArray& bytes) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        const qsizetype n = bytes.size();
        if (n < 10 || !bytes.startsWith("TVF1"))
            return false;
        width = qFromLittleEndian<quint16>(p + 4);
        height = qFromLittleEndian<quint16>(p + 6);
        const int count = qFromLittleEndian<quint16>(p + 8);
        qsizetype at = 10;
        for (int i = 0; i < count; ++i) {
            if (n - at < 12)
                return false;
            const QRect r(
                qFromLittleEndian<quint16>(p + at), qFromLittleEndian<quint16>(p + at + 2),
                qFromLittleEndian<quint16>(p + at + 4), qFromLittleEndian<quint16>(p + at + 6));
            const quint32 length = qFromLittleEndian<quint32>(p + at + 8);
            at += 12;
            if (static_cast<quint64>(n - at) < length)
                return false;
            QImage picture;
            if (!picture.loadFromData(bytes.mid(at, length), "PNG") || picture.size() != r.size())
                return false;
            at += length;
            rects.append(r);
            pictures.append(picture);
        }
        return at == n;
    }

    // canvas becomes the frame's size when it is not (as the page's canvas does).
    void PaintOver(QImage& canvas) const {
        if (canvas.size() != QSize(width, height)) {
            canvas = QImage(width, height, QImage::Format_RGB32);
            canvas.fill(Qt::magenta);
        }
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < rects.size(); ++i)
            painter.drawImage(rects[i].topLeft(), pictures[i]);
    }
};

inline QImage Opaque(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}
