// sorbel rebuild: databases damaged in the ways the checker reports are given a new index file
// that passes the checker and holds exactly the readable records; a failing or refused rebuild
// changes nothing.

#include "common/file_image.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "isam/db_fixture.h"

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "storage/file.h"
#include "tools/sorbel/rebuild.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

using namespace qvtest;
using isamtest::make_database;

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

Outcome rebuild(const sorbel::RebuildOptions &options = {}, const std::string &name = "quorvale") {
    std::ostringstream out, err;
    int s = sorbel::rebuild(name, options, out, err);
    return {s, out.str(), err.str()};
}

Outcome free_unreadable() {
    sorbel::RebuildOptions o;
    o.free_unreadable = true;
    return rebuild(o);
}

Outcome with_indexes(std::vector<std::string> indexes) {
    sorbel::RebuildOptions o;
    o.indexes = std::move(indexes);
    return rebuild(o);
}

std::string list(const std::string &name = "quorvale") {
    std::ostringstream out, err;
    EXPECT_EQ(sorbel::list(name, out, err), 0) << err.str();
    return out.str();
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v)
        s += x + "\n";
    return s;
}

std::set<std::string> files_here() {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator("."))
        names.insert(e.path().filename().string());
    return names;
}

// The database and its sound state, and whether a rebuild left it exactly so.
struct Snapshot {
    Bytes db, idx;
    std::set<std::string> files;
    static Snapshot take() {
        return {read_file("quorvale.DB"), read_file("quorvale.IDX"), files_here()};
    }
    void expect_unchanged(const std::string &what) const {
        EXPECT_EQ(read_file("quorvale.DB"), db) << what;
        EXPECT_EQ(read_file("quorvale.IDX"), idx) << what;
        EXPECT_EQ(files_here(), files) << what;
    }
};

// "k0000" to "k0299" in a scrambled order, every seventh deleted again: records of 8 bytes
// (length word, 5 characters, zero) from offset 9 on, a tree of two levels, and free slots.
class RebuildDamaged : public testing::Test {
  protected:
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    std::vector<std::string> added;   // in the order of the data file
    std::vector<std::string> deleted; // by slot
    Bytes db, idx;

    static std::string item(int i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "k%04d", i);
        return buf;
    }
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
        std::string text;
        for (int i = 0; i < 300; ++i) {
            added.push_back(item(i * 77 % 300));
            text += added.back() + "\n";
        }
        std::istringstream in(text);
        ASSERT_EQ(sorbel::import("quorvale", in, "items", out, err), 0) << err.str();
        for (size_t i = 3; i < added.size(); i += 7) {
            ASSERT_EQ(sorbel::remove("quorvale", added[i], out, err), 0) << err.str();
            deleted.push_back(added[i]);
        }
        ASSERT_EQ(joined(isam_check_name("quorvale")), "");
        db = read_file("quorvale.DB");
        idx = read_file("quorvale.IDX");
        ASSERT_EQ(db.size(), 9u + 8 * 300);
        ASSERT_GT(idx.size(), 4u * 512);
    }
    // The list of the items whose records start below `end`, in index order.
    std::string items_before(size_t end) const {
        std::vector<std::string> v;
        for (size_t i = 0; i < added.size(); ++i)
            if (9 + 8 * i + 8 <= end &&
                std::find(deleted.begin(), deleted.end(), added[i]) == deleted.end())
                v.push_back(added[i]);
        std::sort(v.begin(), v.end());
        return joined(v);
    }
};

