/*
 * Decides which web origins may send requests here. ReadOrigin turns a configured entry, an Origin
 * header or the server's own scheme and host into one normal text, so that comparing bytes is
 * enough everywhere. Parse builds the list from configuration, Normalise gives the normal form of
 * a single origin, and Allows tests a request against the list and then against the server's own
 * address. Host names go through the label rules of CWebHosts.
 */
#include "CWebOrigins.h"

#include "CWebHosts.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// A host name is at most 253 characters; with scheme and port an origin is
// well below this.
constexpr qsizetype kMaxOriginLength = 300;

const QString kAccepted = QStringLiteral(
    "write origins as scheme://host[:port] with the scheme http or https and no path, "
    "separated by commas, or * alone for any page");

// text is in lower case without a trailing slash, and names a port only when it is not the
// scheme's standard one.
struct Origin {
    QByteArray text;
    // The host is an address, localhost or a name only the local network
    // answers.
    bool local = false;
};

// A dotted IPv4 address in its one plain form; none otherwise.
std::optional<QString> PlainIPv4(const QString& host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(u'0')))
            return std::nullopt;
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        if (part.toInt() > 255)
            return std::nullopt;
    }
    return host;
}

// Gives the host in lower-case ASCII and sets local on the way; local means something only when a
// name is returned. Unlike a Host header, a trailing dot is not dropped here, so "shop.example."
// is refused.
std::optional<QString> HostName(QString host, bool asciiOnly, bool& local) {
    bool ascii = true;
    for (const QChar c : host)
        if (c.unicode() >= 0x80)
            ascii = false;
    if (!ascii) {
        if (asciiOnly)
            return std::nullopt;
        // Browsers send an international name in its ASCII form.
        host = QString::fromLatin1(QUrl::toAce(host, QUrl::AceTransitionalProcessing));
        if (host.isEmpty())
            return std::nullopt;
    }
    host = host.toLower();
    const std::optional<QStringList> labels = CWebHosts::NameLabels(host);
    if (!labels)
        return std::nullopt;
    // A browser sends a host that ends in a number in dotted IPv4 form, so
    // only that form can ever match.
    if (CWebHosts::EndsInNumber(*labels)) {
        // Every IPv4 address counts as local, whatever its range, as ReadOrigin does for IPv6.
        local = true;
        return PlainIPv4(host);
    }
    local = CWebHosts::IsLocalOnlyName(host);
    return host;
}

// text as an origin: scheme://host[:port], optionally with a bare "/" after
// it. asciiOnly: as a header carries it (an international name not allowed).
std::optional<Origin> ReadOrigin(QString text, bool asciiOnly) {
    if (text.size() > kMaxOriginLength)
        return std::nullopt;
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    // Covers both a missing separator (-1) and an empty scheme (0).
    if (sep <= 0)
        return std::nullopt;
    const QString scheme = text.first(sep).toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    QString rest = text.sliced(sep + 3);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    for (const QChar c : rest) {
        // Userinfo, a path, a query or a fragment, or what no host holds.
        if (c == u'@' || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%' ||
            c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }

    Origin origin;
    QString host;
    QString port;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QHostAddress address(rest.sliced(1, close - 1));
        if (address.protocol() != QAbstractSocket::IPv6Protocol || !address.scopeId().isEmpty())
            return std::nullopt;
        // Writing the address out again gives all spellings one text: "[0:0:0:0:0:0:0:1]" becomes
        // "[::1]".
        host = QLatin1Char('[') + address.toString().toLower() + QLatin1Char(']');
        origin.local = true;
        rest = rest.sliced(close + 1);
        // Only a port may follow the bracket; "[::1]x" is no origin.
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            port = rest.sliced(1);
            if (port.isEmpty())
                return std::nullopt;
        }
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "::1" leaves an empty
        // host and ":1" as its port.
        const qsizetype colon = rest.indexOf(u':');
        if (colon >= 0) {
            port = rest.sliced(colon + 1);
            rest.truncate(colon);
            if (port.isEmpty())
                return std::nullopt;
        }
        const std::optional<QString> name = HostName(rest, asciiOnly, origin.local);
        if (!name)
            return std::nullopt;
        host = *name;
    }

    int number = scheme == QStringLiteral("https") ? 443 : 80;
    const int standard = number;
    if (!port.isEmpty()) {
        // Five digits at most keep toInt from overflowing; 65536 to 99999 then fail the range
        // check.
        if (port.size() > 5)
            return std::nullopt;
        for (const QChar c : port)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        number = port.toInt();
        if (number < 1 || number > 65535)
            return std::nullopt;
    }
    QString normal = scheme + QStringLiteral("://") + host;
    if (number != standard)
        normal += QLatin1Char(':') + QString::number(number);
    origin.text = normal.toLatin1();
    return origin;
}

