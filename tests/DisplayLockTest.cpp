// The display lock: re-entered by its holder, exclusive between threads.

#include "CRecursiveMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Tries from a second thread because the holder's own try_lock would succeed by re-entry. A lock
// it gets is released at once, and the join makes got readable here.
bool OtherThreadGets(CRecursiveMutex& mutex) {
    bool got = false;
    std::thread other([&] {
        got = mutex.try_lock();
        if (got)
            mutex.unlock();
    });
    other.join();
    return got;
}

TEST(DisplayLock, IsHeldUntilTheHolderLeavesEveryLevel) {
    CRecursiveMutex mutex;
    mutex.lock();
    // Three levels are taken, this one by try_lock, so the first two unlocks leave the mutex held
    // and the third frees it.
    ASSERT_TRUE(mutex.try_lock());
    mutex.lock();
    mutex.unlock();
    EXPECT_FALSE(OtherThreadGets(mutex));
    mutex.unlock();
    EXPECT_FALSE(OtherThreadGets(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherThreadGets(mutex));
    // Free again: this thread takes it afresh.
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(DisplayLock, NestedHoldersOnTwoThreadsNeverOverlap) {
    CRecursiveMutex mutex;
    long counter = 0; // guarded by mutex only
    constexpr int kRounds = 50000;
    const auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock outer(mutex);
            std::unique_lock inner(mutex);
            // Read and write are separate steps, so overlapping holders could lose an increment
            // and leave the total short of 100000.
            const long seen = counter;
            counter = seen + 1;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2L * kRounds);
}

} // namespace