TEST_F(RebuildDamaged, EachDamageOfTheIndexFileIsRebuilt) {
    const size_t B = 512;
    struct Case {
        const char *what;
        std::function<void(Bytes &idx)> damage;
        const char *reported; // by the checker before the rebuild
        const char *source;   // where the rebuild took the directory from
    } cases[] = {
        {"truncated index file", [&](Bytes &i) { i.resize(i.size() / 2); },
         "lies beyond the end of the file", "read from the old index file"},
        {"leaf outside the tree",
         [&](Bytes &i) {
             Bytes leaf(i.begin() + B, i.begin() + 2 * B);
             i.insert(i.end(), leaf.begin(), leaf.end());
             put32(i, 6, static_cast<int32_t>(i.size() / B - 1));
             fix_checksum(i);
         },
         "blocks neither in the tree nor on the free chain", "read from the old index file"},
        {"wrong header", [](Bytes &i) { i[3] ^= 0x40; }, "header checksum wrong",
         "found by scanning"},
        {"header of a bad block size",
         [](Bytes &i) {
             put16(i, 0, 7);
             fix_checksum(i);
         },
         "block size 7 cannot hold a node", "found by scanning"},
        {"root a free block",
         [&](Bytes &i) {
             int32_t root = i[2] | i[3] << 8;
             put32(i, static_cast<size_t>(root) * B, 0);
         },
         "a free block is linked into the tree", "found by scanning"},
    };
    for (const auto &c : cases) {
        Bytes i = idx;
        c.damage(i);
        write_file("quorvale.DB", db);
        write_file("quorvale.IDX", i);
        ASSERT_THAT(joined(isam_check_name("quorvale")), HasSubstr(c.reported)) << c.what;

        Outcome r = rebuild();
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("indexes \"item\": ") + c.source)) << c.what;
        EXPECT_THAT(r.out,
                    HasSubstr("rebuilt quorvale.IDX: 257 records, 43 free slots (258 bytes)\n"))
            << c.what;
        EXPECT_THAT(r.out, HasSubstr("old index file kept as quorvale.IDX.old\n")) << c.what;
        EXPECT_EQ(joined(isam_check_name("quorvale")), "") << c.what;
        std::ostringstream out, err;
        EXPECT_EQ(sorbel::check("quorvale", out, err), 0) << c.what << "\n" << out.str();
        EXPECT_EQ(list(), items_before(db.size())) << c.what;
        // The old index file is kept as it was; the data file had nothing to change.
        EXPECT_EQ(read_file("quorvale.IDX.old"), i) << c.what;
        EXPECT_EQ(read_file("quorvale.DB"), db) << c.what;
        EXPECT_EQ(files_here(),
                  (std::set<std::string>{"quorvale.DB", "quorvale.IDX", "quorvale.IDX.old"}))
            << c.what;
        fs::remove("quorvale.IDX.old");
    }
}

TEST_F(RebuildDamaged, MissingIndexFileGetsTheIndexThatCreateMakes) {
    fs::remove("quorvale.IDX");
    Outcome r = rebuild();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("note: there is no old index file\n"));
    EXPECT_THAT(r.out, HasSubstr("indexes \"item\" over the field \"item\": as sorbel create"));
    EXPECT_THAT(r.out, Not(HasSubstr("kept as")));
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
    EXPECT_EQ(list(), items_before(db.size()));
    EXPECT_EQ(files_here(), (std::set<std::string>{"quorvale.DB", "quorvale.IDX"}));

    // The program's start-up: the database opens without error and has its index "item".
    IsamDatabase *d = isam_open("quorvale");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_NE(isam_index(d, "item"), nullptr);
    EXPECT_EQ(isam_close(d), 1);
}

TEST_F(RebuildDamaged, UnreadablePartsOfTheDataFile) {
    // Record i lies at 9 + 8 i: its length word, then 5 characters and a zero byte.
    struct Case {
        const char *what;
        std::function<void(Bytes &d)> damage;
        const char *range;
        size_t readable_end; // records below it stay
    } cases[] = {
        {"cut in the middle of a record", [](Bytes &d) { d.resize(9 + 8 * 200 + 5); },
         "bytes 1609 to 1613: a slot of 6 bytes that runs past the end", 1609},
        {"cut after a length word's first byte", [](Bytes &d) { d.resize(9 + 8 * 150 + 1); },
         "bytes 1209 to 1209: a single byte where a length word should be", 1209},
        {"length word 0", [](Bytes &d) { put16(d, 9 + 8 * 250, 0); },
         "bytes 2009 to 2408: a length word of 0", 2009},
        {"slot longer than the file", [](Bytes &d) { put16(d, 9 + 8 * 280, 900); },
         "bytes 2249 to 2408: a slot of 900 bytes that runs past the end", 2249},
    };
    for (const auto &c : cases) {
        Bytes d = db;
        c.damage(d);
        write_file("quorvale.DB", d);
        write_file("quorvale.IDX", idx);
        const Snapshot before = Snapshot::take();

        Outcome r = rebuild();
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_THAT(r.out, HasSubstr(std::string("unreadable: quorvale.DB ") + c.range)) << c.what;
        EXPECT_THAT(r.err, HasSubstr("--free-unreadable turns them into free space; nothing "
                                     "changed"))
            << c.what;
        before.expect_unchanged(c.what);

        r = free_unreadable();
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("unreadable: quorvale.DB ") + c.range)) << c.what;
        EXPECT_THAT(r.out, HasSubstr("bytes of quorvale.DB into free space")) << c.what;
        EXPECT_EQ(joined(isam_check_name("quorvale")), "") << c.what;
        EXPECT_EQ(list(), items_before(c.readable_end)) << c.what;
        // Only the length words of the unreadable part changed (a file cut short grows to
        // hold a slot).
        Bytes now = read_file("quorvale.DB");
        ASSERT_GE(now.size(), d.size()) << c.what;
        EXPECT_TRUE(
            std::equal(d.begin(), d.begin() + static_cast<long>(c.readable_end), now.begin()))
            << c.what;
        fs::remove("quorvale.IDX.old");
    }
}

