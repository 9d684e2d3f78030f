// Commit groups and their redo log, below the database: one sync per commit, the files changed
// only at checkpoints, a log left behind taken up (every complete commit, nothing of a torn one,
// nothing of an older chain), and pending changes spilled to the log without reaching the files.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "commitlog/commit_group.h"
#include "common/file_bytes.h"
#include "common/scratch_dir.h"
#include "storage/file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two files changed together, and the model of what they should hold.
struct GroupTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-group", .in_memory = true}};
    const int64_t saved_limit = platform::file_group_limit();
    const int64_t saved_region = platform::file_group_log_region();
    Bytes model[2];
    platform::FileGroup *group = nullptr;
    platform::File files[2];

    static constexpr const char *kNames[2] = {"g.DB", "g.IDX"};
    static constexpr const char *kLog = "g.JNL";

    void SetUp() override {
        model[0] = Bytes(10000, 0x11);
        model[1] = Bytes(3000, 0x22);
        for (int i = 0; i < 2; ++i)
            qvtest::write_file(kNames[i], model[i]);
    }
    void TearDown() override {
        close();
        platform::file_group_set_limit(saved_limit);
        platform::file_group_set_log_region(saved_region);
    }

    void open() {
        group = platform::file_group_open({kNames[0], kNames[1]}, kLog, true);
        ASSERT_NE(group, nullptr);
        for (int i = 0; i < 2; ++i) {
            files[i] = platform::File::open(kNames[i]);
            ASSERT_TRUE(files[i].is_open());
        }
    }
    void close() {
        for (auto &f : files)
            f.close();
        if (group != nullptr) {
            EXPECT_TRUE(platform::file_group_close(group));
        }
        group = nullptr;
    }
    // Writes n bytes of value at offset of file i, in the file and in the model.
    void put(int i, int64_t offset, size_t n, uint8_t value) {
        const Bytes bytes(n, value);
        ASSERT_TRUE(files[i].write_at(offset, bytes.data(), n));
        Bytes &m = model[i];
        if (m.size() < offset + n)
            m.resize(offset + n);
        std::copy(bytes.begin(), bytes.end(), m.begin() + offset);
    }
    void commit() { ASSERT_TRUE(platform::file_group_commit(group)); }
    // A commit under a file size limit of `limit` bytes (SIGXFSZ ignored meanwhile): whether it
    // succeeded, and errno after it.
    std::pair<bool, int> commit_within(rlim_t limit) {
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        errno = 0;
        const bool ok = platform::file_group_commit(group);
        const int error = errno;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, old_handler);
        return {ok, error};
    }
    // After a commit refused for want of room: the disk and the log still hold what they did,
    // the group still reads the changes, and a commit with room takes them.
    void expect_refused_then_committed(std::pair<bool, int> attempt, const Bytes (&disk)[2],
                                       const Bytes &log) {
        EXPECT_FALSE(attempt.first);
        EXPECT_EQ(attempt.second, EFBIG);
        EXPECT_EQ(platform::file_group_last_commit(group), platform::CommitOutcome::not_committed);
        EXPECT_EQ(platform::file_group_state(group), platform::FileGroupState::usable);
        EXPECT_EQ(qvtest::read_disk(kLog), log);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(on_disk(i), disk[i]);
            EXPECT_EQ(seen(i), model[i]); // still pending
        }
        commit();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(seen(i), model[i]);
        close();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(on_disk(i), model[i]);
    }
    // What file i reads as through the group.
    Bytes seen(int i) const {
        Bytes out(static_cast<size_t>(files[i].size()));
        EXPECT_TRUE(files[i].read_at(0, out.data(), out.size()));
        return out;
    }
    static Bytes on_disk(int i) { return qvtest::read_disk(kNames[i]); }
    // Lays out the files as start and the log as log, as a crash may leave them; the next open
    // must replay the log into files that hold expect, and remove it.
    void expect_replay(const Bytes (&start)[2], const Bytes &log, const Bytes (&expect)[2]) {
        for (int i = 0; i < 2; ++i)
            qvtest::write_file(kNames[i], start[i]);
        qvtest::write_file(kLog, log);
        open();
        EXPECT_FALSE(log_exists());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(on_disk(i), expect[i]);
            EXPECT_EQ(seen(i), expect[i]);
        }
        close();
    }
    static bool log_exists() { return std::filesystem::exists(kLog); }
};

