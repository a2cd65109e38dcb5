#pragma once

#include "Rect.h"

class CPDProperties;

// How the main window's client area is shared by header, display and footer.
struct WindowLayout {
    static constexpr int kHeaderHeight = 123;
    static constexpr int kClockFooterHeight = 93;

    Rect header;
    Rect display;
    Rect footer;
};

// The display area's height. With a picture or a web page in the footer the
// display keeps only what its cells need and the footer takes the rest.
int GetDisplayHeight(const Rect& client, int headerHeight, int footerMode,
                     const CPDProperties& props, int vertGap);

WindowLayout ComputeLayout(const Rect& client, bool hideHeader, int footerMode,
                           const CPDProperties& props, int vertGap);
