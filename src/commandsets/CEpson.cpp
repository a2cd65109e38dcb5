/*
 * Turns the byte stream of an Epson customer display into changes of a grid of cells. ProcessInput
 * cuts the bytes into units, and Dispatch either stores a unit in the macro being defined or runs
 * it: text goes through WriteWindowText, commands through the small methods below. A macro replays
 * on a worker thread that comes back through ReplayMacro into the same Dispatch, with a delay that
 * marks its units as replayed. Window, clock and colours are shared between the threads, so once
 * the object is built they change under the display lock, which one thread may take again in
 * nested calls.
 */
#include "CEpson.h"

#include "CUnicodeConverter.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr int kCodePage = 437;
constexpr int kClockCells = 8;
constexpr int kClockBlankCells = 9;
constexpr int kOverwrite = 1;
constexpr int kVerticalScroll = 0;
constexpr int kHorizontalScroll = 2;

// Whole seconds from `from` to `to`, rounded down.
qint64 SecondsBetween(const QDateTime& from, const QDateTime& to) {
    // Integer division truncates towards zero, so a negative span needs the 999 to round down: -1
    // ms gives -((999 + 1) / 1000) = -1, and so does -1000 ms. The span is negative when the
    // system clock was set back after the clock was set.
    const qint64 ms = from.msecsTo(to);
    return ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
}
} // namespace

CEpson::CEpson() {
    m_rcWindow = WholeDisplay();
    SetCursorVisible(false);
    m_props.SetWidthRatio(0.71428573f);
    m_props.SetHeightRatio(2.0f);
    SetWriteMode(kOverwrite);
    // A clock shown before any clock command shows the local time.
    m_dtClockSetAt = NowToTheSecond();
    // Seconds since midnight: 10:30:05 is stored as 37805. Both clock fields come from one
    // reading, so the clock starts exactly at the local time.
    m_nClockStartSeconds = m_dtClockSetAt.time().msecsSinceStartOfDay() / 1000;
}

CEpson::~CEpson() {
    // The workers call back into this object: end them before anything goes.
    m_macroThread.Stop();
    // Done in this body because the members and the overrides of this class, OnClockTick among
    // them, are gone by the time the base destructor runs.
    StopWorkers();
}

// ---- overrides of the display model ----

int CEpson::ClearDisplay() {
    // The base class goes first, so whatever it does to the cursor's visibility is settled by the
    // next line. The window and the write mode are not reset here, unlike in Initialise.
    CPD::ClearDisplay();
    SetCursorVisible(false);
    return 1;
}

bool CEpson::LayoutCells(bool presentNow, bool withGaps) {
    // The new grid must exist before WholeDisplay reads its rows and columns. A window kept from a
    // larger layout could reach outside the cells, so a new layout cancels it.
    CPD::LayoutCells(presentNow, withGaps);
    {
        auto lock = LockDisplay();
        m_rcWindow = WholeDisplay();
    }
    SetCursorVisible(false);
    return true;
}

void CEpson::ResetInput() {
    m_commandBuffer.Empty();
}

void CEpson::ProcessInput(const std::uint8_t* bytes, int length) {
    m_commandBuffer.Feed(bytes, length, m_scratch,
                         [this](int number, const std::uint8_t* unit, int unitLength) {
                             Dispatch(number, unit, unitLength, -1);
                         });
}

// ---- dispatcher ----

