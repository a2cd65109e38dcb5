/*
 * Keeps the cell grid, cursor and write mode, and turns text into cell changes and damage for the
 * painter. LayoutCells builds the grid from the device's client area. ProcessText strips and
 * converts a run, WriteLines picks the writer for the mode, and that writer ends the clock and
 * stops the marquees in its way before DrawLines stores and damages the cells. Blink and marquee
 * workers use the same cells, so cell changes are made under the display lock, which nested calls
 * take again.
 */
#include "CPD.h"

#include "CCommandBuffer.h"
#include "CMyMemDC.h"
#include "CTrace.h"
#include "CUnicodeConverter.h"
#include "CommandNames.h"
#include "StringArray.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
// Half of this is the most ScrollUp will move: a count of 1024 is accepted, 1025 is ignored.
constexpr int kScrollWorkCells = 2048;
constexpr int kMarqueeStopMs = 200;
const QString kSpace = QStringLiteral(" ");
// One whole cell holding 1C. It can only come from a command's text, since StripControlBytes
// removes the byte from ordinary text.
const QString kSeparator = QString(QChar(0x1C));
} // namespace

CPD::CPD() {
    m_cursor.SetPD(this);
    m_props.Load();
    m_cursor.Show(true);
}

CPD::~CPD() {
    // The workers are stopped before the lock is taken: a blink worker inside SetBlinkPhase needs
    // that lock to finish. It also has to happen here, while the cells still exist, because
    // stopping the blink sets them visible again.
    StopWorkers();
    auto lock = LockDisplay();
    if (m_pDisplayWnd)
        m_pDisplayWnd->ForgetView(this);
}

void CPD::StopWorkers() {
    m_bottomScroll.Stop(kMarqueeStopMs);
    m_topScroll.Stop(kMarqueeStopMs);
    m_blinkThread.Stop(kMarqueeStopMs);
}

// ---- accessors ----

int CPD::GetRows() const {
    return m_props.GetRows();
}
int CPD::GetColumns() const {
    return m_props.GetColumns();
}
int CPD::GetCursorIndex() const {
    return m_props.GetCursorIndex();
}
int CPD::GetVertGap() const {
    return m_props.m_nVertGap;
}
std::uint32_t CPD::GetDisplayBackColor() const {
    return m_props.GetDisplayBackColor();
}
void CPD::SetDisplayBackColor(std::uint32_t color) {
    m_props.SetDisplayBackColor(color);
}
std::uint32_t CPD::GetFontBackColor() const {
    return m_props.GetFontBackColor();
}
void CPD::SetFontBackColor(std::uint32_t color) {
    m_props.SetFontBackColor(color);
}
std::uint32_t CPD::GetFontColor() const {
    return m_props.GetFontColor();
}
void CPD::SetFontColor(std::uint32_t color) {
    m_props.SetFontColor(color);
}
std::uint32_t CPD::GetShownFontColor() const {
    return m_props.GetShownFontColor();
}
QString CPD::GetCellFont() const {
    return m_props.GetFontName();
}

bool CPD::SetFontName(const QString& name) {
    m_props.SetFontName(name);
    return true;
}

bool CPD::SetColumns(int count) {
    auto lock = LockDisplay();
    m_props.SetColumns(count);
    return true;
}

bool CPD::SetRows(int count) {
    auto lock = LockDisplay();
    m_props.SetRows(count);
    return true;
}

// ---- attachment ----

bool CPD::SetDisplayWindow(CDisplayDevice* surface) {
    auto lock = LockDisplay();
    m_pDisplayWnd = surface;
    return true;
}

void CPD::ForgetDevice(const CDisplayDevice* device) {
    auto lock = LockDisplay();
    // Compared first, so that a device which has already been replaced does not detach its
    // successor.
    if (m_pDisplayWnd == device)
        m_pDisplayWnd = nullptr;
}

void CPD::NotifyInput() {
    if (m_pDisplayWnd)
        m_pDisplayWnd->NotifyInput();
}

Rect CPD::GetCellRect(int index) const {
    auto lock = LockDisplay();
    if (index < 0 || index > GetLastCellIndex())
        return {};
    return m_cells[static_cast<std::size_t>(index)].GetRect();
}

Rect CPD::GetDisplayRect() const {
    // Without a device the rect is empty, and LayoutCells then finds no usable room and returns
    // false.
    return m_pDisplayWnd ? m_pDisplayWnd->GetClientRect() : Rect{};
}

