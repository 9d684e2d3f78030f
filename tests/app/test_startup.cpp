// Start-up failures of the program, run in-process in a scratch directory.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app_fixture.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "isam/internal.h"
#include "win/win.h"

namespace {

struct StartupTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-app"}};
    void TearDown() override { isam_shutdown(); }
    static std::string run(int &status) {
        testing::internal::CaptureStdout();
        status = app_run();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(StartupTest, NoDatabaseNamesTheFolderAndHowToMakeIt) {
    int status = 0;
    const std::string folder = std::filesystem::current_path().string();
    EXPECT_EQ(run(status),
              "Error opening quorvale database\nFile not found\n"
              "Did you run sorbel to create database?\n"
              "No quorvale.DB in " +
                  folder + ":\n`sorbel create` run there makes quorvale.DB and quorvale.IDX.\n");
    EXPECT_NE(status, 0);
    EXPECT_EQ(main_db, nullptr);
    EXPECT_TRUE(isam_detail::open_databases().empty());
}

// A damaged or missing index file: the lines name the tools that find and mend the damage.
TEST_F(StartupTest, DamagedIndexFileNamesCheckAndRebuild) {
    const char *const want = "Index file is garbled\nIsam index file possibly corrupted\n"
                             "The database is damaged: `sorbel check` tells where, and\n"
                             "`sorbel rebuild` makes a new index file from the data file.\n";
    struct {
        const char *what;
        bool index_file;
    } cases[] = {{"no index file", false}, {"index file of zeros", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("quorvale.IDX");
        qvtest::DataImage({"item"}).write("quorvale.DB");
        if (c.index_file)
            isamtest::write_file("quorvale.IDX", isamtest::Bytes(1024, 0));
        int status = 0;
        EXPECT_EQ(run(status), want);
        EXPECT_NE(status, 0);
        EXPECT_EQ(main_db, nullptr);
        EXPECT_TRUE(isam_detail::open_databases().empty());
        EXPECT_EQ(std::filesystem::exists("quorvale.IDX"), c.index_file);
    }
}

// A database that is open for changes elsewhere: said so, without the hint to create it.
TEST_F(StartupTest, DatabaseInUseSaysSoWithoutTheCreateHint) {
    isamtest::make_item_database();
    IsamDatabase *other = isam_open("quorvale");
    ASSERT_NE(other, nullptr);
    int status = 0;
    EXPECT_EQ(run(status), "Error opening quorvale database\n"
                           "Database in use; cannot perform operation\n"
                           "Another program has the database open for changes: end it, then "
                           "start quorvale again.\n");
    EXPECT_NE(status, 0);
    EXPECT_EQ(main_db, nullptr);
    isam_close(other);
}

// --help and --version as the first argument: the usage on standard output, and true.
TEST(StartupUsage, HelpAndVersionAsFirstArgumentOnly) {
    struct {
        std::vector<const char *> args;
        bool usage;
    } cases[] = {
        {{"quorvale", "--help"}, true},
        {{"quorvale", "--version"}, true},
        {{"quorvale", "--help", "extra"}, true},
        {{"quorvale"}, false},
        {{"quorvale", "-h"}, false},
        {{"quorvale", "extra", "--help"}, false},
        {{"quorvale", "--helpme"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments, last " << c.args.back());
        testing::internal::CaptureStdout();
        const bool shown = app_usage(int(c.args.size()), c.args.data());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(shown, c.usage);
        if (!c.usage) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(out.rfind("quorvale ", 0), 0u) << "starts with the program and its version";
        for (const char *part : {"quorvale.DB", "quorvale.IDX", "sorbel create", "F1"})
            EXPECT_NE(out.find(part), std::string::npos) << part;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << "a line longer than the screen";
        EXPECT_EQ(start, out.size()) << "ends with a line end";
    }
}

TEST(StartupDefaults, SchemeThenShadeThenSavingAndShadows) {
    int16_t saved[85];
    defaults_save(saved);
    app_set_window_defaults();
    struct {
        int id;
        int16_t want;
    } cases[] = {
        // clang-format off
        {SYSBLINK, 0},       {SYSBGATTR, 0x01},  {SYSWINATTR, 0x1F}, {SYSBRDATTR, 0x1F},
        {SYSITEMHIGH, 0xF1}, {SYSFLDATTR, 0x71}, {SYSHOTATTR, 0x1E}, {SYSUMSGATTR, 0xB0},
        {SYSSHDATTR, 0x01},  {SYSBGCHAR, 176},   {SYSSAVESCR, 1},    {SYSSHADOW, SHADOW_ON},
        {SYSMNUSHADOW, SHADOW_ON}, {SYSSAVEWIN, 1},
        // clang-format on
    };
    for (const auto &c : cases)
        EXPECT_EQ(d_read(c.id), c.want) << "default " << c.id;
    defaults_restore(saved);
}

namespace {

struct StartupScreenTest : apptest::AppTest {};

// Without the index "item" the box comes first, on a screen set up with the library's own
// defaults (the program's look is set after it); the program then runs its menu.
TEST_F(StartupScreenTest, MissingItemIndexShowsItsBoxFirst) {
    close_db();
    isamtest::make_database("quorvale", {"item"}, {{"other", {"item"}, 1}});
    defaults_restore(saved_defaults);
    keys_shot({'x', 'Q'});
    testing::internal::CaptureStdout();
    const int status = app_run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 0);
    const auto &box = before_key(1);
    EXPECT_EQ(
        apptest::box_text(box),
        (apptest::Lines{"Error opening item index", "Unknown index name", "", "Press any key..."}));
    // The library's background (blanks in 70h), not the program's shade.
    EXPECT_EQ(box.chars[0], std::string(80, ' '));
    EXPECT_EQ(box.attrs[0], std::string(80, '?'));
    EXPECT_EQ(main_db, nullptr) << "closed at the end";
}

} // namespace

namespace {

// A main menu that cannot be made ends the program with status 1; nothing was drawn and the
// database is closed.
TEST_F(StartupScreenTest, MenuThatCannotBeMadeEndsWithStatus1) {
    close_db();
    platform::fault_arm(platform::FaultKind::alloc, 1);
    testing::internal::CaptureStdout();
    const int status = app_run();
    testing::internal::GetCapturedStdout();
    platform::fault_arm(platform::FaultKind::alloc, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(main_db, nullptr);
    EXPECT_TRUE(isam_detail::open_databases().empty());
    EXPECT_TRUE(shots.empty());
}

} // namespace
