// The file service's page cache: reads from memory after the first, writes through at once,
// size tracking, pages shared by descriptors, failures, limits and eviction; and the pool's
// check marks.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "blockpool/blockpool.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "storage/file.h"
#include "storage/file_internal.h"

using platform::FaultKind;
using platform::File;

namespace {

using Bytes = std::vector<uint8_t>;

class FileCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { limits_ = platform::file_cache_limits(); }
    void TearDown() override {
        platform::fault_reset();
        platform::file_cache_set_limits(limits_);
    }
    std::string path(const char *name) const { return scratch_.path(name); }
    void make(const char *name, const std::string &content) const {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
    }
    std::string disk(const char *name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string read(const File &f, int64_t off, size_t n) {
        std::string s(n, '\0');
        return f.read_at(off, s.data(), n) ? s : "<fail>";
    }
    static long system_reads() { return platform::file_system_reads(); }

    qvtest::ScratchDir scratch_{{.prefix = "qvcache", .enter = false}};
    platform::FileCacheLimits limits_{};
};

TEST_F(FileCacheTest, ReadsAfterTheFirstComeFromMemory) {
    make("f", "0123456789abcdef");
    File f = File::open(path("f").c_str());
    ASSERT_TRUE(f.is_open());
    const long sys0 = system_reads(), calls0 = platform::fault_count(FaultKind::read);
    EXPECT_EQ(read(f, 4, 4), "4567");
    const long after_load = system_reads();
    EXPECT_GT(after_load, sys0);
    EXPECT_EQ(read(f, 0, 16), "0123456789abcdef");
    EXPECT_EQ(read(f, 15, 1), "f");
    EXPECT_EQ(f.size(), 16);
    EXPECT_EQ(system_reads(), after_load);
    // Every read still counts as a read call of the file service.
    EXPECT_EQ(platform::fault_count(FaultKind::read), calls0 + 3);
}

TEST_F(FileCacheTest, WritesReachTheFileAtOnceAndUpdateTheCache) {
    make("f", "aaaaaaaa");
    File f = File::open(path("f").c_str());
    EXPECT_EQ(read(f, 0, 8), "aaaaaaaa"); // loaded
    ASSERT_TRUE(f.write_at(2, "XY", 2));
    EXPECT_EQ(disk("f"), "aaXYaaaa");
    EXPECT_EQ(read(f, 0, 8), "aaXYaaaa");
    // Appending past the end leaves a gap that reads as zeros, in the file and from memory.
    ASSERT_TRUE(f.write_at(10, "zz", 2));
    EXPECT_EQ(f.size(), 12);
    EXPECT_EQ(disk("f"), std::string("aaXYaaaa\0\0zz", 12));
    EXPECT_EQ(read(f, 6, 6), std::string("aa\0\0zz", 6));
    EXPECT_TRUE(f.write_at(20, "", 0)); // nothing written: the size stays
    EXPECT_EQ(f.size(), 12);
}

// The cache must not change what a read delivers, its result or errno.
TEST_F(FileCacheTest, ReadResultsMatchUncachedReads) {
    const std::string content = "abcdefghij";
    struct Case {
        int64_t off;
        size_t n;
    } cases[] = {{0, 10}, {3, 4}, {9, 1}, {8, 4}, {10, 1}, {12, 2}, {0, 0}, {10, 0}, {-1, 1}};
    for (bool cached : {false, true}) {
        platform::file_cache_set_limits(cached ? limits_ : platform::FileCacheLimits{0, 0});
        make("f", content);
        File f = File::open(path("f").c_str());
        for (const Case &c : cases) {
            std::string buf(4 + c.n, '#');
            errno = 0;
            const bool ok = f.read_at(c.off, buf.data(), c.n);
            const int err = errno;
            const bool in_file = c.off >= 0 && c.off + static_cast<int64_t>(c.n) <= 10;
            SCOPED_TRACE(::testing::Message()
                         << "cached " << cached << " at " << c.off << " n " << c.n);
            EXPECT_EQ(ok, in_file);
            if (!ok) {
                EXPECT_EQ(err, c.off < 0 ? EINVAL : EIO);
            }
            // A short read delivers what lies before the end of the file.
            const int64_t start = c.off < 0 ? 0 : std::min<int64_t>(c.off, 10);
            const size_t have = std::min<size_t>(c.n, static_cast<size_t>(10 - start));
            EXPECT_EQ(buf.substr(0, c.off < 0 ? 0 : have),
                      content.substr(static_cast<size_t>(start), c.off < 0 ? 0 : have));
        }
    }
}

TEST_F(FileCacheTest, DescriptorsOfOneFileShareThePages) {
    make("f", "abcd");
    File rw = File::open(path("f").c_str());
    platform::fault_arm(FaultKind::open_rw, 1);
    File ro = File::open(path("f").c_str());
    ASSERT_TRUE(ro.read_only());
    EXPECT_EQ(read(ro, 0, 4), "abcd");
    ASSERT_TRUE(rw.write_at(1, "ZZ", 2));
    ASSERT_TRUE(rw.write_at(4, "e", 1));
    EXPECT_EQ(read(ro, 0, 5), "aZZde");
    EXPECT_EQ(ro.size(), 5);
    char c = 'x';
    EXPECT_FALSE(ro.write_at(0, &c, 1)); // refused by the system: nothing changes
    EXPECT_EQ(read(rw, 0, 5), "aZZde");
    rw.close();
    EXPECT_EQ(read(ro, 0, 5), "aZZde");

    // Creating over an open file empties it for every descriptor.
    File fresh = File::create(path("f").c_str());
    ASSERT_TRUE(fresh.is_open());
    EXPECT_EQ(ro.size(), 0);
    EXPECT_EQ(read(ro, 0, 1), "<fail>");
    ASSERT_TRUE(fresh.write_at(0, "new", 3));
    EXPECT_EQ(read(ro, 0, 3), "new");
}

TEST_F(FileCacheTest, AFileLeftOutOfTheCacheIsReadFromTheDiskThroughEveryDescriptor) {
    make("f", std::string(2048, 'a'));
    make("g", std::string(2048, 'b'));
    File f = File::open(path("f").c_str()), other = File::open(path("f").c_str());
    File g = File::open(path("g").c_str());
    EXPECT_EQ(read(f, 0, 4), "aaaa");
    EXPECT_EQ(read(g, 0, 4), "bbbb");
    const int64_t held = platform::file_cache_bytes();
    f.set_page_cache(false); // its page goes; g's stays
    EXPECT_EQ(platform::file_cache_bytes(), held - platform::file_cache_page_size);
    ASSERT_TRUE(f.write_at(2048, "tail", 4)); // a page it makes known whole is not taken in
    EXPECT_EQ(platform::file_cache_bytes(), held - platform::file_cache_page_size);
    const long sys0 = system_reads();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(other, 1, 3), "aaa");
        EXPECT_EQ(read(f, 2048, 4), "tail");
        EXPECT_EQ(read(g, 1, 3), "bbb");
    }
    EXPECT_EQ(system_reads(), sys0 + 6); // every read of f's, none of g's
    EXPECT_EQ(f.size(), 2052);
    f.set_page_cache(true);
    EXPECT_EQ(read(f, 2048, 4), "tail");
    const long sys1 = system_reads();
    EXPECT_EQ(read(other, 2049, 3), "ail");
    EXPECT_EQ(system_reads(), sys1);
}

