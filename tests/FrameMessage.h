/*
 * Decodes a binary little-endian frame update and applies it to an image. Parse fills three lists
 * that share one index per rectangle, and PaintOver walks them, so call it only after Parse has
 * returned true. A canvas already of the right size keeps its pixels outside the rectangles, so
 * updates build on one another.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QtEndian>

// Reads a live view frame message as the page does: checks every length and
// paints each rectangle's picture, or the canvas's own pixels it copies, over
// canvas in order.
struct FrameMessage {
    int width = 0;
    int height = 0;
    QList<QRect> rects;
    QList<QImage> pictures; // null for a copy
    QList<QPoint> sources;  // of a copy

    bool Parse(const QByteArray& bytes) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        const qsizetype n = bytes.size();
        if (n < 10 || !bytes.startsWith("TVF2"))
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
            // Length 0 marks a copy: four bytes of source x and y follow instead of a PNG.
            if (length == 0) {
                if (n - at < 4)
                    return false;
                const QPoint source(qFromLittleEndian<quint16>(p + at),
                                    qFromLittleEndian<quint16>(p + at + 2));
                // The whole source must lie in the frame: at width 100, a 10 wide copy may start
                // at x 90 but not 91.
                if (!QRect(0, 0, width, height).contains(QRect(source, r.size())))
                    return false;
                at += 4;
                rects.append(r);
                pictures.append(QImage());
                sources.append(source);
                continue;
            }
            // Compared as unsigned 64 bit, so a huge length cannot turn negative and pass.
            if (static_cast<quint64>(n - at) < length)
                return false;
            QImage picture;
            if (!picture.loadFromData(bytes.mid(at, length), "PNG") || picture.size() != r.size())
                return false;
            at += length;
            rects.append(r);
            pictures.append(picture);
            sources.append(r.topLeft());
        }
        // Bytes left over after the last rectangle fail the message too.
        return at == n;
    }

    // canvas becomes the frame's size when it is not (as the page's canvas does).
    void PaintOver(QImage& canvas) const {
        if (canvas.size() != QSize(width, height)) {
            canvas = QImage(width, height, QImage::Format_RGB32);
            canvas.fill(Qt::magenta);
        }
        QPainter painter(&canvas);
        // Replaces pixels instead of blending them with the old ones.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < rects.size(); ++i)
            if (pictures[i].isNull()) {
                // Taken out first, so source and target may overlap; it includes what earlier
                // rectangles painted.
                const QImage source = canvas.copy(QRect(sources[i], rects[i].size()));
                painter.drawImage(rects[i].topLeft(), source);
            } else {
                painter.drawImage(rects[i].topLeft(), pictures[i]);
            }
    }
};

// Converts to the format PaintOver gives a new canvas, which has no alpha.
inline QImage Opaque(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}
