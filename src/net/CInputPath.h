#pragma once

#include <cstdint>
#include <functional>

// The one road of received bytes, whatever input they came in by: every
// chunk reaches the bytes handler in order, at most kChunkSize bytes at a
// time. One writer at a time: when bytes come from another writer than the
// last bytes did, the reset handler runs first, so the pending unfinished
// command of one writer is never completed by another's bytes.
class CInputPath {
public:
    using BytesHandler = std::function<void(const std::uint8_t* bytes, int count)>;
    using ResetHandler = std::function<void()>;

    static constexpr int kChunkSize = 1024;

    void SetOnBytes(BytesHandler handler);
    void SetOnReset(ResetHandler handler);

    // A writer that has not sent anything yet: an input calls this when a
    // client connects, a port is opened, or a port's writers come back after
    // all had gone. Each call gives a new number.
    int NewWriter() { return ++m_nLastId; }
    // Makes writer the current one; the pending input of another is dropped.
    void Claim(int writer);
    // Hands bytes on as writer's, claiming it first.
    void Deliver(int writer, const std::uint8_t* bytes, int count);

private:
    BytesHandler m_onBytes;
    ResetHandler m_onReset;
    int m_nLastId = 0;
    int m_nCurrent = 0;
};
