// Record operations: add, read, update and delete, and the free space they leave and reuse.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "db_test.h"
#include "fault/fault.h"

using namespace isamtest;

using RecordTest = DbTest;

TEST_F(RecordTest, FirstRecordGoesRightAfterTheHeader) {
    open();
    ASSERT_EQ(add("apple", item), 1);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    const Bytes b = open_file_bytes(db->data_path);
    const Bytes want = {5, 0, 1, 0, 'i', 't', 'e', 'm', 0, 6, 0, 'a', 'p', 'p', 'l', 'e', 0};
    EXPECT_EQ(b, want);
    EXPECT_EQ(item->state, ISAM_ON_RECORD);
    EXPECT_EQ(current(item), "apple");
    int16_t len = 0;
    EXPECT_EQ(isam_reclen(db, item, &len), 1);
    EXPECT_EQ(len, 6);
    ASSERT_EQ(add("banana", phys), 1);
    EXPECT_EQ(phys->position, 9 + 8);
    EXPECT_EQ(current(phys), "banana");
}

TEST_F(RecordTest, ReadIntoASmallBuffer) {
    open();
    ASSERT_EQ(add("abcdefghijklmnopqrs", item), 1); // length word 20
    int16_t len = 0;
    ASSERT_EQ(isam_reclen(db, item, &len), 1);
    EXPECT_EQ(len, 20);
    // A 13-byte buffer: 12 bytes and a zero byte, not an error; the cut string is the field.
    char buf[13];
    std::memset(buf, '#', sizeof buf);
    char *fields[2] = {nullptr, buf};
    EXPECT_EQ(isam_read(db, item, fields, buf, 13), 1);
    EXPECT_EQ(std::string(buf), "abcdefghijkl");
    EXPECT_EQ(fields[0], buf);
    EXPECT_EQ(fields[1], nullptr);
    // Slack behind a record that was rewritten shorter in place is not part of it.
    ASSERT_EQ(update("abcdefghijklmnopq", item), 1); // 18 + 2 >= 20: in place
    ASSERT_EQ(find("abcdefghijklmnopq"), ISAM_FOUND);
    ASSERT_EQ(isam_reclen(db, item, &len), 1);
    EXPECT_EQ(len, 20);
    char big[40];
    ASSERT_EQ(isam_read(db, item, fields, big, sizeof big), 1);
    EXPECT_EQ(std::string(fields[0]), "abcdefghijklmnopq");
}

// Binary key parts wider than any number: the database check orders them bytewise, also when
// they differ only beyond their eighth byte.
TEST_F(RecordTest, WideBinaryKeysPassTheCheck) {
    open({"name", "b,B12"}, {{"by b", {"b,B12", "name"}, 1}, {"file order", {}, 0}});
    uint8_t b[3][12] = {};
    for (int r = 0; r < 3; ++r)
        b[r][10] = static_cast<uint8_t>(0xF0 - r); // added in descending order
    for (int r = 0; r < 3; ++r) {
        const void *v[] = {"x", b[r], nullptr};
        ASSERT_EQ(isam_add(db, item, v), ISAM_OK) << r;
    }
    EXPECT_TRUE(consistent(db));
}

