/*
 * Turns text into a series of full-width line frames and draws each through the display model,
 * pausing between frames. ScrollCells and ScrollMessages stop the worker, store the new text and
 * mode, then start it; Run picks the character or message loop from the mode. The character loop
 * slides a window over a padded list, while the message loops place the characters at a moving
 * column. Each loop gives up once the run flag is cleared or a pause reports a stop.
 */
#include "CPDScrollThread.h"

#include "CPD.h"
#include "StringArray.h"

#include <algorithm>

namespace {

// Initialised once even if two workers get here together, since a function-local static is
// thread-safe.
const QString& Padding() {
    static const QString space(QStringLiteral(" "));
    return space;
}

bool IsMessageMode(int mode) {
    return mode >= 12 && mode <= 15;
}

bool IsLowerLineMode(int mode) {
    return mode == 2 || mode == 3 || mode == 14 || mode == 15;
}

// One entry per character; a surrogate pair stays together so that no cell
// receives half a character.
QStringList SplitCharacters(const QString& text) {
    QStringList chars;
    chars.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end becomes an entry of its own.
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        chars.append(text.mid(i, length));
        i += length;
    }
    return chars;
}

// A line of padding with chars[i] in column column + i where that is visible.
QStringList PlaceCharacters(const QStringList& chars, int column, int columns) {
    QStringList frame(columns, Padding());
    // Both bounds clip to the line: with 4 columns and 5 characters, column -2 puts characters 2
    // to 4 in cells 0 to 2, and column 3 shows just character 0. At column 4 or beyond the loop is
    // empty and the frame stays blank.
    const qsizetype from = std::max<qsizetype>(0, -static_cast<qsizetype>(column));
    const qsizetype to = std::min<qsizetype>(chars.size(), qsizetype(columns) - column);
    for (qsizetype i = from; i < to; ++i)
        frame[column + i] = chars.at(i);
    return frame;
}

} // namespace

CPDScrollThread::CPDScrollThread() : m_cells(256) {}

CPDScrollThread::~CPDScrollThread() {
    Stop(200);
}

bool CPDScrollThread::ScrollCells(CPD* pd, const QStringList& cells, int count, int mode) {
    if (!pd)
        return false;
    // The running worker reads what follows: stop it before replacing it.
    Stop(200);
    // A negative count becomes 0, so the copy and the worker's loop never index outside the
    // caller's list.
    count = static_cast<int>(std::clamp<qsizetype>(count, 0, cells.size()));
    m_pPD = pd;
    m_nMode = mode;
    m_nCells = count;
    CopyStrings(m_cells, 0, cells, count);
    if (count > 0)
        Start();
    return true;
}

bool CPDScrollThread::ScrollMessages(CPD* pd, const QStringList& messages, int mode) {
    if (!pd)
        return false;
    Stop(200);
    m_pPD = pd;
    m_nMode = mode;
    m_messages = messages;
    m_nCells = 0;
    if (!m_messages.isEmpty())
        Start();
    return true;
}

int CPDScrollThread::Run() {
    return IsMessageMode(m_nMode) ? RunMessages() : RunCharacters();
}

int CPDScrollThread::Columns() const {
    // The lock covers just this read and is released before any frame is drawn or any pause
    // begins.
    const auto lock = m_pPD->LockDisplay();
    return m_pPD->GetColumns();
}

int CPDScrollThread::FirstCell(int columns) const {
    // Cells are numbered row by row, so the second line begins at index columns.
    return IsLowerLineMode(m_nMode) ? columns : 0;
}

void CPDScrollThread::ShowFrame(int first, const QStringList& frame) const {
    // The last argument keeps the cursor where it is while the marquee draws.
    if (m_pPD)
        m_pPD->DrawLines(first, frame, static_cast<int>(frame.size()), false);
}

bool CPDScrollThread::Step(const QStringList& chars, int column, int columns, int pauseMs) const {
    ShowFrame(FirstCell(columns), PlaceCharacters(chars, column, columns));
    return m_bRun.load() && Pause(pauseMs);
}

