#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>

// How many connections the web server holds, in all and per client. A
// client is an IPv4 address or an IPv6 /64, the least a host is given. When
// all are taken, a client holding less than its share is still served: the
// oldest connection that is not yet a live viewer or writer of the client
// holding the most makes room for it.
class CConnectionBounds {
public:
    using Id = const void*;

    CConnectionBounds(int total, int perClient);

    struct Decision {
        bool admit = false;
        std::optional<Id> evict; // to be closed (and Removed) first
    };
    // Whether a new connection of this client may be held; changes nothing.
    Decision Admit(const QByteArray& client) const;
    void Add(Id id, const QByteArray& client);
    // A live viewer or writer: never made room from.
    void SetLive(Id id);
    void Remove(Id id);

    int Count() const { return static_cast<int>(m_order.size()); }
    int CountOf(const QByteArray& client) const;
    int Total() const { return m_nTotal; }
    int PerClient() const { return m_nPerClient; }

    static QByteArray ClientOf(const QHostAddress& address);

private:
    struct Entry {
        Id id;
        QByteArray client;
        bool live = false;
    };
    int m_nTotal;
    int m_nPerClient;
    std::list<Entry> m_order; // oldest first
    std::unordered_map<Id, std::list<Entry>::iterator> m_byId;
    std::map<QByteArray, int> m_perClient;
};