TEST_F(RecordTest, EveryFieldTypeRoundTrips) {
    open({"name", "code,C", "i,I", "u,U", "l,L", "f,F", "d,D", "b,B:3", "one,B"},
         {{"by i", {"i,I"}, 1}, {"file order", {}, 0}});
    const int16_t i = -12;
    const uint16_t u = 65000;
    const int32_t l = -100000;
    const float f = 1.5f;
    const double d = -2.25;
    const uint8_t b[3] = {0, 0xFF, 7};
    const uint8_t one = 0x80;
    const void *v[] = {"Name", "Code", &i, &u, &l, &f, &d, b, &one, nullptr};
    ASSERT_EQ(isam_add(db, item, v), 1);
    int16_t len = 0;
    ASSERT_EQ(isam_reclen(db, item, &len), 1);
    EXPECT_EQ(len, 5 + 5 + 2 + 2 + 4 + 4 + 8 + 3 + 1);

    char name[8], code[8];
    int16_t ri = 0;
    uint16_t ru = 0;
    int32_t rl = 0;
    float rf = 0;
    double rd = 0;
    uint8_t rb[3] = {}, rone = 0;
    void *dest[] = {name, code, &ri, &ru, &rl, &rf, &rd, rb, &rone};
    ASSERT_EQ(isam_readfields(db, item, dest, nullptr), 1);
    EXPECT_STREQ(name, "Name");
    EXPECT_STREQ(code, "Code");
    EXPECT_EQ(ri, i);
    EXPECT_EQ(ru, u);
    EXPECT_EQ(rl, l);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rd, d);
    EXPECT_EQ(std::memcmp(rb, b, 3), 0);
    EXPECT_EQ(rone, one);

    // A field longer than its limit stops the copy there with error 23.
    std::memset(code, 0, sizeof code);
    const int16_t limits[] = {8, 4, 2, 2, 4, 4, 8, 3, 1};
    EXPECT_EQ(isam_readfields(db, item, dest, limits), -1);
    EXPECT_EQ(isam_errno, ISAM_EFIELDLONG);
    EXPECT_STREQ(name, "Name");
    EXPECT_EQ(code[0], 0);

    // The field pointers of isam_read point into the buffer, by type.
    char buf[64];
    char *fields[10];
    ASSERT_EQ(isam_read(db, item, fields, buf, sizeof buf), 1);
    EXPECT_EQ(fields[0], buf);
    EXPECT_EQ(fields[1], buf + 5);
    EXPECT_EQ(fields[2], buf + 10);
    EXPECT_EQ(fields[8], buf + 33);
    EXPECT_EQ(fields[9], nullptr);
    // 11 bytes read: the third field does not fit, it and the later pointers are null.
    ASSERT_EQ(isam_read(db, item, fields, buf, 12), 1);
    EXPECT_EQ(fields[1], buf + 5);
    EXPECT_EQ(fields[2], nullptr);
}

TEST_F(RecordTest, NotOnARecord) {
    open();
    ASSERT_EQ(add("a"), 1);
    char buf[8];
    char *fields[2];
    int16_t len = 5;
    EXPECT_EQ(isam_read(db, item, fields, buf, 8), ISAM_BOF);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_EQ(isam_reclen(db, item, &len), ISAM_BOF);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(update("b", item), ISAM_BOF);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_EQ(isam_delete(db, item), -1);
    EXPECT_EQ(isam_errno, ISAM_ENOCURRENT);
    EXPECT_EQ(find("zzz"), ISAM_NOTFOUND);
    EXPECT_EQ(isam_read(db, item, fields, buf, 8), ISAM_EOF);
    EXPECT_EQ(isam_delete(db, item), -1);
    EXPECT_EQ(isam_errno, ISAM_ENOCURRENT);
    EXPECT_EQ(isam_delete(db, phys), -1);
    EXPECT_EQ(isam_errno, ISAM_ENOCURRENT);
    // Missing values are refused before anything is written.
    const void *none[] = {nullptr};
    EXPECT_EQ(isam_add(db, nullptr, none), -1);
    EXPECT_EQ(isam_errno, ISAM_EFIELDNO);
    EXPECT_EQ(slots(db).size(), 1u);
}

