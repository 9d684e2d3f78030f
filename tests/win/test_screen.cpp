// The screen layer: start-up and shut-down, write modes and the mirror, fills, suspension of
// output, the hardware cursor and presenting the display.

#include "fault/fault.h"
#include "screen_check.h"

#include <unistd.h>

using namespace wintest;

namespace {

// Checks the layer between the windows and the display. Opening the first window starts this layer
// up and closing the last one shuts it down, so the tests change settings or swap the display
// before w_open and close their windows when a new start-up is needed. Drawing is measured with
// the counters in screen_stats, the display's count of presents and a copy hook, and the result is
// read back from a display held in memory. Start-up failures end the program, so they are tested
// in child processes.
class ScreenLayerTest : public ScreenTest {};

std::vector<std::size_t> copy_sizes;
// Stands in for the copy hook: notes the size of each block, then does the real copy so that the
// display's contents can still be checked.
void counting_copy(Cell *dest, const Cell *src, std::size_t n) {
    copy_sizes.push_back(n);
    screen_copy(dest, src, n);
}

TEST_F(ScreenLayerTest, RowsComeFromTheDisplayWithinTwelveToSixty) {
    struct Case {
        int display_rows, screen_rows;
    } cases[] = {{12, 12}, {40, 40}, {60, 60}, {61, 25}, {70, 25}};
    for (const Case &c : cases) {
        platform::MemoryDisplay d(COLS, c.display_rows);
        // Forgets the size found by the previous case, which would otherwise be kept for the next
        // start-up.
        screen_reset_for_tests();
        platform::set_display(&d);
        Window *w = w_open(1, 1, 3, 3);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(the_screen.rows, c.screen_rows) << c.display_rows;
        EXPECT_EQ(the_screen.columns, COLS);
        w_closeall();
        // The size found stays for later start-ups.
        EXPECT_EQ(the_screen.rows, c.screen_rows);
    }
    screen_reset_for_tests();
    // The displays made in the loop are gone by now, so the platform must point at the fixture's
    // display again.
    platform::set_display(&display);
}

TEST_F(ScreenLayerTest, FillOfTheDisplayGoesThrough128CellBlocks) {
    // 20 columns by 40 rows give 800 cells, enough room for the fill of 300 cells.
    platform::MemoryDisplay tall(COLS, 40);
    platform::set_display(&tall);
    Window *w = w_open(1, 1, 3, 3);
    ASSERT_NE(w, nullptr);
    // Cleared after w_open, so that only the blocks of the fill are counted.
    copy_sizes.clear();
    hook_screen_copy = counting_copy;
    screen_fill(the_screen.display, 300, 'x', 0x4E);
    // 300 cells are two full blocks of 128 and a rest of 44. The next two checks show that cell
    // 299 is filled and cell 300 is not.
    EXPECT_EQ(copy_sizes, (std::vector<std::size_t>{128, 128, 44}));
    EXPECT_EQ(tall.cells()[299], (Cell{'x', 0x4E}));
    EXPECT_EQ(tall.cells()[300].ch, '.');
    // Into memory that is not the display, it is a plain fill.
    copy_sizes.clear();
    Cell buf[5];
    screen_fill(buf, 5, 'y', 0x07);
    EXPECT_TRUE(copy_sizes.empty());
    EXPECT_EQ(buf[4], (Cell{'y', 0x07}));
    // The window closes while its display is still set; only then is the fixture's display put
    // back.
    w_closeall();
    platform::set_display(&display);
}

TEST_F(ScreenLayerTest, SuspendedOutputReachesNothingAndResumeRepaintsOnce) {
    d_change(SYSJOIN, 0);
    Window *a = w_open(2, 2, 4, 2);
    Lines before = screen();
    // screen_output returns the state it replaces, so a caller can restore it and nested use
    // works: only the call that got 1 really switched output off.
    EXPECT_EQ(screen_output(0), 1);
    EXPECT_EQ(screen_output(0), 0); // nested: already off
    // Opening, printing and moving still change the windows' state while output is off; only the
    // display is left as it was.
    Window *b = w_open(6, 4, 4, 2);
    w_print(a, "hidden");
    w_moveto(a, 3, 3);
    EXPECT_EQ(screen(), before);
    uint64_t repaints = screen_stats.repaints;
    // Three changes were held back, but a single repaint brings them all to the display. Switching
    // on output that is already on, as below, repaints nothing.
    EXPECT_EQ(screen_output(1), 0);
    EXPECT_EQ(screen_stats.repaints, repaints + 1);
    EXPECT_EQ(screen_output(1), 1);
    EXPECT_EQ(screen_stats.repaints, repaints + 1);
    EXPECT_TRUE(region_is(
        display, 2, 2,
        {"┌────┐....", "│hi┌────┐.", "│en│    │.", "└──│    │.", "...└────┘.", ".........."}));
    (void)b;
}

TEST_F(ScreenLayerTest, WriteModes) {
    struct Case {
        int mode;
        int errno_after, mode_after;
        bool mirror;
    } cases[] = {{0, 0, 0, false},
                 {1, 0, 1, true},
                 {2, 0, 2, true},
                 {3, WERR_BAD_FONT, 2, true},
                 {8, WERR_BAD_FONT, 2, true},
                 {9, WERR_BAD_WRITE_MODE, 2, true},
                 {200, WERR_BAD_WRITE_MODE, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        d_change(SYSWRTMODE, static_cast<int16_t>(c.mode));
        win_errno = 0;
        Window *w = w_open(1, 1, 3, 1);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(win_errno, c.errno_after);
        // The mode really used is written back to the setting, so after asking for 9 a reader sees
        // 2.
        EXPECT_EQ(d_read(SYSWRTMODE), c.mode_after);
        EXPECT_EQ(the_driver.write_mode, c.mode_after);
        EXPECT_EQ(the_driver.mirror != nullptr, c.mirror);
        // Whatever the mode, the window shows.
        EXPECT_TRUE(region_is(display, 0, 0, {"┌───┐", "│   │", "└───┘"}));
        // Closes the only window, which shuts the layer down; the next case's mode is applied by
        // the start-up that follows.
        w_close(w);
        EXPECT_EQ(the_driver.mirror, nullptr); // shut-down writes directly again
    }
}

TEST_F(ScreenLayerTest, TheMirrorKeepsUnchangedCellsFromBeingWritten) {
    auto written_by_show = [&](int mode) {
        d_change(SYSWRTMODE, static_cast<int16_t>(mode));
        Window *back = w_open(1, 1, 10, 5);
        Window *w = w_open(4, 3, 3, 1);
        // Hiding and showing again separates the cost of drawing w from the cost of opening it.
        w_off(w);
        uint64_t before = screen_stats.cells_written;
        w_on(w);
        uint64_t n = screen_stats.cells_written - before;
        w_close(w);
        // With both windows closed the layer shuts down, so the next call starts up in its own
        // write mode.
        w_close(back);
        return n;
    };
    // Direct writes copy the rows the window spans (3 rows of 20); through the mirror only
    // the 12 cells of the frame differ (the viewport's blanks are already there).
    EXPECT_EQ(written_by_show(0), 60u);
    EXPECT_EQ(written_by_show(2), 12u);
}

TEST_F(ScreenLayerTest, BlinkIsSetAtStartUpOnlyWhenAsked) {
    // Set before the first window opens, so the check shows whether start-up touches it.
    display.set_blink(true);
    Window *w = w_open(1, 1, 2, 1);
    EXPECT_TRUE(display.blink()); // -1: left alone
    w_close(w);
    // The layer was shut down by the close above, so the next w_open is a new start-up and applies
    // this setting.
    d_change(SYSBLINK, 0);
    w = w_open(1, 1, 2, 1);
    EXPECT_FALSE(display.blink());
}

TEST_F(ScreenLayerTest, HardwareCursorShapes) {
    d_change(SYSBORDER, BORDER_NONE);
    Window *w = w_open(0, 0, 4, 2);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden); // off until edited
    struct Case {
        int start, end;
        platform::CursorShape shape;
    } cases[] = {
        {6, 7, platform::CursorShape::underline}, {0, 7, platform::CursorShape::block},
        {3, 7, platform::CursorShape::block},     {5, 7, platform::CursorShape::underline},
        {0x26, 7, platform::CursorShape::hidden}, {0, 0, platform::CursorShape::block},
    };
    for (const Case &c : cases) {
        set_cursor_shape(c.start, c.end);
        EXPECT_EQ(display.cursor_shape(), c.shape) << c.start << "-" << c.end;
    }
    // show_cursor takes the window's lines, hide_cursor switches them off and keeps them.
    show_cursor(w);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    EXPECT_TRUE(the_screen.cursor_shown);
    hide_cursor();
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    EXPECT_EQ(the_driver.cursor_start, 0x26);
    EXPECT_EQ(the_driver.cursor_end, 7);
    // The position is written directly, so that it is place_cursor alone that moves the hardware
    // cursor. The window lies at (0,0) without a frame, which makes window and display positions
    // equal.
    w->layout->cursor_col = 2;
    w->layout->cursor_row = 1;
    place_cursor(w);
    EXPECT_EQ(display.cursor_col(), 2);
    EXPECT_EQ(display.cursor_row(), 1);
}

TEST_F(ScreenLayerTest, ShutDownPutsTheCursorShapeBack) {
    // A shape other than the one start-up sets, so that shut-down can be seen to restore it.
    display.set_cursor_shape(platform::CursorShape::block);
    Window *w = w_open(1, 1, 2, 1);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    w_close(w);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::block);
}

