/*
 * Keeps a list of connections in order of arrival, an index from id into that list, and a tally
 * per client; Add and Remove change all three together. Admit decides from the list and the tally,
 * so its answer holds only until the next Add, SetLive or Remove.
 */
#include "CConnectionBounds.h"

#include "CAccessRules.h"

#include <algorithm>

CConnectionBounds::CConnectionBounds(int total, int perClient)
    : m_nTotal(std::max(1, total)), m_nPerClient(std::clamp(perClient, 1, std::max(1, total))) {}

QByteArray CConnectionBounds::ClientOf(const QHostAddress& address) {
    const QHostAddress plain = CAccessRules::Plain(address);
    if (plain.protocol() == QAbstractSocket::IPv4Protocol)
        return QByteArray::number(plain.toIPv4Address());
    // The first 8 bytes are the /64; their 16 hex digits cannot equal an IPv4 key, which has at
    // most 10.
    const Q_IPV6ADDR bytes = plain.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(bytes.c), 8).toHex();
}

int CConnectionBounds::CountOf(const QByteArray& client) const {
    const auto it = m_perClient.find(client);
    return it == m_perClient.end() ? 0 : it->second;
}

CConnectionBounds::Decision CConnectionBounds::Admit(const QByteArray& client) const {
    if (CountOf(client) >= m_nPerClient)
        return {};
    if (Count() < m_nTotal)
        return {true, std::nullopt};
    // Full: room is made from whoever holds the most connections that are
    // not yet live, and only for a client that holds fewer.
    std::map<QByteArray, int> waiting;
    for (const Entry& entry : m_order)
        if (!entry.live)
            ++waiting[entry.client];
    const auto most =
        std::max_element(waiting.begin(), waiting.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // Waiting connections are weighed against all the client holds, live ones included. With 3
    // waiting, a client holding 1 gets in (2 each); one holding 2 is refused, as the two would
    // only swap counts.
    if (most == waiting.end() || most->first == client || most->second <= CountOf(client) + 1)
        return {};
    for (const Entry& entry : m_order)
        if (!entry.live && entry.client == most->first)
            return {true, entry.id};
    return {};
}

void CConnectionBounds::Add(Id id, const QByteArray& client) {
    if (m_byId.count(id))
        return;
    m_order.push_back({id, client, false});
    // List iterators stay valid while other entries come and go.
    m_byId[id] = std::prev(m_order.end());
    ++m_perClient[client];
}

void CConnectionBounds::SetLive(Id id) {
    const auto it = m_byId.find(id);
    if (it != m_byId.end())
        it->second->live = true;
}

void CConnectionBounds::Remove(Id id) {
    const auto it = m_byId.find(id);
    if (it == m_byId.end())
        return;
    // Copied because the erase destroys the entry.
    const QByteArray client = it->second->client;
    m_order.erase(it->second);
    m_byId.erase(it);
    if (--m_perClient[client] <= 0)
        m_perClient.erase(client);
}
