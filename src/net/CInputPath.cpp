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
    m_nCurrent = writer;
    // What the last writer left unfinished goes first, as its own.
    if (m_onReset)
        m_onReset();
    Event(source, QStringLiteral("switch"));
}

void CInputPath::Deliver(int writer, const QString& source, const std::uint8_t* bytes, int count) {
    Claim(writer, source);
    if (!m_onBytes)
        return;
    for (int done = 0; done < count;) {
        const int chunk = std::min(kChunkSize, count - done);
        m_onBytes(bytes + done, chunk);
        done += chunk;
    }
}

void CInputPath::Event(const QString& source, const QString& what) {
    if (m_onEvent)
        m_onEvent(source, what);
}
