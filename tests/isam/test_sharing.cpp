// Sharing a database between processes and refusing damage: one writer at a time, readers that
// see the last commit and never write, a failed commit that leaves the files as they were, and
// files cut short that are reported as corrupt.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "inspect.h"
#include "isam/isam_check.h"
#include "storage/file.h"

using namespace isamtest;

namespace {

struct SharingTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam"}};
    LibraryReset reset;
    void SetUp() override { make_item_database("db"); }
};

int add_items(IsamDatabase *db, const char *prefix, int count) {
    char buf[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%s%04d", prefix, i);
        const void *v[] = {buf, nullptr};
        if (isam_add(db, nullptr, v) != 1)
            return -1;
    }
    return 1;
}

size_t count_items(IsamDatabase *db) {
    IsamIndex *ix = isam_index(db, "item");
    size_t n = 0;
    for (int r = isam_first(db, ix); r == 1; r = isam_next(db, ix))
        ++n;
    return n;
}

// Runs body in a child process that reports through its exit status (0 = all went well).
template <class F> int in_child(F body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A child process in two steps: it takes the first, tells the parent whether it went well and
// waits for the parent's word before the second, whose result is its exit status (0: well).
class SteppedChild {
  public:
    template <class First, class Second> SteppedChild(First first, Second second) {
        if (pipe(to_parent_) != 0 || pipe(to_child_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ != 0)
            return;
        char c = first() ? 'k' : 'f';
        if (write(to_parent_[1], &c, 1) != 1 || read(to_child_[0], &c, 1) != 1)
            _exit(3);
        _exit(second());
    }
    ~SteppedChild() {
        for (int fd : {to_parent_[0], to_parent_[1], to_child_[0], to_child_[1]})
            if (fd >= 0)
                close(fd);
    }
    // Whether the first step went well (false also when the child could not start).
    bool first_done() {
        char c = 0;
        return pid_ > 0 && read(to_parent_[0], &c, 1) == 1 && c == 'k';
    }
    // Lets the child take its second step; true when it then ended with status 0.
    bool finish() {
        const char c = 'g';
        int status = 0;
        return write(to_child_[1], &c, 1) == 1 && waitpid(pid_, &status, 0) == pid_ &&
               WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    int to_parent_[2] = {-1, -1};
    int to_child_[2] = {-1, -1};
    pid_t pid_ = -1;
};

} // namespace

TEST_F(SharingTest, UnchangedDatabasesAreClosedWithoutAWrite) {
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add_items(db, "a", 50), 1);
    ASSERT_EQ(isam_close(db), 1);
    const Bytes data = read_file("db.DB"), index = read_file("db.IDX");
    for (bool for_changes : {false, true}) {
        SCOPED_TRACE(for_changes ? "opened for changes" : "opened for reading");
        const long changes = platform::file_change_count();
        db = for_changes ? isam_open("db") : isam_open_read("db");
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(count_items(db), 50u);
        EXPECT_EQ(isam_flush(db), 1);
        EXPECT_EQ(isam_close(db), 1);
        EXPECT_EQ(platform::file_change_count(), changes) << "a write, sync or removal was made";
    }
    EXPECT_EQ(read_file("db.DB"), data);
    EXPECT_EQ(read_file("db.IDX"), index);
}

TEST_F(SharingTest, AReaderCannotChangeAnything) {
    IsamDatabase *db = isam_open_read("db");
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->for_changes);
    const void *v[] = {"refused", nullptr};
    EXPECT_EQ(isam_add(db, nullptr, v), -1);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    EXPECT_EQ(isam_close(db), 1);
    db = isam_open_read("db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_items(db), 0u);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(SharingTest, OneWriterAtATimeAndReadersSeeTheLastCommit) {
    // The writer: 30 items committed, 20 more pending while the parent looks.
    IsamDatabase *db = nullptr;
    SteppedChild writer(
        [&db] {
            db = isam_open("db");
            return db != nullptr && add_items(db, "c", 30) == 1 && isam_flush(db) == 1 &&
                   add_items(db, "p", 20) == 1;
        },
        [&db] { return isam_close(db) == 1 ? 0 : 2; });
    ASSERT_TRUE(writer.first_done());
    // A second writer is turned away, in this process as in any other.
    EXPECT_EQ(isam_open("db"), nullptr);
    EXPECT_EQ(isam_errno, ISAM_EINUSE);
    IsamDatabase *reader = isam_open_read("db");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
    EXPECT_EQ(count_items(reader), 30u);
    EXPECT_EQ(isam_close(reader), 1);
    EXPECT_EQ(isam_check_name("db"), std::vector<std::string>{});
    EXPECT_TRUE(writer.finish());
    // The writer has gone: the database can be changed again and holds all 50.
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_items(db), 50u);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(SharingTest, ACommitPastTheFileSizeLimitLeavesTheFilesAndCanBeRetried) {
    const int result = in_child([] {
        std::signal(SIGXFSZ, SIG_IGN);
        IsamDatabase *db = isam_open("db");
        if (db == nullptr || add_items(db, "a", 10) != 1 || isam_flush(db) != 1)
            return 1;
        const Bytes data = qvtest::read_disk("db.DB"), index = qvtest::read_disk("db.IDX");
        const Bytes log = qvtest::read_disk("db.JNL");
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096; // both files outgrow it, the journal does not
        setrlimit(RLIMIT_FSIZE, &small);
        if (add_items(db, "b", 400) != 1)
            return 2;
        if (isam_flush(db) != -1 || isam_errno != ISAM_EIO || isam_system_errno != EFBIG)
            return 3;
        if (qvtest::read_disk("db.DB") != data || qvtest::read_disk("db.IDX") != index ||
            qvtest::read_disk("db.JNL") != log)
            return 4; // the failed commit changed the files or the log
        setrlimit(RLIMIT_FSIZE, &old);
        if (isam_flush(db) != 1 || count_items(db) != 410 || isam_close(db) != 1)
            return 5; // the changes were kept for a later commit
        return isam_check_name("db").empty() ? 0 : 6;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(SharingTest, FilesCutShortAreCorrupt) {
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add_items(db, "item", 300), 1);
    ASSERT_EQ(isam_close(db), 1);
    const Bytes data = read_file("db.DB"), index = read_file("db.IDX");

    // An index file without its last block.
    write_file("db.IDX", Bytes(index.begin(), index.end() - 512));
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_errno, ISAM_ECORRUPT);
    EXPECT_EQ(isam_close(db), 1);
    write_file("db.IDX", index);

    // A data file without its last records: reading one that the index points to.
    write_file("db.DB", Bytes(data.begin(), data.end() - 40));
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isam_errno, ISAM_ENONE);
    IsamIndex *ix = isam_index(db, "item");
    const void *k[] = {"item0299", nullptr};
    ASSERT_EQ(isam_find(db, ix, k), ISAM_FOUND);
    char buf[64];
    char *f[2];
    EXPECT_EQ(isam_read(db, ix, f, buf, sizeof buf), -1);
    EXPECT_EQ(isam_errno, ISAM_ECORRUPT);
    EXPECT_EQ(isam_close(db), 1);
}

TEST_F(SharingTest, AWriterCommitsAndClosesBesideAReaderAtOnceAndLosesNothing) {
    // A reader (a child) holds the database open while the writer adds, commits and closes:
    // nothing waits for the reader, the reader keeps the state it opened on, and what the
    // writer committed stands (in the log the reader still holds, until the next writer takes
    // it into the files).
    IsamDatabase *reader = nullptr;
    SteppedChild child(
        [&reader] {
            reader = isam_open_read("db");
            return reader != nullptr;
        },
        [&reader] {
            const bool same = count_items(reader) == 0; // its snapshot: before the writer's adds
            return same && isam_close(reader) == 1 ? 0 : 2;
        });
    ASSERT_TRUE(child.first_done());
    const auto start = std::chrono::steady_clock::now();
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add_items(db, "w", 40), 1);
    EXPECT_EQ(isam_flush(db), 1);
    EXPECT_EQ(isam_close(db), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(child.finish());
    IsamDatabase *again = isam_open_read("db");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(count_items(again), 40u);
    EXPECT_EQ(isam_close(again), 1);
    db = isam_open("db"); // takes the log into the files
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_close(db), 1);
    EXPECT_FALSE(std::filesystem::exists("db.JNL"));
    EXPECT_EQ(isam_check_name("db"), std::vector<std::string>{});
}
