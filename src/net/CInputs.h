#pragma once

#include "CDataSource.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CConnectionSettings;
class CInputPath;
class CSerialInput;
class CVirtualPort;

// The inputs the settings ask for, all writers of one input path: the TCP
// server, a virtual serial port and a serial port. Every way of running the
// display starts its inputs here, so the same settings start the same inputs
// and their problems are found and worded alike.
class CInputs {
public:
    // Told each problem as it arises: off says the input does not run at
    // all; an empty problem says the serial port reads again. A taken TCP
    // port is not told: the caller asks IsPortInUse and says it its own way.
    using ProblemHandler = std::function<void(const QString& problem, bool off)>;

    // path is not owned and outlives the inputs.
    explicit CInputs(CInputPath& path);
    CInputs(const CInputs&) = delete;
    CInputs& operator=(const CInputs&) = delete;
    ~CInputs();

    void SetOnProblem(ProblemHandler handler) { m_onProblem = std::move(handler); }
    // Starts the TCP server on port (none: no server) at the address and for
    // the clients connections name, then the virtual and serial ports they
    // name. A mistake in the address or the clients keeps the server off
    // rather than opening it wider. Called once.
    void Start(const CConnectionSettings& connections, std::optional<int> port);
    // Closes the ports, then every client of the server.
    void Stop();

    CDataSource& Server() { return m_server; }
    const CDataSource& Server() const { return m_server; }
    // Each none when it does not run.
    CVirtualPort* VirtualPort() const { return m_pVirtualPort.get(); }
    CSerialInput* Serial() const { return m_pSerial.get(); }

    // What keeps each from working, or works less safely than it should;
    // empty when nothing does. A taken TCP port is none of them.
    QString ServerProblem() const { return m_strServerProblem; }
    QString VirtualPortProblem() const { return m_strVirtualPortProblem; }
    QString SerialProblem() const;

private:
    bool ConfigureServer(const CConnectionSettings& connections);
    void StartPorts(const CConnectionSettings& connections);
    void Report(const QString& problem, bool off);

    CInputPath& m_path;
    CDataSource m_server;
    std::unique_ptr<CVirtualPort> m_pVirtualPort;
    std::unique_ptr<CSerialInput> m_pSerial;
    QString m_strServerProblem;
    QString m_strVirtualPortProblem;
    ProblemHandler m_onProblem;
};
