#pragma once

#include <QByteArray>

#include <cstddef>
#include <map>

// How often each client may ask for something: a bucket of tokens per
// client that fills at a steady rate up to a burst. Clients not seen for a
// while are forgotten, and at most kMaxClients are remembered, so the table
// stays small whoever asks.
class CRateBound {
public:
    static constexpr int kMaxClients = 1024;

    CRateBound(double perSecond, double burst);
    // Takes a token of client at nowMs (a steady clock); false when it has none.
    bool Take(const QByteArray& client, qint64 nowMs);
    // Seconds until client has a token again (at least 1).
    int RetryAfter(const QByteArray& client) const;
    std::size_t Remembered() const { return m_buckets.size(); }

private:
    struct Bucket {
        double tokens = 0;
        qint64 atMs = 0;
    };
    void Forget(qint64 nowMs);

    double m_perSecond;
    double m_burst;
    std::map<QByteArray, Bucket> m_buckets;
};
