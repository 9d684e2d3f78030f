// Filling an index file from the records and free slots already in the data file: the keys of a
// record that is there (isam_addkeys) and a slot given to the free space (isam_freeslot).
#include <gtest/gtest.h>

#include "btree/cbt.h"
#include "common/file_image.h"
#include "db_test.h"
#include "isam/isam_reindex.h"

using namespace isamtest;

using ReindexTest = DbTest;

// A data file written by the record operations, under an index file that holds the directory
// alone: the two calls make it a database that passes the check, in the same index order.
TEST_F(ReindexTest, RecordsAndFreeSlotsOfADataFileGetTheirKeys) {
    open();
    for (const char *s : {"pear", "Apple", "fig", "banana", "apple"})
        ASSERT_EQ(add(s), 1);
    ASSERT_EQ(find("fig"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    const std::vector<std::string> order = all(item);
    ASSERT_EQ(isam_close(db), 1);
    Bytes data = read_file("db.DB");
    // Behind the records: a record whose string has no zero byte within its slot.
    const int32_t cut = static_cast<int32_t>(data.size());
    qvtest::append_record(data, {'a', 'b', 'c'});

    open(); // a fresh pair: the directory alone, and the data file put back under it
    ASSERT_EQ(isam_close(db), 1);
    write_file("db.DB", data);
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    item = isam_index(db, "item");
    phys = isam_index(db, "file order");

    // Slots: pear 9, Apple 16, fig 24 (free, 4 bytes), banana 30, apple 39.
    for (int32_t a : {9, 16, 30, 39})
        EXPECT_EQ(isam_addkeys(db, a), 1) << a;
    EXPECT_EQ(isam_freeslot(db, 24, 4), 1);
    struct Case {
        int32_t address;
        int16_t error;
        int16_t cbt_error;
    } failures[] = {
        {9, ISAM_ECBT, CBT_EDUPENTRY}, // already keyed: refused, nothing doubled
        {24, ISAM_ENOCURRENT, -1},     // a free slot
        {cut, ISAM_EIO, -1},           // fields that do not fit the slot
    };
    for (const auto &f : failures) {
        EXPECT_EQ(isam_addkeys(db, f.address), -1) << f.address;
        EXPECT_EQ(isam_errno, f.error) << f.address;
        if (f.cbt_error >= 0) {
            EXPECT_EQ(cbt_errno, f.cbt_error) << f.address;
        }
    }
    EXPECT_EQ(isam_freeslot(db, cut, 3), 1);
    EXPECT_EQ(all(item), order);
    EXPECT_EQ(item->state, ISAM_AFTER_LAST); // as all() left it, untouched by the calls
    // The free slots serve the next addition: "kiw" (4 bytes) goes into fig's slot.
    ASSERT_EQ(add("kiw", phys), 1);
    EXPECT_EQ(phys->position, 24);
}

TEST_F(ReindexTest, HandleAndFreeSpaceErrors) {
    open();
    ASSERT_EQ(add("apple"), 1);
    ASSERT_EQ(isam_flush(db), 1); // changes reach the disk at a commit
    IsamDatabase *bogus = reinterpret_cast<IsamDatabase *>(&scratch);
    EXPECT_EQ(isam_addkeys(bogus, 9), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    EXPECT_EQ(isam_freeslot(bogus, 9, 6), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    for (int32_t size : {0, 32768}) {
        EXPECT_EQ(isam_freeslot(db, 9, size), -1) << size;
        EXPECT_EQ(isam_errno, ISAM_ECBT) << size;
    }
    ASSERT_EQ(isam_flush(db), 1);
    EXPECT_EQ(read_file("db.DB").size(), 9u + 8); // nothing was written
}
