// The read paths through a page cache much smaller than the database: finds keep the upper
// levels of the tree cached, so that a find costs the system at most its leaf and its record.
#include <random>
#include <string>
#include <vector>

#include "db_test.h"
#include "storage/file.h"

namespace {

using isamtest::DbTest;

struct ReadCacheTest : DbTest {
    platform::FileCacheLimits saved = platform::file_cache_limits();
    ~ReadCacheTest() override { platform::file_cache_set_limits(saved); }
};

TEST_F(ReadCacheTest, FindsCostAtMostTheirLeafAndRecord) {
    // 6000 items: some 300 leaves, 15 internal nodes and 175 pages of records, in a cache of
    // 96 pages. Reading a record must not load the page after it for bytes beyond the record.
    platform::file_cache_set_limits(
        {96 * platform::file_cache_page_size, 96 * platform::file_cache_page_size});
    open();
    std::mt19937 rng(3);
    std::vector<std::string> items;
    for (int i = 0; i < 6000; ++i) {
        std::string s;
        for (size_t n = 4 + rng() % 8; n > 0; --n)
            s += static_cast<char>('a' + rng() % 26);
        items.push_back(s + std::to_string(i));
        ASSERT_EQ(add(items.back()), 1);
    }
    ASSERT_EQ(isam_flush(db), 1);
    // Read from the files: pages committed since the last checkpoint come from the log, whose
    // records straddle cache pages.
    ASSERT_EQ(isam_close(db), 1);
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    item = isam_index(db, "item");
    std::shuffle(items.begin(), items.end(), rng);
    for (int round = 0; round < 2; ++round) {
        const long before = platform::file_system_reads();
        for (const std::string &s : items) {
            ASSERT_EQ(find(s), ISAM_FOUND);
            ASSERT_EQ(current(item), s);
        }
        const double per_find = static_cast<double>(platform::file_system_reads() - before) /
                                static_cast<double>(items.size());
        EXPECT_LT(per_find, 2.0) << "round " << round;
    }
}

} // namespace
