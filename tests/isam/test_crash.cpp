// Crashes at every point of a workload: the disk stops taking changes after the n-th system-level
// write, sync, truncation or removal (that write torn, or, for a power cut, every write since its
// file's last sync kept or lost page by page), for every n the workload reaches, with
// commits of adds, updates and deletes in between. Each run is followed by a reopen, as after a
// restart: the checker must find the files sound and the contents must be those of the last
// completed commit (or, for a crash inside a commit, of that commit or the one before).
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "inspect.h"
#include "commitlog/commit_group.h"
#include "storage/file.h"

using namespace isamtest;

namespace {

using Contents = std::vector<std::string>; // "name/code" of every record, sorted

Contents contents(IsamDatabase *db) {
    Contents out;
    IsamIndex *phys = isam_index(db, "file order");
    for (int r = isam_first(db, phys); r == 1; r = isam_next(db, phys)) {
        char buf[256];
        char *f[3];
        if (isam_read(db, phys, f, buf, sizeof buf) != 1)
            break;
        out.emplace_back(std::string(f[0]) + "/" + f[1]);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What a run saw: the contents after each commit that returned while the disk still took
// changes, and the contents a commit under way when the crash came would have left.
struct RunResult {
    std::vector<Contents> allowed; // the last completed commit, then possibly the one under way
    bool crashed = false;
    long syncs = 0; // made by the run
};

// The workload: four commits (three flushes and the close) of adds, updates and deletes.
// power: the crash is a power cut (seeded by seed) rather than a process stopped at once.
RunResult run_workload(long crash_at, bool power, unsigned seed) {
    RunResult run;
    const long syncs = platform::file_system_syncs();
    const Contents none;
    run.allowed = {none};
    if (crash_at > 0 && power)
        platform::file_power_cut_arm(crash_at, seed);
    else if (crash_at > 0)
        platform::file_crash_arm(crash_at);
    IsamDatabase *db = isam_open("db");
    if (db == nullptr || isam_errno != ISAM_ENONE) {
        ADD_FAILURE() << "open failed: " << isam_errno;
        return run;
    }
    IsamIndex *code = isam_index(db, "code,U");
    Contents model;
    char name[64], key[16];
    auto add = [&](int i) {
        std::snprintf(name, sizeof name, "name %03d %.*s", (i * 37) % 101, i % 23,
                      "xxxxxxxxxxxxxxxxxxxxxxxxxx");
        std::snprintf(key, sizeof key, "c%04d", i);
        const void *v[] = {name, key, nullptr};
        if (isam_add(db, nullptr, v) != 1)
            return false;
        model.push_back(std::string(name) + "/" + key);
        return true;
    };
    auto change = [&](int i, bool remove) {
        std::snprintf(key, sizeof key, "c%04d", i);
        const void *k[] = {key, nullptr};
        if (isam_find(db, code, k) != ISAM_FOUND)
            return false;
        char buf[256];
        char *f[3];
        if (isam_read(db, code, f, buf, sizeof buf) != 1)
            return false;
        const std::string old = std::string(f[0]) + "/" + f[1];
        model.erase(std::find(model.begin(), model.end(), old));
        if (remove)
            return isam_delete(db, code) == 1;
        std::snprintf(name, sizeof name, "renamed %d %.*s", i, (i * 7) % 40,
                      "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy");
        const void *v[] = {name, key, nullptr};
        model.push_back(std::string(name) + "/" + key);
        return isam_update(db, code, v) == 1;
    };
    // A commit: the contents it leaves become the state to expect once it has returned with
    // the disk still taking changes; a crash inside it may leave either state.
    auto commit = [&](bool close) {
        Contents now = model;
        std::sort(now.begin(), now.end());
        const bool before = platform::file_crashed();
        const int r = close ? isam_close(db) : isam_flush(db);
        if (!before && r == 1) {
            if (platform::file_crashed())
                run.allowed.push_back(now);
            else
                run.allowed = {now};
        }
        return r == 1;
    };
    bool ok = true;
    for (int i = 0; ok && i < 120; ++i)
        ok = add(i);
    ok = ok && commit(false);
    for (int i = 0; ok && i < 120; i += 3)
        ok = change(i, i % 2 == 0);
    for (int i = 120; ok && i < 160; ++i)
        ok = add(i);
    ok = ok && commit(false);
    for (int i = 1; ok && i < 160; i += 4)
        ok = change(i, true);
    ok = ok && commit(false);
    for (int i = 160; ok && i < 200; ++i)
        ok = add(i);
    for (int i = 2; ok && i < 200; i += 12) // records of each earlier commit
        ok = change(i, false);
    EXPECT_TRUE(ok) << "a change failed: " << isam_errno;
    if (ok)
        commit(true);
    else
        isam_close(db);
    run.crashed = platform::file_crashed();
    run.syncs = platform::file_system_syncs() - syncs;
    platform::file_crash_reset();
    isam_shutdown();
    return run;
}

void fresh_database() {
    make_database("db", {"name", "code,C"},
                  {{"name", {"name"}, 1}, {"code,U", {"code,C"}, 2}, {"file order", {}, 0}});
}

bool exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

struct CrashTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam", .in_memory = true}};
    LibraryReset reset;
    const int64_t limit = platform::file_group_limit();
    const int64_t region = platform::file_group_log_region();
    ~CrashTest() override {
        platform::file_group_set_limit(limit);
        platform::file_group_set_log_region(region);
    }
};

} // namespace

TEST_F(CrashTest, EveryCrashLeavesTheLastCommit) {
    // A process stopped (its last write torn) and a power cut (every page written since its
    // file's last sync kept or lost, at random, two draws per point); with the changes held
    // until the commit, and with a bound so small that they spill to the log in between; with
    // the log's region as large as by default, and so small that every transaction after the
    // first starts a new chain with a checkpoint.
    constexpr int64_t kHeld = int64_t{8} << 20, kSpill = int64_t{16} << 10;
    constexpr int64_t kWide = int64_t{1} << 20, kNarrow = 4096;
    const struct {
        int64_t limit, region;
        bool power;
        unsigned seed;
    } modes[] = {{kHeld, kWide, false, 0},    {kSpill, kWide, false, 0}, {kHeld, kNarrow, false, 0},
                 {kSpill, kNarrow, false, 0}, {kHeld, kWide, true, 1},   {kHeld, kWide, true, 2},
                 {kSpill, kWide, true, 3},    {kSpill, kWide, true, 4},  {kHeld, kNarrow, true, 5},
                 {kSpill, kNarrow, true, 6},  {kSpill, kNarrow, true, 7}};
    long wide_syncs = 0; // of a whole run with the wide region
    for (const auto &mode : modes) {
        const int64_t limit = mode.limit;
        platform::file_group_set_limit(limit);
        platform::file_group_set_log_region(mode.region);
        int runs = 0, middle = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", region " +
                         std::to_string(mode.region) + (mode.power ? ", power cut" : "") +
                         " at change " + std::to_string(n));
            fresh_database();
            const RunResult run = run_workload(n, mode.power, mode.seed * 7919u + n);
            if (HasFatalFailure())
                return;
            if (!run.crashed) {
                // The narrow region's checkpoints sync the files and the log on top.
                if (mode.region == kWide)
                    wide_syncs = run.syncs;
                else
                    EXPECT_GT(run.syncs, wide_syncs + 2);
                break;
            }
            ++runs;
            middle += run.allowed.size() > 1 ? 1 : 0;
            // As after a restart: the next open plays back what the crash left.
            EXPECT_EQ(isam_check_name("db"), std::vector<std::string>{});
            IsamDatabase *db = isam_open("db");
            ASSERT_NE(db, nullptr);
            ASSERT_EQ(isam_errno, ISAM_ENONE);
            const Contents got = contents(db);
            EXPECT_TRUE(std::find(run.allowed.begin(), run.allowed.end(), got) != run.allowed.end())
                << got.size() << " records; expected " << run.allowed.front().size();
            EXPECT_TRUE(consistent(db));
            EXPECT_EQ(isam_close(db), 1);
            isam_shutdown();
            EXPECT_FALSE(exists("db.JNL")); // a clean close leaves no journal
            if (HasFailure())
                return;
        }
        std::printf("spill limit %lld, log region %lld%s: %d crash points, %d inside a commit\n",
                    static_cast<long long>(limit), static_cast<long long>(mode.region),
                    mode.power ? ", power cut" : "", runs, middle);
        EXPECT_GT(runs, 20);
    }
}