TEST_F(RecordTest, UpdateShorterEqualAndLonger) {
    open({"item"}, {{"item", {"item"}, 1}, {"file order", {}, 0}, {"tail", {"item:1,2"}, 2}});
    IsamIndex *tail = isam_index(db, "tail");
    ASSERT_EQ(add("qqqqqqqqq"), 1); // size 10 at 9
    ASSERT_EQ(add("zzzz"), 1);      // size 5 at 21, keeps the first one from the end
    // 8 bytes into a slot of 10: 8 + 2 >= 10, rewritten in place with length word 10.
    ASSERT_EQ(find("qqqqqqqqq"), ISAM_FOUND);
    ASSERT_EQ(update("abcdefg", item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 10}, {21, 5}}));
    // 7 bytes: length word 7 and a free slot of size 1 behind it.
    ASSERT_EQ(find("abcdefg"), ISAM_FOUND);
    ASSERT_EQ(update("mnopqr", item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 7}, {18, -1}, {21, 5}}));
    FreeKeys fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{18, 1}}));
    EXPECT_EQ(fk.by_size, (std::vector<FreeKey>{{18, 1}}));
    // Equal size: in place.
    ASSERT_EQ(find("mnopqr"), ISAM_FOUND);
    ASSERT_EQ(update("MNOPQR", item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 7}, {18, -1}, {21, 5}}));
    // Longer: moved to the end; the old slot merges with the free slot of size 1 behind it.
    ASSERT_EQ(find("mnopqr"), ISAM_FOUND);
    ASSERT_EQ(update("a much longer item", item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, -10}, {21, 5}, {28, 19}}));
    fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{9, 10}}));
    // Every index points at the new address; the physical index stands on it.
    EXPECT_EQ(phys->position, 28);
    EXPECT_EQ(all(item), (std::vector<std::string>{"a much longer item", "zzzz"}));
    EXPECT_EQ(all(tail), (std::vector<std::string>{"a much longer item", "zzzz"}));
    EXPECT_EQ(all(phys), (std::vector<std::string>{"zzzz", "a much longer item"}));
    ASSERT_EQ(isam_find(db, tail, std::vector<const void *>{"x m", nullptr}.data()), ISAM_FOUND);
    EXPECT_EQ(current(tail), "a much longer item");
}

TEST_F(RecordTest, IndexThatStoodOnTheUpdatedRecordMovesOn) {
    open();
    for (const char *s : {"b", "d", "f"})
        ASSERT_EQ(add(s), 1);
    ASSERT_EQ(find("d"), ISAM_FOUND);
    ASSERT_EQ(update("a", item), 1); // moved before "b" in the index's order
    EXPECT_EQ(item->state, ISAM_ON_RECORD);
    EXPECT_EQ(current(item), "f"); // the record that followed it
    ASSERT_EQ(find("f"), ISAM_FOUND);
    ASSERT_EQ(update("g", item), 1);
    EXPECT_EQ(item->state, ISAM_AFTER_LAST); // nothing followed "f"
    EXPECT_EQ(isam_prev(db, item), 1);
    EXPECT_EQ(current(item), "g");
    EXPECT_EQ(all(item), (std::vector<std::string>{"a", "b", "g"}));
}

