/*
 * Reads and writes the web server's section of the settings file. Load takes the pairs from
 * CConfiguration::ReadSection, checks the port and the input switch with ParsePort and
 * ParseSwitch, and stores the other values trimmed but unchecked. Save hands the lines built by
 * Values to CConfiguration::WriteValues, in forms that the two parsers read back.
 */
#include "CWebSettings.h"

#include "CConfiguration.h"

#include <algorithm>

namespace {

const QString kPortKey = QStringLiteral("Port");
const QString kCertificateKey = QStringLiteral("Certificate");
const QString kKeyKey = QStringLiteral("Key");
const QString kInputKey = QStringLiteral("Input");
const QString kOriginsKey = QStringLiteral("Origins");
const QString kHostsKey = QStringLiteral("Hosts");

} // namespace

const QString CWebSettings::kSection = QStringLiteral("Web");

// The port is assigned only on success, so after an error the caller's value stands. The limit of
// five characters keeps toInt from overflowing; "70000" passes it and is then refused by the range
// test.
std::optional<QString> CWebSettings::ParsePort(const QString& text, int& port) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        port = 0;
        return std::nullopt;
    }
    const bool digits =
        trimmed.size() <= 5 &&
        std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digits || trimmed.toInt() > 65535)
        return QStringLiteral("\"%1\" is not a port; use 1 to 65535, or 0 for no web server")
            .arg(text);
    port = trimmed.toInt();
    return std::nullopt;
}

// An empty text counts as off, so a key without a value is no error. Any other word is refused and
// leaves the switch as it was.
std::optional<QString> CWebSettings::ParseSwitch(const QString& text, bool& on) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("1") || word == QLatin1String("true") ||
        word == QLatin1String("yes") || word == QLatin1String("on")) {
        on = true;
        return std::nullopt;
    }
    if (word.isEmpty() || word == QLatin1String("0") || word == QLatin1String("false") ||
        word == QLatin1String("no") || word == QLatin1String("off")) {
        on = false;
        return std::nullopt;
    }
    return QStringLiteral("\"%1\" is neither 1 nor 0").arg(text);
}

// Settings start from the member defaults, port 0 and input false, and a refused value does not
// change them. The words "so it is off" in the message depend on that: a default that turns
// something on would make them wrong.
CWebSettings CWebSettings::Load(QStringList* problems) {
    CWebSettings settings;
    for (const auto& [key, value] : CConfiguration::ReadSection(kSection)) {
        std::optional<QString> error;
        if (key.compare(kPortKey, Qt::CaseInsensitive) == 0)
            error = ParsePort(value, settings.m_nPort);
        else if (key.compare(kCertificateKey, Qt::CaseInsensitive) == 0)
            settings.m_strCertificate = value.trimmed();
        else if (key.compare(kKeyKey, Qt::CaseInsensitive) == 0)
            settings.m_strKey = value.trimmed();
        else if (key.compare(kInputKey, Qt::CaseInsensitive) == 0)
            error = ParseSwitch(value, settings.m_bInput);
        else if (key.compare(kOriginsKey, Qt::CaseInsensitive) == 0)
            settings.m_strOrigins = value.trimmed();
        else if (key.compare(kHostsKey, Qt::CaseInsensitive) == 0)
            settings.m_strHosts = value.trimmed();
        if (error && problems)
            *problems << QStringLiteral("%1 in [%2] of the settings file: %3, so it is off")
                             .arg(key, kSection, *error);
    }
    return settings;
}

bool CWebSettings::Save() const {
    return CConfiguration::WriteValues(kSection, Values());
}

// The switch is written as 1 or 0 and a port of 0 as "0", not left out, so turning either off
// replaces an earlier line.
CConfiguration::Values CWebSettings::Values() const {
    return {{kPortKey, QString::number(m_nPort)},
            {kCertificateKey, m_strCertificate},
            {kKeyKey, m_strKey},
            {kInputKey, m_bInput ? QStringLiteral("1") : QStringLiteral("0")},
            {kOriginsKey, m_strOrigins},
            {kHostsKey, m_strHosts}};
}
