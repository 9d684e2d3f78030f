// Moving, resizing and restacking windows, and sub-windows that follow their parent.

#include "fault/fault.h"
#include "screen_check.h"

#include <climits>

using namespace wintest;

namespace {

// Checks moving, resizing, restacking, hiding and closing of windows, alone and with sub-windows
// attached. A change first asks the handlers in phase 1, where an answer can refuse it, and
// reports to them in phase 0 once it goes ahead. The handlers here log each call into global lists
// and take their answers from global variables, and the tests compare those lists and the
// characters on the display with what is expected. The fixtures clear the globals before each
// test, since they would otherwise carry over.
struct Ev {
    Window *win;
    int event, phase, a, b;
    bool operator==(const Ev &) const = default;
};
std::vector<Ev> evs;
int refuse = 0; // event refused in phase 1

// Logs the call before answering, so a refused request still appears in evs. Only phase 1 can be
// refused; the report in phase 0 gets 0.
int16_t record(Window *win, int event, int phase, int a, int b, int, int) {
    evs.push_back({win, event, phase, a, b});
    return (phase == 1 && event == refuse) ? 1 : 0;
}

int sub_answer = 0; // what sub_handler answers in phase 1
int sub_report = 0; // and in phase 0
std::vector<Ev> sub_evs;
// Passed to w_add_subwindow, so it is asked on behalf of the parent's change, while record, set as
// layout->handler, sees the window's own events. A negative sub_answer refuses the parent's change
// and 0 accepts it.
int16_t sub_handler(Window *win, int event, int phase, int a, int b, int, int) {
    sub_evs.push_back({win, event, phase, a, b});
    return static_cast<int16_t>(phase == 1 ? sub_answer : sub_report);
}

class MoveTest : public ScreenTest {
  protected:
    // The base set-up runs first, then the logs and answers return to accepting everything with
    // nothing recorded.
    void SetUp() override {
        ScreenTest::SetUp();
        evs.clear();
        sub_evs.clear();
        refuse = 0;
        sub_answer = 0;
        sub_report = 0;
    }

    // Coordinates passed to w_fillchar are inclusive, so the last column is w - 1 and the last row
    // h - 1.
    Window *filled(int col, int row, int w, int h, char ch) {
        Window *win = w_open(col, row, w, h);
        w_fillchar(win, 0, 0, w - 1, h - 1, ch);
        return win;
    }
};

TEST_F(MoveTest, MoveRepaintsAndAnnounces) {
    Window *w = filled(2, 2, 3, 1, 'A');
    w->layout->handler = record;
    // Positions count from 0 and name the first cell inside the frame, so a window at (4,3) has
    // its frame corner at (3,2).
    ASSERT_EQ(w_moveto(w, 4, 3), 0);
    EXPECT_TRUE(screen_is(display, {
                                       "....................",
                                       "....................",
                                       "...┌───┐............",
                                       "...│AAA│............",
                                       "...└───┘............",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                   }));
    // The events carry the distance moved, not the new position: from (2,2) to (4,3) is (2,1).
    EXPECT_EQ(evs, (std::vector<Ev>{{w, WEV_MOVE, 1, 2, 1}, {w, WEV_MOVE, 0, 2, 1}}));

    // A move by nothing is still announced and repaints.
    evs.clear();
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_moveto(w, 4, 3), 0);
    EXPECT_EQ(evs, (std::vector<Ev>{{w, WEV_MOVE, 1, 0, 0}, {w, WEV_MOVE, 0, 0, 0}}));
    EXPECT_EQ(screen_stats.repaints, repaints + 1);

    // Off the screen: error 18, nothing moves, nothing is announced.
    evs.clear();
    Lines before = screen();
    // The frame needs a cell on each side. Column 0 would put the left edge at -1, and column 17
    // with three cells inside would put the right edge at 20, one past the last column, 19.
    EXPECT_EQ(w_moveto(w, 0, 3), -1);
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    EXPECT_EQ(w_moveto(w, 17, 3), -1);
    // The extreme values check that the range test does not wrap round when the width or the old
    // position is brought in.
    EXPECT_EQ(w_moveto(w, INT_MAX, INT_MAX), -1);
    EXPECT_EQ(w_moveto(w, INT_MIN, 3), -1);
    EXPECT_TRUE(evs.empty());
    // A refusal: -1, nothing changes.
    refuse = WEV_MOVE;
    // The handler says no in phase 1, before anything has been changed, so there is nothing to
    // undo.
    EXPECT_EQ(w_moveto(w, 8, 8), -1);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(w_info(w, WI_COL), 4);