QStringList CPD::ClockCells(std::int64_t seconds) {
    constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
    // The remainder keeps the sign of seconds, hence the correction below: -1 becomes 86399 and
    // shows 23:59:59, while 86400 becomes 0 and shows 00:00:00.
    std::int64_t shown = seconds % kSecondsPerDay;
    if (shown < 0)
        shown += kSecondsPerDay;
    const QString text = QString::asprintf("%02d:%02d:%02d", int(shown / 3600),
                                           int(shown / 60 % 60), int(shown % 60));
    QStringList cells;
    TextToCells(cells, text, 0);
    return cells;
}

void CPD::DamageCells(int first, int count) {
    if (!m_pDisplayWnd)
        return;
    m_pDisplayWnd->DamageCells(first, count);
    m_pDisplayWnd->RequestFrame();
}

void CPD::DamageAll() {
    if (!m_pDisplayWnd)
        return;
    m_pDisplayWnd->DamageAll();
    m_pDisplayWnd->RequestFrame();
}

// ---- cursor and modes ----

int CPD::SetWriteMode(int mode) {
    m_props.m_nWriteMode = mode;
    return 1;
}

int CPD::GetWriteMode() const {
    return m_props.GetWriteMode();
}

int CPD::SetBrightness(int level) {
    m_props.m_nBrightness = level;
    // Cells store no colour but ask for it when painted, so the whole display has to be painted
    // again.
    Redraw();
    return 1;
}

bool CPD::SetCursorIndex(int index) {
    auto lock = LockDisplay();
    // A refused index leaves the cursor where it was. DrawLines runs into this when it fills the
    // last cell, since the position after it lies outside the grid.
    if (index < 0 || index > GetLastCellIndex())
        return false;
    m_props.SetCursorIndex(index);
    m_cursor.UpdatePosition();
    return true;
}

void CPD::SetCursorVisible(bool on) {
    m_cursor.Show(on);
}

void CPD::EnableBlink(bool on) {
    m_blinkThread.Enable(this, on);
}

void CPD::CarriageReturn() {
    const int columns = GetColumns();
    // Integer division drops the column: with 20 columns, cursor 27 goes to 27 / 20 * 20 = 20. The
    // test also prevents a division by zero.
    if (columns > 0)
        SetCursorIndex(GetCursorIndex() / columns * columns);
}

bool CPD::BackSpace() {
    {
        auto lock = LockDisplay();
        const int cursor = GetCursorIndex();
        // From cell 0 the cursor wraps to the last cell, 39 on a 2 x 20 display. Without any cells
        // the target is -1, which both calls below refuse.
        const int target = cursor == 0 ? GetLastCellIndex() : cursor - 1;
        SetCellText(target, kSpace);
        lock.unlock();
        SetCursorIndex(target);
    }
    Redraw();
    return true;
}

void CPD::CursorRight() {
    const int next = GetCursorIndex() + 1;
    if (next <= GetLastCellIndex()) {
        SetCursorIndex(next);
        return;
    }
    // An empty grid has nowhere to go, and the modulo below would divide by zero.
    if (CellCount() == 0)
        return;
    if (GetWriteMode() == 0) {
        // On a 2 x 20 display the second row moves up, the second row is emptied and the cursor
        // lands on cell 20, its first cell.
        ScrollUp(GetColumns(), -1);
        SetCursorIndex(GetColumns());
    } else {
        SetCursorIndex(next % CellCount());
    }
}

void CPD::LineFeed() {
    const int cursor = GetCursorIndex();
    // On a 2 x 20 display this is 20. Cursor 5 goes to 25; from 25 scroll mode moves the rows up
    // and stays at 25, while overwrite mode goes back to the top row, at 5. The column is kept in
    // all three cases.
    const int lastRowStart = (GetRows() - 1) * GetColumns();
    if (cursor < lastRowStart) {
        SetCursorIndex(cursor + GetColumns());
    } else if (GetWriteMode() == 0) {
        ScrollUp(lastRowStart, -1);
        SetCursorIndex(cursor);
    } else {
        SetCursorIndex(cursor - lastRowStart);
    }
}

// ---- cells ----

int CPD::GetLastCellIndex() const {
    return CellCount() - 1;
}

