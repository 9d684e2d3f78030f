// Record operations on damaged files: they fail with an error or steer clear of the damage, and
// never read or write outside what the files hold.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "db_test.h"
#include "isam/format.h"

namespace isamtest {
namespace {

struct DamageTest : DbTest {};

// A string field whose terminator is gone runs to the end of its slot: update and delete,
// which rebuild the old record's keys, refuse it with error 7 instead of reading past it.
TEST_F(DamageTest, RecordWithoutTerminatorIsRefusedByUpdateAndDelete) {
    open();
    ASSERT_EQ(add("abc"), 1);
    ASSERT_EQ(isam_close(db), 1);
    db = nullptr;

    Bytes data = read_file("db.DB");
    const std::string text = "abc";
    auto at = std::search(data.begin(), data.end(), text.begin(), text.end());
    ASSERT_NE(at, data.end());
    ASSERT_EQ(at[3], 0);
    at[3] = 'x';
    write_file("db.DB", data);

    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    item = isam_index(db, "item");
    ASSERT_EQ(find("abc"), ISAM_FOUND);
    EXPECT_EQ(update("zzz", item), -1);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    EXPECT_EQ(isam_delete(db, item), -1);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    EXPECT_EQ(isam_close(db), 1);
    db = nullptr; // the damage stays; the fixture's consistency check would report it
}

// A free-space key naming a slot far beyond the end of the data file is not taken: the record
// is appended and the file does not grow to reach the bogus slot.
TEST_F(DamageTest, FreeSlotBeyondTheEndOfTheDataFileIsNotTaken) {
    open();
    ASSERT_EQ(add("first"), 1);
    const int32_t bogus = 1'000'000'000;
    uint8_t by_size[3], by_pos[5];
    isam_fill_free_by_size(by_size, 100);
    isam_fill_free_by_pos(by_pos, bogus);
    ASSERT_EQ(cbt_insert(db->free_space, by_size, 3, bogus, 1), 1);
    ASSERT_EQ(cbt_insert(db->free_space, by_pos, 5, 100, 0), 1);

    ASSERT_EQ(add("second"), 1);
    EXPECT_LT(std::filesystem::file_size("db.DB"), 4096u);
    EXPECT_EQ(isam_close(db), 1);
    db = nullptr; // the bogus keys stay behind on purpose
}

} // namespace
} // namespace isamtest
