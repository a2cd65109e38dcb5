#pragma once

#include "CDisplaySurface.h"
#include "CPD.h"

#include <memory>
#include <string>

// One emulation with its display surface, laid out as the program lays out
// a 2 x 20 display on a full-HD screen.
struct BenchDisplay {
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    BenchDisplay(int commandSet, bool cellImageCache);
    ~BenchDisplay();

    void Feed(const std::string& bytes);
    // Paints the pending damage now and drops the frame request that the
    // damage queued, since no event loop runs here.
    void Paint();
    std::string RowText(int row) const;

    std::unique_ptr<CPD> pd;
    CDisplaySurface surface;
};