TEST_F(RecordTest, DeleteKeepsEveryIndexInStep) {
    open();
    for (const char *s : {"c", "a", "b"})
        ASSERT_EQ(add(s), 1);
    ASSERT_EQ(isam_first(db, phys), 1); // on "c"
    ASSERT_EQ(find("b"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_EQ(current(item), "c"); // the following record
    EXPECT_EQ(current(phys), "a"); // the physical index moved on by one
    EXPECT_EQ(all(item), (std::vector<std::string>{"a", "c"}));
    // After deleting the first record, the physical index's first is the second.
    ASSERT_EQ(find("c"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    EXPECT_EQ(item->state, ISAM_AFTER_LAST);
    ASSERT_EQ(isam_first(db, phys), 1);
    EXPECT_EQ(current(phys), "a");
    ASSERT_EQ(isam_delete(db, phys), 1);
    EXPECT_EQ(isam_first(db, phys), ISAM_EOF);
    EXPECT_EQ(isam_first(db, item), ISAM_EOF);
}

TEST_F(RecordTest, UniqueIndexRefusesDuplicates) {
    open({"item"}, {{"item,U", {"item"}, 1}, {"file order", {}, 0}, {"second", {"item"}, 2}});
    IsamIndex *second = isam_index(db, "second");
    ASSERT_EQ(add("Pear", item), 1);
    EXPECT_EQ(add("pear"), -1); // equal ignoring case
    EXPECT_EQ(isam_errno, ISAM_ECBT);
    // The slot is free again and no index keeps a key of it.
    const auto after = slots(db);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_LT(after[1].word, 0);
    EXPECT_EQ(all(item), (std::vector<std::string>{"Pear"}));
    EXPECT_EQ(all(second), (std::vector<std::string>{"Pear"}));
    EXPECT_EQ(all(phys), (std::vector<std::string>{"Pear"}));
    // An update that would duplicate is rolled back.
    ASSERT_EQ(add("apple"), 1);
    ASSERT_EQ(find("apple"), ISAM_FOUND);
    EXPECT_EQ(update("PEAR", item), -1);
    EXPECT_EQ(isam_errno, ISAM_ECBT);
    EXPECT_EQ(all(item), (std::vector<std::string>{"apple", "Pear"}));
    EXPECT_EQ(all(second), (std::vector<std::string>{"apple", "Pear"}));
    EXPECT_EQ(all(phys).size(), 2u);
}

TEST_F(RecordTest, KeyTooLongFailsTheAddAndLeavesNothingBehind) {
    open();
    const std::string huge = chars(600);
    EXPECT_EQ(add(huge), -1);
    EXPECT_EQ(isam_errno, ISAM_EKEYLONG);
    EXPECT_TRUE(all(item).empty());
    EXPECT_TRUE(all(phys).empty());
    // The tree refuses a key above B - 28 bytes.
    EXPECT_EQ(add(chars(490)), -1);
    EXPECT_EQ(isam_errno, ISAM_ECBT);
    EXPECT_TRUE(all(phys).empty());
    ASSERT_EQ(add(chars(480)), 1);
    EXPECT_EQ(all(item).size(), 1u);
}

TEST_F(RecordTest, FailedUpdateRestoresTheOldRecord) {
    open({"item"}, {{"item", {"item"}, 1}, {"file order", {}, 0}, {"again", {"item"}, 2}});
    IsamIndex *again = isam_index(db, "again");
    ASSERT_EQ(add("keep me"), 1);
    ASSERT_EQ(add("other"), 1);
    ASSERT_EQ(find("keep me"), ISAM_FOUND);
    // Every key of the new value is too long: the first index fails, the record goes back.
    EXPECT_EQ(update(chars(600), item), -1);
    EXPECT_EQ(isam_errno, ISAM_EKEYLONG);
    EXPECT_EQ(all(item), (std::vector<std::string>{"keep me", "other"}));
    EXPECT_EQ(all(again), (std::vector<std::string>{"keep me", "other"}));
    std::vector<std::string> phys_items = all(phys);
    std::sort(phys_items.begin(), phys_items.end());
    EXPECT_EQ(phys_items, (std::vector<std::string>{"keep me", "other"}));
}

TEST_F(RecordTest, RecordLargerThanASlotIsRefused) {
    open({"a", "b", "c"}, {{"file order", {}, 0}});
    phys = isam_index(db, "file order");
    const std::string big = chars(20000);
    const void *v[] = {big.c_str(), big.c_str(), "", nullptr};
    EXPECT_EQ(isam_add(db, nullptr, v), -1);
    EXPECT_EQ(isam_errno, ISAM_EFIELDLONG);
    EXPECT_TRUE(slots(db).empty());
}

// Free space: split, whole-slot take, reuse of the tree's last 0xFF key only, and merges with
// the neighbours that the 0xFE keys lead to.
TEST_F(RecordTest, FreeSlotIsSplitOrTakenWhole) {
    open();
    ASSERT_EQ(add(chars(19, 'a')), 1); // slot of 20 at 9
    ASSERT_EQ(add("end"), 1);          // at 31
    ASSERT_EQ(find(chars(19, 'a')), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, -20}, {31, 4}}));

    // A record of 10: the front of the slot, a free slot of 8 behind it.
    ASSERT_EQ(add(chars(9, 'b')), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 10}, {21, -8}, {31, 4}}));
    FreeKeys fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{21, 8}}));
    EXPECT_EQ(fk.by_size, (std::vector<FreeKey>{{21, 8}}));

    // A record of 6 into the 8: 8 < 6 + 3, the whole slot is taken, length word 8.
    ASSERT_EQ(add(chars(5, 'c')), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 10}, {21, 8}, {31, 4}}));
    fk = free_keys(db);
    EXPECT_TRUE(fk.by_pos.empty());
    EXPECT_TRUE(fk.by_size.empty());
    EXPECT_EQ(all(item), (std::vector<std::string>{chars(9, 'b'), chars(5, 'c'), "end"}));
}