TEST_F(RebuildDamaged, RecordWhoseFieldDoesNotFitBecomesFreeSpace) {
    // Records 110 and 112 deleted, then 111's string loses its zero: with the option its slot
    // becomes free space too, merged with its free neighbours as far as a delete would merge it.
    std::ostringstream out, err;
    ASSERT_EQ(sorbel::remove("quorvale", added[110], out, err), 0);
    ASSERT_EQ(sorbel::remove("quorvale", added[112], out, err), 0);
    deleted.push_back(added[110]);
    deleted.push_back(added[112]);
    deleted.push_back(added[111]);
    Bytes d = read_file("quorvale.DB");
    d[9 + 8 * 111 + 7] = 'x';
    write_file("quorvale.DB", d);

    Outcome r = rebuild();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("unreadable: quorvale.DB bytes 897 to 904: a record whose "
                                 "fields do not fit into its slot"));
    r = free_unreadable();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
    EXPECT_EQ(list(), items_before(db.size()));
    IsamCheckStats st;
    isam_check_name("quorvale", &st);
    EXPECT_EQ(st.records, 300 - static_cast<int>(deleted.size()));
    EXPECT_EQ(st.free_bytes + 2 * st.free_slots, 8 * static_cast<int>(deleted.size()));
}

TEST_F(RebuildDamaged, SoundDatabaseKeepsItsRecordsAndOrder) {
    const std::string items = list();
    IsamCheckStats before;
    isam_check_name("quorvale", &before);
    for (int round = 0; round < 2; ++round) {
        Outcome r = rebuild();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, std::string("indexes \"item\": read from the old index file\n"
                                     "rebuilt quorvale.IDX: 257 records, 43 free slots (258 "
                                     "bytes)\n"
                                     "old index file kept as quorvale.IDX.old") +
                             (round ? ".2\n" : "\n"));
        IsamCheckStats after;
        EXPECT_EQ(joined(isam_check_name("quorvale", &after)), "");
        EXPECT_EQ(list(), items);
        EXPECT_EQ(after.records, before.records);
        EXPECT_EQ(after.free_slots, before.free_slots);
        EXPECT_EQ(read_file("quorvale.DB"), db);
    }
    EXPECT_EQ(read_file("quorvale.IDX.old"), idx);
    // The rebuilt database works on: adding takes a free slot from the new free-space keys.
    std::ostringstream out, err;
    std::istringstream in("new1\nnew2\n");
    ASSERT_EQ(sorbel::import("quorvale", in, "items", out, err), 0) << err.str();
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
}

TEST_F(RebuildDamaged, AdjacentFreeSlotsMergeAsADeleteWouldMergeThem) {
    // Two neighbouring free slots that were never merged (a free-space key order that hid one
    // from the other): the rebuild gives them to the free space in file order, and the second
    // finds the first among its free-space neighbours.
    Bytes d = db;
    const size_t a = 9 + 8 * 13, b = a + 8; // records 12 and 15 stay live
    put16(d, a, -6);
    put16(d, b, -6);
    write_file("quorvale.DB", d);
    fs::remove("quorvale.IDX");
    Outcome r = rebuild();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
    IsamCheckStats st;
    isam_check_name("quorvale", &st);
    EXPECT_EQ(st.records, 300 - 43 - 2);
    Bytes now = read_file("quorvale.DB");
    EXPECT_EQ(now[a] | now[a + 1] << 8, 0x10000 - 14) << "one free slot of 14 bytes";
    EXPECT_EQ(st.free_slots, 43 + 1);
}