TEST_F(FileCacheTest, ClosedOrReleasedFilesAreReadFromTheDiskAgain) {
    make("f", "one");
    {
        File f = File::open(path("f").c_str());
        EXPECT_EQ(read(f, 0, 3), "one");
    }
    make("f", "two!");
    File f = File::open(path("f").c_str());
    EXPECT_EQ(read(f, 0, 4), "two!");
    EXPECT_EQ(f.size(), 4);

    int raw = f.release();
    ASSERT_GE(raw, 0);
    ASSERT_EQ(::pwrite(raw, "T", 1, 0), 1); // behind the file service's back
    char buf[4];
    ASSERT_TRUE(platform::file_read_exact(raw, 0, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "Two!");
    ::close(raw);
}

TEST_F(FileCacheTest, FaultsStillHitReadsAndWritesServedFromMemory) {
    make("f", "abcdef");
    File f = File::open(path("f").c_str());
    EXPECT_EQ(read(f, 0, 6), "abcdef");
    platform::fault_arm(FaultKind::read, 2);
    EXPECT_EQ(read(f, 0, 1), "a");
    EXPECT_EQ(read(f, 0, 1), "<fail>");
    EXPECT_EQ(read(f, 0, 1), "a");
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_FALSE(f.write_at(0, "X", 1));
    EXPECT_EQ(read(f, 0, 6), "abcdef");
    EXPECT_EQ(disk("f"), "abcdef");
}

// A write that the system takes only in part: the cache must not claim bytes the file lacks,
// nor miss the ones it got.
TEST_F(FileCacheTest, PartlyFailedWriteLeavesReadsTrueToTheFile) {
    make("f", "0123456789");
    File f = File::open(path("f").c_str());
    EXPECT_EQ(read(f, 0, 10), "0123456789");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 12;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = f.write_at(8, "ABCDEF", 6); // only "ABCD" fits below the limit
    const int err = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(disk("f"), "01234567ABCD");
    EXPECT_EQ(f.size(), 12);
    EXPECT_EQ(read(f, 0, 12), "01234567ABCD");
    EXPECT_EQ(read(f, 10, 4), "<fail>");
}

constexpr int64_t kPage = platform::file_cache_page_size;

// Page k of a test file: its bytes are the letter 'a' + k % 26.
std::string pages_of(int count, int64_t tail = 0) {
    std::string s;
    for (int k = 0; k < count; ++k)
        s.append(static_cast<size_t>(kPage), static_cast<char>('a' + k % 26));
    s.append(static_cast<size_t>(tail), '+');
    return s;
}

TEST_F(FileCacheTest, PagesStayWithinBothLimits) {
    platform::file_cache_set_limits({2 * kPage, 3 * kPage + 100}); // 2 pages a file, 3 in all
    make("a", pages_of(6));
    make("b", pages_of(6));
    File a = File::open(path("a").c_str());
    File b = File::open(path("b").c_str());
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(read(a, k * kPage + 1, 2), std::string(2, static_cast<char>('a' + k)));
    EXPECT_EQ(platform::file_cache_bytes(), 2 * kPage); // a's own bound
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(read(b, k * kPage, 1), std::string(1, static_cast<char>('a' + k)));
    EXPECT_EQ(platform::file_cache_bytes(), 3 * kPage); // the total bound
    a.close();
    b.close();
    EXPECT_EQ(platform::file_cache_bytes(), 0); // closing gives the pages back

    // Below one page nothing is cached: every read goes to the system.
    platform::file_cache_set_limits({kPage - 1, 64 * kPage});
    File c = File::open(path("a").c_str());
    const long s0 = system_reads();
    EXPECT_EQ(read(c, 0, 4), "aaaa");
    EXPECT_EQ(read(c, 0, 4), "aaaa");
    EXPECT_EQ(system_reads(), s0 + 2);
    EXPECT_EQ(platform::file_cache_bytes(), 0);
}

TEST_F(FileCacheTest, EvictionKeepsThePageInUse) {
    platform::file_cache_set_limits({4 * kPage, 4 * kPage});
    make("f", pages_of(40));
    File f = File::open(path("f").c_str());
    // Page 0 is read between every two new pages: the clock passes over it, and only the pages
    // read once make room.
    long reloads_of_0 = 0;
    for (int k = 1; k < 40; ++k) {
        const long s0 = system_reads();
        EXPECT_EQ(read(f, 10, 1), "a");
        reloads_of_0 += system_reads() - s0;
        EXPECT_EQ(read(f, k * kPage, 1), std::string(1, static_cast<char>('a' + k % 26)));
    }
    EXPECT_EQ(reloads_of_0, 1); // its first load
    EXPECT_EQ(platform::file_cache_bytes(), 4 * kPage);
}

TEST_F(FileCacheTest, LongReadsGoToTheFileInOneTransfer) {
    make("f", pages_of(16, 7));
    File f = File::open(path("f").c_str());
    long s0 = system_reads();
    EXPECT_EQ(read(f, 5, 10 * static_cast<size_t>(kPage)), pages_of(16, 7).substr(5, 10 * kPage));
    EXPECT_EQ(system_reads(), s0 + 1);
    EXPECT_EQ(platform::file_cache_bytes(), 0);
    // A short read spanning two pages loads both, once.
    s0 = system_reads();
    EXPECT_EQ(read(f, 2 * kPage - 1, 2), "bc");
    EXPECT_EQ(read(f, 2 * kPage - 3, 4), "bbbc");
    EXPECT_EQ(system_reads(), s0 + 2);
}

// Truncation (as a commit group's roll-back does it) drops the pages past the new end, and the
// page that held the old end, so that a file grown again reads as zeros there.
TEST_F(FileCacheTest, TruncationDropsThePagesPastTheEnd) {
    const std::string content = pages_of(2, 100); // 2 pages and 100 bytes
    make("f", content);
    File f = File::open(path("f").c_str());
    EXPECT_EQ(read(f, 2 * kPage, 100), std::string(100, '+'));
    EXPECT_EQ(read(f, kPage, 4), "bbbb");
    ASSERT_TRUE(platform::file_detail::system_truncate(f.fd(), kPage + 10));
    EXPECT_EQ(f.size(), kPage + 10);
    EXPECT_EQ(read(f, kPage + 8, 2), "bb");
    EXPECT_EQ(read(f, kPage + 8, 4), "<fail>");
    ASSERT_TRUE(platform::file_detail::system_truncate(f.fd(), kPage + 300));
    EXPECT_EQ(read(f, kPage + 8, 4), std::string("bb\0\0", 4));
    ASSERT_TRUE(f.write_at(kPage + 20, "xy", 2));
    ASSERT_TRUE(f.write_at(kPage + 400, "zz", 2)); // grows the file within the page
    EXPECT_EQ(read(f, kPage + 18, 6), std::string("\0\0xy\0\0", 6));
    EXPECT_EQ(read(f, kPage + 398, 4), std::string("\0\0zz", 4));
    EXPECT_EQ(disk("f"), read(f, 0, static_cast<size_t>(kPage) + 402));
}

// Every read through a small cache, with writes through two descriptors of the file (growing it,
// leaving gaps, straddling pages), must deliver what the file holds; pages of a second file
// with the same page numbers come and go in between.
TEST_F(FileCacheTest, ReadsMatchTheFileUnderRandomChanges) {
    for (const int64_t cached_pages : {3, 37}) {
        SCOPED_TRACE(::testing::Message() << cached_pages << " pages");
        platform::file_cache_set_limits({cached_pages * kPage, cached_pages * kPage});
        std::string model = pages_of(60, 300);
        make("f", model);
        make("other", pages_of(60));
        File f = File::open(path("f").c_str());
        File g = File::open(path("f").c_str());
        File other = File::open(path("other").c_str());
        std::mt19937 rng(7);
        const auto pick = [&](int64_t below) { return static_cast<int64_t>(rng() % below); };
        for (int step = 0; step < 4000; ++step) {
            const File &via = rng() % 2 ? f : g;
            const int64_t size = static_cast<int64_t>(model.size());
            const int64_t at = pick(size + 2 * kPage);
            const auto n = static_cast<size_t>(1 + pick(rng() % 8 == 0 ? 3 * kPage : 64));
            SCOPED_TRACE(::testing::Message() << "step " << step << " at " << at << " n " << n);
            if (rng() % 4 == 0) {
                std::string bytes(n, static_cast<char>('A' + step % 26));
                ASSERT_TRUE(via.write_at(at, bytes.data(), n));
                if (at + static_cast<int64_t>(n) > size)
                    model.resize(static_cast<size_t>(at) + n, '\0');
                model.replace(static_cast<size_t>(at), n, bytes);
                ASSERT_EQ(via.size(), static_cast<int64_t>(model.size()));
            } else if (at + static_cast<int64_t>(n) <= size) {
                ASSERT_EQ(read(via, at, n), model.substr(static_cast<size_t>(at), n));
            } else {
                ASSERT_EQ(read(via, at, n), "<fail>");
            }
            if (step % 5 == 0) {
                const int64_t k = pick(60);
                ASSERT_EQ(read(other, k * kPage + pick(kPage), 1),
                          std::string(1, static_cast<char>('a' + k % 26)));
            }
            ASSERT_LE(platform::file_cache_bytes(), cached_pages * kPage);
        }
        EXPECT_EQ(disk("f"), model);
    }
}

// ---- Check marks of the block pool ----

constexpr int16_t kB = 64;

// Marks with the pool's spares off and on (parameter: the spare limit): a block kept as a spare
// keeps its mark as it would on the disk.
class MarkTest : public FileCacheTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        FileCacheTest::SetUp();
        std::string bytes(4 * kB, '\0');
        bytes[0] = static_cast<char>(kB);
        make("blocks", bytes);
        pool_ = pool_create(kB, 2);
        ASSERT_NE(pool_, nullptr);
        ASSERT_EQ(pool_set_spares(pool_, GetParam()), 1);
        f_ = bfile_open(path("blocks").c_str(), pool_);
        ASSERT_NE(f_, nullptr);
    }
    void TearDown() override {
        bfile_close(f_);
        pool_destroy(pool_);
        FileCacheTest::TearDown();
    }
    // Marked state of block n as the next get sees it.
    int marked(int32_t n) {
        int m = -1;
        uint8_t *d = block_get_marked(f_, n, &m);
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(block_marked(f_, d), m);
        block_release(f_, d);
        return m;
    }
    void mark(int32_t n) {
        uint8_t *d = block_get(f_, n);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(block_mark(f_, d, 1), 1);
        block_release(f_, d);
    }
    void evict() {
        for (int32_t n : {2, 3}) {
            uint8_t *d = block_get(f_, n);
            ASSERT_NE(d, nullptr);
            block_release(f_, d);
        }
    }
    Pool *pool_ = nullptr;
    BFile *f_ = nullptr;
};