    // A hidden window only announces the move.
    refuse = 0;
    w_off(w);
    evs.clear();
    repaints = screen_stats.repaints;
    // Both phases still run for a hidden window and its position is updated; only the repaint is
    // left out. Showing it afterwards draws it at the new place.
    ASSERT_EQ(w_moveto(w, 10, 5), 0);
    EXPECT_EQ(screen_stats.repaints, repaints);
    EXPECT_EQ(evs.size(), 2u);
    w_on(w);
    EXPECT_TRUE(region_is(display, 9, 4, {"┌───┐", "│AAA│", "└───┘"}));
}

TEST_F(MoveTest, ViewSize) {
    d_change(SYSBORDER, BORDER_NONE);
    Window *w = window_create(1, 1, 3, 2, 10, 4, nullptr, 0x70, 1, 1);
    w->layout->handler = record;
    for (int r = 0; r < 4; ++r)
        w_putsat(w, 0, r, "0123456789");
    // The viewport scrolls just far enough to hold the cursor in its last column: 7 - 3 + 1 = 5.
    w_poscurs(w, 7, 0); // viewport columns 5..7
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 5);
    evs.clear();

    // The full buffer: view_col goes back to 0.
    ASSERT_EQ(w_viewsize(w, 10, 4), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 0);
    EXPECT_EQ(evs, (std::vector<Ev>{{w, WEV_VIEWSIZE, 1, 7, 2}, {w, WEV_VIEWSIZE, 0, 7, 2}}));
    EXPECT_TRUE(region_is(display, 0, 0,
                          {"...........", ".0123456789", ".0123456789", ".0123456789",
                           ".0123456789", "..........."}));
    // The cursor is still in column 7, yet the view stays at column 0: shrinking does not scroll
    // back to the cursor.
    ASSERT_EQ(w_viewsize(w, 2, 1), 0);
    EXPECT_TRUE(region_is(display, 0, 0, {"....", ".01.", "...."}));

    // A size beyond the 10 by 4 buffer gives 17 and a size of zero gives 16.
    struct Bad {
        int w, h, error;
    } bad[] = {{11, 1, 17}, {1, 5, 17}, {0, 1, 16}, {1, 0, 16}};
    for (const Bad &b : bad) {
        win_errno = 0;
        EXPECT_EQ(w_viewsize(w, b.w, b.h), -1);
        EXPECT_EQ(win_errno, b.error);
    }
    w_moveto(w, 12, 1);
    // Nine columns fit the buffer, so here it is the screen's width that refuses.
    EXPECT_EQ(w_viewsize(w, 9, 1), -1); // 12 + 9 > 20
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    EXPECT_EQ(w_info(w, WI_VIEW_WIDTH), 2);
}