int CEpson::Dispatch(int number, const std::uint8_t* bytes, int length, int delay) {
    // A unit kept for the macro is not run. The live command that began the definition has already
    // stopped any replay, so the worker is not reading m_macro while it is filled here.
    if (m_bRecording && RecordUnit(number, bytes, length))
        return 1;
    const bool replayed = delay >= 1;
    // An initialise inside the macro stops the worker from within its own pass; the units left in
    // that pass end here instead of drawing on the freshly cleared display.
    if (replayed && !m_macroThread.IsRunning())
        return 1;
    // Live input ends a replay before it runs; this also waits for a worker
    // that has stopped itself (an initialise in the macro) to finish.
    if (!replayed)
        m_macroThread.Stop();

    // Parameter bytes; a unit shorter than its command reads zeros.
    const auto param = [bytes, length](int i) -> int { return i < length ? bytes[i] : 0; };
    switch (number) {
    case kFrameText: {
        // A copy, because StripControlBytes works in place and the unit's bytes are read-only
        // here.
        std::vector<std::uint8_t> text(bytes, bytes + std::max(length, 0));
        const int kept = StripControlBytes(text.data(), static_cast<int>(text.size()));
        QStringList cells;
        BytesToCells(cells, text.data(), kept, kCodePage);
        WriteWindowText(cells, static_cast<int>(cells.size()), delay);
        break;
    }
    case 0:
        CursorRight();
        break;
    case 1:
        CursorLeft();
        break;
    case 2:
        CursorUp();
        break;
    case 3:
        CursorDown();
        break;
    case 4: {
        // The edges are inclusive, so right - left is the last column and not the width: a window
        // from column 5 to 14 has ten columns, and the last is 9.
        const Rect window = GetWindow();
        MoveCursor(WindowCell(WindowRowOf(GetCursorIndex()), window.right - window.left));
        break;
    }
    case 5:
        MoveCursor(WindowCell(WindowRowOf(GetCursorIndex()), 0));
        break;
    case 6:
        WindowHome();
        break;
    case 7: {
        const Rect window = GetWindow();
        MoveCursor(WindowCell(window.bottom - window.top, window.right - window.left));
        break;
    }
    case 8:
        CursorTo(param(2), param(3));
        break;
    case 9:
        ClearWindowRect(Rect{});
        break;
    case 10:
        ClearCursorRow();
        break;
    case 11:
        Blink(param(2));
        break;
    case 12:
        Initialise();
        break;
    case 18:
        SetWriteMode(kOverwrite);
        break;
    case 19:
        SetWriteMode(kVerticalScroll);
        break;
    case 20:
        SetWriteMode(kHorizontalScroll);
        break;
    case CEpsonCommandBuffer::kWindowCommand:
        SetWindow(param(2), param(3), length >= 8 ? bytes + 4 : nullptr);
        break;
    case 23:
        m_bRecording = !m_bRecording;
        if (m_bRecording)
            m_nMacroLength = 0;
        break;
    case 24:
        // The cursor check comes first: once the worker runs, it owns the display state.
        LeaveClockIfLastRow();
        RunMacro(param(2));
        return 1;
    case 26:
        SetClock(param(2), param(3));
        break;
    case 27:
        EnterClockMode(true);
        // Homing matters for the check at the end of Dispatch, which ends the clock again when the
        // cursor stands in the last row.
        WindowHome();
        break;
    case 28:
        Brightness(param(2));
        break;
    case 29:
        Reverse(param(2));
        break;
    case CEpsonCommandBuffer::kCursorCommand:
        // What client libraries send to hide or show the cursor; any other
        // value changes nothing.
        if (param(2) == 0 || param(2) == 1)
            SetCursorVisible(param(2) == 1);
        break;
    default: // commands without effect and dropped bytes
        break;
    }
    LeaveClockIfLastRow();
    return 1;
}

// ---- window geometry ----

Rect CEpson::WholeDisplay() const {
    // Inclusive edges, against Rect's own convention: 20 columns by 2 rows give {0, 0, 19, 1}.
    // Rect::Width() would answer 19 for it, so the code here counts right - left + 1.
    return Rect{0, 0, GetColumns() - 1, GetRows() - 1};
}

Rect CEpson::GetWindow() const {
    auto lock = LockDisplay();
    return m_rcWindow;
}

int CEpson::WindowCell(int row, int column) const {
    return WindowCell(GetWindow(), row, column);
}

