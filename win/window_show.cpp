// Showing and hiding windows: save-under, full repaints, viewport copies and refreshes.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the screen rows that the rectangle spans between the display and another
// screen-sized area, in one copy.
void copy_span(Cell *target, const Cell *source, const Rect &r) {
    // Clips rows only: whole screen rows are copied, so columns need no clipping. With r.y = -1
    // and r.h = 5, rows 0 to 3 are copied, 320 cells on an 80-column screen.
    int top = std::max(r.y, 0);
    int bottom = std::min(r.y + r.h, int(the_screen.rows));
    if (bottom <= top)
        return;
    std::size_t first = std::size_t(top) * the_screen.columns;
    std::size_t n = std::size_t(bottom - top) * the_screen.columns;
    hook_screen_copy(target + first, source + first, n);
}

} // namespace

void copy_rows(const Cell *source, int source_col, int source_row, int source_width, Cell *target,
               int target_col, int target_row, int target_width, int cells, int rows) {
    if (cells <= 0)
        return;
    for (int i = 0; i < rows; ++i) {
        const Cell *s = source + std::size_t(source_row + i) * source_width + source_col;
        Cell *t = target + std::size_t(target_row + i) * target_width + target_col;
        // Tested for each row, because a row touching the display must go through the hook on
        // either side; memmove copes with overlapping memory.
        if (screen_is_display(s) || screen_is_display(t))
            hook_screen_copy(t, s, std::size_t(cells));
        else
            std::memmove(static_cast<void *>(t), s, std::size_t(cells) * sizeof(Cell));
    }
}

// Rows are stepped by the buffer's full width, not the viewport's, so a scrolled viewport starts
// at view_col, view_row and skips the hidden columns.
void copy_view(Window *win, Cell *target) {
    const Window_Layout &l = *win->layout;
    copy_rows(win->cells.get(), l.view_col, l.view_row, l.width, target, l.col, l.row,
              the_screen.columns, l.view_width, l.view_height);
}

void save_under(Window *win, const Cell *source) {
    Rect r = outer_rect(win);
    // An existing area is reused without resizing, so it must have been allocated for the outer
    // rectangle's present size. After a failed allocation it stays null, and window_hide then
    // repaints instead of restoring.
    if (!win->saved_under) {
        win->saved_under = cell_buffer_alloc(std::size_t(r.w) * r.h);
        if (!win->saved_under) {
            win_seterror(WERR_FAR_HEAP);
            return;
        }
    }
    copy_rows(source, r.x, r.y, the_screen.columns, win->saved_under.get(), 0, 0, r.w, r.w, r.h);
}

void restore_under(Window *win) {
    Rect r = outer_rect(win);
    if (win->layout->overlap == 0) {
        copy_rows(win->saved_under.get(), 0, 0, r.w, the_screen.display, r.x, r.y,
                  the_screen.columns, r.w, r.h);
    } else {
        // Level 1 is passed because this rectangle includes border and shadow cells.
        // put_screen_cell looks only at windows in front of win, so win still being marked visible
        // does not matter here, and it also updates the saved areas of those windows.
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const Cell &c = win->saved_under[std::size_t(y) * r.w + x];
                put_screen_cell(win, r.x + x, r.y + y, c.ch, c.attr, 1);
            }
    }
    win->layout->visible = 0;
}