TEST_F(MoveTest, BufferSize) {
    Window *w = w_open(1, 1, 4, 2);
    w_putsat(w, 0, 0, "abcd");
    w_putsat(w, 0, 1, "efgh");
    w_poscurs(w, 3, 1);
    std::vector<int> codes;
    // The static pointer lets the lambda reach codes without a capture. It refers to a local
    // vector, so it has to be set again on each run.
    static std::vector<int> *sink;
    sink = &codes;
    hook_cursor_moved = [](Window *, int code) { sink->push_back(code); };

    // Larger: the old contents stay at their places, the rest is blank.
    d_change(SYSCLRCHAR, ':');
    ASSERT_EQ(w_size(w, 6, 3), 0);
    char buf[8];
    w_readtext(w, buf, 0, 2, 6);
    EXPECT_STREQ(buf, "      ");
    w_readtext(w, buf, 0, 0, 6);
    EXPECT_STREQ(buf, "abcd  ");
    // The cursor at (3,1) still lies inside the larger buffer, so the hook has nothing to tell.
    EXPECT_TRUE(codes.empty());
    // Back to the viewport's size: the top-left part stays, the cursor is kept inside.
    w_poscurs(w, 5, 2);
    // Placing the cursor told the hook as well; that entry must go before the resize is checked.
    codes.clear();
    ASSERT_EQ(w_size(w, 4, 2), 0);
    // The cursor at (5,2) is pulled back to the last cell of a 4 by 2 buffer, (3,1). Both
    // coordinates change but the hook is called once.
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 3);
    EXPECT_EQ(w_info(w, WI_CURSOR_ROW), 1);
    EXPECT_EQ(codes, std::vector<int>{CURSOR_MOVED_BOTH});
    EXPECT_TRUE(region_is(display, 0, 0, {"┌────┐", "│abcd│", "│efgh│", "└────┘"}));

    win_errno = 0;
    // The buffer may never be smaller than the viewport, here 4 by 2, in either direction.
    EXPECT_EQ(w_size(w, 3, 2), -1);
    EXPECT_EQ(win_errno, WERR_SMALLER_THAN_VIEWPORT);
    EXPECT_EQ(w_size(w, 4, 1), -1);
    // 200 by 200 is 40000 cells, which is over the limit on a window's size.
    EXPECT_EQ(w_size(w, 200, 200), -1);
    EXPECT_EQ(win_errno, WERR_WINDOW_TOO_BIG);
    EXPECT_EQ(w_info(w, WI_WIDTH), 4);
}

TEST_F(MoveTest, BufferSizeMovesTheViewportBack) {
    d_change(SYSBORDER, BORDER_NONE);
    Window *w = window_create(0, 0, 2, 1, 8, 1, nullptr, 0x70, 1, 1);
    w->layout->handler = record;
    w_poscurs(w, 7, 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 6);
    evs.clear();
    // A buffer of 4 and a viewport of 2 allow view columns up to 4 - 2 = 2. The view goes from 6
    // to 2, announced as -4, and the cursor from 7 to 3.
    ASSERT_EQ(w_size(w, 4, 1), 0);
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 2);
    EXPECT_EQ(w_info(w, WI_CURSOR_COL), 3);
    EXPECT_EQ(evs, (std::vector<Ev>{{w, WEV_VIEWSCROLL, 0, -4, 0}}));
}

TEST_F(MoveTest, FrontAndBack) {
    // With joining off, each frame keeps its own corners where the two overlap, so the pictures
    // show plainly which window is on top.
    d_change(SYSJOIN, 0);
    Window *a = filled(2, 2, 4, 2, 'A');
    Window *b = filled(4, 3, 4, 2, 'B');
    a->layout->handler = record;
    b->layout->handler = record;
    const Lines b_in_front = {".┌────┐....", ".│A┌────┐..", ".│A│BBBB│..", ".└─│BBBB│..",
                              "...└────┘.."};
    const Lines a_in_front = {".┌────┐....", ".│AAAA│─┐..", ".│AAAA│B│..", ".└────┘B│..",
                              "...└────┘.."};
    EXPECT_TRUE(region_is(display, 0, 1, b_in_front));

    // Already in front, already at the back: nothing happens, nothing is announced.
    EXPECT_EQ(w_front(b), 0);
    EXPECT_EQ(w_back(a), 0);
    EXPECT_TRUE(evs.empty());

    ASSERT_EQ(w_front(a), 0);
    EXPECT_EQ(the_screen.front, a);
    EXPECT_TRUE(region_is(display, 0, 1, a_in_front));
    EXPECT_EQ(evs, (std::vector<Ev>{{a, WEV_FRONT, 1, 0, 0}, {a, WEV_FRONT, 0, 0, 0}}));

    evs.clear();
    ASSERT_EQ(w_back(a), 0);
    EXPECT_EQ(the_screen.back, a);
    EXPECT_TRUE(region_is(display, 0, 1, b_in_front));
    EXPECT_EQ(evs, (std::vector<Ev>{{a, WEV_BACK, 1, 0, 0}, {a, WEV_BACK, 0, 0, 0}}));

    // Refused: nothing changes.
    refuse = WEV_FRONT;
    // The question comes before the relinking, so b is still in front after the refusal.
    EXPECT_EQ(w_front(a), -1);
    EXPECT_EQ(the_screen.front, b);
    EXPECT_TRUE(region_is(display, 0, 1, b_in_front));

    // A hidden window is only relinked.
    refuse = 0;
    w_off(a);
    Lines hidden = screen();
    // The order changes at once but the screen does not; w_on then draws the window at its new
    // depth.
    ASSERT_EQ(w_front(a), 0);
    EXPECT_EQ(the_screen.front, a);
    EXPECT_EQ(screen(), hidden);
    w_on(a);
    EXPECT_TRUE(region_is(display, 0, 1, a_in_front));
}

