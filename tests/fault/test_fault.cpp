// The fault-injection hook: the n-th event of a kind from now fails once, kinds count apart,
// and a reset disarms without touching the counts.

#include <gtest/gtest.h>

#include <new>

#include "fault/fault.h"

using platform::FaultKind;

TEST(FaultHook, TheNthEventFromNowFailsOnce) {
    platform::fault_reset();
    platform::fault_hit(FaultKind::read); // counts already made do not move the target
    platform::fault_arm(FaultKind::read, 3);
    platform::fault_arm(FaultKind::write, 1);
    const long before = platform::fault_count(FaultKind::read);
    bool hits[5];
    for (bool &h : hits)
        h = platform::fault_hit(FaultKind::read);
    EXPECT_EQ(platform::fault_count(FaultKind::read) - before, 5);
    const bool want[5] = {false, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hits[i], want[i]) << "read " << i + 1;
    // The write stays armed through the reads; a reset disarms it, the count goes on.
    const long writes = platform::fault_count(FaultKind::write);
    platform::fault_reset();
    EXPECT_FALSE(platform::fault_hit(FaultKind::write));
    EXPECT_EQ(platform::fault_count(FaultKind::write), writes + 1);
    platform::fault_arm(FaultKind::commit, 1);
    platform::fault_arm(FaultKind::commit, 0); // n <= 0 disarms
    EXPECT_FALSE(platform::fault_hit(FaultKind::commit));
}

TEST(FaultHook, AnArmedAllocationPointThrowsAsTheAllocationWould) {
    platform::fault_reset();
    EXPECT_NO_THROW(platform::fault_alloc_point());
    platform::fault_arm(FaultKind::alloc, 2);
    EXPECT_NO_THROW(platform::fault_alloc_point());
    EXPECT_THROW(platform::fault_alloc_point(), std::bad_alloc);
    EXPECT_NO_THROW(platform::fault_alloc_point());
}
