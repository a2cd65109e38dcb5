/*
 * Splits the client area from top to bottom into header, display and footer: the display's height
 * is worked out first, the footer takes what is left, and the edges are counted from the client's
 * own top and bottom, so the three meet without a gap.
 */
#include "WindowLayout.h"

#include "CPDProperties.h"

namespace {
int FittedCellHeight(const CPDProperties& props, const Rect& rect) {
    int width = 0;
    int height = 0;
    int horzGap = 0;
    int vertGap = 0;
    props.FitCells(rect, props.GetRows(), props.GetColumns(), width, height, horzGap, vertGap);
    return height;
}
} // namespace

int GetDisplayHeight(const Rect& client, int headerHeight, int footerMode,
                     const CPDProperties& props, int vertGap) {
    const int full = client.Height() - headerHeight;
    if (footerMode == 0)
        return full;
    if (footerMode == 1)
        return full - WindowLayout::kClockFooterHeight;
    Rect r{client.left, client.top + headerHeight, client.right,
           client.bottom - WindowLayout::kClockFooterHeight};
    const int first = FittedCellHeight(props, r);
    // Moves the bottom up by one until the fitted cell height differs from first, then gives the
    // last step back. If heights 600 and 599 fit cells of 40 but 598 fits cells of 39, r ends at
    // 599.
    for (int steps = r.Height(); steps > 0; --steps) {
        --r.bottom;
        if (FittedCellHeight(props, r) != first) {
            ++r.bottom;
            break;
        }
    }
    return r.Height() + vertGap + 1;
}

WindowLayout ComputeLayout(const Rect& client, bool hideHeader, int footerMode,
                           const CPDProperties& props, int vertGap) {
    const int header = hideHeader ? 0 : WindowLayout::kHeaderHeight;
    const int display = GetDisplayHeight(client, header, footerMode, props, vertGap);
    const int footer = footerMode != 0 ? client.Height() - display - header : 0;
    WindowLayout layout;
    layout.footer = {client.left, client.bottom - footer, client.right, client.bottom};
    layout.header = {client.left, client.top, client.right, client.top + header};
    layout.display = {client.left, client.top + header, client.right, client.bottom - footer};
    return layout;
}
