#include "UTC1100.h"

#include "CDisplayDevice.h"
#include "CMyMemDC.h"
#include "CUnicodeConverter.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kCodePage = 437;
constexpr std::uint8_t kBlinkOn = 0x0F;
constexpr std::uint8_t kBlinkOff = 0x0E;
// Pattern bytes before a line command's text.
constexpr int kLineCommandPrefix = 3;

// The text of the cell that shows a byte.
const QString& CharacterOf(std::uint8_t byte) {
    static const std::array<QString, 256> characters = [] {
        std::array<QString, 256> table;
        for (int b = 0; b < 256; ++b) {
            const auto value = static_cast<std::uint8_t>(b);
            table[static_cast<std::size_t>(b)] =
                CUnicodeConverter::ToWide(&value, 1, kCodePage).value_or(QString());
        }
        return table;
    }();
    return characters[byte];
}

bool IsSpaceByte(std::uint8_t byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// A field of at most two bytes read as a decimal number the way the C library
// reads one: white space and a sign first, then digits up to the first other
// byte; no digits give 0. A zero byte ends the field.
int ParseClockField(const std::uint8_t* text, int count, int from) {
    const int end = std::min(count, from + 2);
    int i = from;
    while (i < end && IsSpaceByte(text[i]))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}
} // namespace

UTC1100::UTC1100(Variant variant) {
    m_commandBuffer.SetEnhanced(variant == EN ? 1 : 0);
    m_bVariantEN = variant == EN ? 1 : 0;
    if (m_bVariantEN)
        SetCursorVisible(false);
}

UTC1100::~UTC1100() {
    // The workers call back into this object, so they end before anything here does.
    StopWorkers();
}

// ---- input ----

void UTC1100::ProcessInput(const std::uint8_t* bytes, int length) {
    m_commandBuffer.Feed(bytes, length, m_scratch,
                         [this](int number, const std::uint8_t* unit, int unitLength) {
                             Dispatch(number, unit, unitLength);
                         });
}

void UTC1100::ResetInput() {
    m_commandBuffer.Empty();
    m_commandBuffer.SetEnhanced(m_bVariantEN);
    if (m_bVariantEN)
        SetCursorVisible(false);
}

void UTC1100::Dispatch(int number, const std::uint8_t* bytes, int length) {
    if (m_commandBuffer.IsEnhanced())
        DispatchEnhanced(number, bytes, length);
    else
        DispatchStandard(number, bytes, length);
}

int UTC1100::DispatchStandard(int number, const std::uint8_t* bytes, int length) {
    NotifyInput();
    // Cursor movements and writes may end in the clock's row.
    bool leave = true;
    switch (number) {
    case kFrameText:
        ProcessText(bytes, length, kCodePage);
        break;
    case 0:
        if (length < 2)
            return 0;
        SetBrightness(bytes[1]);
        leave = false;
        break;
    case 1:
        BackSpace();
        break;
    case 2:
        CursorRight();
        break;
    case 3:
        LineFeed();
        break;
    case 4:
        CarriageReturn();
        break;
    case 5:
        if (length < 2)
            return 0;
        MoveCursor(bytes[1]);
        break;
    case 6:
    case 7:
        SetWriteMode(number == 6 ? 1 : 0);
        leave = false;
        break;
    case 8:
        m_bSavedCursor = IsCursorShown();
        m_commandBuffer.SetEnhanced(1);
        SetCursorVisible(false);
        leave = false;
        break;
    case 9:
    case 14:
        ClearDisplay();
        break;
    case 10:
        m_bBlinkAttr = true;
        EnableBlink(true);
        leave = false;
        break;
    case 11:
        // The worker goes on, so that what was written blinking still blinks.
        m_bBlinkAttr = false;
        leave = false;
        break;
    case 12:
        ClearToEndOfRow();
        break;
    case 13:
        ClearToEndOfDisplay();
        break;
    case 15:
    case 16:
        SetCursorVisible(number == 15);
        leave = false;
        break;
    default: // dropped bytes
        return 0;
    }
    if (leave)
        LeaveClockIfLastRow();
    return 1;
}