// A database of several fields and indexes of every kind (unique, partial, numbers, binary, a
// high tag, a physical index entry): a damaged header still yields its whole directory, and
// every index keeps its order.
TEST(Rebuild, EveryKindOfIndexComesBackFromADamagedHeader) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    ASSERT_TRUE(make_database("multi", {"name", "qty,I", "code,B3", "tag,C"},
                              {{{"name,U", {"name"}}, 1},
                               {{"byqty", {"qty,I", "name:1,2"}}, 2},
                               {{"bycode", {"code,B3", "tag,C"}}, 200},
                               {{"Physical", {}}, 0}}));
    IsamDatabase *db = isam_open("multi");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isam_errno, ISAM_ENONE);
    for (int i = 0; i < 150; ++i) {
        std::string name = "n" + std::to_string(i * 37 % 1000);
        std::string tag = i % 2 ? "Tag" : "tag";
        auto qty = static_cast<int16_t>(i * 13 % 7 - 3);
        uint8_t code[3] = {static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i * 7), 0};
        const void *v[] = {name.c_str(), &qty, code, tag.c_str(), nullptr};
        ASSERT_EQ(isam_add(db, nullptr, v), 1) << i;
    }
    ASSERT_EQ(isam_close(db), 1);

    // Each index's order of names, and the directory as the checker reads it.
    auto orders = [] {
        std::vector<std::string> result;
        IsamDatabase *d = isam_open("multi");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(isam_errno, ISAM_ENONE);
        for (const char *name : {"name,U", "byqty", "bycode", "Physical"}) {
            IsamIndex *ix = isam_index(d, name);
            EXPECT_NE(ix, nullptr) << name;
            std::string order;
            char buf[64];
            char *fields[5];
            for (int r = isam_first(d, ix); r == 1; r = isam_next(d, ix)) {
                EXPECT_EQ(isam_read(d, ix, fields, buf, sizeof buf), 1);
                order += std::string(fields[0]) + " ";
            }
            result.push_back(order);
        }
        EXPECT_EQ(isam_close(d), 1);
        return result;
    };
    auto directory = [] {
        IsamCheckStats st;
        EXPECT_EQ(joined(isam_check_name("multi", &st)), "");
        std::string s;
        for (const auto &ix : st.indexes)
            s += ix.name + "=" + std::to_string(ix.number) + ":" + std::to_string(ix.keys) + " ";
        return s;
    };
    const std::vector<std::string> before = orders();
    const std::string dir_before = directory();
    Bytes idx = read_file("multi.IDX");
    idx[24] ^= 1;
    write_file("multi.IDX", idx);

    Outcome r = rebuild({}, "multi");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("note: the old index file's tree cannot be read: its header's "
                                 "checksum is wrong\n"));
    EXPECT_THAT(r.out, HasSubstr("indexes \"bycode\", \"byqty\", \"name,U\", \"Physical\": "
                                 "found by scanning"));
    EXPECT_EQ(directory(), dir_before);
    EXPECT_EQ(orders(), before);
    // The partial key part and the unique flag survive as definitions.
    IsamDatabase *d = isam_open("multi");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(isam_index(d, "name,U")->unique, 1);
    EXPECT_EQ(isam_keystart(d, isam_index(d, "byqty"), 1), 1);
    EXPECT_EQ(isam_keylength(d, isam_index(d, "byqty"), 1), 2);
    EXPECT_EQ(isam_close(d), 1);
}

class RebuildSmall : public testing::Test {
  protected:
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
        std::istringstream in("pear\nApple\nbanana\napple\n");
        ASSERT_EQ(sorbel::import("quorvale", in, "items", out, err), 0) << err.str();
    }
};