bool CPD::SetCellText(int index, const QString& text) {
    auto lock = LockDisplay();
    if (index < 0 || index > GetLastCellIndex())
        return false;
    m_cells[static_cast<std::size_t>(index)].SetText(text);
    DamageCells(index, 1);
    return true;
}

QString CPD::GetCellText(int index) const {
    auto lock = LockDisplay();
    // Unlike SetCellText, this throws std::out_of_range for an index outside the grid; a negative
    // one turns into a huge unsigned value and throws as well.
    return m_cells.at(static_cast<std::size_t>(index)).GetText();
}

void CPD::ClearRow(int row) {
    auto lock = LockDisplay();
    const int columns = GetColumns();
    for (int c = 0; c < columns; ++c) {
        const int index = row * columns + c;
        // A row the display does not have is passed over, so clearing row 1 of a one-row display
        // changes nothing.
        if (index < 0 || index > GetLastCellIndex())
            continue;
        // Leaves an empty string, not the space that ClearDisplay writes. HasText tells the two
        // apart, so a space drawn here later counts as a change.
        m_cells[static_cast<std::size_t>(index)].Clear();
        DamageCells(index, 1);
    }
}

// The range first to first + count - 1 must lie inside the grid, or at() throws after the earlier
// texts have been copied.
int CPD::CopyCellTexts(QStringList& array, int count, int first) const {
    auto lock = LockDisplay();
    for (int i = 0; i < count; ++i)
        StringAt(array, i) = m_cells.at(static_cast<std::size_t>(first + i)).GetText();
    return count;
}

int CPD::CopyCellsEndingAt(int last, QStringList& array, int count) const {
    // With last 39 and count 20 the copy starts at cell 20. With last 10 it would start at -9, so
    // -1 is returned and nothing is copied.
    if (last - count + 1 < 0)
        return -1;
    return CopyCellTexts(array, count, last - count + 1);
}

void CPD::ScrollUp(int count, int last) {
    if (count <= 0 || count > kScrollWorkCells / 2)
        return;
    // The kept cells, then as many empty ones: all that DrawLines is given.
    // (A full scratch of kScrollWorkCells strings made a scroll cost a
    // thousand string copies on a 2 x 20 display.)
    QStringList work(2 * static_cast<qsizetype>(count));
    if (last == -1)
        last = CellCount() - 1;
    if (last < 0 || last > GetLastCellIndex())
        return;
    // On success n equals count, so the kept texts fill the first half of work and the empty ones
    // follow. For count 20 on a 2 x 20 display, cells 20 to 39 land on 0 to 19 and cells 20 to 39
    // become empty. On larger grids DrawLines cuts off what reaches past the end.
    const int n = CopyCellsEndingAt(last, work, count);
    if (n < 0)
        return;
    for (int i = n; i < n + count; ++i)
        work[i] = QString();
    DrawLines(0, work, n + count, true);
}

bool CPD::WriteText(const QString& text) {
    QStringList cells;
    TextToCells(cells, text, 0);
    return WriteLines(cells, static_cast<int>(cells.size())) != 0;
}

// Packs the kept bytes to the front of the same array: 41 0D 42 becomes 41 42 and the result is 2.
// The write position never passes the read position, so no unread byte is overwritten. Bytes after
// the returned length are left over and mean nothing.
int CPD::StripControlBytes(std::uint8_t* bytes, int length) {
    int kept = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] >= 0x20)
            bytes[kept++] = bytes[i];
    }
    return kept;
}

QString CPD::CenterText(const QString& text, int width) {
    if (width <= 0)
        return QString();
    const int length = static_cast<int>(text.size());
    // Nine characters in a width of 20 give k = 5: five spaces in front and six behind, the odd
    // one going to the right. For text that is too long k is zero or negative and both ends are
    // cut: ABCDEFG in a width of 4 gives k = -1 and the result BCDE.
    const int k = (width - length) / 2;
    const QString padded = QString(width, QLatin1Char(' ')) + text;
    return (padded.right(length + k) + QString(width, QLatin1Char(' '))).left(width);
}

// ---- writing ----

