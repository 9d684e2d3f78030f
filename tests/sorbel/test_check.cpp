// The whole-database checker on sound and on damaged files.

#include "common/file_image.h"
#include "common/scratch_dir.h"
#include "isam/db_fixture.h"

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

using testing::HasSubstr;

namespace {

using namespace qvtest;
using isamtest::make_database;

using Bytes = std::vector<uint8_t>;

// Makes small databases through the sorbel functions or the library, breaks chosen bytes of the
// data or index file, and compares the problem texts the checker returns. File contents travel as
// byte vectors: read while sound, copied, damaged at a known offset, and written back before the
// checker opens the database by name. Each test owns a scratch directory, which has to exist
// before the database is made because the names are relative. An empty joined list means a sound
// database; for damage the tests look for a fragment of the joined text.
std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v)
        s += x + "\n";
    return s;
}

// Returns void because ASSERT needs it. A failure here leaves only this function, and the caller
// goes on to its own expectations.
void make_db(const std::string &items) {
    std::ostringstream out, err;
    ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
    std::istringstream in(items);
    ASSERT_EQ(sorbel::import("quorvale", in, "items", out, err), 0) << err.str();
}

// The database "apple", "banana", "cherry": records at 9, 17 and 26 of a 35-byte data file;
// one leaf (block 1) holding the directory entry and the three keys.
class DbCheckDamage : public testing::Test {
  protected:
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    // The sound bytes, kept as the starting point; the damage is done to copies.
    Bytes db, idx;
    void SetUp() override {
        make_db("apple\nbanana\ncherry\n");
        db = read_file("quorvale.DB");
        idx = read_file("quorvale.IDX");
        // The damage offsets are fixed numbers, so the layout is pinned first: 9 header bytes,
        // then records of 2 + 6, 2 + 7 and 2 + 7 bytes make 35.
        ASSERT_EQ(db.size(), 35u);
        // Two blocks of 512 bytes: the index header and the leaf.
        ASSERT_EQ(idx.size(), 1024u);
    }
};

TEST_F(DbCheckDamage, SoundDatabaseHasNoProblemsAndItsFigures) {
    IsamCheckStats st;
    EXPECT_EQ(joined(isam_check_name("quorvale", &st)), "");
    EXPECT_EQ(st.records, 3);
    // One more than the records, because the directory entry sits in the same tree.
    EXPECT_EQ(st.entries, 4);
    // The root is itself the leaf, hence height 1 and no internal blocks.
    EXPECT_EQ(st.height, 1);
    EXPECT_EQ(st.leaves, 1);
    EXPECT_EQ(st.internals, 0);
    EXPECT_EQ(st.data_bytes, 35);
    ASSERT_EQ(st.indexes.size(), 1u);
    EXPECT_EQ(st.indexes[0].name, "item");
    EXPECT_EQ(st.indexes[0].keys, 3);
    // 16 header bytes, 4 entries of 8, keys of 11 + 7 + 8 + 8 bytes.
    EXPECT_DOUBLE_EQ(st.leaf_fill, (16 + 32 + 34) / 512.0);
}