// The offset of the first byte where b differs from a (both laid out in zeros beyond their use).
size_t first_difference(const Bytes &a, const Bytes &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

size_t used_end(const Bytes &log) {
    size_t end = log.size();
    while (end > 0 && log[end - 1] == 0)
        --end;
    return end;
}

TEST_F(GroupTest, ACommitSyncsOnceAndACloseLeavesOnlyTheFiles) {
    const Bytes start[2] = {model[0], model[1]};
    open();
    put(0, 100, 200, 'a');
    put(1, 2990, 500, 'b'); // grows the second file
    commit();
    const long syncs = platform::file_system_syncs();
    put(0, 5000, 30, 'c');
    put(1, 10, 20, 'd');
    commit();
    EXPECT_EQ(platform::file_system_syncs() - syncs, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen(i), model[i]);
        EXPECT_EQ(on_disk(i), start[i]); // the files change at a checkpoint only
    }
    EXPECT_TRUE(log_exists());
    close();
    EXPECT_FALSE(log_exists());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(on_disk(i), model[i]);
}

TEST_F(GroupTest, ALogLeftBehindReplaysItsCompleteCommits) {
    // Three commits, the last one growing the first file past a gap; the files are then put
    // back as they were when the chain began, as a power cut may leave them, beside the log in
    // one state or another.
    const Bytes start[2] = {model[0], model[1]};
    open();
    put(0, 100, 200, 'a');
    put(1, 3000, 500, 'x');
    commit();
    put(0, 5000, 100, 'b');
    put(1, 0, 10, 'y');
    commit();
    const Bytes second[2] = {model[0], model[1]};
    const Bytes log2 = qvtest::read_disk(kLog);
    put(0, 12000, 50, 'c');
    put(1, 20, 4000, 'z'); // across a page boundary
    commit();
    const Bytes log3 = qvtest::read_disk(kLog);
    close();
    const size_t third = first_difference(log2, log3), end = used_end(log3);
    ASSERT_LT(third + 100, end);
    auto changed = [&](size_t at, uint8_t x) {
        Bytes log = log3;
        log[at] ^= x;
        return log;
    };
    Bytes cut = log3;
    std::fill(cut.begin() + static_cast<ptrdiff_t>(third + 50), cut.end(), 0);
    const struct {
        const char *what;
        Bytes log;
        const Bytes (&expect)[2];
    } cases[] = {
        {"all three commits", log3, model},
        {"the third commit's first record damaged", changed(third + 20, 0x40), second},
        {"the third commit cut off half-way", cut, second},
        {"the third commit record torn", changed(end - 1, 0xff), second},
        {"the log of two commits", log2, second},
        {"the header damaged", changed(3, 0x01), start},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_replay(start, c.log, c.expect);
    }
}

TEST_F(GroupTest, RecordsOfAnOlderChainBeyondTheEndAreNotReplayed) {
    // The first chain: three commits of 64-byte ranges. After a checkpoint the second chain
    // logs ranges of the same lengths, so that the first chain's last commit lies, aligned,
    // right after the second chain's end, where it must not count.
    open();
    put(0, 100, 64, 'a');
    commit();
    put(0, 1000, 64, 'b');
    commit();
    put(0, 1000, 64, 'c');
    commit();
    platform::file_group_set_log_region(1); // the next commit is followed by a checkpoint
    put(0, 100, 64, 'd');
    commit();
    const Bytes synced[2] = {model[0], model[1]}; // the files at the checkpoint
    EXPECT_EQ(on_disk(0), synced[0]);
    platform::file_group_set_log_region(saved_region);
    put(0, 1000, 64, 'e');
    commit();
    const Bytes log = qvtest::read_disk(kLog);
    close();
    const Bytes done[2] = {model[0], model[1]};
    expect_replay(synced, log, done);
    EXPECT_EQ(done[0][1000], 'e');
}

TEST_F(GroupTest, SpilledChangesReachTheFilesOnlyWithTheirCommit) {
    platform::file_group_set_limit(2 * platform::file_group_page_size);
    open();
    const Bytes start[2] = {model[0], model[1]};
    for (int p = 0; p < 6; ++p)
        put(0, p * 3000 + 7, 1500, static_cast<uint8_t>('a' + p)); // past the bound: spills
    put(1, 100, 50, 'q');
    put(0, 3010, 10, 'Z'); // a page back from the log
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen(i), model[i]);
        EXPECT_EQ(on_disk(i), start[i]);
    }
    commit();
    const Bytes committed[2] = {model[0], model[1]};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen(i), committed[i]);
        EXPECT_EQ(on_disk(i), start[i]);
    }

    // Spilled again and then dropped: by a close, and by a crash (the log kept as it was).
    for (int p = 0; p < 6; ++p)
        put(0, p * 4096, 100, 'x');
    put(1, 4000, 10, 'y');
    const Bytes log = qvtest::read_disk(kLog);
    EXPECT_EQ(seen(0), model[0]);
    close();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(on_disk(i), committed[i]);
    EXPECT_FALSE(log_exists());
    expect_replay(start, log, committed);
}