bool CPD::DrawLines(int first, const QStringList& cells, int count, bool moveCursor) {
    if (count <= 0)
        return true;
    auto lock = LockDisplay();
    if (first < 0)
        return false;
    // Cuts the write to the grid and to the texts supplied. It can turn out zero or negative when
    // first lies at or past the end; the loop below then changes nothing.
    int shown = std::min(count, CellCount() - first);
    shown = std::min(shown, static_cast<int>(cells.size()));
    // Done before the device check, so the cursor advances even when there is no device and the
    // texts are not stored. After a write that fills the last cell the new index is refused, which
    // is why the writers set the cursor themselves after drawing a full grid.
    if (moveCursor)
        SetCursorIndex(first + shown);
    if (!m_pDisplayWnd || !m_pDisplayWnd->HasDevice())
        return false;
    CMyMemDC batch(*this, m_pDisplayWnd, true);
    // Only the cells that look different are painted again: a marquee frame
    // moves the text one cell, and the padding around it stays as it was.
    // Damaged in runs, one call for each run of changed cells.
    int run = -1;
    // The extra pass at i == shown has changed false and closes a run that reaches the last cell.
    // With shown 5 and changes at 1, 2 and 4, the run of two is damaged at i = 3 and the single
    // cell at i = 5.
    for (int i = 0; i <= shown; ++i) {
        bool changed = false;
        if (i < shown) {
            CLCDChar& cell = m_cells[static_cast<std::size_t>(first + i)];
            const CCharCombination& links = cell.GetCombination();
            // A linked cell counts as changed even with the same text, because unlinking it alters
            // the area that is painted.
            changed = links.HasLeft() || links.HasRight() || links.HasAbove() || links.HasBelow() ||
                      !cell.HasText(cells[i]);
            if (changed) {
                cell.ClearCombination();
                cell.SetText(cells[i]);
            }
        }
        if (changed && run < 0) {
            run = i;
        } else if (!changed && run >= 0) {
            m_pDisplayWnd->DamageCells(first + run, i - run);
            run = -1;
        }
    }
    return true;
}

int CPD::WriteLines(const QStringList& cells, int count) {
    if (count <= 0)
        return 1;
    switch (GetWriteMode()) {
    case 0:
        return WriteScrollMode(cells, count);
    case 1:
        return WriteOverwriteMode(cells, count);
    // An unknown mode writes nothing; GetTouchedMarqueeRows has to agree and report no rows for
    // it.
    default:
        return 1;
    }
}

int CPD::WriteScrollMode(const QStringList& cells, int count) {
    const int total = CellCount();
    const int columns = GetColumns();
    count = std::min(count, static_cast<int>(cells.size()));
    if (total == 0 || columns <= 0 || count <= 0)
        return 0;
    const int cursor = GetCursorIndex();
    // The clock and the marquees are dealt with before the cells are read or drawn. Stopping a
    // marquee blanks its row, which would wipe out the new text if it came later.
    if (WriteReachesLastRow(cursor, count))
        CancelClock();
    StopMarqueesTouchedBy(cursor, count);

    // Text that exactly reaches the last cell does not take this path, because filling that cell
    // scrolls. On a 2 x 20 display with the cursor at 30, nine cells are drawn directly and ten go
    // through the scratch grid.
    if (count < total - cursor) {
        DrawLines(cursor, cells, count, true);
        return 0;
    }
    // One spare row of blanks below the grid is what scrolls in.
    QStringList work(total + columns, kSpace);
    CopyCellTexts(work, total, 0);
    int end = cursor;
    for (int i = 0; i < count; ++i) {
        work[end] = cells[i];
        // Each time the last cell is filled, all rows move up by one. On a 2 x 20 display three
        // cells written at 38 go to 38 and 39, which scroll up to 18 and 19, and the third goes to
        // 20; the cursor ends at 21.
        if (end >= total - 1) {
            // The ranges overlap, which std::copy allows here because the destination starts
            // before the source. The spare row moves in as the new last row and is then blanked
            // again.
            std::copy(work.begin() + columns, work.begin() + total + columns, work.begin());
            std::fill(work.begin() + total, work.end(), kSpace);
            end -= columns;
        }
        ++end;
    }
    DrawLines(0, work, total, true);
    SetCursorIndex(end);
    return 0;
}

