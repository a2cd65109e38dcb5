/*
 * Gives typed access to the settings record of a display and works out cell sizes and the dimmed
 * font colour from it and the run-time members. Texts are reached by byte offset through the
 * record's GetText and SetText. FitCells and FitCellsNoGaps share the search in FindCell, which
 * relies on the two aspect ratios by way of HeightForWidth and WidthForHeight. Load and Save pass
 * the whole record to CConfiguration under one section and key, and leave the run-time members
 * alone.
 */
#include "CPDProperties.h"

#include "CConfiguration.h"

#include <climits>
#include <cmath>

namespace {

// Each offset has to be used with the unit count of its own array: SetText clears that many units
// from the offset, so a larger count would wipe the fields behind it.
constexpr std::size_t kFontNameOffset = offsetof(SettingsRecord, m_szFontName);
constexpr std::size_t kHeaderFileOffset = offsetof(SettingsRecord, m_szHeaderFile);
constexpr std::size_t kFooterSourceOffset = offsetof(SettingsRecord, m_szFooterSource);
constexpr std::size_t kSaverFileOffset = offsetof(SettingsRecord, m_szSaverFile);

// The product is formed in extended precision and truncated toward zero; a
// result outside int (only with absurd ratios or sizes) is clamped rather than
// left undefined.
int TruncatedProduct(float ratio, int value) {
    // The default width ratio is a float slightly above 5/7, so a height of 7 gives just over 5
    // and truncates to 5.
    const long double product = static_cast<long double>(ratio) * value;
    // A NaN fails both range comparisons below and would reach the cast, which is undefined for
    // it. An infinite ratio times zero also ends here.
    if (std::isnan(product))
        return 0;
    if (product >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (product <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(product);
}

} // namespace

QString CPDProperties::GetFontName() const {
    return m_settings.GetText(kFontNameOffset, SettingsRecord::kFontNameUnits);
}

void CPDProperties::SetFontName(const QString& name) {
    m_settings.SetText(kFontNameOffset, SettingsRecord::kFontNameUnits, name);
}

QString CPDProperties::GetHeaderFile() const {
    return m_settings.GetText(kHeaderFileOffset, SettingsRecord::kPathUnits);
}

void CPDProperties::SetHeaderFile(const QString& path) {
    m_settings.SetText(kHeaderFileOffset, SettingsRecord::kPathUnits, path);
}

QString CPDProperties::GetFooterSource() const {
    return m_settings.GetText(kFooterSourceOffset, SettingsRecord::kPathUnits);
}

void CPDProperties::SetFooterSource(const QString& source) {
    m_settings.SetText(kFooterSourceOffset, SettingsRecord::kPathUnits, source);
}

QString CPDProperties::GetSaverFile() const {
    return m_settings.GetText(kSaverFileOffset, SettingsRecord::kPathUnits);
}

void CPDProperties::SetSaverFile(const QString& path) {
    m_settings.SetText(kSaverFileOffset, SettingsRecord::kPathUnits, path);
}

void CPDProperties::GetPlacement(int& x, int& y, int& width, int& height) const {
    x = m_settings.m_nWindowX;
    y = m_settings.m_nWindowY;
    width = m_settings.m_nWindowWidth;
    height = m_settings.m_nWindowHeight;
}

void CPDProperties::SetPlacement(int x, int y, int width, int height) {
    m_settings.m_nWindowX = x;
    m_settings.m_nWindowY = y;
    m_settings.m_nWindowWidth = width;
    m_settings.m_nWindowHeight = height;
}

// Only three levels dim the text. Any other value, the initial 255 and 0 included, counts as full
// brightness.
int CPDProperties::GetBrightnessPercent() const {
    switch (m_nBrightness) {
    case 32:
        return 20;
    case 64:
        return 40;
    case 96:
        return 60;
    default:
        return 100;
    }
}

// Red is in the lowest byte, then green, then blue; the top byte is dropped. Each channel is
// multiplied before it is divided, to keep the precision: at 40 percent 255 becomes 10200 / 100 =
// 102, so 0x00FFFFFF is shown as 0x00666666. The percentage is at most 100, so no channel spills
// into the next.
std::uint32_t CPDProperties::GetShownFontColor() const {
    const std::uint32_t percent = static_cast<std::uint32_t>(GetBrightnessPercent());
    const std::uint32_t color = m_settings.m_crFont;
    const std::uint32_t red = (color & 0xFF) * percent / 100;
    const std::uint32_t green = ((color >> 8) & 0xFF) * percent / 100;
    const std::uint32_t blue = ((color >> 16) & 0xFF) * percent / 100;
    return red | green << 8 | blue << 16;
}

// The two ratios are set separately and need not be reciprocal. With the defaults a width of 10
// gives a height of 20, but a height of 20 gives a width of 14.
int CPDProperties::HeightForWidth(int width) const {
    return TruncatedProduct(m_fHeightRatio, width);
}

int CPDProperties::WidthForHeight(int height) const {
    return TruncatedProduct(m_fWidthRatio, height);
}

// Callers must make sure that rows and columns are at least 1. The outputs are written only on
// success. For 200 x 40 pixels, 2 rows, 20 columns and margin 3, a slot is 10 x 20; the search
// starts at width 7, whose height 14 is below 20, and returns 7 x 14.
bool CPDProperties::FindCell(const Rect& rect, int rows, int columns, int margin, int& cellWidth,
                             int& cellHeight) const {
    const int colWidth = rect.Width() / columns;
    const int rowHeight = rect.Height() / rows;

    // Used when a column is no wider than the margin and the first loop never runs; the second
    // search then starts at rowHeight - margin. With slots of 3 x 20 and margin 3 it goes down
    // from height 17 to 4, where the width 2 is the first below 3.
    int lastHeight = rowHeight - (margin - 1);
    for (int w = colWidth - margin; w >= 1; --w) {
        const int h = HeightForWidth(w);
        lastHeight = h;
        if (h < rowHeight) {
            cellWidth = w;
            cellHeight = h;
            return true;
        }
    }
    // The columns are too narrow for the ratio: let the height decide instead.
    for (int h = lastHeight - 1; h >= 1; --h) {
        const int w = WidthForHeight(h);
        if (w < colWidth) {
            cellWidth = w;
            cellHeight = h;
            return true;
        }
    }
    return false;
}

int CPDProperties::FitCells(const Rect& rect, int rows, int columns, int& cellWidth,
                            int& cellHeight, int& horzGap, int& vertGap) const {
    // Fewer than one would divide by zero. A single row or column has no gap
    // in that direction, so a single cell has none at all.
    if (rows < 1 || columns < 1)
        return -1;
    // Locals keep the caller's outputs untouched until the search has succeeded.
    int w = 0;
    int h = 0;
    if (!FindCell(rect, rows, columns, 3, w, h))
        return -1;
    const int width = rect.Width();
    const int height = rect.Height();
    // The pixels left over are shared among the gaps between cells, rounded down: 200 - 7 * 20 =
    // 60 over 19 gaps gives 3, and 3 pixels remain unused.
    horzGap = columns >= 2 ? (width - w * columns) / (columns - 1) : 0;
    vertGap = rows >= 2 ? (height - h * rows) / (rows - 1) : 0;
    cellWidth = w;
    cellHeight = h;
    return 1;
}

int CPDProperties::FitCellsNoGaps(const Rect& rect, int rows, int columns, int& cellWidth,
                                  int& cellHeight) const {
    if (rows < 1 || columns < 1)
        return -1;
    // With margin 2 the 200 x 40 example starts at width 8 and yields 8 x 16.
    return FindCell(rect, rows, columns, 2, cellWidth, cellHeight) ? 1 : -1;
}

bool CPDProperties::Load() {
    m_settings.SetDefaults();
    // A failed Read may leave the record as it was or filled with defaults; setting them again
    // makes every failure end the same way.
    if (!CConfiguration::Read(QStringLiteral("Setting"), QStringLiteral("Data"), m_settings))
        m_settings.SetDefaults();
    return true;
}

// A save that did not reach the disk is reported, so the caller can say so.
bool CPDProperties::Save() {
    // Section and key must stay the same as in Load, or saved settings are not found again.
    return CConfiguration::Write(QStringLiteral("Setting"), QStringLiteral("Data"), m_settings);
}
