#pragma once

#include "CConfiguration.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// How a serial line is set: device, speed and framing, as a point-of-sale
// program sets its side.
struct SerialLine {
    enum class Flow { None, RtsCts, XonXoff };

    static constexpr std::array<int, 8> kSpeeds = {1200,  2400,  4800,  9600,
                                                   19200, 38400, 57600, 115200};

    QString device; // empty: no serial port
    int speed = 9600;
    int dataBits = 8;
    char parity = 'N'; // 'N', 'E' or 'O'
    int stopBits = 1;
    Flow flow = Flow::None;

    // "8N1", "7E1", ...
    QString Framing() const;
    // "/dev/ttyS0 at 9600 8N1"
    QString Describe() const;

    static bool IsSpeed(int speed);
    // Each returns an error naming the value and what is accepted, or nothing.
    std::optional<QString> SetSpeed(const QString& text);
    std::optional<QString> SetFraming(const QString& text);
    std::optional<QString> SetFlow(const QString& text);
    // DEVICE[:SPEED[:FRAMING]]; parts left out keep their values. A device
    // name may hold colons itself (/dev/serial/by-path/...): only a number at
    // the end, or a number and what has a framing's shape (8N1), are taken as
    // speed and framing, and must then be right. A colon at the end closes
    // the name (DEVICE:), for a device whose own name ends like that.
    std::optional<QString> SetFromOption(const QString& text);

    static QString FlowName(Flow flow);

    bool operator==(const SerialLine& other) const = default;
};

// The inputs beside the TCP server (a virtual serial port and a real one),
// and who the TCP server serves. They live in the settings file as readable
// lines of a section of their own, beside the record, and are read once at
// start.
class CConnectionSettings {
public:
    static const QString kSection;

    QString m_strVirtualPort; // the link's path; empty: no virtual port
    SerialLine m_serial;
    // The TCP server's address (empty: every local address) and the clients
    // it serves (addresses and networks, comma separated; empty: anyone).
    // Checked where they are used.
    QString m_strListenAddress;
    QString m_strAllowedClients;

    // The values of the settings file; a value that cannot be used keeps its
    // default and adds a line to problems.
    static CConnectionSettings Load(QStringList* problems = nullptr);
    // Writes the section, keeping the rest of the file.
    bool Save() const;
    // The section's lines as Save writes them.
    CConfiguration::Values Values() const;

    bool operator==(const CConnectionSettings& other) const = default;
};
