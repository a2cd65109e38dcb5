/*
 * Limits clients by token buckets that are refilled by arithmetic on each Take, not by a timer.
 * Take credits the time since the last call, then spends a token if there is one. RetryAfter reads
 * what Take left, without crediting time since.
 */
#include "CRateBound.h"

#include <algorithm>
#include <cmath>
#include <vector>

CRateBound::CRateBound(double perSecond, double burst)
    : m_perSecond(std::max(perSecond, 0.001)), m_burst(std::max(burst, 1.0)) {}

bool CRateBound::Take(const QByteArray& client, qint64 nowMs) {
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) {
        if (static_cast<int>(m_buckets.size()) >= kMaxClients)
            Forget(nowMs);
        it = m_buckets.emplace(client, Bucket{m_burst, nowMs}).first;
    }
    Bucket& bucket = it->second;
    const qint64 elapsed = std::max<qint64>(0, nowMs - bucket.atMs);
    // At 2 tokens per second, 250 ms add 0.5; m_burst caps what a long pause gathers.
    bucket.tokens = std::min(m_burst, bucket.tokens + elapsed * m_perSecond / 1000.0);
    bucket.atMs = nowMs;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

int CRateBound::RetryAfter(const QByteArray& client) const {
    const auto it = m_buckets.find(client);
    const double missing = it == m_buckets.end() ? 0.0 : 1.0 - it->second.tokens;
    // With 0.4 tokens at 0.5 per second, 0.6 is missing: 1.2 s, rounded up to 2.
    return std::max(1, static_cast<int>(std::ceil(missing / m_perSecond)));
}

void CRateBound::Forget(qint64 nowMs) {
    // A full bucket is what a new client gets anyway.
    const qint64 fullAfterMs = static_cast<qint64>(m_burst / m_perSecond * 1000.0) + 1;
    std::erase_if(m_buckets,
                  [&](const auto& entry) { return nowMs - entry.second.atMs >= fullAfterMs; });
    // Still full: under a flood of new clients the oldest half goes.
    if (static_cast<int>(m_buckets.size()) >= kMaxClients) {
        std::vector<qint64> times;
        for (const auto& [client, bucket] : m_buckets)
            times.push_back(bucket.atMs);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const qint64 median = times[times.size() / 2];
        // Entries equal to the median go too, so equal times can empty the table.
        std::erase_if(m_buckets, [&](const auto& entry) { return entry.second.atMs <= median; });
    }
}
