// Quitting after a save that the disk refused: the change was kept pending, the quit commits
// it, and a quit whose commit fails too says so and ends with status 1.
#include <cerrno>

#include "app_fixture.h"
#include "commitlog/commit_group.h"
#include "fault/fault.h"

using apptest::AppTest;

namespace {

struct QuitTest : AppTest {
    ~QuitTest() override { platform::fault_reset(); }
};

TEST_F(QuitTest, ASaveTheDiskRefusedIsCommittedAtQuit) {
    close_db(); // the program opens the database itself
    platform::fault_set_disk_error(ENOSPC);
    // The save's commit makes a new log, whose name does not reach the disk.
    platform::fault_arm(platform::FaultKind::disk, 1);
    keys_shot({'A'});
    type_shot("fig");
    keys_shot({K_F10, 'x', 'q'}); // the error box takes a key
    EXPECT_EQ(app_run(), 0);
    const apptest::Lines box = apptest::box_text(before_key(6));
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.front(), "Database error:");
    platform::fault_reset();
    open_db();
    EXPECT_EQ(items(), (std::vector<std::string>{"fig"}));
}

TEST_F(QuitTest, AQuitWhoseCommitFailsSaysSoAndEndsWithStatusOne) {
    close_db();
    platform::fault_set_disk_error(EIO);
    platform::fault_arm(platform::FaultKind::disk, 1);
    keys_shot({'A'});
    type_shot("fig");
    keys_shot({K_F10, 'x', 'q', 'y'}); // the quit's box takes a key too
    // Before the quit is read, the disk refuses once more: the quit's commit fails.
    on_wait = [](size_t shot) {
        if (shot == 7)
            platform::fault_arm(platform::FaultKind::disk, 1);
    };
    EXPECT_EQ(app_run(), 1);
    on_wait = nullptr;
    EXPECT_EQ(
        apptest::box_text(before_key(8)),
        (apptest::Lines{"Changes not saved:", isam_errtext(ISAM_EIO), "", "Press any key..."}));
    platform::fault_reset();
    open_db();
    EXPECT_EQ(items(), std::vector<std::string>{});
}

} // namespace
