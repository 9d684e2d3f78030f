// POSIX file service: open without creating, read-only fallback, exact transfers, faults.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "storage/file.h"

using platform::FaultKind;
using platform::File;

namespace {

// Checks platform::File against real files under a scratch directory, whose full paths come from
// path. Where a test needs existing content, make writes it with a plain ofstream, so the class
// under test has no part in its own setup. Failures that a healthy disk would not give on demand
// are armed through fault_arm just before the call meant to fail. That state lives outside the
// fixture, so TearDown resets it and an armed fault cannot reach the next test.
class FileTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::fault_reset(); }
    std::string path(const char *name) const { return scratch_.path(name); }
    void make(const char *name, const std::string &content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    qvtest::ScratchDir scratch_{{.prefix = "qvfile", .enter = false}};
};

TEST_F(FileTest, OpenNeverCreates) {
    File f = File::open(path("missing").c_str());
    EXPECT_FALSE(f.is_open());
    // Read errno before the exists call below, which makes system calls of its own and may change
    // it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FileTest, OpenFallsBackToReadOnly) {
    make("f", "abcd");
    File rw = File::open(path("f").c_str());
    ASSERT_TRUE(rw.is_open());
    EXPECT_FALSE(rw.read_only());

    // The file itself is writable, so only a failed read-write open can force the fallback; arming
    // with 1 fails the very next one.
    platform::fault_arm(FaultKind::open_rw, 1);
    File ro = File::open(path("f").c_str());
    ASSERT_TRUE(ro.is_open());
    EXPECT_TRUE(ro.read_only());
    char c = 'x';
    EXPECT_FALSE(ro.write_at(0, &c, 1)); // the descriptor really is read-only
    char buf[4];
    ASSERT_TRUE(ro.read_at(0, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(FileTest, ExactTransfers) {
    File f = File::create(path("f").c_str());
    ASSERT_TRUE(f.is_open());
    EXPECT_TRUE(f.write_at(10, "xyz", 3)); // a hole before offset 10 reads as zeros
    EXPECT_EQ(f.size(), 13);
    char buf[13];
    ASSERT_TRUE(f.read_at(0, buf, 13));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(std::string(buf + 10, 3), "xyz");
    EXPECT_FALSE(f.read_at(11, buf, 3)); // only two bytes left: a short read fails
    EXPECT_FALSE(f.read_at(13, buf, 1));
    EXPECT_FALSE(f.read_at(-1, buf, 1));
    // A read of no bytes at the end of the file succeeds, since 13 + 0 does not pass the size of
    // 13.
    EXPECT_TRUE(f.read_at(13, buf, 0));
    EXPECT_TRUE(f.commit());
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(f.close()); // closing twice is harmless
    EXPECT_FALSE(f.read_at(0, buf, 1));
}

TEST_F(FileTest, CreateExclusiveAndTruncate) {
    make("f", "old contents");
    // The exclusive attempt has to come first, while the old file is intact; the plain create
    // after it cuts the 12 bytes to none.
    EXPECT_FALSE(File::create(path("f").c_str(), true).is_open());
    File f = File::create(path("f").c_str());
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.size(), 0);
}

TEST_F(FileTest, MoveTransfersOwnership) {
    make("f", "ab");
    File a = File::open(path("f").c_str());
    int fd = a.fd();
    File b = std::move(a);
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.fd(), fd);
    File c;
    c = std::move(b);
    EXPECT_EQ(c.fd(), fd);
    // From here the test owns the descriptor and must close it itself.
    int raw = c.release();
    EXPECT_EQ(raw, fd);
    EXPECT_FALSE(c.is_open());
    EXPECT_EQ(::close(raw), 0); // still open after release
}

// The armed call fails once, the calls around it succeed, and the counters count every call.
TEST_F(FileTest, FaultInjectionHitsTheNthCall) {
    make("f", "abcdef");
    File f = File::open(path("f").c_str());
    char c;
    struct Case {
        FaultKind op;
        std::function<bool()> call;
    } cases[] = {
        {FaultKind::read, [&] { return f.read_at(0, &c, 1); }},
        {FaultKind::write, [&] { return f.write_at(0, "a", 1); }},
        {FaultKind::commit, [&] { return f.commit(); }},
    };
    for (auto &k : cases) {
        // Counts run on across calls, so the check below uses the difference: 3 calls, the failed
        // one included.
        long before = platform::fault_count(k.op);
        // Armed with 2, the first call passes, the second fails and the third passes without
        // disarming.
        platform::fault_arm(k.op, 2);
        EXPECT_TRUE(k.call());
        EXPECT_FALSE(k.call());
        EXPECT_EQ(errno, EIO);
        EXPECT_TRUE(k.call());
        EXPECT_EQ(platform::fault_count(k.op), before + 3);
    }
    platform::fault_arm(FaultKind::read, 1);
    platform::fault_arm(FaultKind::read, 0); // disarmed again
    EXPECT_TRUE(f.read_at(0, &c, 1));
}

} // namespace
