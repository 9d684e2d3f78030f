// Random sequences of window operations: after every operation the display must show what a
// full repaint from the window list would show. This checks the incremental paths (showing an
// uncovered window, clipped cell writes, save-under restores, overlap levels) against the one
// path that draws everything.

#include "screen_check.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace wintest;

namespace {

// Drives one random window operation at a time and then compares the display with a fresh repaint.
// step() draws an operation and a target from wins through pick(), and display_matches_repaint()
// checks overlap levels and cells afterwards. wins must hold only open windows, because any()
// hands its pointers straight to the window calls and the check dereferences each of them. The
// bool parameter switches save-under on or off.
class RandomWindows : public ScreenTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::mt19937 rng;
    std::vector<Window *> wins;

    // Both ends are included. The mapping from generator to number belongs to the standard
    // library, so a seed is sure to replay the same sequence only with the same build tools.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // What a repaint gives, without changing anything: the display and the saved areas are put
    // back afterwards, so that a fault in them still shows in a later step.
    ::testing::AssertionResult display_matches_repaint(const std::string &what) {
        // Overlap levels may be too high (a slower path), never too low.
        for (Window *v = the_screen.back; v; v = v->in_front) {
            if (!v->layout->visible)
                continue;
            // The highest contact with any visible window in front. A stored level of 2 where 1 is
            // exact passes; 1 where 2 is exact fails.
            int exact = 0;
            for (Window *u = v->in_front; u; u = u->in_front)
                if (u->layout->visible)
                    exact = std::max(exact, overlap(v, u));
            if (v->layout->overlap < exact)
                return ::testing::AssertionFailure()
                       << "after " << what << ": overlap level " << int(v->layout->overlap)
                       << " below " << exact;
        }
        // The snapshot must be taken before repaint_screen(), which overwrites the display and may
        // change the saved areas.
        std::vector<Cell> shown(display.cells(), display.cells() + COLS * ROWS);
        std::vector<std::vector<Cell>> saved;
        for (Window *w : wins) {
            Rect r = outer_rect(w);
            saved.emplace_back();
            // A window without a saved area keeps an empty vector, which the restore loop below
            // reads as "had none".
            if (w->saved_under)
                saved.back().assign(w->saved_under.get(), w->saved_under.get() + r.w * r.h);
        }
        repaint_screen();
        std::vector<Cell> want(display.cells(), display.cells() + COLS * ROWS);
        std::copy(shown.begin(), shown.end(), display.cells());
        for (std::size_t i = 0; i < wins.size(); ++i) {
            // An area that exists only since the repaint is dropped, so that the next hide takes
            // the same path it would have taken without this check.
            if (saved[i].empty())
                wins[i]->saved_under.reset();
            else
                std::copy(saved[i].begin(), saved[i].end(), wins[i]->saved_under.get());
        }
        // Cells are compared whole, character and attribute, so a wrong colour fails even where
        // the text agrees.
        if (shown == want)
            return ::testing::AssertionSuccess();
        auto r = ::testing::AssertionFailure() << "after " << what << "\n";
        // Listed from back to front, so a later window in the report covers the earlier ones.
        for (Window *v = the_screen.back; v; v = v->in_front) {
            const Window_Layout &l = *v->layout;
            r << "  win " << v << " at " << l.col << "," << l.row << " view " << l.view_width << "x"
              << l.view_height << " buf " << l.width << "x" << l.height << " vc " << l.view_col
              << "," << l.view_row << " vis " << int(l.visible) << " lvl " << int(l.overlap)
              << " border " << int(l.has_border) << " shadow " << int(l.has_shadow);
            if (v->border)
                r << " flags " << int(v->border->shadow_flags) << " sattr "
                  << int(v->border->shadow_attr) << " v" << int(v->border->shadow_vchar) << " h"
                  << int(v->border->shadow_hchar) << " c" << int(v->border->shadow_corner)
                  << " style " << v->border->style;
            r << " attr " << int(l.attr) << "\n";
        }
        for (int y = 0; y < ROWS; ++y) {
            std::string a, b;
            for (int x = 0; x < COLS; ++x) {
                a += cell_text(shown[y * COLS + x].ch);
                b += cell_text(want[y * COLS + x].ch);
            }
            r << "  shown |" << a << "|  repaint |" << b << "|";
            // Only the first differing cell of a row is spelled out, as character/attribute in
            // hex, shown before wanted. This also reveals differences in attribute alone, which
            // the two text rows cannot.
            for (int x = 0; x < COLS; ++x)
                if (!(shown[y * COLS + x] == want[y * COLS + x])) {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "  x=%d %02X/%02X vs %02X/%02X", x,
                                  shown[y * COLS + x].ch, shown[y * COLS + x].attr,
                                  want[y * COLS + x].ch, want[y * COLS + x].attr);
                    r << buf;
                    break;
                }
            r << "\n";
        }
        return r;
    }

    // Gives nullptr when no window is tracked, which is why the cases in step() test w first.
    Window *any() { return wins.empty() ? nullptr : wins[pick(0, int(wins.size()) - 1)]; }

    // Drops pointers to windows that are gone and keeps the order of the rest. It asks
    // window_is_open() rather than reading the window, since a closed one may no longer be read.
    void forget_closed() {
        std::vector<Window *> open;
        for (Window *w : wins)
            if (window_is_open(w))
                open.push_back(w);
        wins = open;
    }

    std::string text() {
        std::string t;
        // About one character in ten is a newline, the others are lower-case letters.
        for (int n = pick(1, 6); n > 0; --n)
            t += char(pick(0, 9) == 0 ? '\n' : 'a' + pick(0, 25));
        return t;
    }

    // Performs one operation and returns its name for the history. The name tells what was drawn,
    // not that it succeeded: results are ignored, because a refused call must leave a matching
    // display too.
    std::string step() {
        const int styles[] = {BORDER_NONE, BORDER_SINGLE, BORDER_DOUBLE, '#'};
        const int flags[] = {SHADOW_NONE, SHADOW_ON, SHADOW_ABOVE, SHADOW_LEFT,
                             SHADOW_ABOVE | SHADOW_LEFT};
        const int attrs[] = {0x70, 0x1F, 0x4E, 0x30};
        Window *w = any();
        // Sixteen equally likely draws, two of which open a window; 15 falls to the default case.
        switch (pick(0, 15)) {
        case 0:
        case 1: {
            // Caps the tracked windows at eight, which also keeps the fill characters below within
            // the digits.
            if (wins.size() >= 8)
                return "nothing";
            d_change(SYSBORDER, static_cast<int16_t>(styles[pick(0, 3)]));
            d_change(SYSSHADOW, static_cast<int16_t>(flags[pick(0, 4)]));
            d_change(SYSSHDATTR, static_cast<int16_t>(pick(0, 1) ? 0x08 : 0x30));
            d_change(SYSWINATTR, static_cast<int16_t>(attrs[pick(0, 3)]));
            d_change(SYSSCROLL, static_cast<int16_t>(pick(0, 1)));
            int vw = pick(1, 8), vh = pick(1, 4);
            // Some places are meant to fail: column 16 with width 8 would end at 24 on a 20-column
            // screen. Then n is null and nothing is tracked.
            Window *n = w_open(pick(0, 16), pick(0, 9), vw, vh);
            if (n) {
                wins.push_back(n);
                // The size is read after the push, so the first window is filled with '1' and the
                // eighth with '8'. Digits can repeat once a window has been closed.
                w_fillchar(n, 0, 0, vw - 1, vh - 1, '0' + int(wins.size()));
            }
            return "open";
        }
        case 2:
            if (w)
                w_close(w);
            // Must follow the close at once, or a later any() could return the closed window.
            forget_closed();
            return "close";
        case 3:
            if (w)
                w_off(w);
            return "off";
        case 4:
            if (w)
                w_on(w);
            return "on";
        case 5:
            if (w)
                w_front(w);
            return "front";
        case 6:
            if (w)
                w_back(w);
            return "back";
        case 7:
            if (w)
                w_moveto(w, w_info(w, WI_COL) + pick(-3, 3), w_info(w, WI_ROW) + pick(-2, 2));
            return "move";
        case 8:
            if (w)
                w_print(w, text().c_str());
            return "print";
        case 9:
            if (w)
                w_putsat(w, pick(0, 3), pick(0, 3), text().c_str());
            return "putsat";
        case 10:
            if (w)
                w_fillarea(w, 0, 0, pick(0, 3), pick(0, 2), 'a' + pick(0, 25), attrs[pick(0, 3)]);
            return "fill";
        case 11:
            // With all characters 0 the shadow only recolours what lies beneath; B0h and B2h give
            // it characters of its own. Mask and attribute vary separately.
            if (w)
                w_shadowchange(w, flags[pick(0, 4)], pick(0, 1) ? 0x08 : 0x30,
                               pick(0, 1) ? 0xFF : 0x70, pick(0, 1) ? 0xB0 : 0, 0,
                               pick(0, 1) ? 0xB2 : 0);
            return "shadow";
        case 12:
            if (w)
                w_borderchange(w, styles[pick(0, 3)], attrs[pick(0, 3)]);
            return "border";
        case 13:
            if (w)
                w_umessage(w, pick(0, 1) ? "T" : nullptr);
            return "message";
        case 14:
            // The view is drawn from 1 up to the buffer size, so it never asks for more than the
            // buffer holds.
            if (w)
                w_viewsize(w, pick(1, w_info(w, WI_WIDTH)), pick(1, w_info(w, WI_HEIGHT)));
            return "viewsize";
        default:
            if (w) {
                // The new buffer is at least as large as the view: a view 5 wide asks for 5 to 9
                // columns. It may still shrink a buffer whose view was reduced earlier.
                w_size(w, w_info(w, WI_VIEW_WIDTH) + pick(0, 4),
                       w_info(w, WI_VIEW_HEIGHT) + pick(0, 2));
                // The size is read again after w_size(), so the cursor lands inside the buffer
                // whether or not the resize worked.
                w_poscurs(w, pick(0, w_info(w, WI_WIDTH) - 1), pick(0, w_info(w, WI_HEIGHT) - 1));
            }
            return "size and cursor";
        }
    }
};