TEST_F(ScreenLayerTest, EachOperationPresentsOnceWhenItChangedSomething) {
    Window *w = w_open(1, 1, 6, 2);
    int presents = display.presents;
    w_print(w, "abc");
    EXPECT_EQ(display.presents, presents + 1);
    // Calls that only read leave the display unchanged, so they present nothing.
    w_info(w, WI_VIEW_COL);
    w_readchar(w, 0, 0);
    EXPECT_EQ(display.presents, presents + 1);
    w_putsat(w, 0, 1, "x");
    EXPECT_EQ(display.presents, presents + 2);
    screen_present(); // nothing new
    EXPECT_EQ(display.presents, presents + 2);
}

// Inside an operation (as in a menu's item action) changes wait for the outermost one to
// return, unless screen_flush hands them over at once.
TEST_F(ScreenLayerTest, FlushHandsOverChangesMadeInsideAnOperation) {
    Window *w = w_open(1, 1, 6, 2);
    const int presents = display.presents;
    {
        // Counts as the outermost operation while it lives, so the w_print calls inside it do not
        // present on their own.
        WinApiScope outer(FID_M_PROCESS);
        w_print(w, "abc");
        EXPECT_EQ(display.presents, presents);
        screen_flush();
        EXPECT_EQ(display.presents, presents + 1);
        EXPECT_EQ(display.at(1, 1).ch, 'a');
        screen_flush(); // nothing new
        EXPECT_EQ(display.presents, presents + 1);
        // A change after the flush is pending again, and the end of the scope hands it over.
        w_print(w, "d");
    }
    EXPECT_EQ(display.presents, presents + 2);
}