int CEpson::WindowCell(const Rect& window, int row, int column) const {
    // With 20 columns and a window {5, 1, 14, 1}, row 0 and column 3 give (1 + 0) * 20 + 5 + 3 =
    // 28. Nothing is range-checked: a row or column past the window gives a cell outside it.
    return (window.top + row) * GetColumns() + window.left + column;
}

// The inverse of WindowCell for the row: with 20 columns and a window starting at row 1, index 28
// lies in display row 1 and gives 0. Row and column are looked up separately, so an index beside
// the window can have a valid row and still get -1 for its column.
int CEpson::WindowRowOf(int index) const {
    const int columns = GetColumns();
    if (index < 0 || columns <= 0)
        return -1;
    const Rect window = GetWindow();
    const int row = index / columns;
    return row >= window.top && row <= window.bottom ? row - window.top : -1;
}

int CEpson::WindowColumnOf(int index) const {
    const int columns = GetColumns();
    if (index < 0 || columns <= 0)
        return -1;
    const Rect window = GetWindow();
    const int column = index % columns;
    return column >= window.left && column <= window.right ? column - window.left : -1;
}

bool CEpson::WindowHome() {
    return MoveCursor(WindowCell(0, 0));
}

// ---- cells ----

void CEpson::CopyCell(int from, int to) {
    auto lock = LockDisplay();
    // The source is checked here because it indexes m_cells directly. Text is what moves; the
    // target gets it through SetCellText.
    if (from < 0 || from >= CellCount())
        return;
    SetCellText(to, m_cells[static_cast<std::size_t>(from)].GetText());
}

void CEpson::ClearCell(int index) {
    auto lock = LockDisplay();
    if (index < 0 || index >= CellCount())
        return;
    m_cells[static_cast<std::size_t>(index)].Clear();
    DamageCells(index, 1);
}

// ---- writing ----

int CEpson::WriteWindowText(const QStringList& cells, int count, int delay) {
    count = std::min(count, static_cast<int>(cells.size()));
    if (count < 1)
        return 1;
    const bool paced = delay >= 1;
    // A live run becomes visible as a whole; a paced one lets go of the lock
    // while it waits, so that painting and blinking go on meanwhile.
    Lock runLock;
    if (!paced)
        runLock = LockDisplay();

    const Rect window = GetWindow();
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    int row = WindowRowOf(GetCursorIndex());
    int col = WindowColumnOf(GetCursorIndex());
    // Text that starts outside the window is dropped whole, and the cursor stays where it is.
    if (row < 0 || col < 0)
        return 1;
    const int mode = GetWriteMode();
    if (mode != kOverwrite && mode != kVerticalScroll && mode != kHorizontalScroll)
        return 1;
    // Only this run and live input change the window, and live input stops a
    // paced run first, so the window and the width stay as read above.

    // A live run damages the cells it writes in stretches, not one by one:
    // the frame shows the whole run anyway.
    int runFirst = 0;
    int runCount = 0;
    // Hands over the stretch collected so far and starts afresh. Writing cells 38, 39 and then 0
    // gives two calls, (38, 2) and (0, 1), because a wrap breaks the stretch.
    const auto damageRun = [&] {
        if (runCount > 0)
            DamageCells(runFirst, runCount);
        runCount = 0;
    };

    for (int i = 0; i < count; ++i) {
        int cell = 0;
        {
            // A live run holds the lock already; a paced one takes it per character.
            Lock lock;
            if (paced)
                lock = LockDisplay();
            cell = WindowCell(window, row, col);
            if (paced) {
                SetCellText(cell, cells[i]);
            } else if (cell >= 0 && cell < CellCount()) {
                m_cells[static_cast<std::size_t>(cell)].SetText(cells[i]);
                if (runCount > 0 && cell == runFirst + runCount) {
                    ++runCount;
                } else {
                    damageRun();
                    runFirst = cell;
                    runCount = 1;
                }
            }
            ++col;
            // From here row and col become the next write position. With a width of 20, an A
            // written at column 19 in horizontal scroll mode is shifted to 18 at once, and col
            // goes back to 19, which is now blank.
            if (mode == kOverwrite) {
                if (col >= width) {
                    col = 0;
                    ++row;
                }
                if (row >= height)
                    row = col = 0;
            } else if (mode == kVerticalScroll) {
                if (col >= width) {
                    col = 0;
                    ++row;
                }
                if (row >= height) {
                    ScrollWindow(true);
                    row = height - 1;
                    col = 0;
                }
            } else if (col >= width) {
                ShiftWindowRow(row, true);
                col = width - 1;
            }
        }
        if (paced) {
            // Leaving the loop here still reaches the lines after it, so a stopped run leaves the
            // cursor just past the last character written.
            if (!m_macroThread.IsRunning())
                break;
            // During the pause the cursor stands on the character just written; the position after
            // it is set only when the run ends. The lock is already released here, since the wait
            // must not hold up the painter.
            SetCursorIndex(cell);
            // A stop during the pause ends the run before the next character.
            if (!m_macroThread.Delay(delay))
                break;
        }
    }
    damageRun();
    SetCursorIndex(WindowCell(row, col));
    return 1;
}

