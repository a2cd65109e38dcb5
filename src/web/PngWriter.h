#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

// PNG files of opaque pictures, as fast as they can be made: 8-bit RGB, no
// row filter, zlib at the given level, each thread reusing its compressor.
namespace PngWriter {
// rect of image (Format_RGB32, rect inside it) as a PNG file; empty when it
// cannot be made.
QByteArray Encode(const QImage& image, const QRect& rect, int level);
// Gives back the compressor the calling thread keeps for its next pictures.
void ReleaseScratch();
} // namespace PngWriter
