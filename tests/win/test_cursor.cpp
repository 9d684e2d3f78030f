// The window cursor, the viewport following it, the hardware cursor and read-back.

#include "screen_check.h"

#include <climits>

using namespace wintest;

namespace {

std::vector<int> hook_codes;
void record_hook(Window *, int code) {
    hook_codes.push_back(code);
}

struct Ev {
    int event, phase, a, b;
    bool operator==(const Ev &) const = default;
};
std::vector<Ev> evs;
int16_t record(Window *, int event, int phase, int a, int b, int, int) {
    evs.push_back({event, phase, a, b});
    return 0;
}

class CursorTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        d_change(SYSBORDER, BORDER_NONE);
        hook_codes.clear();
        evs.clear();
        hook_cursor_moved = record_hook;
    }
};

TEST_F(CursorTest, MovesStayInsideTheBuffer) {
    Window *w = w_open(0, 0, 6, 4);
    struct Case {
        int (*fn)(Window *, int);
        int n;
        int result, col, row, code; // code 0: the hook is not told
    } cases[] = {
        // clang-format off
        {w_cursright, 0, 0, 2, 1, CURSOR_MOVED_COL}, // a move of 0 succeeds and is told
        {w_cursright, 3, 0, 5, 1, CURSOR_MOVED_COL},
        {w_cursright, 4, -1, 2, 1, 0}, // past the last column
        {w_cursleft, 2, 0, 0, 1, CURSOR_MOVED_COL},
        {w_cursleft, 3, -1, 2, 1, 0},
        {w_cursdown, 2, 0, 2, 3, CURSOR_MOVED_ROW},
        {w_cursdown, 3, -1, 2, 1, 0},
        {w_cursup, 1, 0, 2, 0, CURSOR_MOVED_ROW},
        {w_cursup, 2, -1, 2, 1, 0},
        {w_cursup, -3, -1, 2, 1, 0},   // a negative count past the last row
        {w_cursup, -2, 0, 2, 3, CURSOR_MOVED_ROW},
        {w_cursup, INT_MIN, -1, 2, 1, 0},   // counts an int can hold, however far
        {w_cursdown, INT_MAX, -1, 2, 1, 0},
        {w_cursleft, INT_MIN, -1, 2, 1, 0},
        {w_cursright, INT_MAX, -1, 2, 1, 0},
        // clang-format on
    };
    for (const Case &c : cases) {
        ASSERT_EQ(w_poscurs(w, 2, 1), 0);
        hook_codes.clear();
        win_errno = 0;
        EXPECT_EQ(c.fn(w, c.n), c.result) << "n " << c.n;
        EXPECT_EQ(w_info(w, WI_CURSOR_COL), c.col);
        EXPECT_EQ(w_info(w, WI_CURSOR_ROW), c.row);
        if (c.code) {
            EXPECT_EQ(hook_codes, std::vector<int>{c.code});
        } else {
            EXPECT_TRUE(hook_codes.empty());
            EXPECT_EQ(win_errno, WERR_OUTSIDE_WINDOW);
        }
    }
    hook_codes.clear();
    EXPECT_EQ(w_poscurs(w, 5, 3), 0);
    EXPECT_EQ(hook_codes, std::vector<int>{CURSOR_MOVED_BOTH});
    for (auto [col, row] : {std::pair{6, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
        win_errno = 0;
        EXPECT_EQ(w_poscurs(w, col, row), -1);
        EXPECT_EQ(win_errno, WERR_OUTSIDE_WINDOW);
        EXPECT_EQ(win_errfunc, FID_W_POSCURS);
    }
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 5);
}

TEST_F(CursorTest, ViewportFollowsTheCursorAndAnnouncesEvent8) {
    Window *w = window_create(2, 1, 4, 2, 12, 5, nullptr, 0x70, 1, 1);
    w->layout->handler = record;
    for (int r = 0; r < 5; ++r)
        w_putsat(w, 0, r, std::string("abcdefghijkl").substr(r, 12 - r).c_str());
    EXPECT_TRUE(region_is(display, 2, 1, {"abcd", "bcde"}));

    // Right of the viewport: the cursor ends in its last column.
    ASSERT_EQ(w_poscurs(w, 9, 0), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 6);
    EXPECT_EQ(evs, (std::vector<Ev>{{WEV_VIEWSCROLL, 0, 6, 0}}));
    EXPECT_TRUE(region_is(display, 2, 1, {"ghij", "hijk"}));
    // Below and left: both coordinates change in one event.
    evs.clear();
    ASSERT_EQ(w_poscurs(w, 1, 4), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 1);
    EXPECT_EQ(w_info(w, WI_VIEW_ROW), 3);
    EXPECT_EQ(evs, (std::vector<Ev>{{WEV_VIEWSCROLL, 0, -5, 3}}));
    EXPECT_TRUE(region_is(display, 2, 1, {"efgh", "fghi"}));
    // Inside the viewport: nothing moves, nothing is announced.
    evs.clear();
    ASSERT_EQ(w_cursright(w, 2), 0);
    EXPECT_TRUE(evs.empty());

    // A hidden window's viewport follows too, silently.
    w_off(w);
    evs.clear();
    ASSERT_EQ(w_poscurs(w, 11, 0), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 8);
    EXPECT_EQ(w_info(w, WI_VIEW_ROW), 0);
    EXPECT_EQ(evs, (std::vector<Ev>{}));
}

TEST_F(CursorTest, HardwareCursorHidesWhileCovered) {
    Window *w = w_open(1, 1, 6, 3);
    w_poscurs(w, 2, 1);
    the_screen.cursor_window = w;
    update_cursor();
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    EXPECT_EQ(display.cursor_col(), 3);
    EXPECT_EQ(display.cursor_row(), 2);

    // A window over another part of the viewport leaves it alone.
    Window *aside = w_open(5, 2, 3, 3);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    // One over the cursor cell hides it; it comes back when that window goes.
    Window *cover = w_open(2, 2, 2, 1);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    w_poscurs(w, 0, 0); // moved out from under the cover
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    EXPECT_EQ(display.cursor_col(), 1);
    w_poscurs(w, 2, 1);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    w_close(cover);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    EXPECT_EQ(display.cursor_col(), 3);

    // A free shadow cell does not cover: a shadow to the right and below of a window whose
    // frame ends just left of the cursor leaves the cell beside its top row free.
    d_change(SYSSHADOW, SHADOW_ON);
    Window *shadowed = w_open(0, 2, 3, 1); // shadow row 3, corner (3,3), free (3,2)
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    w_close(shadowed);

    // Hiding the cursor window hides the cursor; closing it forgets it.
    w_off(w);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    w_on(w);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    w_close(w);
    EXPECT_EQ(the_screen.cursor_window, nullptr);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    (void)aside;
}

TEST_F(CursorTest, CursorOutsideTheViewportIsNotShown) {
    d_change(SYSFOLLOW, 0);
    Window *w = window_create(1, 1, 3, 2, 8, 4, nullptr, 0x70, 1, 1);
    the_screen.cursor_window = w;
    w_poscurs(w, 1, 1);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);
    w_poscurs(w, 5, 1);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
}

