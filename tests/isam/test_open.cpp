// Opening and closing databases, looking up indexes and the enquiries on them.
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "btree/cbt.h"
#include "db_fixture.h"
#include "isam/internal.h"
#include "isam/isam.h"

using namespace isamtest;

namespace {

// Tests open files by relative names and compare them with scratch.path(), so they rely on the
// scratch directory also being the working directory.
struct OpenTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam"}};
    // Members are destroyed in reverse order, so reset goes before scratch. Swapping the two would
    // remove the directory first.
    LibraryReset reset;
};

// Copies a null-terminated array of C strings into a vector that can be compared with ==. A null
// array gives an empty vector, so a failed enquiry shows up as a mismatch instead of a crash.
std::vector<std::string> names_of(const char *const *names) {
    std::vector<std::string> out;
    for (; names != nullptr && *names != nullptr; ++names)
        out.emplace_back(*names);
    return out;
}

} // namespace

TEST_F(OpenTest, MissingDataFileFailsWithFileNotFound) {
    // Preset to a different error, so that ISAM_ENOTFOUND below can only come from this open.
    isam_errno = ISAM_EBADDB;
    EXPECT_EQ(isam_open("quorvale"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENOTFOUND);
    testing::internal::CaptureStdout();
    isam_perror();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File not found\n");
    // Nothing was created.
    EXPECT_FALSE(std::filesystem::exists("quorvale.DB"));
    EXPECT_FALSE(std::filesystem::exists("quorvale.IDX"));
}

// A name ending in a slash has no file part to carry an extension. It is refused as a bad name,
// not reported as a missing file.
TEST_F(OpenTest, NameThatCannotBeBuilt) {
    EXPECT_EQ(isam_open(""), nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENAME);
    EXPECT_EQ(isam_open("dir/"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENAME);
}

TEST_F(OpenTest, OpensTheDirectoryOfIndexes) {
    // Each index is given as name, key parts and number. A ",U" in the index name makes it unique,
    // and "item:2,3" is a partial key part. Number 0 with no key parts is the physical index.
    make_database("quorvale", {"item", "price,I", "code,C"},
                  {{"item", {"item"}, 1},
                   {"by price,U", {"price,I", "item:2,3"}, 2},
                   {"code", {"code,C:4"}, 3},
                   {"all", {}, 0}});
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_EQ(db->field_count, 3);
    // Two 2-byte words, then each field name with its type suffix and zero byte: "item" takes 5,
    // "price,I" 8 and "code,C" 7, so records start at 24.
    EXPECT_EQ(db->first_record, 4 + 5 + 8 + 7);
    // The smallest record has a 2-byte length word, an empty string of 1 byte, a 2-byte integer
    // and another empty string of 1 byte, 6 in all.
    EXPECT_EQ(db->min_record, 2 + 1 + 2 + 1);
    EXPECT_EQ(db->index_count(), 4);

    IsamIndex *item = isam_index(db, "ITEM");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "item");
    EXPECT_EQ(item->number, 1);
    EXPECT_EQ(item->unique, 0);
    EXPECT_EQ(item->state, ISAM_BEFORE_FIRST);
    EXPECT_NE(item->cursor, nullptr);

    // Lookup ignores case, but the ",U" suffix belongs to the name and is given here too.
    IsamIndex *price = isam_index(db, "By Price,u");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->unique, 1);
    EXPECT_EQ(isam_keycount(db, price), 2);
    // Key parts are numbered from 0 and answer with the field's position in the record: part 0 is
    // price, field 1, and part 1 is item, field 0.
    EXPECT_EQ(isam_keyfield(db, price, 0), 1);
    EXPECT_EQ(isam_keyfield(db, price, 1), 0);
    EXPECT_EQ(isam_keystart(db, price, 0), 0);
    EXPECT_EQ(isam_keylength(db, price, 0), 0);
    EXPECT_EQ(isam_keystart(db, price, 1), 2);
    EXPECT_EQ(isam_keylength(db, price, 1), 3);
    EXPECT_EQ(names_of(isam_keydesc(db, price)), (std::vector<std::string>{"price,I", "item:2,3"}));
    EXPECT_EQ(names_of(isam_keydesc(db, isam_index(db, "code"))),
              (std::vector<std::string>{"code,C:4"}));
    // The index has two key parts, so -1 and 2 lie just outside the valid range 0 to 1 on either
    // side.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(isam_keyfield(db, price, bad), -1);
        EXPECT_EQ(isam_errno, ISAM_EKEYNO);
        EXPECT_EQ(isam_keystart(db, price, bad), -1);
        EXPECT_EQ(isam_errno, ISAM_EKEYNO);
        EXPECT_EQ(isam_keylength(db, price, bad), -1);
        EXPECT_EQ(isam_errno, ISAM_EKEYNO);
    }
    // An index without partial parts answers 0 for start and length.
    EXPECT_EQ(isam_keylength(db, item, 0), 0);

    // The physical index takes all fields, has no cursor.
    IsamIndex *all = isam_index(db, "all");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->number, 0);
    EXPECT_EQ(all->cursor, nullptr);
    // An empty key list was stored for this index; the open expands it to every field in record
    // order.
    EXPECT_EQ(all->key_fields, (std::vector<int16_t>{0, 1, 2}));

    // Newest first: the directory is read in tree order ("all", "by price,U", "code", "item").
    EXPECT_EQ(names_of(isam_indexnames(db)),
              (std::vector<std::string>{"item", "code", "by price,U", "all"}));

    EXPECT_EQ(isam_index(db, "nope"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EUNKNOWNINDEX);
    EXPECT_EQ(isam_close(db), 1);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
}