int CPD::WriteOverwriteMode(const QStringList& cells, int count) {
    count = std::min(count, static_cast<int>(cells.size()));
    if (count <= 0)
        return 0;
    const int total = CellCount();
    if (total == 0)
        return 0;
    int cursor = GetCursorIndex();
    if (WriteReachesLastRow(cursor, count))
        CancelClock();
    StopMarqueesTouchedBy(cursor, count);

    // As in scroll mode, a write that fills the last cell takes the longer path, here so that the
    // cursor wraps to 0.
    if (count < total - cursor) {
        DrawLines(cursor, cells, count, true);
        return 1;
    }
    // Only the display's own cells are written and drawn.
    QStringList work(total, kSpace);
    CopyCellTexts(work, total, 0);
    for (int i = 0; i < count; ++i) {
        // On a 2 x 20 display three cells written at 38 go to 38, 39 and 0, and the cursor ends at
        // 1. Text longer than the grid overwrites its own beginning.
        work[cursor] = cells[i];
        if (++cursor > total - 1)
            cursor = 0;
    }
    DrawLines(0, work, total, true);
    SetCursorIndex(cursor);
    return 1;
}

int CPD::ClearDisplay() {
    // Both marquees end before the cells are blanked, or a worker could draw its next frame over
    // the empty display.
    m_topScroll.Stop(kMarqueeStopMs);
    m_bottomScroll.Stop(kMarqueeStopMs);
    {
        auto lock = LockDisplay();
        for (auto& cell : m_cells) {
            cell.SetText(kSpace);
            cell.ClearCombination();
        }
        // The batch lives only for this one statement: its constructor damages everything and its
        // destructor requests the frame, both under the lock taken above.
        if (m_pDisplayWnd && m_pDisplayWnd->HasDevice())
            CMyMemDC batch(*this, m_pDisplayWnd, false);
    }
    SetCursorIndex(0);
    SetCursorVisible(true);
    return 1;
}

void CPD::SetBlinkPhase(bool hidden) {
    {
        auto lock = LockDisplay();
        // The flag is set on all cells, whatever their own blink attribute says.
        for (auto& cell : m_cells)
            cell.SetHidden(hidden);
    }
    Redraw();
}

int CPD::Redraw() {
    if (!m_pDisplayWnd || !m_pDisplayWnd->HasDevice())
        return 0;
    // The batch does the work by being created and destroyed: it damages everything, then requests
    // one frame on return.
    CMyMemDC batch(*this, m_pDisplayWnd, false);
    return 1;
}

void CPD::ShowBanner() {
    ClearDisplay();
    const int columns = GetColumns();
    const QString version = CenterText(
        QStringLiteral("Ver: %1.%2").arg(TAVERO_VERSION_MAJOR).arg(TAVERO_VERSION_MINOR), columns);
    QString banner = CenterText(QStringLiteral("VNT Tavero"), columns) + version;
    // Two centred rows of 20 make 40 characters, and the fortieth would fill the last cell and
    // scroll the first line away. With one dropped, 39 are drawn directly.
    banner.chop(1);
    WriteText(banner);
}

void CPD::ProcessInput(const std::uint8_t*, int) {}

void CPD::ProcessText(const std::uint8_t* bytes, int length, int codePage) {
    // A run can be longer than one scratch area; it is taken in whole pieces
    // so that nothing is dropped and nothing is overrun.
    std::array<std::uint8_t, CCommandBuffer::kCapacity + 1> scratch;
    while (length > 0) {
        const int piece = std::min(length, CCommandBuffer::kCapacity);
        std::copy(bytes, bytes + piece, scratch.begin());
        const int kept = StripControlBytes(scratch.data(), piece);
        // The array has one byte more than the largest piece, so this zero fits even when no byte
        // was stripped.
        scratch[static_cast<std::size_t>(kept)] = 0;
        QStringList cells;
        BytesToCells(cells, scratch.data(), kept, codePage);
        WriteLines(cells, static_cast<int>(cells.size()));
        bytes += piece;
        length -= piece;
    }
}

// ---- layout ----

namespace {
// The part of the display area the cells may take.
Rect UsableRect(Rect display) {
    // The margins take 6 from the width and 10 from the height: an area of 106 x 50 leaves 100 x
    // 40.
    display.left += 3;
    display.top += 5;
    display.right -= 3;
    display.bottom -= 5;
    return display;
}
} // namespace

bool CPD::FitsIn(int width, int height) const {
    const Rect usable = UsableRect({0, 0, width, height});
    if (usable.Width() <= 0 || usable.Height() <= 0 || GetRows() < 1 || GetColumns() < 1)
        return false;
    // The fitted sizes go into locals and are thrown away, so asking does not alter the current
    // layout.
    int cellWidth = 0;
    int cellHeight = 0;
    int horzGap = 0;
    int vertGap = 0;
    return m_props.FitCells(usable, GetRows(), GetColumns(), cellWidth, cellHeight, horzGap,
                            vertGap) != -1;
}