bool CEpson::ScrollWindow(bool up) {
    auto lock = LockDisplay();
    const Rect window = GetWindow();
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    // Rows are copied in the direction that reads each one before it is overwritten: top to bottom
    // when moving up, bottom to top when moving down. In a window of one row no copy is made and
    // that row is just blanked.
    if (up) {
        for (int r = 0; r < height - 1; ++r)
            for (int c = 0; c < width; ++c)
                CopyCell(WindowCell(r + 1, c), WindowCell(r, c));
        for (int c = 0; c < width; ++c)
            ClearCell(WindowCell(height - 1, c));
    } else {
        for (int r = height - 1; r >= 1; --r)
            for (int c = 0; c < width; ++c)
                CopyCell(WindowCell(r - 1, c), WindowCell(r, c));
        for (int c = 0; c < width; ++c)
            ClearCell(WindowCell(0, c));
    }
    return true;
}

void CEpson::ShiftWindowRow(int row, bool left) {
    auto lock = LockDisplay();
    const Rect window = GetWindow();
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    // Callers may pass the -1 that WindowRowOf gives for a cursor outside the window; then no row
    // moves.
    if (row < 0 || row >= height)
        return;
    if (left) {
        for (int c = 0; c < width - 1; ++c)
            CopyCell(WindowCell(row, c + 1), WindowCell(row, c));
        ClearCell(WindowCell(row, width - 1));
    } else {
        for (int c = width - 1; c >= 1; --c)
            CopyCell(WindowCell(row, c - 1), WindowCell(row, c));
        ClearCell(WindowCell(row, 0));
    }
}

bool CEpson::ClearWindowRect(const Rect& rect) {
    {
        auto lock = LockDisplay();
        // The rectangle is in display cells, not relative to the window. With inclusive edges a
        // single row or column counts as empty too: {0, 0, 19, 0} has bottom equal to top, and the
        // window is cleared in its place.
        const Rect area = rect.IsEmpty() ? m_rcWindow : rect;
        const int columns = GetColumns();
        for (int r = area.top; r <= area.bottom; ++r)
            for (int c = area.left; c <= area.right; ++c)
                ClearCell(r * columns + c);
    }
    WindowHome();
    return true;
}

void CEpson::ClearCursorRow() {
    // Only the row has to match: a cursor beside the window, but level with one of its rows, still
    // has that row blanked between the window's edges.
    const int row = WindowRowOf(GetCursorIndex());
    if (row < 0)
        return;
    auto lock = LockDisplay();
    const Rect window = GetWindow();
    const int first = (window.top + row) * GetColumns();
    for (int c = window.left; c <= window.right; ++c)
        ClearCell(first + c);
}

// ---- cursor ----

