#pragma once

#include "CConfiguration.h"

#include <QString>
#include <QStringList>

#include <optional>

// The web server: where it listens, its certificate, and whether web pages
// may drive the display. A readable section of its own in the settings file,
// read once at start; off unless a port is set.
class CWebSettings {
public:
    static const QString kSection;

    int m_nPort = 0;          // 0: no web server
    QString m_strCertificate; // PEM files; both set: HTTPS
    QString m_strKey;
    bool m_bInput = false; // POST /input and the /input WebSocket
    QString m_strOrigins;  // web pages that may send input; checked where used
    QString m_strHosts;    // names besides the local ones requests may give; checked where used

    bool IsOn() const { return m_nPort > 0; }
    bool UsesTls() const { return !m_strCertificate.isEmpty() || !m_strKey.isEmpty(); }

    // 0 to 65535, empty is 0; an error names the value and what is accepted.
    static std::optional<QString> ParsePort(const QString& text, int& port);
    // 1/0, true/false, yes/no, on/off.
    static std::optional<QString> ParseSwitch(const QString& text, bool& on);

    // The values of the settings file; a value that cannot be used keeps its
    // default (off) and adds a line to problems.
    static CWebSettings Load(QStringList* problems = nullptr);
    // Writes the section, keeping the rest of the file.
    bool Save() const;
    // The section's lines as Save writes them.
    CConfiguration::Values Values() const;

    bool operator==(const CWebSettings& other) const = default;
};
