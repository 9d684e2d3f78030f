// The page cache's maps of files: each file finds its own pages, a file far larger than its
// cached range is read right beyond it, and pages a file's map cannot reach are read from the
// disk every time.
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "storage/disk.h"
#include "storage/file.h"

namespace fs = std::filesystem;
using platform::File;

namespace {

class PageMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        limits_ = platform::file_cache_limits();
        platform::file_cache_set_limits({int64_t{1} << 20, int64_t{1} << 20});
        std::string tmpl = (fs::temp_directory_path() / "qvmaps-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        platform::file_cache_set_limits(limits_);
        fs::remove_all(dir_);
    }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    static std::string read(const File &f, int64_t off, size_t n) {
        std::string s(n, '\0');
        return f.read_at(off, s.data(), n) ? s : "<fail>";
    }
    // System reads that reading n bytes at off makes, checking the bytes read.
    static long reads_of(const File &f, int64_t off, const std::string &expect) {
        const long before = platform::file_system_reads();
        EXPECT_EQ(read(f, off, expect.size()), expect) << "at " << off;
        return platform::file_system_reads() - before;
    }

    fs::path dir_;
    platform::FileCacheLimits limits_{};
};

TEST_F(PageMapTest, FilesKeepTheirOwnPagesAtTheSameNumbers) {
    File a = File::create(path("a").c_str()), b = File::create(path("b").c_str());
    ASSERT_TRUE(a.is_open() && b.is_open());
    // Page 0 and page 300 of both files, different bytes at the same places.
    const int64_t far = 300 * platform::file_cache_page_size;
    ASSERT_TRUE(a.write_at(0, "a-first", 7) && a.write_at(far, "a-far", 5));
    ASSERT_TRUE(b.write_at(0, "b-first", 7) && b.write_at(far, "b-far", 5));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(reads_of(a, 0, "a-first"), 0);
        EXPECT_EQ(reads_of(b, far, "b-far"), 0);
        EXPECT_EQ(reads_of(a, far, "a-far"), 0);
        EXPECT_EQ(reads_of(b, 0, "b-first"), 0);
    }
    // A page in between that no write made known is loaded once, then served from memory, and
    // reads as the hole it is.
    const std::string zeros(16, '\0');
    EXPECT_EQ(reads_of(a, 100 * platform::file_cache_page_size, zeros), 1);
    EXPECT_EQ(reads_of(a, 100 * platform::file_cache_page_size, zeros), 0);
    // Closed, a file's pages go; the other file keeps its own.
    ASSERT_TRUE(a.close());
    EXPECT_EQ(reads_of(b, 0, "b-first"), 0);
}

TEST_F(PageMapTest, PagesBeyondTheMapsReachAreReadFromTheDiskEachTime) {
    // A sparse file of 8 GiB and a little more: its last page lies past the highest page number
    // that a map holds.
    File f = File::create(path("big").c_str());
    ASSERT_TRUE(f.is_open());
    const int64_t end = (int64_t{8} << 30) + 4096;
    if (!platform::disk::truncate(f.fd(), end))
        GTEST_SKIP() << "no sparse file of 8 GiB here";
    ASSERT_TRUE(f.write_at(end - 100, "last bytes", 10));
    ASSERT_TRUE(f.write_at(0, "first bytes", 11));
    EXPECT_EQ(reads_of(f, 0, "first bytes"), 1); // loaded: the write covered only part of it
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(reads_of(f, end - 100, "last bytes"), 1);
        EXPECT_EQ(reads_of(f, 0, "first bytes"), 0);
    }
    EXPECT_EQ(f.size(), end);
    EXPECT_LE(platform::file_cache_bytes(), int64_t{1} << 20);
}

} // namespace
