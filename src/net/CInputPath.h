#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>

// The one road of received bytes, whatever input they came in by: every
// chunk reaches the bytes handler in order, at most kChunkSize bytes at a
// time. One writer at a time: when bytes come from another writer than the
// last bytes did, the reset handler runs first, so the pending unfinished
// command of one writer is never completed by another's bytes.
//
// Inputs name their writers (tcp:<address>:<port>, virtual-port,
// serial:<device>) and report what happens to them (connect, close,
// refused); a change of writer is reported as switch. The trace and the
// tray's status listen.
class CInputPath {
public:
    using BytesHandler = std::function<void(const std::uint8_t* bytes, int count)>;
    using ResetHandler = std::function<void()>;
    using EventHandler = std::function<void(const QString& source, const QString& what)>;

    static constexpr int kChunkSize = 1024;

    void SetOnBytes(BytesHandler handler);
    void SetOnReset(ResetHandler handler);
    void SetOnEvent(EventHandler handler);

    // A writer that has not sent anything yet: an input calls this when a
    // client connects, a port is opened, or a port's writers come back after
    // all had gone. Each call gives a new number.
    int NewWriter() { return ++m_nLastId; }
    // Makes writer the current one; the pending input of another is dropped.
    void Claim(int writer, const QString& source);
    // Hands bytes on as writer's, claiming it first.
    void Deliver(int writer, const QString& source, const std::uint8_t* bytes, int count);
    // Something that happened to a writer or a would-be writer.
    void Event(const QString& source, const QString& what);

    // The writer whose bytes came last (tcp:<address>:<port>, ...), or empty.
    const QString& CurrentSource() const { return m_strCurrentSource; }
    // What each input (tcp, virtual-port, serial, web) has done so far.
    struct Counts {
        std::uint64_t bytes = 0;
        std::uint64_t units = 0;
        std::uint64_t connections = 0;
        std::uint64_t refused = 0;
    };
    const std::map<QString, Counts>& GetCounts() const { return m_counts; }
    // Units the display ran from the current writer's bytes.
    void AddUnits(std::uint64_t units);
    // The input a source belongs to: tcp:1.2.3.4:5 is tcp.
    static QString InputOf(const QString& source);

private:
    std::map<QString, Counts> m_counts;
    Counts* m_pCurrentCounts = nullptr; // of the current source's input; map nodes stay put
    QString m_strCurrentSource;
    BytesHandler m_onBytes;
    ResetHandler m_onReset;
    EventHandler m_onEvent;
    int m_nLastId = 0;
    int m_nCurrent = 0;
};