TEST_P(RandomWindows, DisplayAlwaysMatchesAFullRepaint) {
    d_change(SYSSAVEWIN, GetParam() ? 1 : 0);
    d_change(SYSJOIN, 0); // a join depends on what was beneath when the border was drawn
    for (unsigned seed = 1; seed <= 400; ++seed) {
        rng.seed(seed);
        // These pointers belong to the previous seed, whose windows w_closeall() has already
        // closed.
        wins.clear();
        Window *base = w_open(0, 0, 2, 1); // keeps the screen up while the others come and go
        w_off(base);
        std::string history;
        for (int i = 0; i < 80; ++i) {
            std::string what;
            // One step in twenty is a batch of one to three operations, checked only after output
            // is restored, as the display may lag behind the window list until then.
            if (pick(0, 19) == 0) {
                // A few operations with output suspended; resuming repaints.
                int before = screen_output(0);
                what = "suspended {";
                for (int n = pick(1, 3); n > 0; --n)
                    what += " " + step();
                what += " }";
                screen_output(before);
            } else {
                what = step();
            }
            // Added before the check, so the failure message ends with the step that broke the
            // display. With the seed it gives the whole sequence, such as "open; off; suspended {
            // move print }; ".
            history += what + "; ";
            ASSERT_TRUE(display_matches_repaint(what)) << "seed " << seed << ": " << history;
        }
        w_closeall();
    }
}

// Runs all seeds twice, since hiding restores a saved area in one mode and repaints in the other.
INSTANTIATE_TEST_SUITE_P(SaveUnder, RandomWindows, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "on" : "off"; });

} // namespace