// Parent P at (2,2) 3x1, sub-windows C1 at (9,2) and C2 at (2,6), all bordered.
class SubwindowTest : public MoveTest {
  protected:
    Window *p = nullptr, *c1 = nullptr, *c2 = nullptr;
    void SetUp() override {
        MoveTest::SetUp();
        d_change(SYSJOIN, 0);
        p = filled(2, 2, 3, 1, 'P');
        c1 = filled(9, 2, 3, 1, '1');
        c2 = filled(2, 6, 3, 1, '2');
        // New sub-windows go to the head of the list. Adding c1 before c2 means that c2 is visited
        // first, and the expected event orders below depend on it.
        ASSERT_EQ(w_add_subwindow(p, c1, sub_handler), 0);
        ASSERT_EQ(w_add_subwindow(p, c2, sub_handler), 0);
        // The recording handlers go in last, so that the set-up itself leaves nothing in evs.
        for (Window *w : {p, c1, c2})
            w->layout->handler = record;
    }
};

TEST_F(SubwindowTest, LinksAndTheirErrors) {
    EXPECT_EQ(w_get_child(p), c2); // newest first
    EXPECT_EQ(w_get_sibling(c2), c1);
    EXPECT_EQ(w_get_sibling(c1), nullptr);
    EXPECT_EQ(w_get_parent(c1), p);
    EXPECT_EQ(w_get_parent(p), nullptr);
    // The relation runs downwards only: a child belongs to its parent, but the parent does not
    // belong to the child.
    EXPECT_EQ(is_window_or_child(p, c1), 1);
    EXPECT_EQ(is_window_or_child(p, p), 1);
    EXPECT_EQ(is_window_or_child(c1, p), 0);

    win_errno = 0;
    // A window has at most one parent, so c1 must be detached from p before it can be attached
    // elsewhere.
    EXPECT_EQ(w_add_subwindow(c2, c1, nullptr), -1);
    EXPECT_EQ(win_errno, WERR_ALREADY_SUBWINDOW);
    EXPECT_EQ(w_add_subwindow(c1, p, nullptr), -1); // would make a ring
    EXPECT_EQ(w_add_subwindow(p, p, nullptr), -1);
    EXPECT_EQ(w_del_subwindow(p), -1);
    EXPECT_EQ(win_errno, WERR_NOT_SUBWINDOW);
    // c2 is the head of the list, so taking it out has to make c1 the parent's first child.
    ASSERT_EQ(w_del_subwindow(c2), 0);
    EXPECT_EQ(w_get_parent(c2), nullptr);
    EXPECT_EQ(w_get_child(p), c1);
    EXPECT_EQ(w_del_subwindow(c2), -1);
}

