#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QtEndian>

// Reads a live view frame message as the page does: checks every length and
// paints each rectangle's picture, the canvas's own pixels it copies, or a
// picture kept in a slot, over canvas in order.
struct FrameMessage {
    int width = 0;
    int height = 0;
    QList<QRect> rects;
    QList<QImage> pictures; // null for a copy or a draw from a slot
    QList<QPoint> sources;  // of a copy
    QList<int> slotOf;      // the slot kept or drawn from, else -1

    bool Parse(const QByteArray& bytes) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        const qsizetype n = bytes.size();
        if (n < 10 || !bytes.startsWith("TVF3"))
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
            if (length == 0) {
                if (n - at < 4)
                    return false;
                const QPoint source(qFromLittleEndian<quint16>(p + at),
                                    qFromLittleEndian<quint16>(p + at + 2));
                if (!QRect(0, 0, width, height).contains(QRect(source, r.size())))
                    return false;
                at += 4;
                rects.append(r);
                pictures.append(QImage());
                sources.append(source);
                slotOf.append(-1);
                continue;
            }
            quint32 size = length;
            int slot = -1;
            if (length & 0x80000000u) {
                if (n - at < 2)
                    return false;
                slot = qFromLittleEndian<quint16>(p + at);
                at += 2;
                if (length == 0xffffffffu) {
                    rects.append(r);
                    pictures.append(QImage());
                    sources.append(r.topLeft());
                    slotOf.append(slot);
                    continue;
                }
                size = length & 0x7fffffffu;
            }
            if (static_cast<quint64>(n - at) < size)
                return false;
            QImage picture;
            if (!picture.loadFromData(bytes.mid(at, size), "PNG") || picture.size() != r.size())
                return false;
            at += size;
            rects.append(r);
            pictures.append(picture);
            sources.append(r.topLeft());
            slotOf.append(slot);
        }
        return at == n;
    }

    // canvas becomes the frame's size when it is not (as the page's canvas
    // does). kept: the viewer's slotOf; a slot it lacks is drawn magenta.
    void PaintOver(QImage& canvas, QList<QImage>* kept = nullptr) const {
        if (canvas.size() != QSize(width, height)) {
            canvas = QImage(width, height, QImage::Format_RGB32);
            canvas.fill(Qt::magenta);
        }
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < rects.size(); ++i)
            if (slotOf[i] >= 0 && pictures[i].isNull()) {
                if (kept && slotOf[i] < kept->size() && !kept->at(slotOf[i]).isNull())
                    painter.drawImage(rects[i].topLeft(), kept->at(slotOf[i]));
                else
                    painter.fillRect(rects[i], Qt::magenta);
            } else if (pictures[i].isNull()) {
                const QImage source = canvas.copy(QRect(sources[i], rects[i].size()));
                painter.drawImage(rects[i].topLeft(), source);
            } else {
                painter.drawImage(rects[i].topLeft(), pictures[i]);
                if (kept && slotOf[i] >= 0) {
                    if (kept->size() <= slotOf[i])
                        kept->resize(slotOf[i] + 1);
                    (*kept)[slotOf[i]] = pictures[i];
                }
            }
    }
};

// Converts to the format PaintOver gives a new canvas, which has no alpha.
inline QImage Opaque(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}
