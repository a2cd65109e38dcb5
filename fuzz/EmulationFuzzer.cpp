// Feeds arbitrary bytes, in chunks whose sizes the input chooses, to one
// emulation with its display area attached and its workers running, and
// checks the model after every chunk.
//
// Input: byte 0 picks the grid; then records of a control byte and a chunk.
// The low six bits of the control byte are the chunk length (0: the rest of
// the input); 0x40 runs a clock tick after the chunk, 0x80 runs the queued
// calls (frames, blink requests) and paints the pending damage.

#include "CCommandBuffer.h"
#include "CConfiguration.h"
#include "CDisplaySurface.h"
#include "EmulationFactory.h"
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#ifndef TAVERO_FUZZ_COMMAND_SET
#error "TAVERO_FUZZ_COMMAND_SET names the command set under test"
#endif

namespace {

struct Grid {
    int rows;
    int columns;
};

// All of them lay out in the 200 x 60 display area (a single cell does not);
// the empty ones must stay inert.
constexpr Grid kGrids[] = {{2, 20}, {1, 20}, {4, 20}, {2, 10}, {3, 7},
                           {1, 2},  {2, 1},  {0, 20}, {2, 0},  {10, 30}};
constexpr int kAreaWidth = 200;
constexpr int kAreaHeight = 60;
constexpr std::uint8_t kLengthBits = 0x3F;
constexpr std::uint8_t kClockTick = 0x40;
constexpr std::uint8_t kPaint = 0x80;

void CheckModel(const CPD& pd) {
    const auto lock = pd.LockDisplay();
    const long long cells = static_cast<long long>(pd.Cells().size());
    const long long rows = pd.GetRows();
    const long long columns = pd.GetColumns();
    Require(cells == rows * columns, "cell count is rows times columns", cells);
    const int cursor = pd.GetCursorIndex();
    if (cells > 0)
        Require(cursor >= 0 && cursor < cells, "cursor inside the grid", cursor);
    else
        Require(cursor == 0, "cursor of an empty grid never moves", cursor);
    const CCommandBuffer* buffer = pd.GetCommandBuffer();
    Require(buffer != nullptr, "emulation has a command buffer", 0);
    Require(buffer->Size() >= 0 && buffer->Size() <= CCommandBuffer::kCapacity,
            "command buffer within its capacity", buffer->Size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartHeadlessApplication();
    // The emulations load their settings when built; keep any file out of it.
    CConfiguration::SetPathOverride(QDir::tempPath() + "/tavero-fuzz-no-such-folder/Setting.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Grid grid = kGrids[data[0] % std::size(kGrids)];

    CDisplaySurface surface;
    std::unique_ptr<CPD> pd = CreateEmulation(TAVERO_FUZZ_COMMAND_SET); // goes before the surface
    pd->SetRows(grid.rows);
    pd->SetColumns(grid.columns);
    surface.SetPD(pd.get());
    surface.Resize(kAreaWidth, kAreaHeight);
    pd->SetDisplayWindow(&surface);
    Require(pd->LayoutCells(true, true), "grid lays out", grid.rows * 1000 + grid.columns);
    CheckModel(*pd);

    std::size_t position = 1;
    while (position < size) {
        const std::uint8_t control = data[position++];
        std::size_t length = control & kLengthBits;
        if (length == 0 || length > size - position)
            length = size - position;
        pd->ProcessInput(data + position, static_cast<int>(length));
        position += length;
        if (control & kClockTick)
            pd->OnClockTick();
        if (control & kPaint) {
            QCoreApplication::processEvents();
            surface.PaintPending();
        }
        CheckModel(*pd);
    }
    QCoreApplication::processEvents();
    surface.PaintPending();
    CheckModel(*pd);
    return 0;
}
