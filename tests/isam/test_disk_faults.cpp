// A disk that fails beneath the commit log: every write, sync, truncation and removal that the
// log makes fails once in turn, in a workload of commits with spills and checkpoints, followed by
// a close, a discard or the library's exit handler. Each call says whether its change stands,
// nothing uncommitted ever reaches the files, and the next open finds the last commit (or the
// one in flight when the failed call said it may stand), with the checker clean.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "commitlog/commit_group.h"
#include "db_fixture.h"
#include "fault/fault.h"
#include "isam/isam_check.h"
#include "storage/file.h"

namespace {

using namespace isamtest;
using Contents = std::vector<std::string>;

Contents contents(IsamDatabase *db) {
    Contents out;
    IsamIndex *ix = isam_index(db, "item");
    char buf[64];
    char *fields[2];
    for (int r = isam_first(db, ix); r == 1; r = isam_next(db, ix))
        if (isam_read(db, ix, fields, buf, sizeof buf) == 1 && fields[0] != nullptr)
            out.push_back(fields[0]);
    return out;
}

int add(IsamDatabase *db, const std::string &text) {
    const void *v[] = {text.c_str(), nullptr};
    return isam_add(db, nullptr, v);
}

struct DiskFaultTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-diskfault", .in_memory = true}};
    LibraryReset reset;
    const int64_t limit = platform::file_group_limit();
    const int64_t region = platform::file_group_log_region();
    ~DiskFaultTest() override {
        platform::fault_reset();
        platform::file_group_set_limit(limit);
        platform::file_group_set_log_region(region);
    }
};

// What a run of the workload with the n-th disk change failing left to expect.
struct Expect {
    Contents committed;          // the last state a call said was committed
    std::vector<Contents> maybe; // states a failed call said may stand
    bool failed = false;         // the fault struck a call
    bool reached = false;        // the workload made the n-th change
};

// Adds, deletes and adds again with a commit after each step, then ends as `ending` says
// (0: close, 1: discard, 2: the exit handler).
Expect run_workload(long n, int ending, int error) {
    Expect e;
    IsamDatabase *db = isam_open("db");
    EXPECT_NE(db, nullptr);
    if (db == nullptr)
        return e;
    Contents now;
    for (int i = 0; i < 30; ++i) {
        const std::string s = "base" + std::to_string(100 + i);
        EXPECT_EQ(add(db, s), 1);
        now.push_back(s);
    }
    EXPECT_EQ(isam_flush(db), 1);
    std::sort(now.begin(), now.end());
    e.committed = now;
    platform::fault_set_disk_error(error);
    const long armed_at = platform::fault_count(platform::FaultKind::disk);
    platform::fault_arm(platform::FaultKind::disk, n);
    IsamIndex *ix = isam_index(db, "item");
    const auto step = [&](auto change) {
        if (e.failed)
            return;
        bool ok = change();
        std::sort(now.begin(), now.end());
        if (ok) {
            const int r = isam_flush(db);
            if (r == 1) {
                e.committed = now;
                return;
            }
            // Told as it is: a disk error, an unusable group, or an outcome left to the reopen.
            EXPECT_TRUE(isam_errno == ISAM_EIO || isam_errno == ISAM_EREOPEN ||
                        isam_errno == ISAM_EUNSURE)
                << isam_errtext(isam_errno);
            if (isam_errno == ISAM_EUNSURE)
                e.maybe.push_back(now);
        }
        e.failed = true;
        // After the failure a change either works (the changes stay pending for a later
        // commit) or is refused by name.
        const int again = add(db, "after");
        EXPECT_TRUE(again == 1 || isam_errno == ISAM_EREOPEN || isam_errno == ISAM_EIO ||
                    isam_errno == ISAM_ECBT)
            << isam_errtext(isam_errno);
        if (again == 1) {
            now.push_back("after");
            std::sort(now.begin(), now.end());
        }
    };
    step([&] {
        for (int i = 0; i < 400; ++i) {
            const std::string s = "more" + std::to_string(1000 + i);
            if (add(db, s) != 1)
                return false;
            now.push_back(s);
        }
        return true;
    });
    step([&] {
        for (int i = 0; i < 90; ++i) {
            const void *v[] = {now[static_cast<size_t>(i) * 3].c_str(), nullptr};
            if (isam_find(db, ix, v) != ISAM_FOUND || isam_delete(db, ix) != 1)
                return false;
            now[static_cast<size_t>(i) * 3].clear();
        }
        now.erase(std::remove(now.begin(), now.end(), std::string()), now.end());
        return true;
    });
    step([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string s = "last" + std::to_string(1000 + i);
            if (add(db, s) != 1)
                return false;
            now.push_back(s);
        }
        return true;
    });
    // A close (also the exit handler's) commits what is pending: after a failure that left the
    // group usable, the changes made since the last commit.
    if (ending == 0) {
        if (isam_close(db) == 1)
            e.committed = now;
        else if (isam_errno == ISAM_EUNSURE)
            e.maybe.push_back(now);
    } else if (ending == 1) {
        isam_discard(db);
    } else if (isam_shutdown() == 1) {
        e.committed = now;
    } else {
        e.maybe.push_back(now); // what the handler's commit met is not told
    }
    isam_shutdown();
    e.reached = platform::fault_count(platform::FaultKind::disk) - armed_at >= n;
    platform::fault_reset();
    return e;
}

} // namespace

TEST_F(DiskFaultTest, EveryFailingDiskChangeIsToldAndLosesOnlyWhatWasNotCommitted) {
    // Pending pages spill (a small bound) and the log is put into the files often (a small
    // checkpoint size), so that the faults strike spills, commits and checkpoints alike.
    platform::file_group_set_limit(int64_t{4} << 10);
    platform::file_group_set_log_region(4096);
    for (const int error : {EIO, ENOSPC}) {
        long struck = 0;
        for (long n = 1; n < 5000; ++n) {
            SCOPED_TRACE("disk change " + std::to_string(n) + ", errno " + std::to_string(error));
            make_item_database("db");
            const Expect e = run_workload(n, static_cast<int>(n % 3), error);
            if (HasFatalFailure())
                return;
            EXPECT_FALSE(platform::file_group_holds("db.DB")) << "a group left open";
            EXPECT_FALSE(platform::file_group_holds("db.IDX")) << "a group left open";
            EXPECT_EQ(platform::file_cache_bytes(), 0) << "pages of a file left open";
            EXPECT_EQ(isam_check_name("db"), std::vector<std::string>{});
            IsamDatabase *db = isam_open("db");
            ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
            const Contents got = contents(db);
            if (*isam_notice())
                ADD_FAILURE() << isam_notice();
            EXPECT_TRUE(got == e.committed ||
                        std::find(e.maybe.begin(), e.maybe.end(), got) != e.maybe.end())
                << got.size() << " items; the last commit had " << e.committed.size();
            EXPECT_EQ(isam_close(db), 1);
            isam_shutdown();
            if (HasFailure())
                return;
            if (!e.reached)
                break; // the workload made fewer changes than n: every one has failed once
            ++struck;
        }
        EXPECT_GT(struck, 20);
    }
}
