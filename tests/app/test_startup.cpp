// Start-up failures of the program, run in-process in a scratch directory.
#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST_F(StartupTest, NoDatabase) {
    int status = 0;
    EXPECT_EQ(run(status), "Error opening quorvale database\nFile not found\n"
                           "Did you run sorbel to create database?\n");
    EXPECT_NE(status, 0);
    EXPECT_EQ(main_db, nullptr);
    EXPECT_TRUE(isam_detail::open_databases().empty());
}

TEST_F(StartupTest, DataFileWithoutIndexFileIsClosedAgain) {
    qvtest::DataImage({"item"}).write("quorvale.DB");
    int status = 0;
    EXPECT_EQ(run(status), "Index file is garbled\nIsam index file possibly corrupted\n");
    EXPECT_NE(status, 0);
    EXPECT_EQ(main_db, nullptr);
    EXPECT_TRUE(isam_detail::open_databases().empty());
    EXPECT_FALSE(std::filesystem::exists("quorvale.IDX"));
}

TEST(StartupDefaults, SchemeThenShadeThenSavingAndShadows) {
    int16_t saved[85];
    defaults_save(saved);
    app_set_window_defaults();
    struct {
        int id;
        int16_t want;
    } cases[] = {
        {SYSBLINK, 0},       {SYSBGATTR, 0x01},  {SYSWINATTR, 0x1F}, {SYSBRDATTR, 0x1F},
        {SYSITEMHIGH, 0xF1}, {SYSFLDATTR, 0x71}, {SYSHOTATTR, 0x1E}, {SYSUMSGATTR, 0xB0},
        {SYSSHDATTR, 0x01},  {SYSBGCHAR, 176},   {SYSSAVESCR, 1},    {SYSSHADOW, 8},
        {SYSMNUSHADOW, 8},   {SYSSAVEWIN, 1},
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
