// Text output into windows: positioned writes, fills, printing with wrap, scroll and
// backspace, and what reaches the display of covered and uncovered windows.

#include "screen_check.h"

#include <cstring>
#include <string>

using namespace wintest;

namespace {

std::vector<int> hook_codes;
void record_hook(Window *, int code) {
    hook_codes.push_back(code);
}

struct ViewEvent {
    int event, phase, a, b;
    bool operator==(const ViewEvent &) const = default;
};
std::vector<ViewEvent> view_events;
int16_t record_view(Window *, int event, int phase, int a, int b, int, int) {
    view_events.push_back({event, phase, a, b});
    return 0;
}

class TextTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        d_change(SYSBORDER, BORDER_NONE);
        hook_codes.clear();
        view_events.clear();
    }

    // The buffer of a window as lines of characters.
    static Lines buffer(Window *w) {
        Lines out;
        for (int r = 0; r < w_info(w, WI_HEIGHT); ++r) {
            char line[80];
            w_readtext(w, line, 0, r, w_info(w, WI_WIDTH));
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(TextTest, PrintingWrapsScrollsAndBacksUp) {
    struct Case {
        const char *name;
        int scroll, wrap;
        const char *text;
        Lines want;
        int col, row;
    } cases[] = {
        {"backspace", 0, 1, "AB\bC", {"AC   ", "     ", "     "}, 2, 0},
        {"wrap to next row", 0, 1, "abcdefg", {"abcde", "fg   ", "     "}, 2, 1},
        {"backspace over row start", 0, 1, "abcdef\b\bX", {"abcdX", "f    ", "     "}, 0, 1},
        {"line feed, carriage return", 0, 1, "ab\ncd\rX", {"ab   ", "Xd   ", "     "}, 1, 1},
        // On the last row without scrolling the cursor goes back to column 0 of that row.
        {"last row overwritten", 0, 1, "\n\nabcdefg", {"     ", "     ", "fgcde"}, 2, 2},
        {"line feed on last row, no scroll", 0, 1, "a\nb\nc\nd", {"a    ", "b    ", "d    "}, 1, 2},
        {"line feed on last row scrolls", 1, 1, "a\nb\nc\nd", {"b    ", "c    ", "d    "}, 1, 2},
        {"wrap on last row scrolls", 1, 1, "\n\nabcdefg", {"     ", "abcde", "fg   "}, 2, 2},
        // Without wrapping the cursor stays in the last column.
        {"no wrap", 0, 0, "abcdefg", {"abcdg", "     ", "     "}, 4, 0},
        {"no wrap, backspace at column 0", 0, 0, "\n\b\bx", {"     ", "x    ", "     "}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        d_change(SYSSCROLL, static_cast<int16_t>(c.scroll));
        d_change(SYSWRAP, static_cast<int16_t>(c.wrap));
        Window *w = w_open(1, 1, 5, 3);
        EXPECT_EQ(w_print(w, c.text), int(std::strlen(c.text)));
        EXPECT_EQ(buffer(w), c.want);
        EXPECT_EQ(w_info(w, WI_CURSOR_COL), c.col);
        EXPECT_EQ(w_info(w, WI_CURSOR_ROW), c.row);
        // The display shows the same.
        Lines shown = chars_of(display, 1, 1, 5, 3);
        EXPECT_EQ(shown, c.want);
        w_close(w);
    }
}

TEST_F(TextTest, PrintVariants) {
    Window *w = w_open(0, 0, 10, 3);
    hook_cursor_moved = record_hook;
    EXPECT_EQ(w_printl(w, "abc"), 3); // the line feed is not counted
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 0);
    EXPECT_EQ(w_info(w, WI_CURSOR_ROW), 1);
    EXPECT_EQ(hook_codes, (std::vector<int>{CURSOR_MOVED_COL, CURSOR_MOVED_COL, CURSOR_MOVED_COL,
                                            CURSOR_MOVED_BOTH}));
    EXPECT_EQ(w_printc(w, 'z'), 0);
    EXPECT_EQ(w_printf(w, "%d-%s", 42, "x"), 4);
    EXPECT_EQ(buffer(w), (Lines{"abc       ", "z42-x     ", "          "}));
    // A formatted text longer than 255 characters is cut there.
    w_poscurs(w, 0, 0);
    std::string long_text(300, 'q');
    EXPECT_EQ(w_printf(w, "%s", long_text.c_str()), 255);
}

TEST_F(TextTest, PositionedWritesCheckTheirPlace) {
    Window *w = w_open(2, 1, 6, 2);
    w_poscurs(w, 1, 1);
    EXPECT_EQ(w_putsat(w, 2, 0, "wxyz"), 0); // ends exactly in the last column
    win_errno = 0;
    EXPECT_EQ(w_putsat(w, 3, 0, "wxyz"), -1);
    EXPECT_EQ(win_errno, WERR_BEYOND_WINDOW);
    EXPECT_EQ(win_errfunc, FID_W_PUTSAT);
    EXPECT_EQ(w_putsat(w, 0, 2, ""), -1);
    EXPECT_EQ(w_putcat(w, 6, 0, 'x'), -1);
    EXPECT_EQ(w_putcat(w, -1, 0, 'x'), -1);
    EXPECT_EQ(w_putcat(w, 0, 1, 0xB0), 0);
    EXPECT_EQ(w_puts_centered(w, -1, "ab"), 0); // the cursor's row
    EXPECT_EQ(w_puts_centered(w, 0, "1234567"), -1);
    EXPECT_EQ(win_errfunc, FID_W_PUTS_CENTERED);
    EXPECT_EQ(buffer(w), (Lines{"  wxyz", "\xB0 ab  "}));
    EXPECT_TRUE(region_is(display, 2, 1, {"  wxyz", "░ ab  "}));
    // The cursor did not move.
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 1);
    EXPECT_EQ(w_info(w, WI_CURSOR_ROW), 1);

    // Centring in a 71-column buffer: (71 - 4) / 2 = 33.
    Window *wide = window_create(0, 5, 10, 1, 71, 1, nullptr, 0x70, 1, 1);
    ASSERT_EQ(w_puts_centered(wide, 0, "abcd"), 0);
    EXPECT_EQ(w_readchar(wide, 33, 0), 'a');
    EXPECT_EQ(w_readchar(wide, 32, 0), ' ');
}

TEST_F(TextTest, FillsAndClear) {
    Window *w = w_open(1, 1, 5, 3);
    w_putsat(w, 0, 0, "abcde");
    ASSERT_EQ(w_fillcolor(w, 1, 0, 3, 1, 0x4E), 0);
    ASSERT_EQ(w_fillchar(w, 0, 1, 4, 2, '#'), 0);
    ASSERT_EQ(w_fillarea(w, 4, 2, 4, 2, '*', 0x1F), 0);
    EXPECT_TRUE(region_is(display, 1, 1, {"abcde", "#####", "####*"}, {"wrrrw", "wrrrw", "wwwwb"}));
    // Errors change nothing.
    struct Bad {
        int x1, y1, x2, y2, error;
    } bad[] = {{0, 0, 5, 0, 21},  {-1, 0, 1, 0, 21}, {0, 0, 0, 3, 21},
               {0, -1, 0, 0, 21}, {3, 0, 2, 0, 35},  {0, 2, 0, 1, 35}};
    Lines before = screen();
    for (const Bad &b : bad) {
        win_errno = 0;
        EXPECT_EQ(w_fillcolor(w, b.x1, b.y1, b.x2, b.y2, 0), -1);
        EXPECT_EQ(win_errno, b.error);
        EXPECT_EQ(w_fillchar(w, b.x1, b.y1, b.x2, b.y2, 'z'), -1);
        EXPECT_EQ(w_fillarea(w, b.x1, b.y1, b.x2, b.y2, 'z', 0), -1);
    }
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(w_readattr(w, 0, 0), 0x70);

    d_change(SYSCLRCHAR, ':');
    w_poscurs(w, 2, 2);
    ASSERT_EQ(w_clear(w), 0);
    EXPECT_TRUE(region_is(display, 1, 1, {":::::", ":::::", ":::::"}, {"wwwww", "wwwww", "wwwww"}));
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 2); // the cursor stays
}

