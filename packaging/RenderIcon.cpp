// Draws the program's icon, a pole display, at any size, so that the icon
// theme gets a sharp picture at each of its sizes rather than a scaled one.
//
//   tavero-icon SIZE FILE.png

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavero-icon SIZE FILE.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "tavero-icon: SIZE is 8 to 1024\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a grid of 64 units.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);

    // Stand: a pole on a base.
    QLinearGradient pole(29, 0, 35, 0);
    pole.setColorAt(0, QColor(0x7c, 0x85, 0x96));
    pole.setColorAt(0.5, QColor(0xa4, 0xad, 0xbc));
    pole.setColorAt(1, QColor(0x6b, 0x73, 0x83));
    p.setBrush(pole);
    p.drawRect(QRectF(29, 40, 6, 16));
    p.setBrush(QColor(0x6b, 0x73, 0x83));
    p.drawRoundedRect(QRectF(16, 54.5, 32, 6.5), 3.2, 3.2);

    // Housing.
    QLinearGradient housing(0, 5, 0, 42.5);
    housing.setColorAt(0, QColor(0x4a, 0x52, 0x63));
    housing.setColorAt(1, QColor(0x2b, 0x30, 0x3b));
    p.setPen(QPen(QColor(0x1f, 0x23, 0x2b), 1.0));
    p.setBrush(housing);
    p.drawRoundedRect(QRectF(2.5, 5.5, 59, 37), 5, 5);
    p.setPen(Qt::NoPen);

    // Screen.
    QLinearGradient screen(0, 11, 0, 37.5);
    screen.setColorAt(0, QColor(0x1c, 0x22, 0x27));
    screen.setColorAt(0.15, QColor(0x0b, 0x10, 0x13));
    screen.setColorAt(1, QColor(0x0b, 0x10, 0x13));
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(8, 11, 48, 26.5), 2.5, 2.5);

    // Two rows of lit characters, the lower one right-aligned as a total is.
    const QColor lit(0x3e, 0xe8, 0xc4);
    const QColor edge(0x2a, 0xa8, 0x8e);
    auto cell = [&](double x, double y) {
        p.setBrush(edge);
        p.drawRoundedRect(QRectF(x, y, 6.2, 7.6), 1.2, 1.2);
        p.setBrush(lit);
        p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, 5.2, 6.6), 0.9, 0.9);
    };
    for (int i = 0; i < 6; ++i)
        cell(11.5 + i * 6.9, 14.5);
    for (int i = 0; i < 4; ++i)
        cell(11.5 + (i + 2) * 6.9, 25.5);
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "tavero-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
