/*
 * Decides whether a Host header names something this server may be opened by. Parse fills the
 * lists of names and addresses from the configured text, and Allows checks a header against them,
 * the machine's own addresses and the local-only names. Both read through ReadHost, so an entry
 * and a header take the same normal form and can be compared for equality. The static name helpers
 * keep no state and serve the origin rules as well.
 */
#include "CWebHosts.h"

#include "CAccessRules.h"

#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>

#include <algorithm>

namespace {

// A host name is at most 253 characters, with a trailing dot 254.
constexpr qsizetype kMaxName = 254;

const QString kAccepted =
    QStringLiteral("write host names such as till-01.shop.example or addresses, separated by "
                   "commas");

// What a Host value or a list entry names.
struct Host {
    // When this is set, name stays empty; a host is one or the other.
    std::optional<QHostAddress> address;
    QString name; // when it is no address: lower case, ASCII, no trailing dot
};

// host without a port: [IPv6], an IPv4 address in any form a resolver takes
// (127.1, 0x7f000001), or a name.
std::optional<Host> ReadHost(QString host) {
    if (host.isEmpty() || host.size() > kMaxName + 2)
        return std::nullopt;
    Host out;
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']'))
            return std::nullopt;
        const QByteArray inner = host.sliced(1, host.size() - 2).toLatin1();
        in6_addr bytes{};
        // No zone: a browser never sends one.
        if (inner.contains('%') || ::inet_pton(AF_INET6, inner.constData(), &bytes) != 1)
            return std::nullopt;
        out.address = CAccessRules::Plain(QHostAddress(reinterpret_cast<const quint8*>(&bytes)));
        return out;
    }
    // Only one dot is dropped: "shop.example." equals "shop.example", but a second dot leaves an
    // empty label, which NameLabels refuses.
    if (host.endsWith(u'.'))
        host.chop(1);
    host = host.toLower();
    const std::optional<QStringList> labels = CWebHosts::NameLabels(host);
    if (!labels)
        return std::nullopt;
    if (CWebHosts::EndsInNumber(*labels)) {
        in_addr bytes{};
        if (::inet_aton(host.toLatin1().constData(), &bytes) == 0)
            return std::nullopt;
        out.address = QHostAddress(ntohl(bytes.s_addr));
        return out;
    }
    out.name = host;
    return out;
}

} // namespace

// Capitals are refused, not folded, so lower the name first. An empty name, "a..b" and a trailing
// dot all give none; a result therefore has at least one label, and none of them is empty.
std::optional<QStringList> CWebHosts::NameLabels(const QString& name) {
    const QStringList labels = name.split(u'.');
    for (const QString& label : labels) {
        if (label.isEmpty())
            return std::nullopt;
        for (const QChar c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'))
                return std::nullopt;
    }
    return labels;
}

// Needs labels as NameLabels returns them, since last() requires an element and an empty label
// would pass as digits. The prefix "0x" is enough: "0xyz" counts as a number, and ReadHost then
// refuses it.
bool CWebHosts::EndsInNumber(const QStringList& labels) {
    const QString& last = labels.last();
    return last.startsWith(QStringLiteral("0x")) ||
           std::all_of(last.begin(), last.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "till", "a.localhost" and "shop.home.arpa" are local; "shop.arpa" is not, because the label
// before "arpa" has to be "home".
bool CWebHosts::IsLocalOnlyName(const QString& name) {
    const QStringList labels = name.split(u'.');
    const QString& last = labels.last();
    const bool homeArpa = labels.size() >= 2 && last == QStringLiteral("arpa") &&
                          labels[labels.size() - 2] == QStringLiteral("home");
    return labels.size() == 1 || last == QStringLiteral("localhost") ||
           last == QStringLiteral("local") || last == QStringLiteral("internal") || homeArpa;
}

// Returns the error text, or none on success. out is written only at the end, so a bad list leaves
// the earlier one in force.
std::optional<QString> CWebHosts::Parse(const QString& list, CWebHosts& out) {
    CWebHosts parsed;
    QStringList entries;
    for (const QString& entry : list.split(u','))
        if (!entry.trimmed().isEmpty())
            entries.append(entry.trimmed());
    if (entries.size() > kMaxEntries)
        return QStringLiteral("the web hosts list %1 entries; at most %2 are accepted")
            .arg(entries.size())
            .arg(kMaxEntries);
    for (const QString& entry : entries) {
        // The shop may write an international name as it reads; browsers
        // send its ASCII form.
        QString ascii = entry;
        // toAce gives an empty string for a name it cannot convert, and ReadHost refuses that.
        if (std::any_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            ascii = QString::fromLatin1(QUrl::toAce(entry, QUrl::AceTransitionalProcessing));
        // An entry takes no port: the colon in "till-01.shop.example:8080" is no label character,
        // so the entry is an error.
        const std::optional<Host> host = ReadHost(ascii);
        if (!host)
            return QStringLiteral("web host \"%1\" is not accepted; %2")
                .arg(entry.left(80), kAccepted);
        if (host->address)
            parsed.m_addresses.push_back(*host->address);
        else
            parsed.m_names.push_back(host->name);
    }
    out = std::move(parsed);
    return std::nullopt;
}

// Anything that cannot be read is refused. isOwnAddress may be empty; then only listed addresses
// pass.
bool CWebHosts::Allows(QByteArrayView hostHeader,
                       const std::function<bool(const QHostAddress&)>& isOwnAddress) const {
    QByteArrayView host = hostHeader;
    if (host.isEmpty() || host.size() > kMaxName + 8)
        return false;
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
    }
    // The port, whichever it is: a page of another name on this port is
    // what the rule keeps out, not another port.
    const qsizetype close = host.lastIndexOf(']');
    // A colon counts as the port's only after the last bracket. In "[::1]:8080" the bracket is at
    // 4 and the colon at 5; in "[::1]" the last colon is at 2, so there is no port. Without
    // either, both are -1.
    const qsizetype colon = host.lastIndexOf(':');
    if (colon > close) {
        const QByteArrayView port = host.sliced(colon + 1);
        if (port.isEmpty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        host = host.first(colon);
    }
    const std::optional<Host> read = ReadHost(QString::fromLatin1(host));
    if (!read)
        return false;
    if (read->address)
        return (isOwnAddress && isOwnAddress(*read->address)) ||
               std::find(m_addresses.begin(), m_addresses.end(), *read->address) !=
                   m_addresses.end();
    return IsLocalOnlyName(read->name) ||
           std::find(m_names.begin(), m_names.end(), read->name) != m_names.end();
}