TEST_F(TextTest, OutputIntoCoveredWindowStopsAtEveryKindOfCover) {
    Window *back = w_open(0, 0, 12, 4);
    d_change(SYSBORDER, BORDER_SINGLE);
    d_change(SYSWINATTR, 0x0F);
    Window *front = w_open(4, 1, 2, 1); // frame columns 3..6, rows 0..2
    // A drawn shadow on the right and below: column 7 rows 1..2, row 3 columns 4..6,
    // corner (7,3).
    ASSERT_EQ(w_shadowchange(front, SHADOW_ON, 0x08, 0xFF, 0xB0, 0xB1, 0xB2), 0);
    for (int r = 0; r < 4; ++r)
        ASSERT_EQ(w_putsat(back, 0, r, "abcdefghijkl"), 0);
    EXPECT_TRUE(region_is(display, 0, 0,
                          {"abc┌──┐hijkl.", "abc│  │░ijkl.", "abc└──┘░ijkl.", "abcd▒▒▒▓ijkl."},
                          {"wwwbbbbwwwww.", "wwwbmmbswwww.", "wwwbbbbswwww.", "wwwwsssswwww."}));
    // Hiding the front window shows everything that was written beneath it.
    w_off(front);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(region_is(display, 0, r, {"abcdefghijkl"}));
}