TEST_F(OpenTest, HandleChecks) {
    make_item_database("one");
    make_item_database("two");
    IsamDatabase *one = isam_open("one");
    IsamDatabase *two = isam_open("two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // A valid index, but of the other database: an index is accepted only together with the
    // database it belongs to.
    IsamIndex *ix_two = isam_index(two, "item");

    isam_errno = ISAM_EIO; // an earlier number is replaced
    EXPECT_EQ(isam_keycount(one, ix_two), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADINDEX);
    EXPECT_EQ(isam_first(one, nullptr), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADINDEX);
    // Never returned by isam_open, so it is refused as a database. The index passed with it does
    // not belong to it either, yet the error is ISAM_EBADDB: the database is judged first.
    IsamDatabase bogus;
    EXPECT_EQ(isam_first(&bogus, ix_two), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    EXPECT_EQ(isam_index(nullptr, "item"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    EXPECT_EQ(isam_close(&bogus), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);

    EXPECT_EQ(isam_close(two), 1);
    EXPECT_EQ(isam_close(two), -1); // closed handles are no longer valid
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    EXPECT_EQ(isam_close(one), 1);
}

TEST_F(OpenTest, TheSameDataFileCannotBeOpenedTwice) {
    make_item_database();
    // Must exist for "sub/../quorvale" to resolve on the file system.
    std::filesystem::create_directory("sub");
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    const std::string abs = scratch.path("quorvale");
    std::filesystem::create_symlink(scratch.path("quorvale.DB"), "link.DB");
    // A hard link has a path of its own with nothing to resolve, so comparing resolved paths would
    // not catch it; the file itself must be recognised.
    std::filesystem::create_hard_link(scratch.path("quorvale.DB"), "hard.DB");
    for (const std::string &other :
         {std::string("quorvale"), std::string("./quorvale"), abs, std::string("sub/../quorvale"),
          std::string("quorvale.dat"), std::string("link"), std::string("hard")}) {
        EXPECT_EQ(isam_open(other.c_str()), nullptr) << other;
        EXPECT_EQ(isam_errno, ISAM_EINUSE) << other;
    }
    // Names differ in case: another file on this system.
    EXPECT_EQ(isam_open("QUORVALE"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENOTFOUND);
    EXPECT_EQ(isam_close(db), 1);
    // Free again once closed.
    db = isam_open(abs.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(OpenTest, OwnExtensionIsReplaced) {
    make_item_database();
    IsamDatabase *db = isam_open("quorvale.DAT");
    ASSERT_NE(db, nullptr);
    // The paths are kept in full although the name was given relative, and .DAT gives way to .DB
    // and .IDX.
    EXPECT_EQ(db->data_path, scratch.path("quorvale.DB"));
    EXPECT_EQ(db->index_path, scratch.path("quorvale.IDX"));
    EXPECT_EQ(isam_close(db), 1);
}

// Damage to the index file does not fail the open: it returns a usable handle with isam_errno set,
// so a caller that tests only for null misses the problem. Each round builds a good database,
// damages it and expects just the built-in "physical index" over all fields.
TEST_F(OpenTest, IndexFileProblemsLeaveThePhysicalIndexAlone) {
    struct Case {
        const char *what;
        std::function<void()> damage;
        int16_t error;
    } cases[] = {
        {"missing", [] { std::filesystem::remove("quorvale.IDX"); }, ISAM_ECORRUPT},
        {"bad checksum",
         [] {
             Bytes idx = read_file("quorvale.IDX");
             idx[3] ^= 1;
             write_file("quorvale.IDX", idx);
         },
         ISAM_ECORRUPT},
        {"unknown field",
         [] {
             make_database("quorvale", {"item"}, {{"item", {"nosuch"}, 1}});
         },
         ISAM_ECORRUPT},
        {"bad range",
         [] {
             make_database("quorvale", {"item"}, {{"item", {"item:0"}, 1}});
         },
         ISAM_ECORRUPT},
        {"free-space tag as number",
         [] {
             // 254 is 0xFE, the tag that starts the free-space keys by position in the same tree,
             // so an index with this number would mix its keys with them.
             make_database("quorvale", {"item"}, {{"item", {"item"}, 254}});
         },
         ISAM_ECORRUPT},
        {"two indexes with one tag",
         [] {
             // The number tags an index's keys, so two indexes numbered 1 could not be told apart
             // in the tree.
             make_database("quorvale", {"item"}, {{"a", {"item"}, 1}, {"b", {"item"}, 1}});
         },
         ISAM_ECORRUPT},
    };
    for (const auto &c : cases) {
        make_item_database();
        c.damage();
        IsamDatabase *db = isam_open("quorvale");
        ASSERT_NE(db, nullptr) << c.what;
        EXPECT_EQ(isam_errno, c.error) << c.what;
        EXPECT_FALSE(db->index_in_use);
        ASSERT_EQ(db->index_count(), 1);
        IsamIndex *phys = isam_index(db, "physical index");
        ASSERT_NE(phys, nullptr) << c.what;
        EXPECT_EQ(phys->number, 0);
        EXPECT_EQ(phys->key_fields.size(), 1u);
        // With the index file out of use, a failed lookup reports ISAM_ECORRUPT, not the
        // ISAM_EUNKNOWNINDEX of a healthy database.
        EXPECT_EQ(isam_index(db, "item"), nullptr);
        EXPECT_EQ(isam_errno, ISAM_ECORRUPT);
        EXPECT_EQ(isam_close(db), 1) << c.what;
        // No cursor was left open on the index file.
        EXPECT_EQ(cbt_shutdown(), 1);
    }
}

TEST_F(OpenTest, DamagedDataHeaderFailsTheOpen) {
    make_item_database();
    write_file("quorvale.DB", {20, 0, 1, 0, 'i', 't', 'e', 'm', 0}); // H beyond the file
    EXPECT_EQ(isam_open("quorvale"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    // The 5 bytes of names hold just "item" and its zero byte, so the second announced field has
    // no name.
    write_file("quorvale.DB", {5, 0, 2, 0, 'i', 't', 'e', 'm', 0}); // 2 fields announced
    EXPECT_EQ(isam_open("quorvale"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    // Shorter than the two words that every header starts with.
    write_file("quorvale.DB", {1, 0});
    EXPECT_EQ(isam_open("quorvale"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    // The failed opens left nothing open: a good file opens.
    make_item_database();
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(OpenTest, InitialisationAndShutdown) {
    make_item_database();
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    // This test never calls isaminit; the open itself started the tree layer with 5 buffers of 512
    // bytes.
    EXPECT_EQ(cbt_blocksize(), 512);
    EXPECT_EQ(cbt_buffers(), 5);
    isam_errno = ISAM_ENONE;
    // Refused even though the values equal those in use: once the library runs, it cannot be
    // initialised again.
    EXPECT_EQ(isaminit(5, 512), -1);
    EXPECT_EQ(isam_errno, ISAM_EINIT);
    EXPECT_EQ(cbt_blocksize(), 512); // unchanged
    // The exit handler closes what is still open and stops the tree layer.
    EXPECT_EQ(isam_shutdown(), 1);
    EXPECT_EQ(cbt_blocksize(), 0);
    // The shutdown has already ended this handle, so it counts as unknown, just like one closed
    // twice.
    EXPECT_EQ(isam_close(db), -1);
    EXPECT_EQ(isam_errno, ISAM_EBADDB);
    // And a later open starts the library again.
    db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(OpenTest, DirectoryLeafChainInACircleEndsTheLoad) {
    make_database("quorvale", {"item"}, {{"all", {}, 0}});
    Bytes idx = read_file("quorvale.IDX");
    // With blocks of 512 bytes, offset 512 starts block 1, and setting its next link to 1 makes
    // the leaf follow itself. A load that trusted the chain would never finish.
    idx[512 + 8] = 1; // the leaf's next: itself
    write_file("quorvale.IDX", idx);
    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    // Either error will do; what counts is that the load stops and the database still opens and
    // closes.
    EXPECT_TRUE(isam_errno == ISAM_ECORRUPT || isam_errno == ISAM_ECBT) << isam_errno;
    EXPECT_EQ(db->index_count(), 1);
    EXPECT_EQ(isam_close(db), 1);
}
