#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The names a request may give in its Host header: those the live view may be
// opened by. A page of a public name made to resolve to this machine sends
// that name, so it is answered 421 with nothing of the display; this
// machine's addresses, localhost, the names no public DNS answers and the
// names the shop lists are served.
class CWebHosts {
public:
    // At most this many entries; a longer list is refused.
    static constexpr int kMaxEntries = 64;

    // "till-01.shop.example, pos.example.org" (names or addresses, separated
    // by commas); empty: none listed. An error names the bad entry and what
    // is accepted.
    static std::optional<QString> Parse(const QString& list, CWebHosts& out);

    // hostHeader: the Host header's value, with or without a port.
    // isOwnAddress: whether an address is one of this machine's.
    bool Allows(QByteArrayView hostHeader,
                const std::function<bool(const QHostAddress&)>& isOwnAddress) const;

    // A name only the local network answers: one label, localhost and
    // *.localhost, .local, .internal, .home.arpa. name: lower case, no
    // trailing dot.
    static bool IsLocalOnlyName(const QString& name);
    // The labels of a host name in lower case (no trailing dot), each of
    // letters, digits, '-' and '_'; none when it is not one.
    static std::optional<QStringList> NameLabels(const QString& name);
    // A name whose last label is a number: every resolver and browser reads
    // it as an IPv4 address.
    static bool EndsInNumber(const QStringList& labels);

private:
    std::vector<QString> m_names; // lower case, ASCII form, no trailing dot
    std::vector<QHostAddress> m_addresses;
};
