// Window records, open, close, stacking, events and the screen they leave behind.

#include "fault/fault.h"
#include "screen_check.h"

#include <climits>
#include <tuple>

using namespace wintest;

namespace {

struct EventRecord {
    Window *win;
    int event, phase, a, b;
    bool operator==(const EventRecord &) const = default;
};

std::vector<EventRecord> events;
int16_t refuse_event = 0; // event to refuse in phase 1
int16_t refuse_result = 1;

int16_t recorder(Window *win, int event, int phase, int a, int b, int, int) {
    events.push_back({win, event, phase, a, b});
    if (event == refuse_event && phase == 1)
        return refuse_result;
    return 0;
}

class WindowTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        events.clear();
        refuse_event = 0;
        refuse_result = 1;
    }
};

// Two overlapping bordered windows: A at (2,2) 6x3 filled with 'A', B at (5,4) 6x3 with 'B'.
class Overlap : public WindowTest, public ::testing::WithParamInterface<bool> {
  protected:
    Window *a = nullptr, *b = nullptr;

    void SetUp() override {
        WindowTest::SetUp();
        d_change(SYSSAVEWIN, GetParam() ? 1 : 0);
        d_change(SYSJOIN, 0);
        a = w_open(2, 2, 6, 3);
        ASSERT_NE(a, nullptr);
        w_fillchar(a, 0, 0, 5, 2, 'A');
        b = w_open(5, 4, 6, 3);
        ASSERT_NE(b, nullptr);
        w_fillchar(b, 0, 0, 5, 2, 'B');
    }

    const Lines both_chars = {
        "....................", ".┌──────┐...........", ".│AAAAAA│...........",
        ".│AA┌──────┐........", ".│AA│BBBBBB│........", ".└──│BBBBBB│........",
        "....│BBBBBB│........", "....└──────┘........", "....................",
        "....................", "....................", "....................",
    };
    const Lines both_attrs = {
        "....................", ".bbbbbbbb...........", ".bwwwwwwb...........",
        ".bwwbbbbbbbb........", ".bwwbwwwwwwb........", ".bbbbwwwwwwb........",
        "....bwwwwwwb........", "....bbbbbbbb........", "....................",
        "....................", "....................", "....................",
    };
    const Lines only_a_chars = {
        "....................", ".┌──────┐...........", ".│AAAAAA│...........",
        ".│AAAAAA│...........", ".│AAAAAA│...........", ".└──────┘...........",
        "....................", "....................", "....................",
        "....................", "....................", "....................",
    };
    const Lines only_b_chars = {
        "....................", "....................", "....................",
        "....┌──────┐........", "....│BBBBBB│........", "....│BBBBBB│........",
        "....│BBBBBB│........", "....└──────┘........", "....................",
        "....................", "....................", "....................",
    };
};

TEST_P(Overlap, ShowHideCloseAndShowAgain) {
    EXPECT_TRUE(screen_is(display, both_chars, both_attrs));

    // Hiding the front window gives back what lay beneath; showing it again puts it back.
    ASSERT_EQ(w_off(b), 0);
    EXPECT_TRUE(screen_is(display, only_a_chars));
    ASSERT_EQ(w_on(b), 0);
    EXPECT_TRUE(screen_is(display, both_chars, both_attrs));

    // Hiding the window behind leaves the front one intact; showing it behind repaints once.
    ASSERT_EQ(w_off(a), 0);
    EXPECT_TRUE(screen_is(display, only_b_chars));
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_on(a), 0);
    EXPECT_EQ(screen_stats.repaints, repaints + 1);
    EXPECT_TRUE(screen_is(display, both_chars, both_attrs));

    // Closing the front window, then the last one, puts the start-up screen back.
    ASSERT_EQ(w_close(b), 0);
    EXPECT_TRUE(screen_is(display, only_a_chars));
    ASSERT_EQ(w_close(a), 0);
    EXPECT_FALSE(the_screen.initialised);
}

