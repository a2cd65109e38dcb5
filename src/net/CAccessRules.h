#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Where the TCP server listens and which clients it serves: written as the
// settings and options write them, checked as the server needs them.
class CAccessRules {
public:
    using Network = std::pair<QHostAddress, int>;

    // An address of this machine; empty, :: and 0.0.0.0 are every local
    // address (:: of both families, 0.0.0.0 of IPv4). Gives an
    // error naming the value and what is accepted, or nothing.
    static std::optional<QString> ParseListenAddress(const QString& text, QHostAddress& address);
    // Full dotted-quad IPv4 and standard IPv6 addresses and CIDR networks,
    // separated by commas; empty (a setting left blank) or the word any is
    // anyone. A network inside ::ffff:0:0/96 is taken as the IPv4 network it
    // holds.
    static std::optional<QString> ParseAllowed(const QString& text, std::vector<Network>& networks);
    // As ParseAllowed, for a value given on the command line: empty is
    // refused, since only the word any says anyone there.
    static std::optional<QString> ParseAllowedOption(const QString& text,
                                                     std::vector<Network>& networks);
    // No networks: anyone.
    static bool Allows(const std::vector<Network>& networks, const QHostAddress& client);
    // An IPv4 client of a server on every address arrives as ::ffff:a.b.c.d;
    // it is a.b.c.d.
    static QHostAddress Plain(const QHostAddress& address);
    // tcp:192.168.1.20:51234, tcp:[::1]:51234; web:... for the web server.
    static QString SourceName(const QHostAddress& address, quint16 port,
                              const QString& input = QStringLiteral("tcp"));
};