TEST_F(RebuildSmall, IndexesGivenOnTheCommandLine) {
    Outcome r = with_indexes({"item=item", "short=item:0,2", "tail=item:2,3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("indexes \"item\", \"short\", \"tail\": given on the command "
                                 "line\n"));
    IsamCheckStats st;
    EXPECT_EQ(joined(isam_check_name("quorvale", &st)), "");
    ASSERT_EQ(st.indexes.size(), 3u);
    for (const auto &ix : st.indexes)
        EXPECT_EQ(ix.keys, 4) << ix.name;
    EXPECT_EQ(list(), "Apple\napple\nbanana\npear\n");
    IsamDatabase *d = isam_open("quorvale");
    ASSERT_NE(d, nullptr);
    IsamIndex *tail = isam_index(d, "tail");
    ASSERT_NE(tail, nullptr);
    std::string order;
    char buf[16];
    char *fields[2];
    for (int k = isam_first(d, tail); k == 1; k = isam_next(d, tail)) {
        ASSERT_EQ(isam_read(d, tail, fields, buf, sizeof buf), 1);
        order += std::string(fields[0]) + " ";
    }
    EXPECT_EQ(order, "pear banana Apple apple "); // "ar", "nan", "ple", "ple"
    EXPECT_EQ(isam_close(d), 1);
}

TEST_F(RebuildSmall, RefusedDefinitionsAndRecordsChangeNothing) {
    const Snapshot before = Snapshot::take();
    struct Case {
        std::vector<std::string> indexes;
        const char *message;
    } cases[] = {
        {{"item"}, "'item' is not NAME=FIELD[+FIELD...]"},
        {{"=item"}, "'=item' is not NAME=FIELD"},
        {{"x="}, "index 'x': '' is not a field reference"},
        {{"x=item+"}, "index 'x': '' is not a field reference"},
        {{"x=item:0"}, "'item:0' is not a field reference"},
        {{"x=price"}, "index 'x': 'price' names no field of the data file"},
        {{"x=item", "X=item"}, "index 'X' is defined twice"},
        {{"item,U=item"}, "a unique index already holds its key"},
    };
    for (const auto &c : cases) {
        Outcome r = with_indexes(c.indexes);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_THAT(r.out + r.err, HasSubstr(c.message));
        before.expect_unchanged(c.message);
    }
    Outcome r = with_indexes({"item,U=item"});
    EXPECT_THAT(r.out, HasSubstr("refused: the record at 33 ('apple'): a unique index already "
                                 "holds its key\n"));
    EXPECT_THAT(r.err, HasSubstr("1 record does not fit the indexes"));
}

TEST_F(RebuildSmall, RecordsWithKeysTooLongForTheTreeAreRefused) {
    // A key longer than a node can hold (512 - 28 bytes), and one longer than the key buffer.
    for (size_t length : {490, 600}) {
        Bytes d = read_file("quorvale.DB");
        const size_t at = d.size();
        d.resize(at + 2 + length + 1, 'x');
        put16(d, at, static_cast<int>(length + 1));
        d.back() = 0;
        write_file("quorvale.DB", d);
        const Snapshot before = Snapshot::take();
        Outcome r = rebuild();
        EXPECT_EQ(r.status, 1) << length;
        EXPECT_THAT(r.out, HasSubstr("refused: the record at " + std::to_string(at) + " ('xxx"))
            << length;
        EXPECT_THAT(r.out, HasSubstr("its key is too long for the index file")) << length;
        before.expect_unchanged(std::to_string(length));
        d.resize(at);
        write_file("quorvale.DB", d);
    }
}

TEST_F(RebuildSmall, FreeSlotTooLargeForItsLengthWordIsSplitAndWhatFollowsKept) {
    // Behind the four records: a slot of 32768 bytes (length word -32768, which no free slot
    // can have), then the record "kiwi".
    Bytes d = read_file("quorvale.DB");
    const size_t at = d.size();
    d.resize(at + 2 + 32768);
    put16(d, at, -32768);
    d.insert(d.end(), {5, 0, 'k', 'i', 'w', 'i', 0});
    write_file("quorvale.DB", d);
    Outcome r = rebuild();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("unreadable: quorvale.DB bytes " + std::to_string(at) + " to " +
                                 std::to_string(at + 32769) + ": a free slot of size 32768\n"));
    r = free_unreadable();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    IsamCheckStats st;
    EXPECT_EQ(joined(isam_check_name("quorvale", &st)), "");
    EXPECT_EQ(list(), "Apple\napple\nbanana\nkiwi\npear\n");
    EXPECT_EQ(st.free_slots, 2);
    EXPECT_EQ(st.free_bytes + 2 * st.free_slots, 32770);
}

TEST_F(RebuildSmall, DamagedDataHeaderLeavesNothingToRebuild) {
    const Snapshot before = Snapshot::take();
    Bytes d = before.db;
    put16(d, 2, 3); // three fields in a text that holds one
    write_file("quorvale.DB", d);
    Outcome r = rebuild();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("the data file's header is damaged; without it no record can be "
                                 "read"));
    EXPECT_EQ(read_file("quorvale.IDX"), before.idx);
    EXPECT_EQ(files_here(), before.files);
}