TEST_F(TextTest, WritesBeneathSeveralShadowsShowWhatARepaintShows) {
    d_change(SYSWINATTR, 0x17);
    Window *back = w_open(0, 0, 12, 4);
    d_change(SYSWINATTR, 0x70);
    // Two shadows on (3,1): one sets the background (mask 70h), the one in front the
    // foreground (mask 0Fh); each applies over the one behind it.
    Window *a = w_open(2, 0, 2, 1); // shadow row y 1, column 3; corner (4,1)
    ASSERT_EQ(w_shadowchange(a, SHADOW_ON, 0x30, 0x70, 0, 0, 0), 0);
    Window *b = w_open(1, 0, 2, 1); // shadow row y 1, column 2; corner (3,1)
    ASSERT_EQ(w_shadowchange(b, SHADOW_ON, 0x0E, 0x0F, 0, 0, 0), 0);
    // A third window whose free shadow cell is (3,1) changes nothing there.
    Window *c = w_open(3, 0, 1, 1);
    ASSERT_EQ(w_shadowchange(c, SHADOW_ON, 0x4E, 0xFF, 0, 0, 0), 0);
    uint8_t repainted = display.at(3, 1).attr;
    EXPECT_EQ(repainted, 0x3E); // (17h & ~70h | 30h) & ~0Fh | 0Eh
    ASSERT_EQ(w_putsat(back, 0, 1, "abcdef"), 0);
    EXPECT_EQ(display.at(3, 1), (Cell{'d', 0x3E}));
    EXPECT_EQ(display.at(2, 1).attr, 0x1E); // b's shadow alone
    EXPECT_EQ(display.at(5, 1).attr, 0x17); // nobody's
}

TEST_F(TextTest, OutputIntoUncoveredWindowGoesStraightToTheDisplay) {
    Window *back = w_open(0, 0, 12, 4);
    Window *aside = w_open(14, 0, 4, 4); // does not touch back
    (void)aside;
    uint64_t repaints = screen_stats.repaints;
    uint64_t copies = screen_stats.display_copies;
    ASSERT_EQ(w_print(back, "hello"), 5);
    EXPECT_EQ(screen_stats.repaints, repaints);
    EXPECT_EQ(screen_stats.display_copies - copies, 5u); // one per character
    EXPECT_TRUE(region_is(display, 0, 0, {"hello"}));
}

TEST_F(TextTest, ViewportFollowsThePrintingCursor) {
    Window *w = window_create(1, 1, 4, 2, 10, 3, nullptr, 0x70, 1, 1);
    w->layout->handler = record_view;
    ASSERT_EQ(w_print(w, "abcdef"), 6);
    // The cursor is in column 6: the viewport shows columns 3..6.
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 3);
    EXPECT_EQ(view_events, (std::vector<ViewEvent>{{WEV_VIEWSCROLL, 0, 1, 0},
                                                   {WEV_VIEWSCROLL, 0, 1, 0},
                                                   {WEV_VIEWSCROLL, 0, 1, 0}}));
    EXPECT_TRUE(region_is(display, 1, 1, {"def ", "    "}));
    view_events.clear();
    ASSERT_EQ(w_print(w, "\n\n"), 2);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_ROW), 1);
    EXPECT_EQ(view_events,
              (std::vector<ViewEvent>{{WEV_VIEWSCROLL, 0, -3, 0}, {WEV_VIEWSCROLL, 0, 0, 1}}));
    EXPECT_TRUE(region_is(display, 1, 1, {"    ", "    "}));

    // Without following, the viewport stays.
    d_change(SYSFOLLOW, 0);
    view_events.clear();
    w_poscurs(w, 9, 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 0);
    EXPECT_TRUE(view_events.empty());
}

TEST_F(TextTest, MousePointerIsHiddenOnlyAroundDrawing) {
    Window *w = w_open(0, 0, 5, 2);
    EXPECT_EQ(mouse_hide_count(), 0);
    w_print(w, "abc");
    w_putsat(w, 0, 1, "xy");
    w_umessage(w, nullptr);
    EXPECT_EQ(mouse_hide_count(), 0);
    // Nested hides do not stack.
    mouse_hide_pointer();
    mouse_hide_pointer();
    EXPECT_EQ(mouse_hide_count(), -1);
    mouse_show_pointer();
    mouse_show_pointer();
    EXPECT_EQ(mouse_hide_count(), 0);
}

} // namespace
