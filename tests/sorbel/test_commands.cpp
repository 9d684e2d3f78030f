// The sorbel commands, called as functions on databases in a scratch directory.

#include "common/file_bytes.h"
#include "sorbel/sorbel_fixture.h"

#include "isam/isam.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing::HasSubstr;

namespace {

using qvtest::read_file;
using qvtest::write_file;

using sorbel_test::Outcome;

// Runs the sorbel commands through the fixture's helpers and judges them by the Outcome: status,
// output and error text. A typical test makes the pair quorvale.DB and quorvale.IDX with create(),
// fills it with import(), compares list() with the expected order and lets check() confirm that
// data and index agree. Tests of failures also look at the files or the list afterwards, because a
// refused command must not leave a partial change.
class SorbelCommands : public sorbel_test::SorbelTest {};

TEST_F(SorbelCommands, CreateWritesTheFilesTheLibraryExpects) {
    Outcome r = create();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "created quorvale.DB and quorvale.IDX\n");
    // H = 5, N = 1, then the one definition "item" with its zero byte.
    EXPECT_EQ(read_file("quorvale.DB"), (std::vector<uint8_t>{5, 0, 1, 0, 'i', 't', 'e', 'm', 0}));
    std::vector<uint8_t> idx = read_file("quorvale.IDX");
    ASSERT_EQ(idx.size(), 1024u); // header block and one leaf
    // The header's first word, low byte first, is the block size.
    EXPECT_EQ(idx[0] | idx[1] << 8, 512);

    IsamDatabase *db = isam_open("quorvale");
    ASSERT_NE(db, nullptr);
    // A handle can come back even when opening met an error, so the error number is tested as
    // well.
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    ASSERT_EQ(db->field_count, 1);
    EXPECT_EQ(db->field_names[0], "item");
    IsamIndex *item = isam_index(db, "item");
    ASSERT_NE(item, nullptr);
    // The index allows equal items, which the import test below relies on.
    EXPECT_EQ(item->unique, 0);
    // An empty index has no first record and answers with end of file.
    EXPECT_EQ(isam_first(db, item), ISAM_EOF);
    EXPECT_EQ(isam_close(db), 1);

    EXPECT_EQ(check().status, 0);
    r = list();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(SorbelCommands, CreateNeverOverwritesAndLeavesNothingHalfMade) {
    for (const char *existing : {"quorvale.DB", "quorvale.IDX"}) {
        // Four bytes that are no database: the file's presence alone must stop create.
        write_file(existing, {'k', 'e', 'e', 'p'});
        Outcome r = create();
        EXPECT_EQ(r.status, 1) << existing;
        EXPECT_THAT(r.err, HasSubstr(std::string(existing) + ": file exists"));
        EXPECT_EQ(read_file(existing), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(std::filesystem::directory_iterator(".")->path().filename(), existing)
            << "only the file that was there before may remain";
        // Removed so that the next round meets only the other file.
        std::filesystem::remove(existing);
    }
    EXPECT_EQ(create("a-dir-that-is-missing/db").status, 1);
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(SorbelCommands, CreateRemovesWhatAStoppedCreateLeftAndNothingElse) {
    // A process that has ended, as a killed create has.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    // The child leaves through _exit, which skips the test program's exit handlers and does not
    // write out its copied output buffers.
    if (gone == 0)
        _exit(0);
    // Until it is waited for, an ended child keeps its process number; only afterwards does the
    // number belong to no process.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string ended = std::to_string(gone), self = std::to_string(getpid());
    const std::vector<uint8_t> bytes{'o', 'l', 'd'};
    // To be cleared: files named after the ended process, and one named after this process, which
    // is itself the one running create.
    const std::vector<std::string> stale = {"quorvale.DB." + ended + ".new",
                                            "quorvale.IDX." + ended + ".new",
                                            "quorvale.DB." + self + ".new"};
    // Near misses that must stay: a running process's number, a part that is no number, a name
    // without the .new ending, and another database's file.
    const std::vector<std::string> kept = {"quorvale.DB.1.new", // a live process's
                                           "quorvale.DB.x.new", "quorvale.DB." + ended,
                                           "other.DB." + ended + ".new"};
    for (const auto &name : stale)
        write_file(name, bytes);
    for (const auto &name : kept)
        write_file(name, bytes);
    const Outcome r = create();
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto &name : stale)
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (const auto &name : kept)
        EXPECT_EQ(read_file(name), bytes) << name;
    EXPECT_EQ(check().status, 0);
}

TEST_F(SorbelCommands, ImportListDeleteKeepTheDatabaseConsistent) {
    ASSERT_EQ(create().status, 0);
    // Seven lines give five items: the byte order mark, the carriage return and trailing spaces
    // are dropped, and the empty and the blank line are skipped.
    Outcome r = import("\xEF\xBB\xBFpear\nApple\n\n  \nbanana\r\napple  \n\xC3\x84rger\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "added 5 items\n");
    // Index order ignores case; equal keys stay in the order they were added.
    r = list();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Apple\napple\nbanana\npear\n\xC3\x84rger\n");

    // The search ignores case, and the answer shows the item as it was stored.
    r = remove("PEAR");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted 'pear'\n");
    r = remove("kiwi");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("no item 'kiwi'"));
    r = remove("appl"); // a prefix is not the item
    EXPECT_EQ(r.status, 1);
    // Both "Apple" and "apple" match; the first in index order goes, which is the one added first,
    // and the other stays.
    EXPECT_EQ(remove("apple").out, "deleted 'Apple'\n");
    // The euro sign is refused on import too, so no stored item could match it.
    EXPECT_EQ(remove("\xE2\x82\xAC").status, 1);

    r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(list().out, "apple\nbanana\n\xC3\x84rger\n");
    // The two deletions left free slots, so these items are added to a data file with holes.
    ASSERT_EQ(import("fig\nplum\n").status, 0);
    r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(list().out, "apple\nbanana\nfig\nplum\n\xC3\x84rger\n");
}

TEST_F(SorbelCommands, ImportIsAllOrNothing) {
    ASSERT_EQ(create().status, 0);
    Outcome r = import("one\ntwo\nthirteen char\nthree\n\xE2\x82\xAC\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("stdin:3: 13 characters"));
    EXPECT_THAT(r.err, HasSubstr("stdin:5: character"));
    EXPECT_THAT(r.err, HasSubstr("2 lines refused; nothing was added"));
    EXPECT_EQ(list().out, "");
    EXPECT_EQ(check().status, 0);
}

// One wording for a missing file, whatever the command, on standard error with the reason.
TEST_F(SorbelCommands, MissingDatabaseFailsEveryCommand) {
    const std::string missing_data = "sorbel: quorvale.DB: missing (No such file or directory)\n";
    // The commands all run here, before the first result is looked at.
    Outcome runs[] = {list(), import("x\n"), remove("x"), check(), stats(), compact(), exported()};
    for (const auto &r : runs) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, missing_data);
    }
    // The database with its data file alone: the index file is named, nothing is created.
    ASSERT_EQ(create().status, 0);
    std::filesystem::remove("quorvale.IDX");
    const std::string missing_index = "sorbel: quorvale.IDX: missing (No such file or directory)\n";
    // import is among them because it writes: it must not make a new index for the data file that
    // is left.
    for (const Outcome &r : {list(), check(), stats(), import("x\n")}) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, missing_index);
    }
    EXPECT_FALSE(std::filesystem::exists("quorvale.IDX"));
    // A folder given as the name's directory part shows in the file's name.
    std::filesystem::create_directory("dir");
    EXPECT_EQ(list("dir/shop").err, "sorbel: dir/shop.DB: missing (No such file or directory)\n");
}