void CEpson::CursorRight() {
    const int cursor = GetCursorIndex();
    const Rect window = GetWindow();
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    const int row = WindowRowOf(cursor);
    const int col = WindowColumnOf(cursor);
    // With a 20 by 2 window over the whole display, a step right from cell 39 goes to 0 in
    // overwrite mode; in vertical scroll mode the rows move up and the cursor goes to 20. In
    // horizontal scroll mode the text moves under a cursor that stays.
    switch (GetWriteMode()) {
    case kOverwrite:
        if (col == width - 1)
            MoveCursor(row == height - 1 ? WindowCell(0, 0) : WindowCell(row + 1, 0));
        else
            MoveCursor(cursor + 1);
        break;
    case kVerticalScroll:
        if (col != width - 1) {
            MoveCursor(cursor + 1);
        } else if (row == height - 1) {
            ScrollWindow(true);
            MoveCursor(WindowCell(row, 0));
        } else {
            MoveCursor(WindowCell(row + 1, 0));
        }
        break;
    case kHorizontalScroll:
        ShiftWindowRow(row, true);
        MoveCursor(cursor);
        break;
    default:
        break;
    }
}

void CEpson::CursorLeft() {
    const int cursor = GetCursorIndex();
    const Rect window = GetWindow();
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    const int row = WindowRowOf(cursor);
    const int col = WindowColumnOf(cursor);
    // The mirror of CursorRight: from cell 0 of a 20 by 2 display, overwrite mode goes to 39,
    // while vertical scroll mode moves the rows down and goes to 19, the end of the new blank top
    // row.
    switch (GetWriteMode()) {
    case kOverwrite:
        if (col != 0)
            MoveCursor(cursor - 1);
        else
            MoveCursor(row == 0 ? WindowCell(height - 1, width - 1)
                                : WindowCell(row - 1, width - 1));
        break;
    case kVerticalScroll:
        if (col != 0) {
            MoveCursor(cursor - 1);
        } else if (row == 0) {
            ScrollWindow(false);
            MoveCursor(WindowCell(0, width - 1));
        } else {
            MoveCursor(WindowCell(row - 1, width - 1));
        }
        break;
    case kHorizontalScroll:
        ShiftWindowRow(row, false);
        MoveCursor(cursor);
        break;
    default:
        break;
    }
}

void CEpson::CursorUp() {
    const int cursor = GetCursorIndex();
    const Rect window = GetWindow();
    const int height = window.bottom - window.top + 1;
    const int row = WindowRowOf(cursor);
    const int col = WindowColumnOf(cursor);
    // The column is kept in both moving modes; only the top row differs, where overwrite mode
    // wraps to the bottom and vertical scroll mode brings in a blank row above.
    switch (GetWriteMode()) {
    case kOverwrite:
        MoveCursor(row == 0 ? WindowCell(height - 1, col) : WindowCell(row - 1, col));
        break;
    case kVerticalScroll:
        if (row == 0) {
            ScrollWindow(false);
            MoveCursor(WindowCell(0, col));
        } else {
            MoveCursor(WindowCell(row - 1, col));
        }
        break;
    case kHorizontalScroll:
        MoveCursor(cursor);
        break;
    default:
        break;
    }
}

void CEpson::CursorDown() {
    const int cursor = GetCursorIndex();
    const Rect window = GetWindow();
    const int height = window.bottom - window.top + 1;
    const int row = WindowRowOf(cursor);
    const int col = WindowColumnOf(cursor);
    switch (GetWriteMode()) {
    case kOverwrite:
        MoveCursor(row == height - 1 ? WindowCell(0, col) : WindowCell(row + 1, col));
        break;
    case kVerticalScroll:
        if (row == height - 1) {
            ScrollWindow(true);
            MoveCursor(WindowCell(height - 1, col));
        } else {
            MoveCursor(WindowCell(row + 1, col));
        }
        break;
    case kHorizontalScroll:
        MoveCursor(cursor);
        break;
    default:
        break;
    }
}