TEST_F(CursorTest, ReadBack) {
    Window *w = w_open(0, 0, 6, 2);
    w_putsat(w, 0, 0, "ab\xB0x");
    w_fillcolor(w, 1, 0, 1, 0, 0x4E);
    EXPECT_EQ(w_readchar(w, 2, 0), 176); // never negative
    EXPECT_EQ(w_readattr(w, 1, 0), 0x4E);
    char buf[16] = "zzzz";
    EXPECT_EQ(w_readtext(w, buf, 3, 1, 0), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(w_readtext(w, buf, 0, 0, 6), 6);
    EXPECT_STREQ(buf, "ab\xB0x  ");
    EXPECT_EQ(w_readattrs(w, buf, 0, 0, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "\x70\x4E\x70");
    Cell cells[2];
    EXPECT_EQ(w_readcells(w, cells, 1, 0, 2), 2);
    EXPECT_EQ(cells[0], (Cell{'b', 0x4E}));
    EXPECT_EQ(cells[1], (Cell{0xB0, 0x70}));

    // Errors: the run functions report under w_readtext's identifier.
    struct Bad {
        int col, row, count;
    } bad[] = {{0, 2, 1}, {5, 0, 2}, {-1, 0, 1}, {0, 0, 7}, {0, -1, 1}};
    for (const Bad &b : bad) {
        win_errno = 0;
        EXPECT_EQ(w_readtext(w, buf, b.col, b.row, b.count), -1);
        EXPECT_EQ(w_readattrs(w, buf, b.col, b.row, b.count), -1);
        EXPECT_EQ(w_readcells(w, cells, b.col, b.row, b.count), -1);
        EXPECT_EQ(win_errno, WERR_BEYOND_WINDOW);
        EXPECT_EQ(win_errfunc, FID_W_READTEXT);
    }
    EXPECT_EQ(w_readchar(w, 6, 0), -1);
    EXPECT_EQ(win_errfunc, FID_W_READCHAR);
    EXPECT_EQ(w_readattr(w, 0, 2), -1);
    EXPECT_EQ(win_errfunc, FID_W_READATTR);

    // Hidden windows and cells outside the viewport read the same.
    w_off(w);
    EXPECT_EQ(w_readchar(w, 0, 0), 'a');
}

} // namespace
