// Logs that meet harm: truncated or with flipped bits at every commit of a workload, a log of
// other files, an older log, a log that is not a regular file, and readers beside a writer that
// commits in a loop. The files never end in a mix: they open at a complete commit, or the open
// refuses and changes nothing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commitlog/commit_group.h"
#include "common/file_bytes.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "storage/file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using State = std::vector<Bytes>; // both files

constexpr const char *kNames[2] = {"d.DB", "d.IDX"};
constexpr const char *kLog = "d.JNL";

struct LogDamageTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-logdamage", .in_memory = true}};
    const int64_t saved_region = platform::file_group_log_region();
    const int64_t saved_limit = platform::file_group_limit();
    ~LogDamageTest() override {
        platform::file_group_set_log_region(saved_region);
        platform::file_group_set_limit(saved_limit);
    }

    static void lay_out(const State &files, const Bytes *log) {
        for (int i = 0; i < 2; ++i)
            qvtest::write_file(kNames[i], files[i]);
        std::filesystem::remove(kLog);
        if (log != nullptr)
            qvtest::write_file(kLog, *log);
    }
    static State on_disk() { return {qvtest::read_disk(kNames[0]), qvtest::read_disk(kNames[1])}; }
    // What a group opened now reads (for_changes or not); empty with errno kept on failure.
    static State seen(bool for_changes, int &error) {
        error = 0;
        platform::FileGroup *g =
            platform::file_group_open({kNames[0], kNames[1]}, kLog, for_changes);
        if (g == nullptr) {
            error = errno;
            return {};
        }
        State out;
        for (const char *name : kNames) {
            const platform::File f = platform::File::open(name);
            Bytes b(static_cast<size_t>(f.size()));
            EXPECT_TRUE(f.read_at(0, b.data(), b.size()));
            out.push_back(b);
        }
        EXPECT_TRUE(platform::file_group_close(g));
        return out;
    }
};

// A workload of commits over two files; after each commit, what the disk and the log hold and
// what the commit left (the states that a damaged log may fall back to).
struct Snapshot {
    State disk;
    Bytes log;
};