TEST_F(GroupTest, ATransactionFarLargerThanTheBoundStaysWithinItAndReadsFromTheLog) {
    // Writes over a working set eight times the bound, some across page ends, some far past
    // the old end of the file (the gap reads as zeros), and some spanning several pages.
    const int64_t page = platform::file_group_page_size;
    const int64_t limit = 4 * page;
    platform::file_group_set_limit(limit);
    open();
    const Bytes start[2] = {model[0], model[1]};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int n = 0; n < 400; ++n) {
        const int i = n % 5 == 0 ? 1 : 0;
        const int64_t span = i == 0 ? 32 * page : 4 * page;
        const size_t length = n % 37 == 0 ? static_cast<size_t>(3 * page) : 1 + next(700);
        put(i, next(static_cast<uint32_t>(span)), length, static_cast<uint8_t>('A' + n % 50));
        ASSERT_LE(platform::file_group_pending(group), limit) << "after write " << n;
    }
    const int64_t held = platform::file_group_pending(group);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen(i), model[i]);
        EXPECT_EQ(on_disk(i), start[i]);
    }
    // Reads leave the pages where they are: in memory nothing grows, and spilled pages read a
    // second time, a block at a time as the database layers read, come from the page cache
    // without a system call.
    EXPECT_EQ(platform::file_group_pending(group), held);
    Bytes twice(8 * page);
    const size_t block = 512;
    auto read_blocks = [&] {
        for (size_t at = 0; at < twice.size(); at += block)
            ASSERT_TRUE(files[0].read_at(static_cast<int64_t>(at), twice.data() + at, block));
    };
    read_blocks();
    const long reads = platform::file_system_reads();
    read_blocks();
    EXPECT_EQ(platform::file_system_reads(), reads);
    EXPECT_EQ(twice, Bytes(model[0].begin(), model[0].begin() + 8 * page));
    EXPECT_EQ(platform::file_group_pending(group), held);

    commit();
    EXPECT_EQ(platform::file_group_pending(group), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(seen(i), model[i]);
    close();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(on_disk(i), model[i]);
}

TEST_F(GroupTest, ASpillLetsGoOfAFewOfTheOldestPagesAndKeepsTheRestOfTheBound) {
    // A bound of 1 MiB, and new pages written one after the other, each more than the bound
    // ago by the end: every spill writes out a run of 256 KiB (more than a sixteenth of this
    // bound) and leaves the rest of the bound in memory.
    const int64_t page = platform::file_group_page_size;
    const int64_t limit = int64_t{1} << 20;
    const int64_t run = int64_t{256} << 10;
    platform::file_group_set_limit(limit);
    model[0] = Bytes(static_cast<size_t>(3 * limit), 0x11);
    qvtest::write_file(kNames[0], model[0]);
    open();
    bool spilled = false;
    for (int64_t p = 0; p < 3 * limit / page; ++p) {
        put(0, p * page + 5, 1, 'n');
        const int64_t held = platform::file_group_pending(group);
        ASSERT_LE(held, limit) << "page " << p;
        spilled = spilled || held < (p + 1) * page;
        if (spilled) {
            ASSERT_GE(held, limit - run) << "page " << p;
        }
    }
    EXPECT_TRUE(spilled);
    EXPECT_EQ(seen(0), model[0]);
    commit();
    EXPECT_EQ(seen(0), model[0]);
}