TEST_F(RebuildSmall, DirectoryThatDoesNotFitTheDataFileGivesWayToTheDefault) {
    // The directory names a field "iXem" that the data file does not have.
    Bytes i = read_file("quorvale.IDX");
    auto at = std::search(i.begin() + 512, i.end(), std::begin("item"), std::end("item") - 1);
    at = std::search(at + 1, i.end(), std::begin("item"), std::end("item") - 1);
    ASSERT_NE(at, i.end());
    at[1] = 'X';
    write_file("quorvale.IDX", i);
    Outcome r = rebuild();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("note: the directory read from the old index file does not fit "
                                 "the data file:\nnote:   index 'item': 'iXem' names no field"));
    EXPECT_THAT(r.out, HasSubstr("indexes \"item\" over the field \"item\""));
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
    EXPECT_EQ(list(), "Apple\napple\nbanana\npear\n");
}

// A rebuild that fails at any write or commit (a full disk, say) leaves the database as it was
// and no file behind; the next one succeeds.
TEST_F(RebuildSmall, InterruptedRebuildChangesNothing) {
    Bytes i = read_file("quorvale.IDX");
    i[24] ^= 1;
    write_file("quorvale.IDX", i);
    const Snapshot before = Snapshot::take();
    for (platform::FaultKind op : {platform::FaultKind::write, platform::FaultKind::commit}) {
        for (long n = 1;; ++n) {
            platform::fault_reset();
            platform::fault_arm(op, n);
            Outcome r = rebuild();
            platform::fault_reset();
            if (r.status == 0) {
                // The fault came after the switch or not at all: the rebuild is complete.
                EXPECT_EQ(joined(isam_check_name("quorvale")), "") << n;
                break;
            }
            before.expect_unchanged("fault at call " + std::to_string(n));
            // A B-tree file whose closing failed stays open in the layer; starting the layer
            // afresh lets the next attempt create its work files under the same names.
            isam_shutdown();
        }
        write_file("quorvale.IDX", before.idx);
        for (const auto &f : files_here())
            if (!before.files.count(f))
                fs::remove(f);
    }
}

TEST_F(RebuildSmall, NewIndexFileTakesTheOldOnesPermissions) {
    fs::permissions("quorvale.IDX", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write);
    ASSERT_EQ(rebuild().status, 0);
    EXPECT_EQ(fs::status("quorvale.IDX").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}

TEST_F(RebuildSmall, WorkFilesOfAnInterruptedRebuildAreRemoved) {
    write_file(".quorvale~rebuild.DB", {1, 2, 3});
    write_file(".quorvale~rebuild.IDX", {4, 5, 6});
    Outcome r = rebuild();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("note: removing .quorvale~rebuild.DB, left by an interrupted "
                                 "rebuild\n"));
    EXPECT_EQ(files_here(),
              (std::set<std::string>{"quorvale.DB", "quorvale.IDX", "quorvale.IDX.old"}));
    EXPECT_EQ(joined(isam_check_name("quorvale")), "");
}

TEST(RebuildPieces, OldDirectoryAsFarAsItCanBeRead) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    if (cbt_blocksize() == 0) {
        ASSERT_EQ(isaminit(5, 512), 1);
    }
    ASSERT_EQ(cbt_create("empty.IDX", 512), 1);
    // A leaf of directory entries alone whose right neighbour is itself: the walk along the
    // leaf chain must stop, and the scan of the blocks still finds both entries.
    const Bytes a = isam_encode_direntry({"a", {"item"}}), b = isam_encode_direntry({"b", {"x"}});
    qvtest::IndexImage circle(512);
    circle.leaf(1, /*prev*/ 0, /*next*/ 1,
                {{std::string(a.begin(), a.end()), 1}, {std::string(b.begin(), b.end()), 2}});
    circle.header(/*root*/ 1, /*last*/ 1, /*first_leaf*/ 1, /*last_leaf*/ 1, /*free*/ 0, /*h*/ 1);
    circle.write("circle.IDX");
    write_file("short.IDX", {0, 2, 0, 0, 0});

    struct Case {
        const char *path;
        const char *problem;
        size_t found;
    } cases[] = {
        {"missing.IDX", "there is no old index file", 0},
        {"short.IDX", "the old index file is too short for a header", 0},
        {"empty.IDX", "the old index file holds an empty tree", 0},
        {"circle.IDX", "the old index file's tree cannot be read: the leaf chain runs in a circle",
         2},
    };
    for (const auto &c : cases) {
        auto dir = sorbel::rebuild_detail::read_directory(c.path);
        EXPECT_THAT(joined(dir.problems), HasSubstr(c.problem)) << c.path;
        ASSERT_EQ(dir.indexes.size(), c.found) << c.path;
    }
    auto dir = sorbel::rebuild_detail::read_directory("circle.IDX");
    EXPECT_EQ(dir.source, "found by scanning 1 blocks of the old index file");
    EXPECT_EQ(dir.indexes[0].entry.name, "a");
    EXPECT_EQ(dir.indexes[1].entry.field_refs, std::vector<std::string>{"x"});
    EXPECT_EQ(dir.indexes[1].number, 2);
}