int UTC1100::DispatchEnhanced(int number, const std::uint8_t* bytes, int length) {
    NotifyInput();
    // The text lies between the pattern and the terminator. The scratch holds
    // the longest unit the framer can deliver, so it is never cut.
    std::array<std::uint8_t, CCommandBuffer::kCapacity + 1> text{};
    int count = 0;
    if (number >= 0 && number <= 5) {
        count = std::clamp(length - kLineCommandPrefix - 1, 0, CCommandBuffer::kCapacity);
        if (count > 0)
            std::copy(bytes + kLineCommandPrefix, bytes + kLineCommandPrefix + count, text.begin());
    }
    switch (number) {
    case 0:
        StopTopMarquee();
        WriteRowText(0, text.data(), count);
        break;
    case 1:
        WriteRowText(1, text.data(), count);
        LeaveClockIfLastRow();
        break;
    case 2:
    case 4: {
        QStringList cells;
        BytesToCells(cells, text.data(), count, kCodePage);
        if (number == 2)
            MarqueeTopText(cells, static_cast<int>(cells.size()));
        else
            MarqueeTopTextOnce(cells, static_cast<int>(cells.size()));
        break;
    }
    case 3:
        DispatchClock(text.data(), count);
        break;
    case 5:
        WriteScreenText(text.data(), count);
        LeaveClockIfLastRow();
        break;
    case 6:
        m_commandBuffer.SetEnhanced(0);
        SetCursorVisible(m_bSavedCursor);
        MoveCursor(0);
        break;
    default: // 0x0F and 0x0E alone, text and dropped bytes
        return 0;
    }
    return 1;
}

void UTC1100::DispatchClock(const std::uint8_t* text, int count) {
    if (count == 0) {
        SetClock(m_nLastHours, m_nLastMinutes);
        return;
    }
    // The byte between the two fields is a separator of any kind.
    SetClock(ParseClockField(text, count, 0), ParseClockField(text, count, 3));
}

// ---- display model overrides ----

int UTC1100::ClearDisplay() {
    CPD::ClearDisplay();
    if (m_bVariantEN)
        SetCursorVisible(false);
    return 1;
}

void UTC1100::ShowBanner() {
    CPD::ShowBanner();
    if (m_bVariantEN)
        SetCursorVisible(false);
}

bool UTC1100::DrawLines(int first, const QStringList& cells, int count, bool moveCursor) {
    // One lock around text and attribute, so no frame shows one without the other.
    auto lock = LockDisplay();
    if (!CPD::DrawLines(first, cells, count, moveCursor))
        return false;
    const int written = std::min({count, CellCount() - first, static_cast<int>(cells.size())});
    if (first < 0 || written <= 0)
        return true;
    const bool blink = m_bBlinkAttr.load();
    for (int i = first; i < first + written; ++i) {
        CLCDChar& cell = m_cells[static_cast<std::size_t>(i)];
        const bool hidden = cell.IsHidden();
        cell.SetBlink(blink);
        // The text was damaged where it changed; a cell that the attribute
        // shows again is painted too.
        if (cell.IsHidden() != hidden)
            DamageCells(i, 1);
    }
    return true;
}

void UTC1100::SetBlinkPhase(bool hidden) {
    {
        auto lock = LockDisplay();
        for (auto& cell : m_cells) {
            if (cell.IsBlink())
                cell.SetHidden(hidden);
        }
    }
    Redraw();
}

// ---- line writers ----

bool UTC1100::WriteRowText(int row, const std::uint8_t* bytes, int count) {
    const int columns = GetColumns();
    if (row < 0 || row >= GetRows() || columns <= 0)
        return false;
    if (row == 0)
        StopTopMarquee();
    MoveCursor(row * columns);
    return WriteCells(row * columns, (row + 1) * columns, bytes, count);
}