TEST_F(RecordTest, WholeSlotOfTwentyForARecordOfEighteen) {
    open();
    ASSERT_EQ(add(chars(19, 'a')), 1);
    ASSERT_EQ(add("end"), 1);
    ASSERT_EQ(find(chars(19, 'a')), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    ASSERT_EQ(add(chars(17, 'b')), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 20}, {31, 4}}));
    // A record of 17 would leave exactly 1 byte: still a split (20 >= 17 + 3).
    ASSERT_EQ(find(chars(17, 'b')), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    ASSERT_EQ(add(chars(16, 'c')), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 17}, {28, -1}, {31, 4}}));
}

TEST_F(RecordTest, OnlyTheLastFreeBySizeKeyIsLookedAt) {
    open();
    // Free slots of 256 and 12. Their keys FF 01 00 and FF 00 0C read as 1 and 3072, so the
    // slot of 12 is the tree's last entry although the slot of 256 is larger.
    ASSERT_EQ(add(chars(255, 'a')), 1); // 9, size 256
    ASSERT_EQ(add("sep1"), 1);          // 267
    ASSERT_EQ(add(chars(11, 'b')), 1);  // 274, size 12
    ASSERT_EQ(add("sep2"), 1);          // 288
    ASSERT_EQ(find(chars(255, 'a')), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    ASSERT_EQ(find(chars(11, 'b')), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    // A record of 100 fits only the 256 slot, but the last key offers 12: appended.
    ASSERT_EQ(add(chars(99, 'c')), 1);
    std::vector<Slot> s = slots(db);
    EXPECT_EQ(s.back(), (Slot{295, 100}));
    EXPECT_EQ(s[0], (Slot{9, -256}));
    // A record of 12 takes the last key's slot whole.
    ASSERT_EQ(add(chars(11, 'd')), 1);
    s = slots(db);
    EXPECT_EQ(s[2], (Slot{274, 12}));
    // Now the 256 slot's key is the last one, and it is split for a record of 100.
    ASSERT_EQ(add(chars(99, 'e')), 1);
    s = slots(db);
    EXPECT_EQ(s[0], (Slot{9, 100}));
    EXPECT_EQ(s[1], (Slot{111, -154}));
}

TEST_F(RecordTest, FreedSlotsMergeWithTheirNeighbours) {
    open();
    // Ten records of 10 bytes: slots at 9, 21, 33, ... 117.
    std::vector<std::string> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(chars(9, static_cast<char>('a' + i)));
        ASSERT_EQ(add(items.back()), 1);
    }
    auto del = [&](int i) {
        ASSERT_EQ(find(items[static_cast<size_t>(i)]), ISAM_FOUND);
        ASSERT_EQ(isam_delete(db, item), 1);
    };
    del(0); // 9, alone
    del(2); // 33, alone: 9's slot ends at 21
    del(1); // 21: merges with 9 before and 33 after: 10 + 10 + 10 + 4
    EXPECT_EQ(slots(db)[0], (Slot{9, -34}));
    EXPECT_EQ(slots(db)[1], (Slot{45, 10}));
    del(3); // 45: merges into the slot before it
    EXPECT_EQ(slots(db)[0], (Slot{9, -46}));
    del(5); // 69: alone
    del(4); // 57: merges with both again
    EXPECT_EQ(slots(db)[0], (Slot{9, -70}));
    del(7); // 93: alone
    del(6); // 81: next neighbour only would be 93; prev ends at 81 too: both
    EXPECT_EQ(slots(db)[0], (Slot{9, -94}));
    FreeKeys fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{9, 94}}));
    EXPECT_EQ(fk.by_size, (std::vector<FreeKey>{{9, 94}}));
    // Merge with the slot after only.
    del(9); // 117
    del(8); // 105: prev (9, 94) ends at 105 too; both merge into one slot of 94 + 10 + 10 + 4
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, -118}}));
    EXPECT_TRUE(all(phys).empty());
}