TEST(RebuildPieces, FreeSlotsCoverAnUnreadableRunExactly) {
    for (int64_t bytes :
         {1, 2, 3, 4, 100, 32768, 32769, 32770, 32771, 32772, 65538, 65539, 100000}) {
        auto slots = sorbel::rebuild_detail::free_slots_for(1000, bytes);
        int64_t at = 1000;
        for (const auto &[off, size] : slots) {
            EXPECT_EQ(off, at) << bytes;
            EXPECT_GE(size, 1) << bytes;
            EXPECT_LE(size, ISAM_MAX_SLOT) << bytes;
            at = off + 2 + size;
        }
        // Exactly the run, or one slot of size 1 where the run is too short for a slot.
        EXPECT_EQ(at - 1000, std::max<int64_t>(bytes, 3)) << bytes;
    }
}

} // namespace

TEST_F(RebuildSmall, DatabaseOpenForChangesElsewhereIsRefused) {
    const Bytes idx = read_file("quorvale.IDX");
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        IsamDatabase *d = isam_open("quorvale");
        char c = d ? 'y' : 'n';
        (void)!write(go[1], &c, 1);
        (void)!read(done[0], &c, 1); // holds the database until the parent has tried
        _exit(d && isam_close(d) == 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    Outcome r = rebuild();
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sorbel: quorvale.DB: in use: another process has the database open for changes\n");
    EXPECT_EQ(read_file("quorvale.IDX"), idx);
    EXPECT_EQ(files_here(), (std::set<std::string>{"quorvale.DB", "quorvale.IDX"}));
    for (int fd : {go[0], go[1], done[0], done[1]})
        close(fd);
}

// An import cut short by a crash at every change it makes leaves a journal behind; a rebuild
// plays it back before it reads the data file, so the rebuilt database holds the old items
// (or, once the commit had reached the files, the new one too) and passes the checker.
TEST_F(RebuildSmall, JournalLeftByACrashIsPlayedBackFirst) {
    const Bytes db0 = read_file("quorvale.DB"), idx0 = read_file("quorvale.IDX");
    const std::string before = list();
    bool completed = false;
    for (long n = 1; !completed && n < 200; ++n) {
        write_file("quorvale.DB", db0);
        write_file("quorvale.IDX", idx0);
        std::ostringstream out, err;
        std::istringstream in("zebra\n");
        platform::file_crash_arm(n);
        sorbel::import("quorvale", in, "items", out, err);
        completed = !platform::file_crashed();
        platform::file_crash_reset();
        isam_shutdown(); // what the crashed process held is gone
        if (completed)
            break;
        Outcome r = rebuild();
        ASSERT_EQ(r.status, 0) << n << r.out << r.err;
        // Played back and gone before anything else opens the database: a journal of the old
        // index file must never be played onto the new one.
        EXPECT_FALSE(fs::exists("quorvale.JNL")) << n;
        EXPECT_EQ(joined(isam_check_name("quorvale")), "") << n;
        const std::string after = list();
        EXPECT_TRUE(after == before || after == "Apple\napple\nbanana\npear\nzebra\n")
            << n << ": " << after;
        for (const auto &f : files_here())
            if (f.rfind("quorvale.IDX.old", 0) == 0)
                fs::remove(f);
    }
    EXPECT_TRUE(completed);
}
