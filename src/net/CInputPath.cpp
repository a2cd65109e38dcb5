#include "CInputPath.h"

#include <algorithm>
#include <utility>

void CInputPath::SetOnBytes(BytesHandler handler) {
    m_onBytes = std::move(handler);
}

void CInputPath::SetOnReset(ResetHandler handler) {
    m_onReset = std::move(handler);
}

void CInputPath::Claim(int writer) {
    if (writer == m_nCurrent)
        return;
    m_nCurrent = writer;
    if (m_onReset)
        m_onReset();
}

void CInputPath::Deliver(int writer, const std::uint8_t* bytes, int count) {
    Claim(writer);
    if (!m_onBytes)
        return;
    for (int done = 0; done < count;) {
        const int chunk = std::min(kChunkSize, count - done);
        m_onBytes(bytes + done, chunk);
        done += chunk;
    }
}
