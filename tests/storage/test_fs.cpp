// File-system queries: the current directory, the identity of open files, whether standard
// error is a terminal.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "storage/file.h"
#include "storage/fs.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh scratch directory and may move the whole process into it, because
// TearDown returns to the directory saved in home_ before deleting the tree.
class FsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qvfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Resolves symbolic links, since the test of the current directory compares paths as text
        // and the system reports the resolved one.
        dir_ = fs::canonical(tmpl);
        home_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    fs::path dir_, home_;
};

TEST_F(FsTest, CurrentDirectoryFollowsTheProcessAndFailsOnceItIsRemoved) {
    const fs::path inner = dir_ / "a b";
    fs::create_directory(inner);
    fs::current_path(inner);
    std::string cwd = "unchanged";
    ASSERT_TRUE(platform::current_directory(cwd));
    EXPECT_EQ(cwd, inner.string());

    // A removed current directory has no name: the call fails and leaves out alone.
    fs::remove(inner);
    cwd = "unchanged";
    // Cleared so that the ENOENT checked below must come from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_FALSE(platform::current_directory(cwd));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(cwd, "unchanged");
}

TEST_F(FsTest, FileIdentityTellsNamesOfOneFileFromCopies) {
    const std::string a = (dir_ / "a").string(), link = (dir_ / "link").string(),
                      copy = (dir_ / "copy").string();
    std::ofstream(a) << "x";
    // The link shares the inode of a, while copy_file creates a new inode with the same content,
    // so equal bytes alone must not give equal identities.
    ASSERT_TRUE(platform::link_file(a.c_str(), link.c_str()));
    fs::copy_file(a, copy);
    platform::File fa = platform::File::open(a.c_str()), fl = platform::File::open(link.c_str()),
                   fc = platform::File::open(copy.c_str());
    ASSERT_TRUE(fa.is_open() && fl.is_open() && fc.is_open());
    platform::FileIdentity ia, il, ic;
    ASSERT_TRUE(platform::file_identity(fa.fd(), ia));
    ASSERT_TRUE(platform::file_identity(fl.fd(), il));
    ASSERT_TRUE(platform::file_identity(fc.fd(), ic));
    // An inode number is unique only within its device, so both fields have to match.
    EXPECT_TRUE(ia.device == il.device && ia.inode == il.inode);
    EXPECT_FALSE(ia.device == ic.device && ia.inode == ic.inode);

    // Nonzero start values show that a failed call writes neither field.
    platform::FileIdentity bad{7, 9};
    EXPECT_FALSE(platform::file_identity(-1, bad));
    EXPECT_EQ(bad.device, 7u);
    EXPECT_EQ(bad.inode, 9u);
}

TEST_F(FsTest, StandardErrorRedirectedToAFileIsNoTerminal) {
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    const int file = ::open((dir_ / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    // The answer is kept and checked only after descriptor 2 is restored, so a failed check cannot
    // leave standard error redirected.
    const bool terminal = platform::error_output_is_terminal();
    ::dup2(saved, STDERR_FILENO);
    ::close(file);
    ::close(saved);
    EXPECT_FALSE(terminal);
}

} // namespace