int CPDScrollThread::RunCharacters() {
    const int count = m_nCells;
    if (count < 1 || !m_pPD)
        return 0;
    const int columns = Columns();
    if (columns < 1)
        return 0;
    const int first = FirstCell(columns);
    const bool reversed = m_nMode % 2 != 0;
    // One frame per window position in which text can show: 5 cells on 20 columns give 24. Forward
    // starts run from 0, with the first character in the last column, to 23, with the last
    // character in column 0. Reversed starts run from 24, still blank, down to 1.
    const int frames = columns + count - 1;
    // Padding, the text from column N - 1 on, then padding again. The widest
    // window (the first frame of a reversed pass) ends at 2N + C - 2, so the
    // sequence is sized to hold it however long the text is.
    QStringList padded(std::max(1024, 2 * columns + count - 1), Padding());
    for (int i = 0; i < count; ++i)
        padded[columns - 1 + i] = m_cells.at(i);
    do {
        for (int i = 0; i < frames; ++i) {
            if (!m_bRun.load())
                return 0;
            const int start = reversed ? frames - i : i;
            ShowFrame(first, padded.mid(start, columns));
            if (!m_bRun.load() || !Pause(200))
                return 0;
        }
        if (m_bSinglePass.load()) {
            m_bRun.store(false);
            // The last forward frame still holds a character in column 0, so a single pass ends by
            // blanking the line.
            ShowFrame(first, QStringList(columns, Padding()));
            return 0;
        }
    } while (m_bRun.load());
    return 0;
}

int CPDScrollThread::RunMessages() {
    if (m_messages.isEmpty() || !m_pPD)
        return 0;
    const bool right = m_nMode == 13 || m_nMode == 15;
    while (m_bRun.load()) {
        for (const QString& message : m_messages) {
            // Read again for each message, so a changed grid width takes effect from the next
            // message on.
            const int columns = Columns();
            if (columns < 1)
                return 0;
            const bool shown =
                right ? ScrollMessageRight(message, columns) : ScrollMessageLeft(message, columns);
            if (!shown)
                return 0;
        }
    }
    return 0;
}

bool CPDScrollThread::ScrollMessageLeft(const QString& message, int columns) const {
    const QStringList chars = SplitCharacters(message);
    const int length = static_cast<int>(chars.size());
    // A message wider than the line gives a negative half, which the maximum turns into column 0.
    const int centred = std::max(0, (columns - length) / 2);
    for (int column = columns; column >= centred; --column) {
        if (!Step(chars, column, columns, 10))
            return false;
    }
    if (!Pause(1000))
        return false;
    int shift = 0;
    // A long message first rests with its start visible, then moves slowly until its end is in
    // view. With 25 characters on 20 columns, m runs from 0 to 5.
    if (length > columns) {
        for (int m = 0; m <= length - columns; ++m) {
            if (!Step(chars, -m, columns, 300))
                return false;
        }
        if (!Pause(500))
            return false;
        // Continues one column past the last slow frame: in that example shift is 6, and the exit
        // runs from column -6 to -24, where the last character stands in column 0.
        shift = length - columns + 1;
    }
    for (int j = 0; j < length - shift; ++j) {
        if (!Step(chars, -(shift + j), columns, 10))
            return false;
    }
    return true;
}

bool CPDScrollThread::ScrollMessageRight(const QString& message, int columns) const {
    const QStringList chars = SplitCharacters(message.trimmed());
    const int length = static_cast<int>(chars.size());
    // The column in which the message ends when it is centred.
    const int end = std::min(columns - 1, columns - 1 - (columns - length) / 2);
    for (int i = 0; i <= end; ++i) {
        // Here i is the column of the message's last character, so the text enters from the left
        // with its end first. Ten characters on 20 columns stop at i = 14, which is column 5.
        if (!Step(chars, i - length + 1, columns, 10))
            return false;
    }
    if (!Pause(1000))
        return false;
    int start = std::max(0, end - length);
    if (length > columns) {
        for (int m = 0; m <= length - columns; ++m) {
            // Starts with the message's end in view and moves right until its beginning is: 25
            // characters on 20 columns go from column -5 to 0.
            if (!Step(chars, m + columns - length, columns, 300))
                return false;
        }
        if (!Pause(500))
            return false;
        start = 0;
    }
    for (int j = 0; j < columns - start; ++j) {
        if (!Step(chars, start + j, columns, 10))
            return false;
    }
    return true;
}