TEST_F(RecordTest, MergeWithTheFollowingSlotOnly) {
    open();
    for (const char *s : {"aaaaaaaaa", "bbbbbbbbb", "ccccccccc"})
        ASSERT_EQ(add(s), 1); // 9, 21, 33
    ASSERT_EQ(find("bbbbbbbbb"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    ASSERT_EQ(find("aaaaaaaaa"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, -22}, {33, 10}}));
    FreeKeys fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{9, 22}}));
    EXPECT_EQ(fk.by_size, (std::vector<FreeKey>{{9, 22}}));
}

TEST_F(RecordTest, ByteOrderOfTheKeysHidesSomeNeighbours) {
    open();
    // Slots of 10 from 9 on: ..., 117, 129, 141. The key of 129 (00 00 00 81) reads as a
    // negative number and sorts before that of 117, so freeing 129 never finds 117 as the
    // slot before it: the two stay separate although they touch.
    std::vector<std::string> items;
    for (int i = 0; i < 12; ++i) {
        items.push_back(chars(9, static_cast<char>('a' + i)));
        ASSERT_EQ(add(items.back()), 1);
    }
    ASSERT_EQ(find(items[9]), ISAM_FOUND); // 117
    ASSERT_EQ(isam_delete(db, item), 1);
    ASSERT_EQ(find(items[10]), ISAM_FOUND); // 129
    ASSERT_EQ(isam_delete(db, item), 1);
    const auto s = slots(db);
    EXPECT_EQ(s[9], (Slot{117, -10}));
    EXPECT_EQ(s[10], (Slot{129, -10}));
    FreeKeys fk = free_keys(db);
    EXPECT_EQ(fk.by_pos, (std::vector<FreeKey>{{117, 10}, {129, 10}}));
}

TEST_F(RecordTest, WithoutAnIndexFileRecordsAreAppendedAndDeletesFail) {
    make_database("db", {"item"}, {});
    std::filesystem::remove("db.IDX");
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ECORRUPT);
    phys = isam_index(db, "Physical Index");
    ASSERT_NE(phys, nullptr);
    ASSERT_EQ(add("one", phys), 1);
    ASSERT_EQ(add("two"), 1);
    EXPECT_EQ(all(phys), (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(isam_first(db, phys), 1);
    EXPECT_EQ(isam_delete(db, phys), -1);
    EXPECT_EQ(isam_errno, ISAM_ECBT);
    // A shorter value stays in place, keeping its whole slot; a longer one moves, and the old
    // slot still reads as free space.
    ASSERT_EQ(isam_first(db, phys), 1);
    ASSERT_EQ(update("1", phys), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, 4}, {15, 4}}));
    ASSERT_EQ(update("longer one", phys), 1);
    EXPECT_EQ(slots(db), (std::vector<Slot>{{9, -4}, {15, 4}, {21, 11}}));
    EXPECT_EQ(all(phys), (std::vector<std::string>{"two", "longer one"}));
    EXPECT_EQ(isam_close(db), 1);
    db = nullptr;
}
TEST_F(RecordTest, ReadOnlyDataFile) {
    // The read-write open of the data file fails (as for a file without write permission): it
    // is used read-only, and writes to it fail with error 7.
    make_item_database();
    platform::fault_arm(platform::FaultKind::open_rw, 1);
    IsamDatabase *ro = isam_open("quorvale");
    platform::fault_reset();
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_TRUE(ro->data->file.read_only());
    const void *values[] = {"x", nullptr};
    EXPECT_EQ(isam_add(ro, nullptr, values), -1);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    IsamIndex *phys_ro = isam_index(ro, "item");
    EXPECT_EQ(isam_first(ro, phys_ro), ISAM_EOF);
    EXPECT_EQ(isam_close(ro), 1);
}