bool CPD::LayoutCells(bool presentNow, bool withGaps) {
    Rect usable = UsableRect(GetDisplayRect());
    const int width = usable.Width();
    const int height = usable.Height();
    if (width <= 0 || height <= 0)
        return false;

    // Workers paint from the cells, so they wait while the array is rebuilt.
    auto lock = LockDisplay();
    const int rows = GetRows();
    const int columns = GetColumns();
    if (rows < 1 || columns < 1) {
        m_cells.clear();
        DamageAll();
        return true;
    }
    int cellWidth = 0;
    int cellHeight = 0;
    if (withGaps) {
        int horzGap = 0;
        int vertGap = 0;
        if (m_props.FitCells(usable, rows, columns, cellWidth, cellHeight, horzGap, vertGap) == -1)
            return false;
        m_props.m_nHorzGap = horzGap;
        m_props.m_nVertGap = vertGap;
    } else if (m_props.FitCellsNoGaps(usable, rows, columns, cellWidth, cellHeight) == -1) {
        return false;
    }
    if (cellWidth <= 0 || cellHeight <= 0)
        return true;
    if (withGaps) {
        // Gaps are capped at a quarter of the cell height and one cell width: for cells 30 high
        // the vertical gap is at most 7. The spare room is worked out afterwards, so what the cap
        // frees goes to the margins.
        m_props.m_nVertGap = std::min(m_props.m_nVertGap, cellHeight / 4);
        m_props.m_nHorzGap = std::min(m_props.m_nHorzGap, cellWidth);
    }
    const int horzGap = m_props.m_nHorzGap;
    const int vertGap = m_props.m_nVertGap;
    // What the cells and gaps leave over is split to centre the grid. For a width of 300, 20
    // columns of 13 and gaps of 1, it is 300 - 19 - 260 = 21, and the grid moves right by 10.
    const int spareX = std::max(0, width - (columns - 1) * horzGap - columns * cellWidth);
    const int spareY = std::max(0, height - (rows - 1) * vertGap - rows * cellHeight);
    if (spareX > 1)
        usable.left += spareX / 2;
    if (spareY > 1)
        usable.top += spareY / 2;

    const std::size_t oldCount = m_cells.size();
    const std::size_t newCount = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    m_cells.reserve(newCount);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::size_t index = static_cast<std::size_t>(r * columns + c);
            Rect rect;
            rect.left = usable.left + (horzGap + cellWidth) * c;
            rect.top = usable.top + (vertGap + cellHeight) * r;
            rect.right = rect.left + cellWidth;
            rect.bottom = rect.top + cellHeight;
            CLCDChar fresh;
            fresh.SetRect(rect);
            fresh.SetOwner(this);
            if (index < oldCount) {
                // Text is carried over by index, not by row and column: going from 20 to 16
                // columns, the text of cell 20 moves from the start of the second row to its fifth
                // column.
                fresh.SetText(m_cells[index].GetText());
                m_cells[index] = fresh; // keeps the old cell's hidden flag
            } else {
                m_cells.push_back(fresh);
            }
        }
    }
    if (m_cells.size() > newCount)
        m_cells.resize(newCount);
    // The cell rectangles have moved, so the cursor has to work out its place again.
    m_cursor.UpdatePosition();
    if (presentNow)
        Redraw();
    return true;
}

// ---- marquees ----

bool CPD::StopScrolling() {
    m_bottomScroll.Stop(kMarqueeStopMs);
    m_topScroll.Stop(kMarqueeStopMs);
    return true;
}

void CPD::StopTopMarquee() {
    m_topScroll.Stop(kMarqueeStopMs);
}