TEST_F(GroupTest, ModelRunOfWritesReadsAndCommitsWithPagesCyclingThroughTheLog) {
    // Random writes (some that change nothing, some that grow a file a little at a time, so
    // that its last page goes to the log at several lengths), reads checked against the model,
    // and commits, with a bound of a few pages and a small log region: pages move in and out of
    // memory and the log many times within a transaction, and checkpoints come between
    // transactions. After each commit the group reads the model; at the end the disk holds it
    // and a reopened group reads it too.
    const int64_t page = platform::file_group_page_size;
    platform::file_group_set_limit(6 * page);
    platform::file_group_set_log_region(16 * page);
    open();
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int n = 0; n < 3000; ++n) {
        const int i = static_cast<int>(next(3) == 0);
        Bytes &m = model[i];
        const uint32_t what = next(100);
        if (what < 45) { // a write of fresh bytes, within the file or growing it
            const auto at = static_cast<int64_t>(next(static_cast<uint32_t>(m.size() + 64)));
            Bytes bytes(1 + next(what < 5 ? 3 * 512 : 200));
            for (auto &b : bytes)
                b = static_cast<uint8_t>(next(256));
            ASSERT_TRUE(files[i].write_at(at, bytes.data(), bytes.size()));
            if (m.size() < at + bytes.size())
                m.resize(at + bytes.size());
            std::copy(bytes.begin(), bytes.end(), m.begin() + at);
        } else if (what < 60) { // a write of what the file holds: no change, nothing held
            const auto at = static_cast<int64_t>(next(static_cast<uint32_t>(m.size())));
            const auto n_bytes = std::min<size_t>(1 + next(900), m.size() - at);
            const int64_t held = platform::file_group_pending(group);
            ASSERT_TRUE(files[i].write_at(at, m.data() + at, n_bytes));
            ASSERT_EQ(platform::file_group_pending(group), held) << "write " << n;
        } else if (what < 97) { // a read
            const auto at = static_cast<int64_t>(next(static_cast<uint32_t>(m.size())));
            const auto n_bytes = std::min<size_t>(1 + next(1200), m.size() - at);
            Bytes out(n_bytes);
            ASSERT_TRUE(files[i].read_at(at, out.data(), n_bytes)) << "read " << n;
            ASSERT_TRUE(std::equal(out.begin(), out.end(), m.begin() + at)) << "read " << n;
        } else {
            commit();
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(seen(k), model[k]) << "commit at " << n;
        }
        ASSERT_LE(platform::file_group_pending(group), 7 * page);
        ASSERT_EQ(files[i].size(), static_cast<int64_t>(m.size()));
    }
    commit();
    close();
    open();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(seen(k), model[k]);
        EXPECT_EQ(on_disk(k), model[k]);
    }
}

TEST_F(GroupTest, ACommitOfManyPiecesPastTheLimitWritesNoneOfThem) {
    // A commit goes to the log a piece at a time; its room is taken before the first piece, so
    // that a limit the first pieces would fit under still leaves the log as it was.
    platform::file_group_set_limit(int64_t{4} << 20);
    open();
    put(0, 0, 700000, 'a');
    commit(); // the log now ends past 700,000 bytes, within its region
    const Bytes disk[2] = {on_disk(0), on_disk(1)};
    const Bytes log_before = qvtest::read_disk(kLog);
    put(0, 50000, 600000, 'b');
    // The files fit under the limit, and the first pieces of the log would.
    expect_refused_then_committed(commit_within(1000000), disk, log_before);
}

TEST_F(GroupTest, ARecordWrittenOverWhoseOlderVersionTheDiskKeptEndsTheReplay) {
    // A page spilled twice with the same range is written over its first record. Before the
    // commit's sync the disk may keep either version: with the older one the commit must not
    // count, while the log as written replays whole.
    platform::file_group_set_limit(2 * platform::file_group_page_size);
    const Bytes start[2] = {model[0], model[1]};
    open();
    put(0, 0, 100, 'a');
    put(0, 4096, 100, 'b');
    put(0, 8192, 100, 'c'); // the first two spill
    const Bytes spilled = qvtest::read_disk(kLog);
    put(0, 50, 50, 'd');   // back from the log, its range as before
    put(0, 4106, 10, 'e'); // the third page and the first spill; the first over its record
    commit();
    const Bytes committed = qvtest::read_disk(kLog);
    close();
    const size_t spilled_end = used_end(spilled);
    ASSERT_LT(first_difference(spilled, committed), spilled_end); // written over
    Bytes mixed = committed;
    std::copy(spilled.begin(), spilled.begin() + static_cast<ptrdiff_t>(spilled_end),
              mixed.begin());
    const Bytes done[2] = {model[0], model[1]};
    {
        SCOPED_TRACE("the log as written");
        expect_replay(start, committed, done);
    }
    SCOPED_TRACE("the older version kept");
    expect_replay(start, mixed, start);
}

TEST_F(GroupTest, ACommitPastTheFileSizeLimitChangesNothingAndCanBeRetried) {
    // The limit falls between what the files need and what the log needs, or below what a
    // file needs: either way the commit fails before anything is written.
    open();
    put(0, 0, 10000, 'a');
    commit(); // the log now ends past 10,000 bytes
    const struct {
        const char *what;
        int64_t offset;
        uint8_t value;
        rlim_t limit;
    } cases[] = {{"the log passes the limit", 0, 'b', 10100},
                 {"a file grows past the limit", 12000, 'c', 11000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (group == nullptr)
            open();
        const Bytes disk[2] = {on_disk(0), on_disk(1)};
        const Bytes log = qvtest::read_disk(kLog);
        put(1, c.offset, 100, c.value);
        expect_refused_then_committed(commit_within(c.limit), disk, log);
    }
}

} // namespace