TEST_F(SubwindowTest, MovingTheParentMovesItsSubWindows) {
    // The move shifts all three windows by (1,1), and the counter shows whether each of them
    // repainted on its own.
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_moveto(p, 3, 3), 0);
    EXPECT_TRUE(screen_is(display, {
                                       "....................",
                                       "....................",
                                       "..┌───┐..┌───┐......",
                                       "..│PPP│..│111│......",
                                       "..└───┘..└───┘......",
                                       "....................",
                                       "..┌───┐.............",
                                       "..│222│.............",
                                       "..└───┘.............",
                                       "....................",
                                       "....................",
                                       "....................",
                                   }));
    EXPECT_EQ(screen_stats.repaints, repaints + 1); // once for the whole family
    // Through the link handlers, both sub-windows are asked before either gets a report, so a late
    // refusal finds nothing moved yet.
    EXPECT_EQ(sub_evs, (std::vector<Ev>{{c2, WEV_MOVE, 1, 1, 1},
                                        {c1, WEV_MOVE, 1, 1, 1},
                                        {c2, WEV_MOVE, 0, 1, 1},
                                        {c1, WEV_MOVE, 0, 1, 1}}));
    // The windows' own handlers see a nested order: the parent is asked first, each sub-window
    // then completes its move, and the parent's report comes last.
    EXPECT_EQ(evs, (std::vector<Ev>{{p, WEV_MOVE, 1, 1, 1},
                                    {c2, WEV_MOVE, 1, 1, 1},
                                    {c2, WEV_MOVE, 0, 1, 1},
                                    {c1, WEV_MOVE, 1, 1, 1},
                                    {c1, WEV_MOVE, 0, 1, 1},
                                    {p, WEV_MOVE, 0, 1, 1}}));
}

TEST_F(SubwindowTest, RefusedMoveLeavesEverythingAsItWas) {
    Lines before = screen();
    // C2 would leave the screen at the bottom.
    EXPECT_EQ(w_moveto(p, 2, 7), -1);
    // A sub-window's handler refuses.
    sub_answer = -1;
    EXPECT_EQ(w_moveto(p, 3, 2), -1);
    // The parent's own handler refuses.
    sub_answer = 0;
    refuse = WEV_MOVE;
    EXPECT_EQ(w_moveto(p, 3, 2), -1);
    EXPECT_EQ(screen(), before);
    // After three refusals for three different reasons, the stored positions must be unchanged
    // too, not only the picture.
    for (auto [w, col, row] : {std::tuple{p, 2, 2}, {c1, 9, 2}, {c2, 2, 6}}) {
        EXPECT_EQ(w_info(w, WI_COL), col);
        EXPECT_EQ(w_info(w, WI_ROW), row);
    }
    // A positive answer leaves that sub-window out of the check; a non-zero answer to the
    // report leaves it where it is.
    refuse = 0;
    sub_answer = 1;
    sub_report = 1;
    // The same move that failed above now succeeds. It would take c2 from row 6 to row 11 and its
    // frame to row 12, one past the last row, but c2 is no longer checked and stays put.
    ASSERT_EQ(w_moveto(p, 2, 7), 0);
    EXPECT_EQ(w_info(p, WI_ROW), 7);
    EXPECT_EQ(w_info(c2, WI_ROW), 6);
    EXPECT_EQ(w_info(c1, WI_ROW), 2);
}

TEST_F(SubwindowTest, ViewportResizeAsksWhetherSubWindowsWouldFit) {
    // The buffer is widened first because the viewport cannot outgrow it; otherwise the calls
    // below would fail for that reason and not because of C1.
    ASSERT_EQ(w_size(p, 12, 1), 0);
    // C1 (column 9, 3 wide) grown by 8 would end past the screen's edge.
    EXPECT_EQ(w_viewsize(p, 11, 1), -1);
    EXPECT_EQ(w_info(p, WI_VIEW_WIDTH), 3);
    // Grown by 7 it would fit; the sub-windows are asked but keep their own size.
    ASSERT_EQ(w_viewsize(p, 10, 1), 0);
    EXPECT_EQ(w_info(p, WI_VIEW_WIDTH), 10);
    EXPECT_EQ(w_info(c1, WI_VIEW_WIDTH), 3);
    EXPECT_EQ(w_info(c2, WI_VIEW_WIDTH), 3);
}