TEST_P(Overlap, OutputIntoCoveredWindowReachesOnlyVisibleCells) {
    // Row 1 of A runs under B's left border from column 3 of A on.
    ASSERT_EQ(w_putsat(a, 0, 2, "abcdef"), 0);
    ASSERT_EQ(w_putsat(a, 0, 1, "012345"), 0);
    EXPECT_TRUE(region_is(display, 0, 2, {".│AAAAAA│...", ".│01┌──────┐", ".│ab│BBBBBB│"}));
    // The buffer holds everything, visible or not.
    char text[8];
    ASSERT_EQ(w_readtext(a, text, 0, 2, 6), 6);
    EXPECT_STREQ(text, "abcdef");
    // Once B is gone the hidden part shows.
    ASSERT_EQ(w_off(b), 0);
    EXPECT_TRUE(region_is(display, 0, 2, {".│AAAAAA│...", ".│012345│...", ".│abcdef│..."}));
}

TEST_P(Overlap, ShowingUncoveredWindowComposesOnceAndTouchesOnlyItsRows) {
    ASSERT_EQ(w_off(b), 0);
    uint64_t repaints = screen_stats.repaints;
    uint64_t copies = screen_stats.display_copies;
    ASSERT_EQ(w_on(b), 0);
    EXPECT_EQ(screen_stats.repaints, repaints); // no full repaint
    // Save-under reads the outer rectangle row by row (5 rows); the show itself reads the
    // display once and writes it once.
    EXPECT_EQ(screen_stats.display_copies - copies, GetParam() ? 5u + 2u : 2u);
}

TEST_P(Overlap, HidingInSaveUnderModeTouchesOnlyTheOuterRectangle) {
    uint64_t written = screen_stats.cells_written;
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_off(b), 0);
    if (GetParam()) {
        EXPECT_EQ(screen_stats.repaints, repaints);
        EXPECT_LE(screen_stats.cells_written - written, 8u * 5u);
    } else {
        EXPECT_EQ(screen_stats.repaints, repaints + 1);
    }
    EXPECT_TRUE(screen_is(display, only_a_chars));
}

INSTANTIATE_TEST_SUITE_P(SaveUnder, Overlap, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "on" : "off"; });

