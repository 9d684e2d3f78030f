// The library's memory setting: how isam_set_memory splits its bytes between the page cache and
// the pending changes, what it refuses, and that a bound given takes hold on an open database.
#include <cstdint>
#include <string>

#include "commitlog/commit_group.h"
#include "db_test.h"
#include "storage/file.h"

namespace {

using isamtest::DbTest;

// Puts back the lower layers' bounds and the library's setting that a test changed.
struct MemoryTest : DbTest {
    platform::FileCacheLimits cache = platform::file_cache_limits();
    int64_t pending = platform::file_group_limit();
    int64_t memory = isam_memory();
    ~MemoryTest() override {
        isam_set_memory(memory);
        platform::file_cache_set_limits(cache);
        platform::file_group_set_limit(pending);
    }
};

TEST_F(MemoryTest, SplitsTheBytesAThirdToPendingChangesTheRestToThePageCache) {
    const int64_t page = platform::file_cache_page_size;
    for (const int64_t bytes : {ISAM_MEMORY_MIN, ISAM_MEMORY_DEFAULT, int64_t{96} << 20,
                                ISAM_MEMORY_MIN + 1000, ISAM_MEMORY_MAX}) {
        SCOPED_TRACE(bytes);
        isam_errno = ISAM_EIO;
        ASSERT_EQ(isam_set_memory(bytes), ISAM_OK);
        EXPECT_EQ(isam_errno, ISAM_ENONE);
        EXPECT_EQ(isam_memory(), bytes);
        EXPECT_EQ(platform::file_group_limit(), bytes / 3);
        const platform::FileCacheLimits limits = platform::file_cache_limits();
        EXPECT_EQ(limits.total, bytes - bytes / 3);
        EXPECT_EQ(limits.per_file, limits.total);
        EXPECT_GE(limits.total / page, 1); // the smallest setting still caches pages
    }
}

TEST_F(MemoryTest, RefusesBytesOutsideItsRangeAndChangesNothing) {
    ASSERT_EQ(isam_set_memory(int64_t{3} << 20), ISAM_OK);
    const platform::FileCacheLimits before = platform::file_cache_limits();
    for (const int64_t bytes : {int64_t{-1}, int64_t{0}, ISAM_MEMORY_MIN - 1, ISAM_MEMORY_MAX + 1,
                                INT64_MIN, INT64_MAX}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(isam_set_memory(bytes), ISAM_FAIL);
        EXPECT_EQ(isam_errno, ISAM_ENOTALLOWED);
        EXPECT_EQ(isam_memory(), int64_t{3} << 20);
        EXPECT_EQ(platform::file_group_limit(), (int64_t{3} << 20) / 3);
        EXPECT_EQ(platform::file_cache_limits().total, before.total);
        EXPECT_EQ(platform::file_cache_limits().per_file, before.per_file);
    }
}

TEST_F(MemoryTest, AStartGivesTheSettingUnlessTheBoundsWereSetBefore) {
    // The lower layers' own defaults, as in a program that set nothing.
    const int64_t defaults = platform::file_cache_default_limit;
    platform::file_cache_set_limits({defaults, defaults});
    platform::file_group_set_limit(int64_t{4} << 20);
    ASSERT_EQ(isaminit(5, 512), ISAM_OK);
    EXPECT_EQ(isam_memory(), ISAM_MEMORY_DEFAULT);
    EXPECT_EQ(platform::file_group_limit(), ISAM_MEMORY_DEFAULT / 3);
    EXPECT_EQ(platform::file_cache_limits().total, ISAM_MEMORY_DEFAULT - ISAM_MEMORY_DEFAULT / 3);
    // A bound that the program set since stays at the next start, and so does the other one.
    platform::file_group_set_limit(int64_t{64} << 10);
    ASSERT_EQ(isam_shutdown(), ISAM_OK);
    ASSERT_EQ(isaminit(5, 512), ISAM_OK);
    EXPECT_EQ(platform::file_group_limit(), int64_t{64} << 10);
    EXPECT_EQ(platform::file_cache_limits().total, ISAM_MEMORY_DEFAULT - ISAM_MEMORY_DEFAULT / 3);
}

TEST_F(MemoryTest, ASmallerBoundHoldsOnAnOpenDatabase) {
    open();
    // Enough changes for far more than the smallest bound, in one transaction.
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(add("item" + std::to_string(i) + chars(i % 7)), 1);
    const int64_t before = platform::file_group_pending(db->group);
    ASSERT_GT(before, ISAM_MEMORY_MIN / 3);
    ASSERT_EQ(isam_set_memory(ISAM_MEMORY_MIN), ISAM_OK);
    // The next change spills what the new bound cannot hold; the cache keeps no more than its
    // share, and every item reads back.
    ASSERT_EQ(add("last"), 1);
    EXPECT_LE(platform::file_group_pending(db->group), ISAM_MEMORY_MIN / 3);
    EXPECT_EQ(all(item).size(), 6001u);
    EXPECT_LE(platform::file_cache_bytes(), ISAM_MEMORY_MIN - ISAM_MEMORY_MIN / 3);
    EXPECT_LE(platform::file_group_pending(db->group), ISAM_MEMORY_MIN / 3);
    ASSERT_EQ(isam_flush(db), 1);
    EXPECT_EQ(find("item5999"), ISAM_FOUND);
}

} // namespace