bool IsAsciiText(const QByteArray& bytes) {
    // Where char is signed, a byte above 0x7F is negative and would pass as ASCII without the
    // cast.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Returns the error text, or none on success; out changes only on success. Empty entries are
// skipped, and duplicates count towards the limit although each origin is stored once.
std::optional<QString> CWebOrigins::Parse(const QString& list, CWebOrigins& out) {
    CWebOrigins parsed;
    QStringList entries;
    for (const QString& entry : list.split(u',')) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            entries.append(trimmed);
    }
    if (entries.size() > kMaxEntries)
        return QStringLiteral("the web origins list %1 entries; at most %2 are accepted")
            .arg(entries.size())
            .arg(kMaxEntries);
    for (const QString& entry : entries) {
        const QString shown = entry.left(80);
        if (entry == QStringLiteral("*")) {
            // Even "*,*" is refused, as the count is of entries and not of different ones.
            if (entries.size() > 1)
                return QStringLiteral("web origin \"*\" stands alone (it allows any page); %1")
                    .arg(kAccepted);
            parsed.m_bAny = true;
            continue;
        }
        if (entry.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("web origin \"null\" is not accepted: any page can send it, "
                                  "so only * allows it; %1")
                .arg(kAccepted);
        const std::optional<Origin> origin = ReadOrigin(entry, false);
        if (!origin)
            return QStringLiteral("web origin \"%1\" is not accepted; %2").arg(shown, kAccepted);
        if (std::find(parsed.m_origins.begin(), parsed.m_origins.end(), origin->text) ==
            parsed.m_origins.end())
            parsed.m_origins.push_back(origin->text);
    }
    out = std::move(parsed);
    return std::nullopt;
}

// Takes an international host name as Parse does. "*" gives none, since it has no scheme.
std::optional<QByteArray> CWebOrigins::Normalise(const QString& text) {
    const std::optional<Origin> origin = ReadOrigin(text.trimmed(), false);
    if (!origin)
        return std::nullopt;
    return origin->text;
}

// A listed origin passes first; otherwise only a page served by this server itself does. With "*"
// the origin is not even read, so "null" passes too.
bool CWebOrigins::Allows(const QByteArray& origin, const QByteArray& ownScheme,
                         const QByteArray& hostHeader) const {
    if (m_bAny)
        return true;
    if (!IsAsciiText(origin))
        return false;
    const std::optional<Origin> asked = ReadOrigin(QString::fromLatin1(origin), true);
    if (!asked)
        return false;
    if (std::find(m_origins.begin(), m_origins.end(), asked->text) != m_origins.end())
        return true;
    if (!IsAsciiText(ownScheme) || !IsAsciiText(hostHeader) || hostHeader.isEmpty())
        return false;
    const std::optional<Origin> own = ReadOrigin(
        QString::fromLatin1(ownScheme) + QStringLiteral("://") + QString::fromLatin1(hostHeader),
        true);
    return own && own->local && own->text == asked->text;
}

// A list of "*" is not empty, although it stores no origin.
bool CWebOrigins::IsEmpty() const {
    return !m_bAny && m_origins.empty();
}
