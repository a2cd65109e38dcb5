// Loads arbitrary bytes as a picture and paints what loads.

#include "CPicture.h"
#include "FuzzSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartHeadlessApplication();
    // The decoders warn about every damaged stream.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    return 0;
}

// Each input gets a fresh CPicture, so nothing carries over from one to the next. Bytes that do
// not load are a normal outcome and end the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CPicture picture;
    const bool loaded =
        picture.LoadFromBuffer(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    Require(loaded == picture.IsValid(), "a load reports what it left");
    if (!loaded)
        return 0;
    // The product is taken in 64 bits, so that two large sides cannot overflow an int and slip
    // under the pixel limit.
    Require(picture.GetWidth() > 0 && picture.GetWidth() <= CPicture::kMaxSide &&
                picture.GetHeight() > 0 && picture.GetHeight() <= CPicture::kMaxSide &&
                qint64{picture.GetWidth()} * picture.GetHeight() <= CPicture::kMaxPixels,
            "a loaded picture is within bounds");
    QImage target(64, 48, QImage::Format_RGB32);
    target.fill(Qt::black);
    // Declared after target, so the painter is destroyed first; a QImage must outlive the painter
    // working on it.
    QPainter painter(&target);
    Require(picture.Render(&painter, 3, 2, 61, 45), "a loaded picture renders");
    return 0;
}
