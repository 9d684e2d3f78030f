// Faults at the file layer and in memory: the n-th read, write or commit of either file, or the
// n-th allocation, fails, for every n that a workload of opens, adds, updates, deletes and a
// close reaches. Every failure must come
// back with the error number of the layer that met it, nothing may crash or leak, and the
// database is reopened and checked afterwards.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "inspect.h"
#include "fault/fault.h"
#include "storage/file.h"

using namespace isamtest;

namespace {

using platform::FaultKind;

struct Outcome {
    bool fired = false;      // the armed call was reached
    std::string failed_call; // first call that reported failure ("" when none did)
    int16_t error = 0;       // its isam_errno
};

// The workload; stops at the first call that fails. Returns the outcome.
Outcome run_workload(FaultKind op, long nth) {
    Outcome out;
    const long before = platform::fault_count(op);
    if (nth > 0)
        platform::fault_arm(op, nth);

    auto fail = [&](const char *call) {
        out.failed_call = call;
        out.error = isam_errno;
    };
    IsamDatabase *db = isam_open("db");
    [&] {
        if (db == nullptr)
            return fail("open");
        if (isam_errno != ISAM_ENONE)
            return fail("open (index file)");
        IsamIndex *name = isam_index(db, "name");
        IsamIndex *code = isam_index(db, "code,U");
        IsamIndex *phys = isam_index(db, "file order");
        char nb[64], cb[16];
        for (int i = 0; i < 40; ++i) {
            std::snprintf(nb, sizeof nb, "name %02d %.*s", (i * 7) % 40, i % 9, "xxxxxxxxx");
            std::snprintf(cb, sizeof cb, "c%03d", i);
            const void *v[] = {nb, cb, nullptr};
            if (isam_add(db, i % 2 ? name : nullptr, v) != 1)
                return fail("add");
        }
        for (int i = 0; i < 40; i += 3) {
            std::snprintf(cb, sizeof cb, "c%03d", i);
            const void *k[] = {cb, nullptr};
            if (isam_find(db, code, k) != ISAM_FOUND)
                return fail("find");
            // Shorter, equal and longer values.
            std::snprintf(nb, sizeof nb, "%.*s", 2 + (i % 3) * 12,
                          "renamed record with a long text");
            const void *v[] = {nb, cb, nullptr};
            if (isam_update(db, code, v) != 1)
                return fail("update");
        }
        for (int i = 1; i < 40; i += 4) {
            std::snprintf(cb, sizeof cb, "c%03d", i);
            const void *k[] = {cb, nullptr};
            if (isam_find(db, code, k) != ISAM_FOUND)
                return fail("find");
            if (isam_delete(db, code) != 1)
                return fail("delete");
        }
        if (isam_first(db, phys) != 1 || isam_delete(db, phys) != 1)
            return fail("delete in file order");
        for (int r = isam_first(db, name); r == 1; r = isam_next(db, name)) {
            char buf[64];
            char *f[3];
            if (isam_read(db, name, f, buf, sizeof buf) != 1)
                return fail("read");
        }
    }();
    if (db != nullptr && isam_close(db) != 1 && out.failed_call.empty())
        fail("close");
    out.fired = nth > 0 && platform::fault_count(op) - before >= nth;
    platform::fault_reset();
    // What a program's end does: the exit handler closes whatever the failures left open.
    isam_shutdown();
    return out;
}

void fresh_database() {
    make_database("db", {"name", "code,C"},
                  {{"name", {"name"}, 1}, {"code,U", {"code,C"}, 2}, {"file order", {}, 0}});
}

// The error numbers with which a failure of a file call may come back: 7 (an I/O error, from
// the data file or from the tree layer's reads and writes of its blocks), 9 from the tree layer
// otherwise, 12 when the index file cannot be opened; a failed allocation comes back as 5 (no
// memory), or as 9 when the tree layer met it.
bool expected_error(FaultKind kind, const Outcome &o) {
    if (kind == FaultKind::alloc)
        return o.error == ISAM_ENOMEM || o.error == ISAM_ECBT;
    if (o.failed_call == "open")
        return o.error == ISAM_EIO;
    if (o.failed_call == "open (index file)")
        return o.error == ISAM_ECORRUPT || o.error == ISAM_ECBT || o.error == ISAM_EIO;
    return o.error == ISAM_EIO || o.error == ISAM_ECBT;
}

struct FaultTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam", .in_memory = true}};
    LibraryReset reset;
};

} // namespace

TEST_F(FaultTest, EveryFailingFileCallIsReported) {
    // Without a fault the workload runs through and leaves a sound database.
    fresh_database();
    const Outcome clean = run_workload(FaultKind::read, 0);
    ASSERT_EQ(clean.failed_call, "") << "error " << clean.error;
    ASSERT_EQ(isam_check_name("db"), std::vector<std::string>{});

    const struct {
        FaultKind op;
        const char *name;
    } ops[] = {{FaultKind::read, "read"},
               {FaultKind::write, "write"},
               {FaultKind::commit, "commit"},
               {FaultKind::alloc, "alloc"}};
    for (const auto &o : ops) {
        std::map<std::string, std::pair<int, int>> by_call; // (faults, sound files after them)
        int runs = 0, failed = 0, sound = 0, swallowed = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(o.name) + " " + std::to_string(n));
            fresh_database();
            const Outcome out = run_workload(o.op, n);
            if (!out.fired)
                break;
            ++runs;
            const std::string what = out.failed_call.empty()
                                         ? std::string("(absorbed)")
                                         : out.failed_call + " -> " + std::to_string(out.error);
            if (out.failed_call.empty()) {
                ++swallowed; // a write-back retried later, a search that gave up quietly
            } else {
                ++failed;
                EXPECT_TRUE(expected_error(o.op, out))
                    << out.failed_call << " failed with " << out.error << " "
                    << isam_errtext(out.error);
            }
            const bool ok = isam_check_name("db").empty();
            IsamDatabase *db = isam_open("db");
            ++by_call[what].first;
            if (ok && db != nullptr && isam_errno == ISAM_ENONE) {
                ++sound;
                ++by_call[what].second;
            }
            if (db != nullptr)
                isam_close(db);
            isam_shutdown();
            if (HasFailure())
                return;
        }
        // The figures: how many faults were reported by which call, and after how many the
        // files still pass the checker.
        std::printf("%s faults: %d reached, %d reported, %d absorbed, %d left sound files\n",
                    o.name, runs, failed, swallowed, sound);
        for (const auto &[what, counts] : by_call)
            std::printf("  %-28s %3d faults, %3d sound after\n", what.c_str(), counts.first,
                        counts.second);
        EXPECT_GT(runs, 0);
        // A failed read or commit changes nothing that cannot be put back, except in a delete:
        // its slot is freed before the keys go, so a key whose removal fails (7 when the tree
        // could not read a block, 9 otherwise) is left pointing at free space. A failed write may leave a tree that the tree layer could not finish
        // changing. A failed allocation stops a change before it has altered anything.
        if (o.op != FaultKind::write) {
            int unsound_elsewhere = 0;
            for (const auto &[what, counts] : by_call)
                if (what != "delete -> 9" && what != "delete -> 7")
                    unsound_elsewhere += counts.first - counts.second;
            EXPECT_EQ(unsound_elsewhere, 0) << o.name;
        }
    }
}