TEST_F(ScreenLayerTest, DisplayOpenedByStartUpIsClosedAtShutDown) {
    // Static, so that the lambdas below can use it without capturing anything.
    static platform::MemoryDisplay own(COLS, ROWS);
    static int opened, closed;
    // The counters keep their values between runs in the same process, so they are set back here.
    opened = closed = 0;
    // Only when no display is set does start-up ask the open hook for one.
    platform::set_display(nullptr);
    hook_display_open = []() -> platform::Display * {
        ++opened;
        return &own;
    };
    hook_display_close = [](platform::Display *d) {
        EXPECT_EQ(d, &own);
        ++closed;
    };
    Window *w = w_open(1, 1, 2, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(platform::display(), &own);
    w_close(w);
    EXPECT_EQ(closed, 1);
    // Shut-down also withdraws the display from the platform, so the closed one is not used again.
    EXPECT_EQ(platform::display(), nullptr);
}

TEST(ScreenLayerDeathTest, NoDisplayEndsTheProgramWithTheMessageAndAFailureStatus) {
    // In this style the child runs the test program afresh up to the death check instead of going
    // on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The status line, then the reason on a line of its own.
    EXPECT_EXIT(
        {
            dup2(2, 1); // the message goes to standard output; let the check see it
            screen_reset_for_tests();
            platform::set_display(nullptr);
            hook_display_open = []() -> platform::Display * { return nullptr; };
            w_open(1, 1, 2, 1);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "ERROR-Unable to set screen mode\n[^\n]*display[^\n]*\n");
    // The 11 rows are below the accepted minimum of 12, so start-up wants its 25 rows and then
    // finds that they do not fit.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            screen_reset_for_tests();
            static platform::MemoryDisplay narrow(20, 11); // 25 rows do not fit 11
            platform::set_display(&narrow);
            w_open(1, 1, 2, 1);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "ERROR-Unable to set screen mode\nthe display is 20 x 11; the screen needs 20 x 25\n");
    // No memory: the start-up screen is the first allocation, the composition buffer the next.
    struct {
        // Which allocation fails, counted from the moment the fault is armed.
        long nth;
        const char *reason;
    } memory[] = {{1, "no memory for the start-up screen \\(240 cells\\)"},
                  {2, "no memory for the composition buffer \\(240 cells\\)"}};
    // Each case has a child of its own and so its own start-up. The fault is armed just before
    // w_open, so the count begins with the start-up's allocations; 240 cells are the 20 by 12
    // display.
    for (const auto &m : memory)
        EXPECT_EXIT(
            {
                dup2(2, 1);
                screen_reset_for_tests();
                static platform::MemoryDisplay small(20, 12);
                platform::set_display(&small);
                platform::fault_arm(platform::FaultKind::alloc, m.nth);
                w_open(1, 1, 2, 1);
            },
            ::testing::ExitedWithCode(EXIT_FAILURE),
            std::string("ERROR-Insufficient far memory for window library use\n") + m.reason +
                "\n");
}

} // namespace