TEST_F(DbCheckDamage, EachDamageIsReported) {
    // Byte offset of block 1. Within it the cases use the right neighbour at 8, the entry count at
    // 12 and, from 16 on, entries of 8 bytes: key offset word, key length word, 4-byte target.
    // Entry 1 ("apple") thus starts at 512 + 16 + 8 = 536 and has its target at 540. The key bytes
    // fill the end of the block; entry 3 ("cherry") has 504 to 511.
    const size_t leaf = 512;
    struct Case {
        const char *what;
        std::function<void(Bytes &db, Bytes &idx)> damage;
        // Only a fragment of the expected text, since one damage can set off further problems.
        const char *problem;
    } cases[] = {
        {"record text changed", [](Bytes &d, Bytes &) { d[12] = 'X'; },
         "key '\\x01apple\\x00' does not match its record at 9 ('aXple')"},
        {"zero length word", [](Bytes &d, Bytes &) { put16(d, 17, 0); },
         "offset 17: length word 0"},
        {"data file cut short", [](Bytes &d, Bytes &) { d.resize(30); },
         "slot at 26 of 7 bytes runs past the end of the file (30 bytes)"},
        {"record without key",
         [](Bytes &d, Bytes &) {
             // A well-formed live slot: length word 5, then four letters and the zero. Only its
             // index entry is lacking.
             d.insert(d.end(), {5, 0, 'k', 'i', 'w', 'i', 0});
         },
         "record at 35 ('kiwi') has no key"},
        {"free slot without keys",
         [](Bytes &d, Bytes &) {
             // The word 0xFFFC is -4; a negative length word marks a free slot, here with 4 bytes
             // behind it.
             d.insert(d.end(), {0xFC, 0xFF, 1, 2, 3, 4});
         },
         "free slot at 35 of size 4 has no free-space keys"},
        {"string without zero",
         [](Bytes &d, Bytes &) {
             // The text of the record at 26 runs from 28 to 34. Byte 34 was its zero; 33 held 'y'
             // already.
             d[33] = 'y';
             d[34] = 'y';
         },
         "record at 26: field 'item' has no terminating zero"},
        {"more fields than definitions", [](Bytes &d, Bytes &) { put16(d, 2, 2); },
         "header damaged"},
        {"checksum", [](Bytes &, Bytes &i) { i[24] ^= 1; }, "header checksum wrong"},
        {"block size too large",
         [](Bytes &, Bytes &i) {
             put16(i, 0, 1024);
             // The header needs a matching checksum again, or this would be just another
             // wrong-checksum case.
             fix_checksum(i);
         },
         "block size 1024 larger than the pool's 512"},
        {"last block beyond the file",
         [](Bytes &, Bytes &i) {
             // The file holds blocks 0 and 1, so 2 is the first number past its end.
             put32(i, 6, 2);
             fix_checksum(i);
         },
         "last block 2 lies beyond the end of the file"},
        {"lost block",
         [](Bytes &, Bytes &i) {
             // 1536 bytes are three blocks. Once the header counts block 2, it belongs to the
             // file, but nothing links to it.
             i.resize(1536);
             put32(i, 6, 2);
             fix_checksum(i);
         },
         "1 blocks neither in the tree nor on the free chain (2)"},
        {"root out of range",
         [](Bytes &, Bytes &i) {
             put32(i, 2, 7);
             fix_checksum(i);
         },
         "block 7: referenced by the tree but not in the file"},
        {"root marked free", [=](Bytes &, Bytes &i) { put32(i, leaf, 0); },
         "block 1: a free block is linked into the tree"},
        {"entry count", [=](Bytes &, Bytes &i) { put16(i, leaf + 12, 300); },
         "block 1: entry count 300 impossible"},
        {"key outside its block", [=](Bytes &, Bytes &i) { put16(i, leaf + 16 + 8 * 3 + 2, 40); },
         "entry 3 has key bytes 504+40 outside the key area"},
        {"key points to another record",
         [=](Bytes &, Bytes &i) { put32(i, leaf + 16 + 8 + 4, 17); },
         "record at 9 ('apple') has no key"},
        {"key points into a slot", [=](Bytes &, Bytes &i) { put32(i, leaf + 16 + 8 + 4, 10); },
         "points to 10, no slot start"},
        {"keys out of order", [=](Bytes &, Bytes &i) { i[leaf + 512 - 7] = 'a'; },
         "is not above the entry before it"},
        {"leaf link", [=](Bytes &, Bytes &i) { put32(i, leaf + 8, 1); },
         "block 1: right neighbour 1, expected 0"},
        {"first leaf",
         [](Bytes &, Bytes &i) {
             // The only leaf is block 1, so the walk down the tree and the header now disagree.
             put32(i, 10, 0);
             fix_checksum(i);
         },
         "header's first leaf 0, expected 1"},
        {"unknown key field", [=](Bytes &, Bytes &i) { i[leaf + 512 - 34 + 7] = 'X'; },
         "key field 'iXem' is not a field of the data file"},
    };
    for (const auto &c : cases) {
        // Fresh copies, so that damage does not add up from case to case.
        Bytes d = db, i = idx;
        c.damage(d, i);
        // Both files are rewritten although a case changes just one, which also undoes the
        // previous case.
        write_file("quorvale.DB", d);
        write_file("quorvale.IDX", i);
        std::string problems = joined(isam_check_name("quorvale"));
        EXPECT_THAT(problems, HasSubstr(c.problem)) << c.what;
    }
}

TEST_F(DbCheckDamage, HugeSparseFileIsNotReadIn) {
    // 300 << 20 is 300 MiB, 44 more than the limit. Growing a file this way writes no data where
    // the file system supports holes.
    std::filesystem::resize_file("quorvale.DB", uint64_t{300} << 20);
    EXPECT_THAT(joined(isam_check_name("quorvale")),
                HasSubstr("quorvale.DB is larger than the 256 MiB the checker reads"));
}

