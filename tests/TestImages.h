#pragma once

#include <QImage>
#include <QRandomGenerator>

// A picture with detail everywhere, so that a rectangle in the wrong place
// shows: every pixel a colour of its own.
inline QImage Noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}