TEST_P(MarkTest, MarkLastsUntilTheBlockIsHandedBackChanged) {
    EXPECT_EQ(marked(1), 0);
    mark(1);
    EXPECT_EQ(marked(1), 1);
    uint8_t *d = block_get(f_, 1);
    d[20] = 7;
    ASSERT_EQ(block_put(f_, d, 0), 1);
    EXPECT_EQ(marked(1), 0);
    EXPECT_EQ(block_mark(f_, nullptr, 1), -1); // not a pinned block
    EXPECT_EQ(block_marked(f_, d), 0);         // not pinned any more
}

TEST_P(MarkTest, MarkFollowsTheBlockThroughTheFile) {
    // Unchanged and evicted: read in again with its mark.
    mark(1);
    evict();
    EXPECT_EQ(marked(1), 1);

    // Changed, checked again and written back on eviction: the written bytes carry the mark.
    uint8_t *d = block_get(f_, 1);
    d[20] = 9;
    ASSERT_EQ(block_put(f_, d, 0), 1);
    mark(1);
    evict();
    EXPECT_EQ(marked(1), 1);

    // Changed and written without a new check: read in unmarked.
    d = block_get(f_, 1);
    d[20] = 10;
    ASSERT_EQ(block_put(f_, d, 1), 1);
    evict();
    EXPECT_EQ(marked(1), 0);

    // A failed flush leaves the block dirty and marked; its later write-back carries the mark.
    d = block_get(f_, 1);
    d[20] = 11;
    ASSERT_EQ(block_put(f_, d, 0), 1);
    mark(1);
    platform::fault_arm(FaultKind::write, 1);
    ASSERT_EQ(bfile_flush(f_), -1);
    evict();
    EXPECT_EQ(marked(1), 1);
    ASSERT_EQ(bfile_flush(f_), 1); // a spare is written here, a buffer was on eviction
    EXPECT_EQ(disk("blocks")[kB + 20], 11);
    evict();
    EXPECT_EQ(marked(1), 1);
}

TEST_P(MarkTest, ClearingForgetsBuffersAndFile) {
    mark(1);
    evict();
    mark(2);
    pool_clear_marks(pool_);
    EXPECT_EQ(marked(2), 0);
    EXPECT_EQ(marked(1), 0);
}

TEST_P(MarkTest, ReopenedFileStartsUnmarked) {
    mark(1);
    evict();
    ASSERT_EQ(bfile_close(f_), 1);
    f_ = bfile_open(path("blocks").c_str(), pool_);
    ASSERT_NE(f_, nullptr);
    EXPECT_EQ(marked(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Spares, MarkTest, ::testing::Values(0, 4));

} // namespace