// Takes one free slot through the ways its size and its two keys can disagree. Each record takes 2
// + 5 = 7 bytes, so they start at 9, 16, 23 and 30, and deleting "bbbb" frees the slot at 16.
TEST(DbCheck, FreeSpaceKeysAgainstFreeSlots) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    make_db("aaaa\nbbbb\ncccc\ndddd\n");
    std::ostringstream out, err;
    ASSERT_EQ(sorbel::remove("quorvale", "bbbb", out, err), 0) << err.str();
    ASSERT_EQ(joined(isam_check_name("quorvale")), "");
    IsamCheckStats st;
    isam_check_name("quorvale", &st);
    ASSERT_EQ(st.free_slots, 1);
    // Four letters and the zero; the length word is not counted.
    EXPECT_EQ(st.free_bytes, 5);

    // The freed slot at 16 turned back into a record: both free-space keys now name a live one.
    Bytes d = read_file("quorvale.DB");
    // A positive length word makes the slot live, and the old text is still behind it.
    put16(d, 16, 5);
    write_file("quorvale.DB", d);
    std::string problems = joined(isam_check_name("quorvale"));
    EXPECT_THAT(problems, HasSubstr("free-space keys name the slot at 16, which holds a live"));
    EXPECT_THAT(problems, HasSubstr("record at 16 ('bbbb') has no key"));

    // A free slot whose size disagrees with its keys, and a free slot without keys behind it.
    put16(d, 16, -2);
    // The 7 bytes are split exactly, 2 + 2 from 16 and 2 + 1 from 20, so the next record still
    // starts at 23.
    put16(d, 20, -1);
    write_file("quorvale.DB", d);
    problems = joined(isam_check_name("quorvale"));
    EXPECT_THAT(problems, HasSubstr("free slot at 16 has size 2, its free-space keys say 5"));
    EXPECT_THAT(problems, HasSubstr("free slot at 20 of size 1 has no free-space keys"));

    // The by-size key (the tree's last entry) moved to another offset: the two kinds disagree.
    put16(d, 16, -5);
    // With -5 back in place the data file agrees with both keys, which leaves the index change
    // below as the only damage.
    write_file("quorvale.DB", d);
    Bytes i = read_file("quorvale.IDX");
    ASSERT_EQ(i.size(), 1024u);
    // The low byte is enough: a directory entry, three item keys and two free-space keys make 6.
    int count = i[512 + 12];
    // Follows the last entry's key offset to the first byte of its key. This makes sure that the
    // entry moved next is the by-size one.
    ASSERT_EQ(i[512 + (i[512 + 16 + 8 * (count - 1)] | i[512 + 17 + 8 * (count - 1)] << 8)], 0xFF);
    // The target of entry 5, at 512 + 16 + 40 + 4 = 572. Slot 16 loses its by-size key and 23
    // gains one, so a single change yields both texts.
    put32(i, 512 + 16 + 8 * static_cast<size_t>(count - 1) + 4, 23);
    write_file("quorvale.IDX", i);
    problems = joined(isam_check_name("quorvale"));
    EXPECT_THAT(problems,
                HasSubstr("free slot at 16 of size 5 has a by-position key but no by-size"));
    EXPECT_THAT(problems,
                HasSubstr("free slot at 23 of size 5 has a by-size key but no by-position"));
}

TEST(DbCheck, OpenDatabaseIsFlushedFirst) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    make_db("one\n");
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    IsamIndex *item = isam_index(db, "item");
    for (const char *s : {"two", "three", "four"}) {
        // One value per field, closed by a null pointer.
        const void *values[] = {s, nullptr};
        ASSERT_EQ(isam_add(db, item, values), 1);
    }
    IsamCheckStats st;
    EXPECT_EQ(joined(isam_check(db, &st)), "");
    EXPECT_EQ(st.records, 4);
    EXPECT_EQ(isam_close(db), 1);
    // The handle is closed by now, and the checker has to turn it down with this one text.
    EXPECT_EQ(isam_check(db), std::vector<std::string>{"not an open database"});
}