bool UTC1100::WriteScreenText(const std::uint8_t* bytes, int count) {
    MoveCursor(0);
    StopTopMarquee();
    return WriteCells(0, GetRows() * GetColumns(), bytes, count);
}

bool UTC1100::WriteCells(int first, int end, const std::uint8_t* bytes, int count) {
    bool startBlink = false;
    {
        auto lock = LockDisplay();
        if (!m_pDisplayWnd || !m_pDisplayWnd->HasDevice())
            return false;
        end = std::min(end, CellCount());
        if (first < 0 || first >= end)
            return false;
        CMyMemDC batch(*this, m_pDisplayWnd, true);
        bool blink = false;
        int i = first;
        for (int k = 0; k < count && i < end; ++k) {
            CLCDChar& cell = m_cells[static_cast<std::size_t>(i)];
            cell.ClearCombination();
            cell.SetBlink(false);
            const std::uint8_t byte = bytes[k];
            if (byte == kBlinkOn) {
                startBlink = true;
                blink = true;
            } else if (byte == kBlinkOff) {
                blink = false;
            } else {
                cell.SetText(CharacterOf(byte));
                cell.SetBlink(blink);
                ++i;
            }
        }
        for (; i < end; ++i)
            m_cells[static_cast<std::size_t>(i)].Clear();
        m_pDisplayWnd->DamageCells(first, end - first);
    }
    // Starting the worker may first stop and join it, and the worker takes the
    // display lock: never do that while holding it.
    if (startBlink)
        EnableBlink(true);
    return true;
}

bool UTC1100::ClearToEndOfRow() {
    const int columns = GetColumns();
    if (columns <= 0)
        return true;
    {
        auto lock = LockDisplay();
        const int cursor = GetCursorIndex();
        const int end = std::min((cursor / columns + 1) * columns, CellCount());
        for (int i = std::max(cursor, 0); i < end; ++i) {
            CLCDChar& cell = m_cells[static_cast<std::size_t>(i)];
            cell.ClearCombination();
            cell.ClearText();
        }
    }
    Redraw();
    return true;
}

bool UTC1100::ClearToEndOfDisplay() {
    {
        auto lock = LockDisplay();
        for (int i = std::max(GetCursorIndex(), 0); i < CellCount(); ++i) {
            CLCDChar& cell = m_cells[static_cast<std::size_t>(i)];
            cell.ClearCombination();
            cell.ClearText();
            cell.SetBlink(false);
        }
    }
    Redraw();
    return true;
}

// ---- clock ----

QDateTime UTC1100::Now() const {
    return QDateTime::currentDateTime();
}

int UTC1100::SetClock(int hours, int minutes) {
    m_nLastHours = hours;
    m_nLastMinutes = minutes;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return 1;
    m_dtClockStart = QTime(hours, minutes, 0);
    // Whole seconds, so that every tick shows a full second more.
    const QDateTime now = Now();
    m_dtClockSetAt = now.addMSecs(-now.time().msec());
    EnterClockMode(true);
    return 1;
}

void UTC1100::EnterClockMode(bool on) {
    if (m_bClockMode && !on) {
        QStringList blanks;
        TextToCells(blanks, QString(9, QLatin1Char(' ')), 0);
        CPD::DrawLines(GetRows() * GetColumns() - 9, blanks, 9, false);
    }
    if (!m_bClockMode && on)
        ClearRow(GetRows() - 1);
    m_bClockMode = on;
}

void UTC1100::LeaveClockIfLastRow() {
    if (GetCursorIndex() >= (GetRows() - 1) * GetColumns())
        EnterClockMode(false);
}

void UTC1100::OnClockTick() {
    if (!m_bClockMode)
        return;
    const QStringList cells =
        ClockCells(QTime(0, 0).secsTo(m_dtClockStart) + m_dtClockSetAt.secsTo(Now()));
    // The display model's own writer: the clock leaves blink attributes alone.
    CPD::DrawLines(GetRows() * GetColumns() - 8, cells, 8, false);
}
