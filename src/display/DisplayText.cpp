/*
 * Builds the rows cell by cell under one hold of the display lock.
 */
#include "DisplayText.h"

#include "CPD.h"

QStringList DisplayRows(const CPD& pd) {
    auto lock = pd.LockDisplay();
    QStringList rows;
    const int columns = pd.GetColumns();
    const int cells = pd.GetLastCellIndex() + 1;
    // No columns give no rows; 45 cells in 20 columns end in a row of 5.
    for (int row = 0; columns > 0 && row * columns < cells; ++row) {
        QString line = QStringLiteral("|");
        for (int c = 0; c < columns && row * columns + c < cells; ++c) {
            const QString text = pd.GetCellText(row * columns + c);
            line += text.isEmpty() ? QStringLiteral(" ") : text;
        }
        rows << line + QLatin1Char('|');
    }
    return rows;
}