// Several fields of every kind of key part and several indexes (unique, partial, numbers, a
// binary field, a tag above 127, a physical index entry): the checker's key order and key
// building must agree with the library's.
TEST(DbCheck, FieldsAndIndexesOfEveryKind) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    ASSERT_TRUE(make_database("multi", {"name", "qty,I", "price,D", "code,B3", "big,L", "tag,C"},
                              {{{"name,U", {"name"}}, 1},
                               {{"byqty", {"qty,I", "name:1,2"}}, 2},
                               {{"bycode", {"code,B3", "price,D", "big,L"}}, 200},
                               {{"bytag", {"tag,C"}}, 3},
                               {{"Physical", {}}, 0}}));

    IsamDatabase *db = isam_open("multi");
    ASSERT_NE(db, nullptr);
    // isam_open can return a handle and still set isam_errno, so a non-null pointer alone does not
    // prove success.
    ASSERT_EQ(isam_errno, ISAM_ENONE);
    IsamIndex *ix = isam_index(db, "name,U");
    ASSERT_NE(ix, nullptr);
    for (int i = 0; i < 120; ++i) {
        // 37 shares no factor with 1000, so the 120 names differ and the unique index accepts them
        // all.
        std::string name = "n" + std::to_string(i * 37 % 1000);
        std::string tag = i % 2 ? "Tag" : "tag";
        // Runs from -3 to 3, which gives negative numbers and many equal keys.
        auto qty = static_cast<int16_t>(i * 13 % 7 - 3);
        double price = i * 1.5 - 20;
        // Holds zero bytes and, from i = 19 on, values above 127, so the key cannot be treated as
        // a string.
        uint8_t code[3] = {static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i * 7), 0};
        int32_t big = i * 100000 - 3000000;
        const void *v[] = {name.c_str(), &qty, &price, code, &big, tag.c_str(), nullptr};
        ASSERT_EQ(isam_add(db, ix, v), 1) << i;
    }
    // Deletes 30 of the 120 records, which leaves the 90 expected below.
    for (int i = 0; i < 120; i += 4) {
        std::string name = "n" + std::to_string(i * 37 % 1000);
        const void *v[] = {name.c_str(), nullptr};
        ASSERT_EQ(isam_find(db, ix, v), ISAM_FOUND);
        ASSERT_EQ(isam_delete(db, ix), 1);
    }
    IsamCheckStats st;
    EXPECT_EQ(joined(isam_check(db, &st)), "");
    EXPECT_EQ(st.records, 90);
    ASSERT_EQ(isam_close(db), 1);
    EXPECT_EQ(joined(isam_check_name("multi")), "");
    ASSERT_EQ(st.indexes.size(), 5u);
    // Number 0 is the physical entry, which has no keys; the other four hold one key per record.
    for (const auto &i : st.indexes)
        EXPECT_EQ(i.keys, i.number == 0 ? 0 : 90) << i.name;
}

// Random damage to a database with a tree of several levels: the checker must report, never
// crash or read outside what it read from the files (the sanitizer build checks that).
TEST(DbCheck, SurvivesRandomDamage) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    std::string items;
    // 7919 shares no factor with 1000, so the 400 items differ and arrive in scrambled order.
    for (int i = 0; i < 400; ++i)
        items += "item" + std::to_string((i * 7919) % 1000) + "\n";
    make_db(items);
    std::ostringstream out, err;
    // 134 deletions leave free slots and their keys for the damage to hit.
    for (int i = 0; i < 400; i += 3)
        sorbel::remove("quorvale", "item" + std::to_string((i * 7919) % 1000), out, err);
    ASSERT_EQ(joined(isam_check_name("quorvale")), "");
    const Bytes db = read_file("quorvale.DB"), idx = read_file("quorvale.IDX");
    // The fixed seed repeats the same damage in each run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    int reported = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes d = db, i = idx;
        // Refers to the copy to be damaged: the data file in 100 rounds, the index file in 200.
        Bytes &target = round % 3 == 0 ? d : i;
        switch (rng() % 3) {
        case 0:
            for (int k = 0, n = 1 + static_cast<int>(rng() % 6); k < n; ++k)
                target[rng() % target.size()] = static_cast<uint8_t>(rng());
            break;
        case 1:
            // The remainder is below the size, so the file gets shorter and may end up empty.
            target.resize(rng() % target.size());
            break;
        default: { // a plausible-looking word: small numbers break links and counts
            // At most size - 2, so both bytes of the word fit.
            size_t at = rng() % (target.size() - 1);
            // Gives -4 to 35. The cast comes before the subtraction, which would wrap around in
            // unsigned arithmetic.
            put16(target, at, static_cast<int>(rng() % 40) - 4);
        }
        }
        // About half of the damaged index files get a matching checksum, so that damage is also
        // met behind the checksum test.
        if (&target == &i && rng() % 2)
            fix_checksum(i);
        write_file("quorvale.DB", d);
        write_file("quorvale.IDX", i);
        IsamCheckStats st;
        if (!isam_check_name("quorvale", &st, 20).empty())
            ++reported;
    }
    // Not each round has to be reported, as a random byte can equal the one it replaces.
    EXPECT_GT(reported, 150);
}

} // namespace
