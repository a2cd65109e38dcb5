/*
 * Carries out the native command set. ProcessInput feeds raw bytes to the command buffer, whose
 * callback hands each framed unit to Dispatch, and Dispatch moves the cursor, changes modes,
 * writes text or starts a marquee. Marquee texts pass through ExtractText, and message marquees
 * through SplitMessages as well. The clock occupies the end of the last row, so a marquee meant
 * for that row first ends clock mode.
 */
#include "CVNTPD.h"

#include "CUnicodeConverter.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kTextScratch = 1024;
constexpr int kCodePage = 437;
const QString kSeparator = QString(QChar(0x1C));
const QString kSpace = QStringLiteral(" ");

int Digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9' ? byte - '0' : 0;
}
} // namespace

CVNTPD::CVNTPD() = default;

CVNTPD::~CVNTPD() {
    // The scrollers are given this object to draw on, so the workers stop before its members are
    // destroyed.
    StopWorkers();
}

void CVNTPD::CancelClock() {
    EnterClockMode(false);
}

void CVNTPD::ResetInput() {
    m_commandBuffer.Empty();
}

void CVNTPD::ProcessInput(const std::uint8_t* bytes, int length) {
    m_commandBuffer.Feed(bytes, length, m_scratch,
                         [this](int number, const std::uint8_t* unit, int unitLength) {
                             Dispatch(number, unit, unitLength);
                         });
}

QStringList CVNTPD::ExtractText(int number, const std::uint8_t* bytes, int length) const {
    // By default two bytes precede the text and one follows it. Number 11 has one on each side,
    // number 32 four on each side: a 12-byte unit of number 32 has 12 - 8 = 4 text bytes, at 4 to
    // 7.
    int from = 2;
    int count = length - 3;
    if (number == 11) {
        from = 1;
        count = length - 2;
    } else if (number == 32) {
        from = 4;
        count = length - 8;
    }
    // The scratch keeps its terminating zero: a longer text is cut.
    count = std::clamp(count, 0, kTextScratch - 1);
    std::array<std::uint8_t, kTextScratch> scratch{};
    std::copy(bytes + from, bytes + from + count, scratch.begin());
    QStringList cells;
    BytesToCells(cells, scratch.data(), count, kCodePage);
    return cells;
}

QStringList CVNTPD::SplitMessages(const QStringList& cells, int columns) {
    QStringList messages;
    // A single separator anywhere switches off word wrapping, and columns then plays no part.
    // Empty runs are skipped, so two separators in a row add no empty message.
    if (cells.contains(kSeparator)) {
        QString run;
        for (const QString& cell : cells) {
            if (cell == kSeparator) {
                if (!run.isEmpty())
                    messages << run;
                run.clear();
            } else {
                run += cell;
            }
        }
        if (!run.isEmpty())
            messages << run;
        return messages;
    }

    // One space separates words; each further space of a run begins the next word.
    QStringList words;
    QString word;
    // True from the space that ended a word until the next other character. For A, space, space, B
    // the first space ends "A" and the second starts the next word, giving "A" and " B".
    bool afterBreak = false;
    for (const QString& cell : cells) {
        if (cell != kSpace) {
            word += cell;
            afterBreak = false;
        } else if (afterBreak || word.isEmpty()) {
            word += cell;
        } else {
            words << word;
            word.clear();
            afterBreak = true;
        }
    }
    if (!word.isEmpty())
        words << word;

    QString line;
    for (const QString& w : words) {
        // The joining space is not counted, so a line may be one longer than columns: 10
        // characters plus a word of 10 pass the check at 20 columns and make 21.
        if (line.size() + w.size() > columns) {
            if (!line.isEmpty())
                messages << line;
            line = w;
        } else {
            line += kSpace + w;
        }
    }
    if (!line.isEmpty())
        messages << line;
    return messages;
}