void CEpson::CursorTo(int x, int y) {
    // Positions count from 1 over the whole display: column 5 of row 2 with 20 columns is 20 + 4 =
    // 24. Column 0 of row 1 gives -1, which the lookups refuse, so the cursor goes home.
    const int index = (y - 1) * GetColumns() + (x - 1);
    if (index >= GetRows() * GetColumns())
        return;
    if (WindowRowOf(index) != -1 && WindowColumnOf(index) != -1)
        MoveCursor(index);
    else
        WindowHome();
}

// ---- window, blink, brightness, reverse, initialise ----

void CEpson::SetWindow(int n, int m, const std::uint8_t* corners) {
    // The number is only checked for its range; there is one window, and each valid command
    // replaces it.
    if (n < 1 || n > 4)
        return;
    if (m == 0x00 || m == 0x30) {
        {
            auto lock = LockDisplay();
            m_rcWindow = WholeDisplay();
        }
        WindowHome();
        return;
    }
    if ((m != 0x01 && m != 0x31) || !corners)
        return;
    const int x1 = corners[0];
    const int y1 = corners[1];
    const int x2 = corners[2];
    const int y2 = corners[3];
    const int columns = GetColumns();
    const int rows = GetRows();
    if (x1 > x2 || y1 > y2 || x1 < 1 || x2 > columns || y1 < 1 || y2 > rows)
        return;
    {
        auto lock = LockDisplay();
        // From 1-based to 0-based, both ends still inclusive: 1, 1, 20, 1 becomes {0, 0, 19, 0}.
        // Equal corners are accepted, so a window can be a single cell.
        m_rcWindow = Rect{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
    }
    WindowHome();
}

void CEpson::RequestBlink(bool on) {
    // Queued even when the caller is already on the context's thread, so the request runs only
    // after control is back in that thread's event loop. A replay's worker can thus ask for
    // blinking without touching the blink worker itself.
    QMetaObject::invokeMethod(
        &m_blinkContext, [this, on] { EnableBlink(on); }, Qt::QueuedConnection);
}

void CEpson::Blink(int n) {
    if (n == 0 || n == 255) {
        RequestBlink(false);
        SetBlinkPhase(n == 255);
        return;
    }
    // The period is set before the start is requested: 50 gives 500 ms, and the range 1 to 254
    // gives 10 to 2540 ms.
    m_blinkThread.SetPeriod(n * 10);
    RequestBlink(true);
}

void CEpson::Brightness(int n) {
    const int level = n == 1 ? 32 : n == 2 ? 64 : n == 3 ? 96 : 100;
    // The painter reads the level under the lock; a replay sets it from its worker.
    auto lock = LockDisplay();
    SetBrightness(level);
}

void CEpson::Reverse(int n) {
    {
        auto lock = LockDisplay();
        // The colours are exchanged only when the state changes. Without this test a second
        // reverse command, 1 and then 2 for example, would swap them back to normal.
        if ((n != 0) != m_bReverse) {
            const std::uint32_t font = GetFontColor();
            SetFontColor(GetFontBackColor());
            SetFontBackColor(font);
            m_bReverse = n != 0;
        }
    }
    Redraw();
}

void CEpson::Initialise() {
    // The window goes first, so that the clearing below covers the whole
    // display even when it has a single row or column.
    {
        auto lock = LockDisplay();
        m_rcWindow = WholeDisplay();
    }
    ClearWindowRect(WholeDisplay());
    SetWriteMode(kOverwrite);
    // For live input the worker is at rest before the length is cleared, so no replay sees the
    // macro change under it.
    m_macroThread.Stop();
    m_nMacroLength = 0;
    Reverse(0);
    Blink(0);
    Brightness(4);
    {
        auto lock = LockDisplay();
        m_nClockStartSeconds = 0;
        m_dtClockSetAt = NowToTheSecond();
    }
    WindowHome();
    SetCursorVisible(false);
}

// ---- clock ----

QDateTime CEpson::Now() const {
    return QDateTime::currentDateTime();
}

QDateTime CEpson::NowToTheSecond() const {
    const QDateTime now = Now();
    // Dropping the milliseconds makes the clock turn with the system's seconds: set at
    // 12:00:00.700, it counts from 12:00:00.000 and has one second by 12:00:01.000, not by
    // 12:00:01.700.
    return now.addMSecs(-now.time().msec());
}

bool CEpson::IsClockMode() const {
    auto lock = LockDisplay();
    return m_bClockMode;
}

bool CEpson::SetClock(int hours, int minutes) {
    // A time out of range leaves the running time alone, yet the clock is still shown below. Both
    // fields change under one lock, so a tick cannot pair a new start with an old moment.
    if (hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59) {
        auto lock = LockDisplay();
        m_nClockStartSeconds = hours * 3600 + minutes * 60;
        m_dtClockSetAt = NowToTheSecond();
    }
    EnterClockMode(true);
    WindowHome();
    return true;
}

void CEpson::EnterClockMode(bool on) {
    // The tick on the GUI thread reads the mode while a replay may change it.
    auto lock = LockDisplay();
    const int total = GetRows() * GetColumns();
    // Work is done only on a change of mode, as Dispatch asks for "off" after each unit that ends
    // in the last row. Of 40 cells the blanking starts at 31, one before the clock's first cell at
    // 32.
    if (m_bClockMode && !on) {
        // On a display too small for it, the blanking starts at the first cell.
        const QStringList blanks(kClockBlankCells, QStringLiteral(" "));
        DrawLines(std::max(0, total - kClockBlankCells), blanks, kClockBlankCells, false);
    }
    if (!m_bClockMode && on)
        ClearRow(GetRows() - 1);
    m_bClockMode = on;
    if (on)
        WindowHome();
}

void CEpson::LeaveClockIfLastRow() {
    if (GetCursorIndex() >= (GetRows() - 1) * GetColumns())
        EnterClockMode(false);
}

void CEpson::OnClockTick() {
    auto lock = LockDisplay();
    if (!m_bClockMode)
        return;
    // Set to 10:30, the start is 37800; 95 seconds later the sum is 37895, which is 10:31:35.
    // Nothing is counted between ticks, so a late or lost tick does not make the clock slow.
    const QStringList cells =
        ClockCells(m_nClockStartSeconds + SecondsBetween(m_dtClockSetAt, Now()));
    // On a display too small for it, the clock starts at the first cell.
    const int total = GetRows() * GetColumns();
    DrawLines(std::max(0, total - kClockCells), cells, kClockCells, false);
}

// ---- macro ----

bool CEpson::RecordUnit(int number, const std::uint8_t* bytes, int length) {
    if (length < 0)
        return false;
    // A unit is stored whole or not at all: with 78 bytes kept, a unit of three finds room for
    // two, ends the definition and is run by Dispatch instead.
    if (kMacroCapacity - m_nMacroLength < length) {
        m_bRecording = false;
        return false;
    }
    // Neither command ever enters the macro, so a replay cannot start another replay or a
    // definition.
    if (number == 24 || number == 23)
        return false;
    std::copy(bytes, bytes + length, m_macro.begin() + m_nMacroLength);
    m_nMacroLength += length;
    return true;
}

void CEpson::RunMacro(int n) {
    // Must be cleared before the worker starts, or Dispatch would record the replayed units
    // instead of running them.
    m_bRecording = false;
    m_macroThread.SetTimes(n, n);
    // A delay of zero would replay without a pause: nothing is replayed.
    m_macroThread.Control(this, n > 0);
}

void CEpson::ReplayMacro(const std::uint8_t* bytes, int length, int delay) {
    // A replay cuts its bytes with a buffer and scratch of its own, as live input may have left
    // half a command in m_commandBuffer. The delay must be at least 1: Dispatch would take a lower
    // one for live input and stop the worker that is calling it.
    CEpsonCommandBuffer buffer;
    CCommandBuffer::Scratch scratch{};
    buffer.Feed(bytes, length, scratch, [this, delay](int number, const std::uint8_t* unit, int n) {
        Dispatch(number, unit, n, delay);
    });
}
