/*
 * Builds a 2 x 20 emulation and its surface, each given a pointer to the other, and paints once so
 * that the first layout is not left for a measurement. Bytes go into the emulation, and painting
 * is a separate step.
 */
#include "BenchDisplay.h"

#include "EmulationFactory.h"

#include <QCoreApplication>

BenchDisplay::BenchDisplay(int commandSet, bool cellImageCache)
    : pd(CreateEmulation(commandSet)),
      surface(cellImageCache ? CFontCache::kDefaultImageBytes : 0) {
    pd->SetRows(2);
    pd->SetColumns(20);
    surface.SetPD(pd.get());
    surface.Resize(kWidth, kHeight);
    pd->SetDisplayWindow(&surface);
    pd->LayoutCells(true, true);
    Paint();
}

BenchDisplay::~BenchDisplay() {
    // surface is destroyed before pd, so pd must drop its pointer to it here.
    pd->StopScrolling();
    pd->SetDisplayWindow(nullptr);
    QCoreApplication::removePostedEvents(&surface);
}

void BenchDisplay::Feed(const std::string& bytes) {
    pd->ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
}

void BenchDisplay::Paint() {
    surface.PaintPending();
    QCoreApplication::removePostedEvents(&surface);
}

std::string BenchDisplay::RowText(int row) const {
    auto lock = pd->LockDisplay();
    std::string text;
    for (int c = 0; c < pd->GetColumns(); ++c) {
        // Cells are numbered row by row: with 20 columns, row 1 starts at cell 20.
        const QString cell = pd->GetCellText(row * pd->GetColumns() + c);
        text += cell.isEmpty() ? std::string(" ") : cell.toStdString();
    }
    return text;
}