// Relies on the framing for the length of each unit. A parameter is at byte 1 in the short form of
// a command and at byte 4 in the escape form, which is why the paired cases read different bytes.
void CVNTPD::Dispatch(int number, const std::uint8_t* bytes, int length) {
    NotifyInput();
    const int columns = GetColumns();
    switch (number) {
    case 0:
    case 21:
        SetWriteMode(0);
        break;
    case 1:
    case 22:
        SetWriteMode(1);
        break;
    case 2:
        SetBrightness(bytes[1]);
        break;
    case 23:
        SetBrightness(bytes[4]);
        break;
    case 3:
    case 24:
        BackSpace();
        break;
    case 4:
    case 25:
        CursorRight();
        break;
    case 5:
    case 26:
        LineFeed();
        break;
    case 6:
    case 27:
        CarriageReturn();
        break;
    case 7:
        MoveCursor(bytes[1]);
        break;
    case 28:
        MoveCursor(bytes[4]);
        break;
    case 8:
    case 29:
        SetCursorVisible(true);
        break;
    case 9:
    case 30:
        SetCursorVisible(false);
        break;
    case 10:
    case 31:
        EnterClockMode(false);
        ClearDisplay();
        break;
    case 11:
    case 32: {
        MoveCursor(columns);
        const QStringList cells = ExtractText(number, bytes, length);
        // Row 0 is the last row only on a one-row display. With two rows the clock goes on below a
        // marquee in the top row.
        LeaveClockIfLastRow(0);
        MarqueeTopText(cells, static_cast<int>(cells.size()));
        break;
    }
    case 13:
    case 15: {
        MoveCursor(columns);
        const QStringList cells = ExtractText(number, bytes, length);
        LeaveClockIfLastRow(1);
        m_bottomScroll.ScrollCells(this, cells, static_cast<int>(cells.size()),
                                   number == 13 ? 2 : 3);
        break;
    }
    case 14: {
        MoveCursor(0);
        const QStringList cells = ExtractText(number, bytes, length);
        LeaveClockIfLastRow(0);
        m_topScroll.SetSinglePass(false);
        m_topScroll.ScrollCells(this, cells, static_cast<int>(cells.size()), 1);
        break;
    }
    case 16:
        // The digits are ASCII, with byte 4 between the two pairs ignored. '0', '9' and '4', '5'
        // give 9 hours and 45 minutes; a byte that is no digit counts as 0.
        SetClock(10 * Digit(bytes[2]) + Digit(bytes[3]), 10 * Digit(bytes[5]) + Digit(bytes[6]));
        break;
    case 17:
    case 18:
    case 19:
    case 20: {
        const bool upper = number == 17 || number == 19;
        const int mode = number == 17 ? 12 : number == 18 ? 14 : number == 19 ? 13 : 15;
        const QStringList messages = SplitMessages(ExtractText(number, bytes, length), columns);
        LeaveClockIfLastRow(upper ? 0 : 1);
        if (upper)
            m_topScroll.ScrollMessages(this, messages, mode);
        else
            m_bottomScroll.ScrollMessages(this, messages, mode);
        break;
    }
    case 33:
        EnableBlink(true);
        break;
    case 34:
        EnableBlink(false);
        break;
    case kFrameText:
        ProcessText(bytes, length, kCodePage);
        break;
    default: // 12, dropped bytes and unknown numbers
        break;
    }
}

// ---- clock ----

QDateTime CVNTPD::Now() const {
    return QDateTime::currentDateTime();
}

void CVNTPD::SetClock(int hours, int minutes) {
    if (GetRows() == 2 && m_bottomScroll.IsRunning())
        m_bottomScroll.Stop(200);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return;
    // Seconds since midnight: 9:45 becomes 32400 + 2700 = 35100.
    m_nClockStartSeconds = hours * 3600 + minutes * 60;
    QDateTime now = Now();
    // Drops the milliseconds, so that the displayed time advances when the system clock reaches a
    // new second.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    m_dtClockSetAt = now;
    EnterClockMode(true);
}

void CVNTPD::EnterClockMode(bool on) {
    // Only entering the mode clears the row and restores the cursor. Setting a new time while the
    // clock is on just redraws it.
    if (!m_bClockMode && on) {
        const int cursor = GetCursorIndex();
        ClearRow(GetRows() - 1);
        MoveCursor(cursor);
    }
    m_bClockMode = on;
    if (on)
        OnClockTick();
}

void CVNTPD::LeaveClockIfLastRow(int row) {
    if (row == GetRows() - 1)
        EnterClockMode(false);
}

void CVNTPD::OnClockTick() {
    if (!m_bClockMode)
        return;
    // The time is worked out afresh from the start value, so late or lost ticks add no error: 90
    // seconds after 35100 it is 35190.
    const QStringList cells = ClockCells(m_nClockStartSeconds + m_dtClockSetAt.secsTo(Now()));
    // On a display too small for the whole clock it starts at the first cell.
    const int first = std::max(0, GetRows() * GetColumns() - static_cast<int>(cells.size()));
    // The clock ends at the display's last cell: 8 cells on a 2 x 20 display start at 40 - 8 = 32.
    DrawLines(first, cells, static_cast<int>(cells.size()), false);
}