CPD::TouchedRows CPD::GetTouchedMarqueeRows(int first, int count) const {
    TouchedRows rows;
    const int columns = GetColumns();
    const int total = GetRows() * columns;
    const int end = first + count;
    const int mode = GetWriteMode();
    if (mode != 0 && mode != 1)
        return rows;
    // Reaching the end scrolls the whole grid, so both rows are affected wherever the write began.
    // The limit matches the one in WriteScrollMode.
    if (mode == 0 && end >= total) {
        rows.upper = rows.lower = true;
        return rows;
    }
    rows.upper = first < columns;
    // With 20 columns a write of 5 cells at 15 ends at 20 and leaves the lower row alone; a sixth
    // cell touches it.
    rows.lower = (first < columns && end > columns) || (columns <= first && first < 2 * columns);
    if (mode == 1 && total > 0) {
        // Counts how often the write passes the end of the grid. On a 2 x 20 display 10 cells at
        // 35 give end 45, so wraps is 1 and rest is 5: the upper row is touched too. With two
        // wraps the whole grid has been covered.
        const int wraps = end / total;
        const int rest = end % total;
        if (wraps >= 2) {
            rows.upper = rows.lower = true;
        } else if (wraps == 1) {
            rows.upper = rows.upper || rest > 0;
            rows.lower = rows.lower || rest > columns;
        }
    }
    return rows;
}

void CPD::StopMarqueesTouchedBy(int first, int count) {
    const TouchedRows rows = GetTouchedMarqueeRows(first, count);
    // Only a row with a running marquee is blanked, so ordinary text there survives. The worker is
    // stopped first, so that it cannot draw into the cleared row.
    if (rows.upper && m_topScroll.IsRunning()) {
        m_topScroll.Stop(kMarqueeStopMs);
        ClearRow(0);
    }
    if (rows.lower && m_bottomScroll.IsRunning()) {
        m_bottomScroll.Stop(kMarqueeStopMs);
        ClearRow(1);
    }
}

bool CPD::WriteReachesLastRow(int first, int count) const {
    const int lastRowStart = (GetRows() - 1) * GetColumns();
    // On a 2 x 20 display ten cells at 10 end just before the last row; eleven reach into it.
    return first >= lastRowStart || first + count > lastRowStart;
}

bool CPD::HasSeparator(const QStringList& cells) {
    return cells.contains(kSeparator);
}

void CPD::StartTopMarquee(const QStringList& cells, int count, bool singlePass) {
    count = std::min(count, static_cast<int>(cells.size()));
    // A separator means nothing to a character marquee; it runs as a blank cell.
    QStringList texts = cells.mid(0, std::max(count, 0));
    std::replace(texts.begin(), texts.end(), kSeparator, kSpace);
    m_topScroll.SetSinglePass(singlePass);
    m_topScroll.ScrollCells(this, texts, count, 0);
}

void CPD::MarqueeTopText(const QStringList& cells, int count) {
    StartTopMarquee(cells, count, false);
}

void CPD::MarqueeTopTextOnce(const QStringList& cells, int count) {
    StartTopMarquee(cells, count, true);
}

void CPD::SetTrace(CTrace* trace) {
    CCommandBuffer* buffer = GetCommandBuffer();
    if (!buffer)
        return;
    if (!trace) {
        buffer->SetObserver(nullptr);
        return;
    }
    // The observer keeps the bare trace pointer, so the trace must stay alive until SetTrace is
    // called with null or another trace. Columns and code page are read for each unit, so later
    // changes show in the trace.
    buffer->SetObserver([this, trace, buffer](int number, const std::uint8_t* bytes, int length) {
        // A consumer that has no room skips the line without the cost of
        // describing it.
        if (!trace->WantsLine()) {
            trace->Skip();
            return;
        }
        trace->Unit(bytes, length,
                    CommandNames::Describe(buffer->GetCommandSet(), number, bytes, length,
                                           GetColumns(), GetCodePage()));
    });
}

int CPD::DropPendingInput(CTrace* trace) {
    const CCommandBuffer* buffer = std::as_const(*this).GetCommandBuffer();
    const int dropped = buffer ? buffer->Size() : 0;
    // The pending bytes are counted and traced before ResetInput, while the buffer still holds
    // them. A positive count also means that buffer is not null.
    if (trace && dropped > 0)
        trace->Discarded(buffer->Begin(), buffer->Size());
    ResetInput();
    return dropped;
}

std::uint64_t CPD::GetUnitCount() const {
    const CCommandBuffer* buffer = GetCommandBuffer();
    return buffer ? buffer->UnitCount() : 0;
}

std::uint64_t CPD::GetDroppedCount() const {
    const CCommandBuffer* buffer = GetCommandBuffer();
    return buffer ? buffer->DroppedCount() : 0;
}
