/*
 * Passes bytes from several writers to one handler and keeps tallies per input. Deliver claims the
 * path, counts the bytes and hands them on in pieces; Claim resets and announces a switch only
 * when the writer number changes. Numbers start at 1 and the current one at 0, so the first claim
 * switches too.
 */
#include "CInputPath.h"

#include <algorithm>
#include <utility>

void CInputPath::SetOnBytes(BytesHandler handler) {
    m_onBytes = std::move(handler);
}

void CInputPath::SetOnReset(ResetHandler handler) {
    m_onReset = std::move(handler);
}

void CInputPath::SetOnEvent(EventHandler handler) {
    m_onEvent = std::move(handler);
}

void CInputPath::Claim(int writer, const QString& source) {
    if (writer == m_nCurrent)
        return;
    // Set before the handlers run, so a nested claim by this writer returns at once.
    m_nCurrent = writer;
    // What the last writer left unfinished goes first, as its own.
    if (m_onReset)
        m_onReset();
    Event(source, QStringLiteral("switch"));
}

void CInputPath::Deliver(int writer, const QString& source, const std::uint8_t* bytes, int count) {
    Claim(writer, source);
    // The counts are found again only when the writer's name changes, not
    // for every chunk.
    if (!m_pCurrentCounts || source != m_strCurrentSource) {
        m_strCurrentSource = source;
        m_pCurrentCounts = &m_counts[InputOf(source)];
    }
    m_pCurrentCounts->bytes += static_cast<std::uint64_t>(std::max(count, 0));
    if (!m_onBytes)
        return;
    // 2500 bytes go out as 1024, 1024 and 452; a count of zero or less sends none.
    for (int done = 0; done < count;) {
        const int chunk = std::min(kChunkSize, count - done);
        m_onBytes(bytes + done, chunk);
        done += chunk;
    }
}

void CInputPath::AddUnits(std::uint64_t units) {
    if (m_pCurrentCounts)
        m_pCurrentCounts->units += units;
}

// A source without a colon, such as virtual-port, is returned whole.
QString CInputPath::InputOf(const QString& source) {
    return source.section(QLatin1Char(':'), 0, 0);
}

void CInputPath::Event(const QString& source, const QString& what) {
    if (what == QLatin1String("connect"))
        ++m_counts[InputOf(source)].connections;
    else if (what == QLatin1String("refused"))
        ++m_counts[InputOf(source)].refused;
    if (m_onEvent)
        m_onEvent(source, what);
}