TEST_F(SubwindowTest, ClosingTheParentClosesItsSubWindowsFirst) {
    sub_answer = -1;
    // One refusing sub-window keeps the whole family open, the parent included.
    EXPECT_EQ(w_close(p), -1);
    EXPECT_TRUE(window_is_open(p) && window_is_open(c1) && window_is_open(c2));
    sub_answer = 0;
    evs.clear();
    ASSERT_EQ(w_close(p), 0);
    // The parent is asked first and reported closed last; between the two, each sub-window goes
    // through both phases of its own close.
    EXPECT_EQ(evs, (std::vector<Ev>{{p, WEV_CLOSE, 1, 0, 0},
                                    {c2, WEV_CLOSE, 1, 0, 0},
                                    {c2, WEV_CLOSE, 0, 0, 0},
                                    {c1, WEV_CLOSE, 1, 0, 0},
                                    {c1, WEV_CLOSE, 0, 0, 0},
                                    {p, WEV_CLOSE, 0, 0, 0}}));
    EXPECT_EQ(the_screen.front, nullptr);
}

// When the list of sub-windows cannot be had (no memory), a change the parent has made already
// still reaches its sub-windows, and the shortage is recorded.
TEST_F(SubwindowTest, SubWindowsFollowTheParentWhenTheirListCannotBeHad) {
    // A different error is stored beforehand, so the heap error seen later must come from the call
    // under test.
    win_errno = WERR_UNRECOGNIZED;
    // Makes the next allocation fail, which is the one for the list of sub-windows. The fault is
    // cleared before the checks so that it cannot affect them.
    platform::fault_arm(platform::FaultKind::alloc, 1);
    ASSERT_EQ(w_front(p), 0);
    platform::fault_reset();
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    // The resulting order, c1 in front of c2, is the same as when the list can be had.
    EXPECT_EQ(the_screen.front, c1);
    EXPECT_EQ(the_screen.front->behind, c2);

    win_errno = WERR_UNRECOGNIZED;
    platform::fault_arm(platform::FaultKind::alloc, 1);
    // The close still succeeds and takes the sub-windows along, although the list could not be
    // allocated.
    ASSERT_EQ(w_close(p), 0);
    platform::fault_reset();
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    for (Window *w : {p, c1, c2})
        EXPECT_FALSE(window_is_open(w));
    EXPECT_EQ(the_screen.front, nullptr);
}

TEST_F(SubwindowTest, HidingShowingAndRestackingFollowTheParent) {
    ASSERT_EQ(w_off(p), 0);
    for (Window *w : {p, c1, c2})
        EXPECT_EQ(w_info(w, WI_VISIBLE), 0);
    EXPECT_TRUE(screen_is(display, Lines(ROWS, std::string(COLS, '.'))));
    ASSERT_EQ(w_on(p), 0);
    for (Window *w : {p, c1, c2})
        EXPECT_EQ(w_info(w, WI_VISIBLE), 1);

    // To the front: the sub-windows follow, the last of the list ends front-most.
    ASSERT_EQ(w_front(p), 0);
    EXPECT_EQ(the_screen.front, c1);
    EXPECT_EQ(the_screen.front->behind, c2);
    EXPECT_EQ(the_screen.back, p);
    // To the back: the sub-windows go first, so the parent ends up behind them.
    Window *other = filled(14, 8, 3, 1, 'O');
    // Needed before w_back: p is at the back already, and w_back on the rear-most window would
    // return without moving the sub-windows.
    ASSERT_EQ(w_front(p), 0);
    ASSERT_EQ(w_back(p), 0);
    EXPECT_EQ(the_screen.back, p);
    EXPECT_EQ(the_screen.front, other);
}

TEST_F(SubwindowTest, ClosingAParentLeavesDetachedSubWindowsUsable) {
    ASSERT_EQ(w_del_subwindow(c1), 0);
    ASSERT_EQ(w_close(p), 0);
    EXPECT_TRUE(window_is_open(c1));
    EXPECT_FALSE(window_is_open(c2));
    // Freeing without events (as w_closeall does for all) must not leave dangling links.
    ASSERT_EQ(w_add_subwindow(c1, w_open(15, 8, 2, 1), nullptr), 0);
    // Frees the parent without the close events, so the link held by its sub-window must be
    // cleared here and not by the usual close sequence.
    window_free(c1);
    // The window just added was opened last and p, c2 and c1 are gone, so it is the one in front.
    Window *orphan = the_screen.front;
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(w_get_parent(orphan), nullptr);
    // Closing it would follow the parent link if that still pointed at the freed window.
    EXPECT_EQ(w_close(orphan), 0);
}

} // namespace