// With crash_at > 0, the disk stops taking changes from the crash_at-th change of the workload
// on (its last write torn, or with power_cut every page written since its file's last sync kept
// or lost) while the workload goes on; crashed tells whether it came.
void workload(int commits, uint32_t seed, std::vector<State> &models, std::vector<Snapshot> &snaps,
              long crash_at = 0, bool *crashed = nullptr, bool power_cut = false) {
    std::mt19937 rng(seed);
    State model = {Bytes(6000, 0x11), Bytes(2500, 0x22)};
    for (int i = 0; i < 2; ++i)
        qvtest::write_file(kNames[i], model[i]);
    std::filesystem::remove(kLog);
    models = {model};
    if (crash_at > 0 && power_cut)
        platform::file_power_cut_arm(crash_at, seed * 31u + static_cast<unsigned>(crash_at));
    else if (crash_at > 0)
        platform::file_crash_arm(crash_at);
    platform::FileGroup *g = platform::file_group_open({kNames[0], kNames[1]}, kLog, true);
    ASSERT_NE(g, nullptr);
    platform::File files[2] = {platform::File::open(kNames[0]), platform::File::open(kNames[1])};
    for (int c = 0; c < commits; ++c) {
        for (int w = 0; w < 6; ++w) {
            const int i = static_cast<int>(rng() % 2);
            Bytes &m = model[i];
            const size_t at = rng() % (m.size() + 300);
            Bytes bytes(1 + rng() % 700, static_cast<uint8_t>('a' + (c * 7 + w) % 26));
            ASSERT_TRUE(files[i].write_at(static_cast<int64_t>(at), bytes.data(), bytes.size()));
            if (m.size() < at + bytes.size())
                m.resize(at + bytes.size());
            std::copy(bytes.begin(), bytes.end(), m.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_TRUE(platform::file_group_commit(g));
        models.push_back(model);
        snaps.push_back({{qvtest::read_disk(kNames[0]), qvtest::read_disk(kNames[1])},
                         qvtest::read_disk(kLog)});
    }
    for (auto &f : files)
        f.close();
    ASSERT_TRUE(platform::file_group_close(g));
    if (crashed != nullptr)
        *crashed = platform::file_crashed();
    platform::file_crash_reset();
}

TEST_F(LogDamageTest, TruncatedOrFlippedHotLogsNeverGiveAMix) {
    // Hot logs as a kill leaves them after each commit, then cut short or with one bit flipped
    // at random: a writer and a reader each open the files at one complete commit, or refuse
    // without changing a byte. With a small checkpoint size the logs are taken across
    // checkpoints too.
    for (const int64_t region : {int64_t{1} << 20, int64_t{6000}}) {
        platform::file_group_set_log_region(region);
        std::vector<State> models;
        std::vector<Snapshot> snaps;
        workload(12, static_cast<uint32_t>(region), models, snaps);
        if (HasFatalFailure())
            return;
        std::mt19937 rng(7);
        int trials = 0, refused = 0;
        for (const Snapshot &snap : snaps) {
            if (snap.log.empty())
                continue;
            for (int k = 0; k < 24; ++k) {
                Bytes log = snap.log;
                if (k % 2 == 0)
                    log.resize(rng() % log.size());
                else
                    log[rng() % log.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                for (const bool writer : {false, true}) {
                    SCOPED_TRACE("region " + std::to_string(region) + ", trial " +
                                 std::to_string(trials) + (writer ? ", writer" : ", reader"));
                    lay_out(snap.disk, &log);
                    if (HasFatalFailure())
                        return;
                    int error = 0;
                    const State got = seen(writer, error);
                    ++trials;
                    if (got.empty()) {
                        ++refused;
                        EXPECT_EQ(error, EBADMSG);
                        EXPECT_EQ(on_disk(), snap.disk); // refused, nothing changed
                        continue;
                    }
                    EXPECT_NE(std::find(models.begin(), models.end(), got), models.end());
                }
            }
        }
        EXPECT_GT(trials, 200);
        EXPECT_LT(refused, trials);
    }
}

TEST_F(LogDamageTest, DamagedLogsThatACrashLeftAtEveryChangeNeverGiveAMix) {
    // The disk stops at every change of a workload in turn (its last write torn, or the power
    // gone), commits and checkpoints alike; what it holds is then opened as it is and with its log
    // cut short or a bit flipped: one complete commit each time, or a refusal that changes nothing.
    platform::file_group_set_log_region(4000);
    std::mt19937 rng(11);
    long points = 0;
    for (const bool power : {false, true}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(power ? "power cut" : "crash") + " at change " +
                         std::to_string(n));
            std::vector<State> models;
            std::vector<Snapshot> snaps;
            bool crashed = false;
            workload(8, 5, models, snaps, n, &crashed, power);
            if (HasFatalFailure() || !crashed)
                break;
            ++points;
            const Snapshot left{on_disk(), qvtest::read_disk(kLog)};
            for (int k = 0; k < 4; ++k) {
                Bytes log = left.log;
                if (k > 0 && !log.empty()) {
                    if (k % 2 == 0)
                        log.resize(rng() % log.size());
                    else
                        log[rng() % log.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                lay_out(left.disk, std::filesystem::exists(kLog) || !log.empty() ? &log : nullptr);
                int error = 0;
                const State got = seen(k % 2 == 1, error);
                if (got.empty()) {
                    EXPECT_EQ(error, EBADMSG) << "damage " << k;
                    EXPECT_EQ(on_disk(), left.disk);
                    continue;
                }
                EXPECT_NE(std::find(models.begin(), models.end(), got), models.end())
                    << "damage " << k;
            }
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(points, 80);
}

TEST_F(LogDamageTest, LogsOfOtherFilesAreNeverPlayed) {
    // A hot log of one pair of files, laid beside another pair, beside the same files after
    // they moved on, and beside files made anew: never played. A reader ignores it, a writer
    // sets it aside; both say so.
    std::vector<State> models;
    std::vector<Snapshot> snaps;
    workload(4, 99, models, snaps);
    ASSERT_FALSE(HasFatalFailure());
    const Bytes hot = snaps[1].log; // two commits on the first files
    const State others = {Bytes(6000, 0x5a), Bytes(2500, 0x5b)};
    const struct {
        const char *what;
        State files;
    } cases[] = {{"another database's files", others},
                 {"the same files two commits on", models[3]},
                 {"files made anew", {Bytes(6000, 0x11), Bytes(100, 0x22)}}};
    for (const auto &c : cases) {
        for (const bool writer : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (writer ? ", writer" : ", reader"));
            lay_out(c.files, &hot);
            int error = 0;
            EXPECT_EQ(seen(writer, error), c.files);
            EXPECT_NE(platform::file_group_notice().find(kLog), std::string::npos);
            EXPECT_EQ(on_disk(), c.files);
            if (writer) {
                EXPECT_FALSE(std::filesystem::exists(kLog));
                EXPECT_EQ(qvtest::read_disk(std::string(kLog) + ".foreign"), hot);
            } else {
                EXPECT_EQ(qvtest::read_disk(kLog), hot);
            }
        }
    }
    // Beside the files it belongs to, it is taken.
    lay_out(snaps[1].disk, &hot);
    int error = 0;
    EXPECT_EQ(seen(true, error), models[2]);
    EXPECT_EQ(platform::file_group_notice(), "");
    EXPECT_EQ(on_disk(), models[2]);
    EXPECT_FALSE(std::filesystem::exists(kLog));
}

TEST_F(LogDamageTest, ALogThatIsNotARegularFileIsRefusedAtOnce) {
    const State files = {Bytes(600, 1), Bytes(600, 2)};
    lay_out(files, nullptr);
    ASSERT_EQ(::mkfifo(kLog, 0644), 0);
    for (const bool writer : {false, true}) {
        int error = 0;
        EXPECT_TRUE(seen(writer, error).empty());
        EXPECT_EQ(error, EINVAL);
        EXPECT_NE(platform::file_group_notice().find("not a regular file"), std::string::npos);
    }
    std::filesystem::remove(kLog);
    std::filesystem::create_directory(kLog);
    int error = 0;
    EXPECT_TRUE(seen(true, error).empty());
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(on_disk(), files);
}

TEST_F(LogDamageTest, ReadersBesideAWriterCommittingInALoopAlwaysSeeACompleteCommit) {
    // The writer (a child) writes the same byte over both files and commits, again and again,
    // with checkpoints between; each reader must see one value throughout both files.
    platform::file_group_set_log_region(20000);
    const State start = {Bytes(4000, 0), Bytes(3000, 0)};
    lay_out(start, nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::FileGroup *g = platform::file_group_open({kNames[0], kNames[1]}, kLog, true);
        if (g == nullptr)
            _exit(2);
        platform::File f[2] = {platform::File::open(kNames[0]), platform::File::open(kNames[1])};
        for (int n = 1; n <= 400; ++n) {
            const Bytes a(4000, static_cast<uint8_t>(n)), b(3000, static_cast<uint8_t>(n));
            if (!f[0].write_at(0, a.data(), a.size()) || !f[1].write_at(0, b.data(), b.size()) ||
                !platform::file_group_commit(g))
                _exit(3);
        }
        f[0].close();
        f[1].close();
        _exit(platform::file_group_close(g) ? 0 : 4);
    }
    int listings = 0, failures = 0, status = 0;
    bool ended = false;
    while (!ended || listings < 20) {
        ended = ended || waitpid(pid, &status, WNOHANG) == pid;
        int error = 0;
        const State got = seen(false, error);
        ++listings;
        const bool whole =
            got.size() == 2 && got[0].size() == 4000 && got[1].size() == 3000 &&
            std::all_of(got[0].begin(), got[0].end(), [&](uint8_t v) { return v == got[0][0]; }) &&
            std::all_of(got[1].begin(), got[1].end(), [&](uint8_t v) { return v == got[0][0]; });
        failures += whole ? 0 : 1;
        if (listings > 5000)
            break;
    }
    if (!ended)
        waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failures, 0) << "of " << listings << " listings";
    int error = 0;
    EXPECT_EQ(seen(false, error), (State{Bytes(4000, 144), Bytes(3000, 144)})); // 400 % 256
}

TEST_F(LogDamageTest, ACommitRefusedPartWayIsRetriedAndStandsAfterACrash) {
    // The first commit of a new log, written in pieces, fails at its second piece (no room):
    // nothing of it stands and the group stays usable; the retry commits, and the log as a
    // kill leaves it holds the commit, header and all.
    const State start = {Bytes(3000, 1), Bytes(2000, 2)};
    lay_out(start, nullptr);
    platform::FileGroup *g = platform::file_group_open({kNames[0], kNames[1]}, kLog, true);
    ASSERT_NE(g, nullptr);
    platform::File f = platform::File::open(kNames[0]);
    const Bytes bytes(600000, 9);
    ASSERT_TRUE(f.write_at(100, bytes.data(), bytes.size()));
    State model = start;
    model[0].resize(100 + bytes.size());
    std::copy(bytes.begin(), bytes.end(), model[0].begin() + 100);
    platform::file_group_set_limit(int64_t{4} << 20); // held in memory up to the commit
    // The new log's name synced, its room laid out, its header and first records, then the
    // second piece: that fails.
    platform::fault_set_disk_error(ENOSPC);
    platform::fault_arm(platform::FaultKind::disk, 4);
    EXPECT_FALSE(platform::file_group_commit(g));
    EXPECT_EQ(errno, ENOSPC);
    platform::fault_reset();
    platform::fault_set_disk_error(EIO);
    EXPECT_EQ(platform::file_group_last_commit(g), platform::CommitOutcome::not_committed);
    ASSERT_EQ(platform::file_group_state(g), platform::FileGroupState::usable);
    ASSERT_TRUE(platform::file_group_commit(g));
    const Snapshot killed{on_disk(), qvtest::read_disk(kLog)};
    f.close();
    EXPECT_TRUE(platform::file_group_close(g));
    lay_out(killed.disk, &killed.log);
    int error = 0;
    EXPECT_EQ(seen(true, error), model);
}

TEST_F(LogDamageTest, ALogWhoseCheckpointLeftTheFilesPartWayIsNeededWhole) {
    // A checkpoint stops after its marker and the first file's pages (the second file's write
    // fails): the files are part-way. The log as it stands makes them whole; with the commit
    // that the checkpoint was taking them to damaged, the open refuses and changes nothing.
    const State start = {Bytes(3000, 1), Bytes(2000, 2)};
    lay_out(start, nullptr);
    platform::FileGroup *g = platform::file_group_open({kNames[0], kNames[1]}, kLog, true);
    ASSERT_NE(g, nullptr);
    platform::File f[2] = {platform::File::open(kNames[0]), platform::File::open(kNames[1])};
    State model = start;
    for (int i = 0; i < 2; ++i) {
        const Bytes bytes(900, static_cast<uint8_t>(7 + i));
        ASSERT_TRUE(f[i].write_at(50, bytes.data(), bytes.size()));
        std::copy(bytes.begin(), bytes.end(), model[i].begin() + 50);
    }
    // The commit is followed by a checkpoint: its marker (a write and a sync), the first file's
    // pages, then the second file's, which fail. Before them, the commit made a new log (its
    // name synced), laid out its room, wrote its records and synced.
    platform::file_group_set_log_region(1);
    platform::fault_arm(platform::FaultKind::disk, 8);
    ASSERT_TRUE(platform::file_group_commit(g));
    platform::fault_reset();
    const Snapshot killed{on_disk(), qvtest::read_disk(kLog)};
    ASSERT_NE(killed.disk, start);
    for (auto &file : f)
        file.close();
    platform::file_group_set_log_region(saved_region);
    EXPECT_TRUE(platform::file_group_close(g));
    {
        SCOPED_TRACE("the log as it stands");
        lay_out(killed.disk, &killed.log);
        int error = 0;
        EXPECT_EQ(seen(false, error), model);
        EXPECT_EQ(seen(true, error), model);
    }
    SCOPED_TRACE("the commit damaged");
    Bytes log = killed.log;
    log[1024 + 20] ^= 0x10; // in the first record's page
    for (const bool writer : {false, true}) {
        lay_out(killed.disk, &log);
        int error = 0;
        EXPECT_TRUE(seen(writer, error).empty());
        EXPECT_EQ(error, EBADMSG);
        EXPECT_EQ(on_disk(), killed.disk);
        EXPECT_EQ(qvtest::read_disk(kLog), log);
    }
}

} // namespace