TEST_F(WindowTest, StartUpScreenComesBackAndIsRecordedAgain) {
    for (int i = 0; i < COLS * ROWS; ++i)
        display.cells()[i] = Cell{static_cast<uint8_t>('a' + i % 26), 0x07};
    display.set_cursor(3, 4);
    Lines before = screen();

    Window *w = w_open(1, 1, 4, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(region_is(display, 0, 0, {"┌────┐.", "│    │."}));
    ASSERT_EQ(w_close(w), 0);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(display.cursor_col(), 3);
    EXPECT_EQ(display.cursor_row(), 4);

    // The next start-up records the display as it is then.
    display.at(0, 0) = Cell{'Z', 0x07};
    before = screen();
    w = w_open(1, 1, 4, 2);
    ASSERT_EQ(w_closeall(), 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(WindowTest, WithoutSavedScreenShutDownLeavesBlanks) {
    d_change(SYSSAVESCR, 0);
    display.at(5, 5) = Cell{'Q', 0x4E};
    Window *w = w_open(1, 1, 4, 2);
    ASSERT_EQ(w_close(w), 0);
    for (int i = 0; i < COLS * ROWS; ++i)
        ASSERT_EQ(display.cells()[i], (Cell{' ', 0x07})) << i;
}

TEST_F(WindowTest, OpenChecksPlaceAndSize) {
    d_change(SYSBORDER, BORDER_NONE);
    constexpr int TOO_LARGE = WERR_VIEWPORT_TOO_LARGE;
    constexpr int ABOVE_LEFT = SHADOW_ABOVE | SHADOW_LEFT;
    struct Case {
        int border, shadow, col, row, w, h, error;
    } cases[] = {
        // clang-format off
        {BORDER_SINGLE, SHADOW_NONE, 0, 1, 3, 3, TOO_LARGE},  // a border needs column 0 free
        {BORDER_SINGLE, SHADOW_NONE, 1, 0, 3, 3, TOO_LARGE},  // and row 0
        {BORDER_SINGLE, SHADOW_NONE, 1, 1, 18, 3, 0},         // 1 + 18 + 1 = 20 columns
        {BORDER_SINGLE, SHADOW_NONE, 1, 1, 19, 3, TOO_LARGE}, // one too many
        // A shadow right and below needs a column and a row more.
        {BORDER_SINGLE, SHADOW_ON, 1, 1, 17, 9, 0},
        {BORDER_SINGLE, SHADOW_ON, 1, 1, 18, 9, TOO_LARGE},
        {BORDER_SINGLE, SHADOW_ON, 1, 1, 17, 10, TOO_LARGE},
        // A shadow left and above needs them on that side.
        {BORDER_SINGLE, ABOVE_LEFT, 2, 2, 17, 9, 0},
        {BORDER_SINGLE, ABOVE_LEFT, 1, 2, 3, 3, TOO_LARGE},
        {BORDER_SINGLE, ABOVE_LEFT, 2, 1, 3, 3, TOO_LARGE},
        {BORDER_NONE, SHADOW_NONE, 0, 0, 20, 12, 0},  // no border: the whole screen
        {BORDER_NONE, SHADOW_NONE, 0, 0, 1, 1, 0},    // 1 x 1 is valid
        {BORDER_NONE, SHADOW_NONE, 0, 0, 0, 1, WERR_TOO_SMALL}, // a size of 0 is not
        {BORDER_NONE, SHADOW_NONE, 0, 0, 1, 0, WERR_TOO_SMALL},
        {BORDER_NONE, SHADOW_NONE, 19, 0, 2, 1, TOO_LARGE},
        // The farthest places and sizes an int can name are off the screen, not an overflow.
        {BORDER_SINGLE, ABOVE_LEFT, INT_MAX, 1, 1, 1, TOO_LARGE},
        {BORDER_SINGLE, SHADOW_ON, 1, INT_MAX, 1, 1, TOO_LARGE},
        {BORDER_NONE, SHADOW_ON, 0, 0, INT_MAX, 1, TOO_LARGE},
        {BORDER_NONE, SHADOW_NONE, 0, 0, 1, INT_MAX, TOO_LARGE},
        {BORDER_SINGLE, SHADOW_NONE, INT_MIN, INT_MIN, 1, 1, TOO_LARGE},
        // clang-format on
    };
    for (const Case &c : cases) {
        d_change(SYSBORDER, static_cast<int16_t>(c.border));
        d_change(SYSSHADOW, static_cast<int16_t>(c.shadow));
        win_errno = 0;
        Window *w = w_open(c.col, c.row, c.w, c.h);
        SCOPED_TRACE(::testing::Message()
                     << "border " << c.border << " shadow " << c.shadow << " at " << c.col << ","
                     << c.row << " " << c.w << "x" << c.h);
        if (c.error) {
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(win_errno, c.error);
            EXPECT_EQ(win_errfunc, FID_W_OPEN);
        } else {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(win_errno, 0);
            w_close(w);
        }
    }
    // Too many cells: only internal creation can ask for a buffer larger than the screen.
    EXPECT_EQ(window_create(0, 0, 5, 5, 200, 200, nullptr, 0x70, 1, 1), nullptr);
    EXPECT_EQ(win_errno, WERR_WINDOW_TOO_BIG);
    Window *w = window_create(0, 0, 5, 5, 131, 250, nullptr, 0x70, 1, 1); // 32750 cells
    ASSERT_NE(w, nullptr);
    // Nothing was added for the failed ones.
    EXPECT_EQ(the_screen.front, w);
    EXPECT_EQ(the_screen.back, w);
}

TEST_F(WindowTest, InfoReportsTheLayout) {
    d_change(SYSSHADOW, SHADOW_ON);
    d_change(SYSSCROLL, 1);
    d_change(SYSWINATTR, 0x1F);
    Window *w = w_open(3, 2, 5, 4);
    ASSERT_NE(w, nullptr);
    w_poscurs(w, 2, 1);
    const int want[][2] = {{WI_VIEW_COL, 0},    {WI_VIEW_ROW, 0},   {WI_VIEW_WIDTH, 5},
                           {WI_VIEW_HEIGHT, 4}, {WI_WIDTH, 5},      {WI_HEIGHT, 4},
                           {WI_CURSOR_COL, 2},  {WI_CURSOR_ROW, 1}, {WI_HAS_BORDER, 1},
                           {WI_OVERLAP, 0},     {WI_VISIBLE, 1},    {WI_COL, 3},
                           {WI_ROW, 2},         {WI_ATTR, 0x1F},    {WI_HAS_SHADOW, 1},
                           {WI_FLAG, 0},        {WI_SCROLL, 1}};
    for (auto [what, value] : want)
        EXPECT_EQ(w_info(w, what), value) << "what " << what;
    win_errno = 0;
    for (int what : {-1, 10, 11, 12, 13, 14, 15, 23, 100})
        EXPECT_EQ(w_info(w, what), -1) << "what " << what;
    EXPECT_EQ(win_errno, 0);
}

TEST_F(WindowTest, HandlesThatAreNotOpenFailWithError8) {
    Window *w = w_open(2, 2, 3, 3);
    Window stranger;
    Window *closed = w_open(8, 2, 3, 3);
    w_close(closed);
    char buf[4];
    for (Window *bad : {static_cast<Window *>(nullptr), &stranger, closed}) {
        win_errno = 0;
        EXPECT_EQ(w_close(bad), -1);
        EXPECT_EQ(win_errno, WERR_NOT_OPEN);
        EXPECT_EQ(w_on(bad), -1);
        EXPECT_EQ(w_off(bad), -1);
        EXPECT_EQ(w_info(bad, WI_VIEW_COL), -1);
        EXPECT_EQ(w_putcat(bad, 0, 0, 'x'), -1);
        EXPECT_EQ(w_print(bad, "x"), -1);
        EXPECT_EQ(w_readtext(bad, buf, 0, 0, 1), -1);
        EXPECT_EQ(w_moveto(bad, 1, 1), -1);
        EXPECT_EQ(w_get_parent(bad), nullptr);
        EXPECT_EQ(win_errno, WERR_NOT_OPEN);
    }
    EXPECT_EQ(win_errfunc, FID_W_GET_PARENT);
    EXPECT_TRUE(window_is_open(w));
}

TEST_F(WindowTest, ClosingHiddenWindowChangesNothingOnScreen) {
    Window *a = w_open(2, 2, 4, 2);
    Window *b = w_open(3, 3, 4, 2);
    ASSERT_EQ(w_off(b), 0);
    Lines shown = screen();
    uint64_t written = screen_stats.cells_written;
    ASSERT_EQ(w_close(b), 0);
    EXPECT_EQ(screen(), shown);
    EXPECT_EQ(screen_stats.cells_written, written);
    EXPECT_TRUE(window_is_open(a));
}

TEST_F(WindowTest, EventsAskThenReportAndRefusalKeepsTheWindow) {
    Window *w = w_open(2, 2, 4, 2);
    w->layout->handler = recorder;

    ASSERT_EQ(w_off(w), 0);
    ASSERT_EQ(w_on(w), 0);
    EXPECT_EQ(events, (std::vector<EventRecord>{{w, WEV_HIDE, 1, 0, 0},
                                                {w, WEV_HIDE, 0, 0, 0},
                                                {w, WEV_SHOW, 1, 0, 0},
                                                {w, WEV_SHOW, 0, 0, 0}}));

    // Refusals: w_on and w_off give -1, w_close the handler's own value.
    Lines shown = screen();
    refuse_event = WEV_HIDE;
    EXPECT_EQ(w_off(w), -1);
    EXPECT_EQ(w_info(w, WI_VISIBLE), 1);
    refuse_event = WEV_CLOSE;
    refuse_result = 7;
    events.clear();
    EXPECT_EQ(w_close(w), 7);
    EXPECT_TRUE(window_is_open(w));
    EXPECT_EQ(events, (std::vector<EventRecord>{{w, WEV_CLOSE, 1, 0, 0}}));
    EXPECT_EQ(screen(), shown);

    refuse_event = 0;
    events.clear();
    EXPECT_EQ(w_close(w), 0);
    EXPECT_FALSE(window_is_open(w));
    EXPECT_EQ(events, (std::vector<EventRecord>{{w, WEV_CLOSE, 1, 0, 0}, {w, WEV_CLOSE, 0, 0, 0}}));
}

int16_t keep_open_on_report(Window *, int event, int phase, int, int, int, int) {
    return (event == WEV_CLOSE && phase == 0) ? 1 : 0;
}

TEST_F(WindowTest, ReportThatObjectsLeavesWindowOpenButCloseSucceeds) {
    Window *w = w_open(2, 2, 4, 2);
    w->layout->handler = keep_open_on_report;
    EXPECT_EQ(w_close(w), 0);
    EXPECT_TRUE(window_is_open(w));
}

TEST_F(WindowTest, CloseAllFreesEverythingWithoutEvents) {
    Window *a = w_open(2, 2, 4, 2);
    Window *b = w_open(3, 3, 4, 2);
    a->layout->handler = recorder;
    b->layout->handler = recorder;
    for (int i = 0; i < COLS * ROWS; ++i)
        ASSERT_NE(display.cells()[i].ch, 'x');
    EXPECT_EQ(w_closeall(), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(the_screen.front, nullptr);
    EXPECT_FALSE(the_screen.initialised);
    EXPECT_EQ(w_closeall(), 0);
}

TEST_F(WindowTest, HiddenCreationAndOverlapLevels) {
    d_change(SYSBORDER, BORDER_NONE);
    d_change(SYSWINSHOW, 0);
    Window *back = w_open(0, 0, 10, 5);
    Window *touch = w_open(10, 0, 3, 3); // touches nothing of back
    Window *cover = w_open(8, 3, 4, 4);  // covers part of back's viewport
    EXPECT_EQ(w_info(back, WI_VISIBLE), 0);
    EXPECT_TRUE(screen_is(display, Lines(ROWS, std::string(COLS, '.'))));
    w_on(back);
    w_on(touch);
    EXPECT_EQ(w_info(back, WI_OVERLAP), 0);
    w_on(cover);
    EXPECT_EQ(w_info(back, WI_OVERLAP), 2);
    EXPECT_EQ(w_info(touch, WI_OVERLAP), 0);
    EXPECT_EQ(w_info(cover, WI_OVERLAP), 0);
    w_off(cover);
    EXPECT_EQ(w_info(back, WI_OVERLAP), 0);

    // A border of the window in front over the back window's border only: level 1.
    d_change(SYSWINSHOW, 1);
    d_change(SYSBORDER, BORDER_SINGLE);
    Window *framed = w_open(12, 6, 3, 2); // frame 11..15 x 5..8
    Window *beside = w_open(17, 6, 2, 2); // frame 16..19: no contact
    (void)beside;
    d_change(SYSBORDER, BORDER_NONE);
    Window *on_frame = w_open(15, 5, 1, 1); // on framed's top-right corner only
    (void)on_frame;
    EXPECT_EQ(w_info(framed, WI_OVERLAP), 1);
}

// Levels rise for hidden windows too: showing the front-most window raises every window behind
// it, and showing or hiding a window raises the one in front of it for every window further in
// front, shown or not. The windows behind the change are recomputed from the visible ones.
TEST_F(WindowTest, OverlapLevelsRiseForHiddenWindowsToo) {
    d_change(SYSBORDER, BORDER_NONE);
    d_change(SYSWINSHOW, 0);
    Window *low = w_open(0, 0, 10, 5);
    Window *middle = w_open(2, 1, 6, 3); // on low's viewport
    Window *top = w_open(4, 2, 6, 3);    // on middle's viewport
    w_on(top);
    EXPECT_EQ(w_info(low, WI_OVERLAP), 2);
    EXPECT_EQ(w_info(middle, WI_OVERLAP), 2);
    w_off(top);
    EXPECT_EQ(w_info(middle, WI_OVERLAP), 0);

    w_on(low);
    EXPECT_EQ(w_info(low, WI_OVERLAP), 0);
    EXPECT_EQ(w_info(middle, WI_OVERLAP), 2); // top, hidden, lies on its viewport
    w_on(middle);
    EXPECT_EQ(w_info(low, WI_OVERLAP), 2);
    EXPECT_EQ(w_info(middle, WI_OVERLAP), 0);
}

TEST_F(WindowTest, WriteUnderRecolouringShadowKeepsForegroundTakesBackground) {
    d_change(SYSBORDER, BORDER_NONE);
    d_change(SYSWINATTR, 0x1F);
    Window *back = w_open(0, 0, 10, 4);
    d_change(SYSWINATTR, 0x0F);
    Window *front = w_open(2, 1, 3, 1);
    // A shadow to the right and below, mask 70h, attribute 30h: it lies on (3,2), (4,2) and
    // the corner (5,2); (5,1) and (2,2) stay free.
    ASSERT_EQ(w_shadowchange(front, SHADOW_ON, 0x30, 0x70, 0, 0, 0), 0);
    ASSERT_EQ(w_putsat(back, 0, 2, "abcdefg"), 0);
    ASSERT_EQ(w_putsat(back, 0, 1, "0123456"), 0);
    EXPECT_TRUE(region_is(display, 0, 0, {"          .", "01   56   .", "abcdefg   ."},
                          {"bbbbbbbbbb.", "bbmmmbbbbb.", "bbbyyybbbb."}));
    // Hidden, the shadow gives the cells back their own attribute.
    ASSERT_EQ(w_off(front), 0);
    EXPECT_TRUE(region_is(display, 0, 1, {"0123456", "abcdefg"}, {"bbbbbbb", "bbbbbbb"}));
}

} // namespace

namespace {

TEST_F(WindowTest, WindowAtFindsTheFrontMostOwner) {
    d_change(SYSBORDER, BORDER_NONE);
    Window *back = w_open(0, 0, 10, 5);
    d_change(SYSSHADOW, SHADOW_ON);
    Window *front = w_open(2, 1, 3, 2); // shadow column 5 row 2, row 3 columns 3..4, corner (5,3)
    struct Case {
        int x, y;
        Window *want;
    } cases[] = {
        {0, 0, back},     {3, 1, front},   // viewports
        {5, 2, front},    {4, 3, front},   // a recolouring shadow still counts as the window's
        {5, 1, nullptr},  {2, 3, nullptr}, // the free cells beside the shadow
        {15, 8, nullptr},                  // nothing there
    };
    for (const Case &c : cases)
        EXPECT_EQ(window_at(c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(window_behind(front), back);
    EXPECT_EQ(window_behind(back), nullptr);
}

} // namespace

namespace {

TEST_F(WindowTest, OutOfMemoryLeavesNothingBehind) {
    Window *first = w_open(1, 1, 3, 1);
    Lines before = screen();
    Border tmpl;
    border_template(&tmpl);
    tmpl.upper_text = "Title";
    // Allocations in order: the record, the layout, the cell buffer, the border, the title.
    struct Case {
        long nth;
        int error;
    } cases[] = {{1, WERR_NEAR_HEAP},
                 {2, WERR_NEAR_HEAP},
                 {3, WERR_FAR_HEAP},
                 {4, WERR_NEAR_HEAP},
                 {5, WERR_NEAR_HEAP}};
    for (const Case &c : cases) {
        platform::fault_arm(platform::FaultKind::alloc, c.nth);
        win_errno = 0;
        EXPECT_EQ(window_create(6, 5, 4, 2, 4, 2, &tmpl, 0x70, 1, 1), nullptr) << c.nth;
        EXPECT_EQ(win_errno, c.error) << c.nth;
        EXPECT_EQ(the_screen.front, first);
        EXPECT_EQ(the_screen.back, first);
        EXPECT_EQ(screen(), before);
    }
    platform::fault_arm(platform::FaultKind::alloc, 0);

    // A buffer that cannot be had leaves the window as it was.
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(w_size(first, 10, 2), -1);
    EXPECT_EQ(win_errno, WERR_FAR_HEAP);
    EXPECT_EQ(w_info(first, WI_WIDTH), 3);
    // A message that cannot be copied leaves the side without one.
    ASSERT_EQ(w_umessage(first, "ab"), 0);
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(w_umessage(first, "xy"), -1);
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    EXPECT_EQ(first->border->upper_text, nullptr);
    EXPECT_TRUE(region_is(display, 0, 0, {"┌───┐"}));
    // A border record that cannot be had: the window stays without border.
    d_change(SYSBORDER, BORDER_NONE);
    Window *bare = w_open(10, 6, 3, 1);
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(w_borderchange(bare, BORDER_SINGLE, 0x1F), -1);
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    EXPECT_EQ(w_info(bare, WI_HAS_BORDER), 0);
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(w_shadowchange(bare, SHADOW_ON, 0x08, 0xFF, 0, 0, 0), -1);
    EXPECT_EQ(w_info(bare, WI_HAS_SHADOW), 0);
}

TEST_F(WindowTest, WindowWithoutSavedAreaIsShownAndHidingRepaints) {
    d_change(SYSSAVEWIN, 1);
    Window *back = w_open(1, 1, 6, 3);
    w_fillchar(back, 0, 0, 5, 2, 'A');
    Lines before = screen();
    // The record, layout, cells and border succeed; the saved area fails.
    platform::fault_arm(platform::FaultKind::alloc, 5);
    win_errno = 0;
    Window *w = w_open(3, 2, 4, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(win_errno, WERR_FAR_HEAP);
    EXPECT_EQ(w->saved_under, nullptr);
    EXPECT_TRUE(region_is(display, 2, 1, {"┌────┤"})); // joined with the frame behind
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_off(w), 0);
    EXPECT_EQ(screen_stats.repaints, repaints + 1);
    EXPECT_EQ(screen(), before);
}

} // namespace