void repaint_screen() {
    if (!the_screen.output_on || !the_screen.initialised)
        return;
    ++screen_stats.repaints;
    Cell *compose = the_screen.compose.get();
    std::size_t n = std::size_t(the_screen.columns) * the_screen.rows;
    if (the_screen.startup_screen && sys_default(SYSCLRSCR) == 0) {
        // The start-up screen, as far as it covers the screen; the background beyond.
        screen_fill(compose, n, static_cast<uint8_t>(sys_default(SYSBGCHAR)),
                    static_cast<uint8_t>(sys_default(SYSBGATTR)));
        // Taking the smaller of both sizes keeps the copy inside both areas: an 80x25 start-up
        // screen on an 80x50 screen fills the top 25 rows and leaves background below.
        int cols = std::min<int>(the_screen.startup_columns, the_screen.columns);
        int rows = std::min<int>(the_screen.startup_rows, the_screen.rows);
        copy_rows(the_screen.startup_screen.get(), 0, 0, the_screen.startup_columns, compose, 0, 0,
                  the_screen.columns, cols, rows);
    } else {
        screen_fill(compose, n, static_cast<uint8_t>(sys_default(SYSBGCHAR)),
                    static_cast<uint8_t>(sys_default(SYSBGATTR)));
    }
    for (Window *v = the_screen.back; v; v = v->in_front) {
        if (!v->layout->visible)
            continue;
        // Must come before the window is drawn, so that the saved area holds the background and
        // the windows behind it, not the window itself.
        if (the_screen.save_under)
            save_under(v, compose);
        draw_border(compose, v);
        draw_shadow(compose, v);
        copy_view(v, compose);
    }
    hook_screen_copy(the_screen.display, compose, n);
}

void refresh_window(Window *win) {
    if (!the_screen.output_on || !win->layout->visible)
        return;
    const Window_Layout &l = *win->layout;
    // At level 1 windows in front reach only the border or shadow, so the viewport can still be
    // copied straight to the display; level 2 needs the clipping cell by cell.
    if (l.overlap < 2) {
        copy_view(win, the_screen.display);
        return;
    }
    for (int y = 0; y < l.view_height; ++y)
        for (int x = 0; x < l.view_width; ++x) {
            const Cell &c = win->cells[std::size_t(l.view_row + y) * l.width + l.view_col + x];
            put_screen_cell(win, l.col + x, l.row + y, c.ch, c.attr, 2);
        }
}

void window_show(Window *win) {
    Window_Layout &l = *win->layout;
    if (l.visible)
        return;
    l.visible = 1;
    // A front window has nothing over it, so its own level is 0 and the others can only rise: a
    // window at level 1 whose viewport is now touched goes to 2, while one at 2 stays there.
    if (win == the_screen.front) {
        // Every window behind rises to what this one covers of it, hidden ones included; none
        // is lowered.
        for (Window *v = win->behind; v; v = v->behind)
            v->layout->overlap =
                static_cast<uint8_t>(std::max<int>(v->layout->overlap, overlap(v, win)));
        l.overlap = 0;
    } else {
        // The recomputation stops short of the window in front, so it covers win itself as well as
        // every window behind it. It needs visible to be set already.
        compute_overlaps(win->in_front);
    }
    if (l.overlap != 0) {
        repaint_screen();
    } else if (the_screen.output_on) {
        // Nothing covers it: draw it over a copy of what the display shows, copy that back.
        Rect r = outer_rect(win);
        Cell *compose = the_screen.compose.get();
        // Taken from the display while win is not yet drawn there, so it holds exactly what hiding
        // must bring back.
        if (the_screen.save_under)
            save_under(win, the_screen.display);
        // The composition buffer needs the current display rows first, because border joining and
        // recolouring shadows read what the target already holds, and whole rows are copied back
        // afterwards.
        copy_span(compose, the_screen.display, r);
        copy_view(win, compose);
        draw_border(compose, win);
        draw_shadow(compose, win);
        copy_span(the_screen.display, compose, r);
    }
    update_cursor();
}

void window_hide(Window *win) {
    Window_Layout &l = *win->layout;
    if (!l.visible)
        return;
    // restore_under clears visible itself. On the other path it must be cleared before the
    // repaint, which would otherwise draw the window again.
    if (the_screen.save_under && win->saved_under) {
        restore_under(win);
    } else {
        l.visible = 0;
        repaint_screen();
    }
    // Done last, because restore_under still relies on win's old level to choose between one copy
    // and clipped cells. For the front window the argument is null, which recomputes every level.
    compute_overlaps(win->in_front);
    update_cursor();
}
