/*
 * Builds a JSON snapshot of the display: values for the whole display first, then a list of only
 * those cells that blink or are hidden.
 */
#include "DisplayState.h"

#include "CPD.h"
#include "DisplayText.h"

#include <QJsonArray>

QJsonObject DisplayState(const CPD& pd) {
    // One snapshot: rows, cursor and cells of the same moment.
    auto lock = pd.LockDisplay();
    QJsonObject state;
    // DisplayRows takes the display lock again on this thread, so that lock must be recursive.
    state.insert(QStringLiteral("rows"), QJsonArray::fromStringList(DisplayRows(pd)));
    state.insert(QStringLiteral("cursor"), pd.GetCursorIndex());
    state.insert(QStringLiteral("cursorShown"), pd.IsCursorShown());
    state.insert(QStringLiteral("brightness"), pd.GetBrightnessPercent());
    state.insert(QStringLiteral("reverse"), pd.IsReverse());
    const bool blinking = pd.IsBlinking();
    const bool byAttribute = pd.BlinksByAttribute();
    const int columns = pd.GetColumns();
    const std::vector<CLCDChar>& cells = pd.Cells();
    QJsonArray special;
    // Without columns the loop is skipped, so the divisions below never divide by zero.
    for (int i = 0; i < static_cast<int>(cells.size()) && columns > 0; ++i) {
        const CLCDChar& cell = cells[static_cast<std::size_t>(i)];
        // Unless blinking goes by attribute, it applies to every cell.
        const bool blinks = blinking && (!byAttribute || cell.IsBlink());
        if (!blinks && !cell.IsHidden())
            continue;
        // With 20 columns, cell 25 is row 1, column 5.
        special.append(QJsonObject{{QStringLiteral("cell"), i},
                                   {QStringLiteral("row"), i / columns},
                                   {QStringLiteral("column"), i % columns},
                                   {QStringLiteral("blinking"), blinks},
                                   {QStringLiteral("shown"), !cell.IsHidden()}});
    }
    state.insert(QStringLiteral("cells"), special);
    return state;
}
