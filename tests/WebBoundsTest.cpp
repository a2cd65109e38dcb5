#include "CConnectionBounds.h"
#include "CRateBound.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

int g_ids[64];
CConnectionBounds::Id IdOf(int i) {
    return &g_ids[i];
}

TEST(ConnectionBounds, KeepsEachClientToItsShareAndMakesRoomForTheOthers) {
    CConnectionBounds bounds(6, 4);
    const QByteArray stranger = "a", other = "b", shop = "c";
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(bounds.Admit(stranger).admit);
        bounds.Add(IdOf(i), stranger);
    }
    EXPECT_FALSE(bounds.Admit(stranger).admit); // its share
    bounds.SetLive(IdOf(0));
    for (int i = 4; i < 6; ++i) {
        ASSERT_TRUE(bounds.Admit(other).admit);
        bounds.Add(IdOf(i), other);
    }
    ASSERT_EQ(bounds.Count(), 6);
    // Full: the client holding the most waiting connections gives its
    // oldest that is not live.
    const CConnectionBounds::Decision decision = bounds.Admit(shop);
    EXPECT_TRUE(decision.admit);
    ASSERT_TRUE(decision.evict);
    EXPECT_EQ(*decision.evict, IdOf(1));
    bounds.Remove(IdOf(1));
    bounds.Add(IdOf(6), shop);
    // Nobody gives room to a client that would then hold as many.
    EXPECT_FALSE(bounds.Admit(shop).admit);
    EXPECT_FALSE(bounds.Admit(other).admit);
    bounds.Remove(IdOf(6));
    bounds.Remove(IdOf(6)); // twice is once
    EXPECT_EQ(bounds.Count(), 5);
    EXPECT_EQ(bounds.CountOf(shop), 0);
    EXPECT_EQ(bounds.CountOf(stranger), 3);
    EXPECT_TRUE(bounds.Admit(shop).admit);
}

TEST(ConnectionBounds, TakesAnIPv6HostByItsNetwork) {
    const QByteArray a = CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("2001:db8::1")));
    EXPECT_EQ(a, CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("2001:db8::ffff:2"))));
    EXPECT_NE(a, CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("2001:db8:0:1::1"))));
    EXPECT_EQ(CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("::ffff:10.0.0.1"))),
              CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("10.0.0.1"))));
    EXPECT_NE(CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("10.0.0.1"))),
              CConnectionBounds::ClientOf(QHostAddress(QStringLiteral("10.0.0.2"))));
}

TEST(RateBound, LetsASteadyPollerThroughAndHoldsAFloodBack) {
    CRateBound rate(12, 24);
    // Ten a second for a minute: never refused.
    for (qint64 ms = 0; ms < 60000; ms += 100)
        ASSERT_TRUE(rate.Take("poller", ms)) << ms;
    // A flood gets its burst, then a token as often as the rate gives one.
    int taken = 0;
    for (qint64 ms = 0; ms < 1000; ++ms)
        taken += rate.Take("flood", ms) ? 1 : 0;
    EXPECT_GE(taken, 24 + 10);
    EXPECT_LE(taken, 24 + 13);
    // Spent: nothing more in the same millisecond.
    rate.Take("flood", 1000);
    EXPECT_FALSE(rate.Take("flood", 1000));
    EXPECT_EQ(rate.RetryAfter("flood"), 1);
}

TEST(RateBound, RemembersABoundedNumberOfClients) {
    CRateBound rate(1, 2);
    for (int i = 0; i < 10 * CRateBound::kMaxClients; ++i)
        ASSERT_TRUE(rate.Take(QByteArray::number(i), i / 100));
    EXPECT_LE(rate.Remembered(), std::size_t(CRateBound::kMaxClients));
    // A client still held back stays held back while others come and go.
    EXPECT_TRUE(rate.Take("x", 200));
    EXPECT_TRUE(rate.Take("x", 200));
    EXPECT_FALSE(rate.Take("x", 200));
}

} // namespace
