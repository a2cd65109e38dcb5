#include "CAccessRules.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QString> CAccessRules::ParseListenAddress(const QString& text,
                                                        QHostAddress& address) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        address = QHostAddress::Any;
        return std::nullopt;
    }
    QHostAddress parsed;
    if (!parsed.setAddress(trimmed))
        return QStringLiteral("\"%1\" is not an IP address; use an address of this machine, for "
                              "example 127.0.0.1 or ::1, or nothing for every address")
            .arg(text);
    address = parsed;
    return std::nullopt;
}

std::optional<QString> CAccessRules::ParseAllowed(const QString& text,
                                                  std::vector<Network>& networks) {
    std::vector<Network> parsed;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& item : text.split(separators, Qt::SkipEmptyParts)) {
        Network network;
        if (item.contains(QLatin1Char('/'))) {
            network = QHostAddress::parseSubnet(item);
        } else if (QHostAddress address; address.setAddress(item)) {
            network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        if (network.first.isNull() || network.second < 0)
            return QStringLiteral("\"%1\" is not an address or a network; use addresses such as "
                                  "192.168.1.20 and networks such as 192.168.1.0/24, separated "
                                  "by commas")
                .arg(item);
        network.first = Plain(network.first);
        parsed.push_back(network);
    }
    networks = std::move(parsed);
    return std::nullopt;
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
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    return address;
}

QString CAccessRules::SourceName(const QHostAddress& address, quint16 port) {
    const QHostAddress plain = Plain(address);
    const QString host = plain.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + plain.toString() + QLatin1Char(']')
                             : plain.toString();
    return QStringLiteral("tcp:%1:%2").arg(host).arg(port);
}
