#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

// A reader of the trace that may fall behind (the input monitor): it says
// whether it takes another line now, so that under a flood lines are
// skipped, counted, rather than described.
class CTraceReader {
public:
    virtual ~CTraceReader() = default;
    virtual bool HasRoom() const = 0;
    virtual void Take(const QString& line) = 0;
    virtual void Skip() = 0;
};

// The protocol trace: one line per framed unit, in the order the units run,
// and one per connection, refusal and change of writer:
//
//   +<ms since start> <source> <bytes in hex> <what it is>
//   +<ms since start> <source> connect|close|refused|switch
//
// It writes to a file (or standard error) and hands the lines to a reader
// (the input monitor). A file that cannot be written is said once and then
// left alone; nothing here ever stops the program.
class CTrace {
public:
    CTrace();
    CTrace(const CTrace&) = delete;
    CTrace& operator=(const CTrace&) = delete;
    ~CTrace();

    // Writes to path, "-" for standard error. Only a regular file of this
    // user, or a new one, made readable by this user alone; a link, a named
    // pipe or a device is refused without waiting on it. False, with
    // Problem(), when it cannot be opened.
    bool Open(const QString& path);
    bool IsWriting() const { return m_pFile != nullptr; }
    // Why the file is not written, or stopped being written; empty when it is.
    QString Problem() const { return m_strProblem; }

    // The reader besides the file (not owned; null to stop).
    void SetReader(CTraceReader* reader);
    CTraceReader* GetReader() const { return m_pReader; }
    // Whether anything reads the trace: a file or a reader.
    bool IsActive() const { return IsWriting() || m_pReader; }
    // Called when IsActive changes, so that the owner attaches or detaches
    // the emulation.
    void SetOnActiveChanged(std::function<void(bool)> handler);
    // Called once when writing the file fails.
    void SetOnProblem(std::function<void(const QString&)> handler);

    // The writer whose bytes run now; unit lines carry it.
    void SetSource(const QString& source) { m_strSource = source; }
    void Event(const QString& source, const QString& what);
    void Unit(const std::uint8_t* bytes, int length, const QString& description);
    // What a writer left unfinished when another took over.
    void Discarded(const std::uint8_t* bytes, int length);
    // Whether a unit line would go anywhere; false only when the reader is
    // the only one and has no room.
    bool WantsLine() const;
    // A unit that was not described for want of room.
    void Skip();

private:
    static std::FILE* OpenPrivate(const QString& path, QString& problem);
    void Write(const QString& line);
    void CloseFile();
    void ActiveMayHaveChanged(bool before);

    QElapsedTimer m_clock;
    std::FILE* m_pFile = nullptr;
    bool m_bOwnsFile = false;
    QString m_strPath;
    QString m_strProblem;
    QString m_strSource;
    CTraceReader* m_pReader = nullptr;
    std::function<void(bool)> m_onActiveChanged;
    std::function<void(const QString&)> m_onProblem;
};
