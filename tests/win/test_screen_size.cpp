// Screen size requests: the display takes a size it can show, refuses the others with error
// 30 (start-up then ends the program), a request under open windows is error 29, and
// shut-down gives the display its own size and contents back.

#include "screen_check.h"
#include "term/terminal.h"

#include <unistd.h>

using namespace wintest;

namespace {

// A display of 80 x 25, as the terminal opens, in a terminal with room for 100 x 60.
class ScreenSizeTest : public ::testing::Test {
  protected:
    platform::MemoryDisplay display{80, 25};
    int16_t saved_defaults[DEFAULT_COUNT];

    void SetUp() override {
        defaults_save(saved_defaults);
        screen_reset_for_tests();
        display.set_room(100, 60);
        platform::set_display(&display);
        d_change(SYSBGCHAR, '.');
        d_change(SYSBGATTR, 0x07);
        d_change(SYSBORDER, BORDER_NONE);
        d_change(SYSSHADOW, SHADOW_NONE);
    }
    void TearDown() override {
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        defaults_restore(saved_defaults);
    }
};

TEST_F(ScreenSizeTest, SizesTheDisplayCanShowAreTakenAndGivenBackAtShutDown) {
    struct Case {
        uint16_t columns, rows;
    } cases[] = {{80, 50}, {40, 25}, {100, 60}, {80, 25}, {40, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        screen_reset_for_tests();
        platform::set_display(&display);
        display.at(0, 0) = {'A', 0x1E}; // the user's screen before start-up
        display.at(79, 24) = {'Z', 0x1E};

        EXPECT_EQ(screen_size(c.columns, c.rows), 0);
        EXPECT_EQ(hook_screen_mode, screen_size_apply);
        Window *corner = w_open(c.columns - 3, c.rows - 1, 3, 1);
        ASSERT_NE(corner, nullptr) << "the last row and column belong to the screen";
        w_putsat(corner, 0, 0, "end");
        EXPECT_EQ(display.columns(), c.columns);
        EXPECT_EQ(display.rows(), c.rows);
        EXPECT_EQ(the_screen.columns, c.columns);
        EXPECT_EQ(the_screen.rows, c.rows);
        EXPECT_TRUE(region_is(display, c.columns - 4, c.rows - 1, {".end"}));
        EXPECT_TRUE(region_is(display, 0, 0, {".."}));
        // One cell beyond the screen is refused.
        EXPECT_EQ(w_open(c.columns - 2, c.rows - 1, 3, 1), nullptr);

        w_closeall();
        EXPECT_EQ(display.columns(), 80);
        EXPECT_EQ(display.rows(), 25);
        EXPECT_EQ(display.at(0, 0), (Cell{'A', 0x1E}));
        EXPECT_EQ(display.at(79, 24), (Cell{'Z', 0x1E}));
        // The request held for one start-up: the next one keeps the display's own size.
        ASSERT_NE(w_open(0, 0, 1, 1), nullptr);
        EXPECT_EQ(display.rows(), 25);
        EXPECT_EQ(the_screen.rows, 25);
        w_closeall();
    }
}

TEST_F(ScreenSizeTest, RequestUnderAnOpenWindowIsErrorTwentyNine) {
    Window *w = w_open(1, 1, 4, 2);
    ASSERT_NE(w, nullptr);
    win_errno = 0;
    EXPECT_EQ(screen_size(80, 50), -1);
    EXPECT_EQ(win_errno, WERR_SIZE_WINDOW_OPEN);
    win_errno = 0;
    EXPECT_EQ(screen_size_apply(40, 25), -1);
    EXPECT_EQ(win_errno, WERR_SIZE_WINDOW_OPEN);
    // Nothing changed: the screen keeps its size and the windows their place.
    EXPECT_EQ(the_screen.columns, 80);
    EXPECT_EQ(the_screen.rows, 25);
    EXPECT_EQ(display.rows(), 25);
    EXPECT_NE(hook_screen_mode, screen_size_apply);
    EXPECT_NE(w_open(70, 20, 10, 5), nullptr);
}

TEST_F(ScreenSizeTest, ApplyRefusesWhatTheDisplayCannotShow) {
    struct Case {
        uint16_t columns, rows;
        bool taken;
    } cases[] = {
        {100, 60, true}, {101, 25, false}, {80, 61, false},
        {0, 25, false},  {80, 0, false},   {80, 25, true}, // the display's own size always
    };
    for (const Case &c : cases) {
        win_errno = 0;
        int columns_before = display.columns(), rows_before = display.rows();
        int r = screen_size_apply(c.columns, c.rows);
        if (c.taken) {
            EXPECT_EQ(r, 0) << c.columns << " x " << c.rows;
            EXPECT_EQ(display.columns(), c.columns);
            EXPECT_EQ(the_screen.rows, c.rows);
        } else {
            EXPECT_EQ(r, -1) << c.columns << " x " << c.rows;
            EXPECT_EQ(win_errno, WERR_BAD_SCREEN_SIZE);
            EXPECT_EQ(display.columns(), columns_before) << "the display keeps its size";
            EXPECT_EQ(display.rows(), rows_before);
        }
    }
    // A display too small for its own size still takes it (it shows a notice until it grows).
    display.set_room(60, 20);
    ASSERT_EQ(screen_size_apply(40, 12), 0);
    EXPECT_EQ(screen_size_apply(80, 25), 0);
    EXPECT_EQ(screen_size_apply(80, 24), -1);
}

TEST_F(ScreenSizeTest, SpareRowReachesTheDisplayAndLetsItBeOneRowShort) {
    EXPECT_EQ(screen_spare_row(23), -1);
    EXPECT_EQ(display.spare_row(), -1) << "named on the display at start-up";
    Window *w = w_open(0, 0, 3, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(display.spare_row(), 23);
    // On the screen in use at once; a negative row names none.
    EXPECT_EQ(screen_spare_row(-5), 23);
    EXPECT_EQ(display.spare_row(), -1);
    EXPECT_EQ(screen_spare_row(23), -1);
    EXPECT_EQ(display.spare_row(), 23);
    w_closeall();

    // A size one row taller than the room is taken when the spare row lies within it.
    screen_reset_for_tests();
    display.set_spare_row(-1);
    ASSERT_EQ(screen_size(100, 61), 0);
    screen_spare_row(40);
    Window *tall = w_open(0, 60, 3, 1);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(display.rows(), 61);
    w_closeall();
}

TEST_F(ScreenSizeTest, NoticeEndsIsTheTerminalsSetting) {
    EXPECT_EQ(screen_notice_ends(1), 0) << "off at start";
    EXPECT_TRUE(platform::notice_ends());
    EXPECT_EQ(screen_notice_ends(0), 1);
    EXPECT_FALSE(platform::notice_ends());
}

TEST_F(ScreenSizeTest, NoAdapterIsDetectedAndNoSettingChanges) {
    int16_t mode = d_read(SYSWRTMODE);
    EXPECT_EQ(detect_adapter(), ADAPTER_NONE);
    EXPECT_TRUE(the_adapter.detected);
    EXPECT_EQ(the_adapter.kind, DISPLAY_COLOUR);
    EXPECT_EQ(the_adapter.mode, TEXT_MODE_COLOUR);
    EXPECT_EQ(screen_size(90, 43), 0); // the Hercules size: no graphics mode without one
    EXPECT_EQ(d_read(SYSWRTMODE), mode);
}

TEST(ScreenSizeDeathTest, SizeTheDisplayCannotShowEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            screen_reset_for_tests();
            static platform::MemoryDisplay d(80, 25);
            d.set_room(90, 40);
            platform::set_display(&d);
            screen_size(80, 50);
            w_open(1, 1, 2, 1);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "ERROR-Unable to set screen mode\n"
        "the screen needs 80 x 50; the display has room for 90 x 40\n");
}

} // namespace
