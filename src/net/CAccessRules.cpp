#include "CAccessRules.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <arpa/inet.h>

#include <array>
#include <cstring>

namespace {

const QString kAnyone = QStringLiteral("any");

// Only the standard forms: a full dotted quad or an IPv6 address as the
// system writes them. The shorthand forms (127.1, 10.1.2) and anything
// beyond plain ASCII (a NUL byte cuts a C string short) are not addresses.
bool StrictAddress(const QString& text, QHostAddress& address) {
    if (text.isEmpty() || text.size() > INET6_ADDRSTRLEN)
        return false;
    for (QChar c : text)
        if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'.' ||
              c == u':'))
            return false;
    const QByteArray ascii = text.toLatin1();
    std::array<unsigned char, sizeof(in6_addr)> bytes{};
    if (::inet_pton(AF_INET, ascii.constData(), bytes.data()) == 1) {
        address = QHostAddress(qFromBigEndian<quint32>(bytes.data()));
        return true;
    }
    if (::inet_pton(AF_INET6, ascii.constData(), bytes.data()) == 1) {
        address = QHostAddress(bytes.data());
        return true;
    }
    return false;
}

bool IsMappedIPv4(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

// ADDRESS or ADDRESS/PREFIX, the prefix in plain decimal.
std::optional<CAccessRules::Network> ParseNetwork(const QString& item) {
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QHostAddress address;
    if (!StrictAddress(slash < 0 ? item : item.left(slash), address))
        return std::nullopt;
    const int bits = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    int prefix = bits;
    if (slash >= 0) {
        const QString digits = item.mid(slash + 1);
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
        if (!number.match(digits).hasMatch() || digits.toInt() > bits)
            return std::nullopt;
        prefix = digits.toInt();
    }
    // Only a network that lies inside ::ffff:0:0/96 holds IPv4 peers alone.
    if (IsMappedIPv4(address) && prefix >= 96)
        return CAccessRules::Network{CAccessRules::Plain(address), prefix - 96};
    return CAccessRules::Network{address, prefix};
}

} // namespace

std::optional<QString> CAccessRules::ParseListenAddress(const QString& text,
                                                        QHostAddress& address) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        address = QHostAddress::Any;
        return std::nullopt;
    }
    // A link-local address needs the interface it belongs to: fe80::1%eth0.
    const qsizetype percent = trimmed.indexOf(QLatin1Char('%'));
    QHostAddress parsed;
    if (!StrictAddress(percent < 0 ? trimmed : trimmed.left(percent), parsed) ||
        (percent >= 0 &&
         (parsed.protocol() != QAbstractSocket::IPv6Protocol || !parsed.setAddress(trimmed))))
        return QStringLiteral("\"%1\" is not an IP address; use an address of this machine, for "
                              "example 127.0.0.1 or ::1, or nothing for every address")
            .arg(text);
    // :: is every address of both families, as in most servers; Qt would
    // take it as IPv6 alone.
    address =
        parsed == QHostAddress(QHostAddress::AnyIPv6) ? QHostAddress(QHostAddress::Any) : parsed;
    return std::nullopt;
}

std::optional<QString> CAccessRules::ParseAllowed(const QString& text,
                                                  std::vector<Network>& networks) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(kAnyone, Qt::CaseInsensitive) == 0) {
        networks.clear();
        return std::nullopt;
    }
    const QString advice = QStringLiteral("use addresses such as 192.168.1.20 and networks such "
                                          "as 192.168.1.0/24, separated by commas, or any for "
                                          "anyone");
    std::vector<Network> parsed;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& item : trimmed.split(separators, Qt::SkipEmptyParts)) {
        const std::optional<Network> network = ParseNetwork(item);
        if (!network)
            return QStringLiteral("\"%1\" is not an address or a network; %2").arg(item, advice);
        parsed.push_back(*network);
    }
    // Separators alone name nobody; they must not mean anyone.
    if (parsed.empty())
        return QStringLiteral("\"%1\" names no address or network; %2").arg(text, advice);
    networks = std::move(parsed);
    return std::nullopt;
}

std::optional<QString> CAccessRules::ParseAllowedOption(const QString& text,
                                                        std::vector<Network>& networks) {
    // An unset variable in a script must not open a list the file restricts.
    if (text.trimmed().isEmpty())
        return QStringLiteral("needs addresses or networks, for example 192.168.1.0/24, or any "
                              "for anyone");
    return ParseAllowed(text, networks);
}

bool CAccessRules::Allows(const std::vector<Network>& networks, const QHostAddress& client) {
    if (networks.empty())
        return true;
    const QHostAddress plain = Plain(client);
    for (const Network& network : networks)
        if (plain.protocol() == network.first.protocol() && plain.isInSubnet(network))
            return true;
    return false;
}

QHostAddress CAccessRules::Plain(const QHostAddress& address) {
    // Qt's toIPv4Address also succeeds for ::, which is no IPv4 peer.
    if (IsMappedIPv4(address)) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        return QHostAddress(qFromBigEndian<quint32>(bytes.c + 12));
    }
    return address;
}

QString CAccessRules::SourceName(const QHostAddress& address, quint16 port, const QString& input) {
    const QHostAddress plain = Plain(address);
    const QString host = plain.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + plain.toString() + QLatin1Char(']')
                             : plain.toString();
    return QStringLiteral("%1:%2:%3").arg(input, host).arg(port);
}