// Unreadable and damaged files are said the same way by every command that meets them.
TEST_F(SorbelCommands, UnreadableAndDamagedFilesAreSaidAlike) {
    ASSERT_EQ(create().status, 0);
    ASSERT_EQ(import("apple\n").status, 0);
    std::vector<uint8_t> idx = read_file("quorvale.IDX");
    // The block size 512 is 0x0200, so inverting its low byte gives 0x02FF, or 767.
    idx[0] ^= 0xFF; // the header's block size, and with it its checksum
    write_file("quorvale.IDX", idx);
    // check is left out, since it is the command the message sends the user to.
    for (const Outcome &r : {list(), remove("apple"), import("pear\n")}) {
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, testing::StartsWith("sorbel: quorvale.IDX: damaged ("));
        EXPECT_THAT(r.err, HasSubstr("; run sorbel check\n"));
    }
    if (geteuid() != 0) { // root reads whatever the permissions say
        std::filesystem::permissions("quorvale.DB", std::filesystem::perms::none);
        // The index file is still damaged at this point, yet the unreadable data file is the one
        // named.
        for (const Outcome &r : {list(), check(), stats()}) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "sorbel: quorvale.DB: cannot be read (Permission denied)\n");
        }
    }
}

TEST_F(SorbelCommands, ManyItemsGrowTheTreeAndSurviveDeletes) {
    ASSERT_EQ(create().status, 0);
    std::string text;
    std::vector<std::string> items;
    for (int i = 0; i < 1500; ++i) {
        // Scrambled order, lengths 1 to 12.
        unsigned v = (static_cast<unsigned>(i) * 2654435761u) % 100000;
        std::string item = std::to_string(v) + std::string(static_cast<size_t>(i % 7), 'x');
        items.push_back(item);
        text += item + "\n";
    }
    ASSERT_EQ(import(text).status, 0);
    Outcome r = stats();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("records         1500\n"));
    // A height above 1 shows that the items no longer fit in a single leaf, so the deletions below
    // work on a tree with several blocks.
    EXPECT_THAT(r.out, testing::Not(HasSubstr("tree height     1\n")));
    r = check();
    ASSERT_EQ(r.status, 0) << r.out;

    // Every second item goes, 750 of 1500. Equal items would not upset the count, as each call
    // deletes one record.
    for (size_t i = 0; i < items.size(); i += 2)
        ASSERT_EQ(remove(items[i]).status, 0) << items[i];
    r = check();
    ASSERT_EQ(r.status, 0) << r.out;
    std::sort(items.begin(), items.end());
    r = list();
    std::istringstream lines(r.out);
    std::string line;
    size_t n = 0;
    std::string prev;
    while (std::getline(lines, line)) {
        // Plain string comparison agrees with the index order here because the items consist of
        // digits and a lower-case 'x' only. Equal neighbours are allowed.
        EXPECT_LE(prev, line);
        prev = line;
        ++n;
    }
    EXPECT_EQ(n, 750u);
    r = stats();
    EXPECT_THAT(r.out, HasSubstr("records         750\n"));
}

} // namespace
