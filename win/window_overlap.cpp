// Overlap levels, cell ownership and clipped cell writes.

#include "win/window.h"

#include <algorithm>

namespace {

void write_display_cell(int x, int y, uint8_t ch, uint8_t attr) {
    if (x < 0 || y < 0 || x >= the_screen.columns || y >= the_screen.rows)
        return;
    const Cell c{ch, attr};
    hook_screen_copy(the_screen.display + std::size_t(y) * the_screen.columns + x, &c, 1);
}

} // namespace

Rect frame_rect(const Window *win) {
    const Window_Layout &l = *win->layout;
    int b = l.has_border ? 1 : 0;
    return Rect{l.col - b, l.row - b, l.view_width + 2 * b, l.view_height + 2 * b};
}

bool shadow_geometry(const Window *win, ShadowGeometry *g) {
    const Window_Layout &l = *win->layout;
    if (!l.has_shadow || !win->border || win->border->shadow_flags == 0)
        return false;
    int b = l.has_border ? 1 : 0;
    int t = win->border->shadow_flags & 1;
    int left = (win->border->shadow_flags >> 1) & 1;
    int w = l.view_width, h = l.view_height;
    g->column_x = left ? l.col - b - 1 : l.col + w + b;
    g->column_top = l.row - b + 1 - t;
    g->column_bottom = l.row + h + b - 1 - t;
    g->row_y = t ? l.row - b - 1 : l.row + h + b;
    g->row_left = l.col - b + 1 - left;
    g->row_right = l.col + w + b - 1 - left;
    g->corner_x = g->column_x;
    g->corner_y = g->row_y;
    g->free1_x = g->column_x;
    g->free1_y = t ? l.row + h + b - 1 : l.row - b;
    g->free2_x = left ? l.col + w + b - 1 : l.col - b;
    g->free2_y = g->row_y;
    return true;
}

int overlap(const Window *a, const Window *b) {
    Rect ob = outer_rect(b);
    if (!ob.meets(outer_rect(a)))
        return 0;
    return ob.meets(view_rect(a)) ? 2 : 1;
}

void compute_overlaps(Window *w) {
    for (Window *v = the_screen.back; v && v != w; v = v->in_front) {
        v->layout->overlap = 0;
        if (!v->layout->visible)
            continue;
        for (Window *u = v->in_front; u; u = u->in_front)
            if (u->layout->visible)
                v->layout->overlap =
                    static_cast<uint8_t>(std::max<int>(v->layout->overlap, overlap(v, u)));
    }
    if (w) {
        for (Window *u = w->in_front; u; u = u->in_front)
            if (u->layout->visible)
                w->layout->overlap =
                    static_cast<uint8_t>(std::max<int>(w->layout->overlap, overlap(w, u)));
    }
}

void overlaps_after_change(Window *win) {
    compute_overlaps(win == the_screen.front ? nullptr : win->in_front);
}

Window *cell_owner(int x, int y, Window *start, int *code) {
    Window *first = nullptr;
    int found = 0;
    for (Window *w = start; w; w = w->in_front) {
        if (!w->layout->visible)
            continue;
        if (frame_rect(w).contains(x, y)) {
            *code = 0;
            return w;
        }
        ShadowGeometry g;
        if (!shadow_geometry(w, &g))
            continue;
        const Border &b = *w->border;
        int c = 0;
        if ((x == g.free1_x && y == g.free1_y) || (x == g.free2_x && y == g.free2_y)) {
            c = OWNER_SHADOW_FREE;
        } else if (x == g.corner_x && y == g.corner_y) {
            if (b.shadow_corner) {
                *code = 0;
                return w;
            }
            c = OWNER_SHADOW_CORNER + b.shadow_attr;
        } else if (x == g.column_x && y >= g.column_top && y <= g.column_bottom) {
            if (b.shadow_vchar) {
                *code = 0;
                return w;
            }
            c = OWNER_SHADOW_COLUMN + b.shadow_attr;
        } else if (y == g.row_y && x >= g.row_left && x <= g.row_right) {
            if (b.shadow_hchar) {
                *code = 0;
                return w;
            }
            c = OWNER_SHADOW_ROW + b.shadow_attr;
        }
        if (c) {
            if (!first)
                first = w;
            found = c;
        }
    }
    *code = found;
    return first;
}

void put_screen_cell(Window *win, int x, int y, uint8_t ch, uint8_t attr, int need) {
    if (win->layout->overlap < need) {
        write_display_cell(x, y, ch, attr);
        return;
    }
    int code = 0;
    Window *owner = cell_owner(x, y, win->in_front, &code);
    if (!owner) {
        write_display_cell(x, y, ch, attr);
        return;
    }
    if (code == OWNER_SHADOW_FREE) {
        write_display_cell(x, y, ch, attr);
    } else if (code != 0) {
        uint8_t mask = owner->border->shadow_mask;
        uint8_t shade = static_cast<uint8_t>(code & 0xFF);
        uint8_t a = mask == 0xFF ? shade : static_cast<uint8_t>((attr & ~mask) | (shade & mask));
        write_display_cell(x, y, ch, a);
    }
    // The cell now lies beneath the owner: its saved area takes it.
    if (the_screen.save_under && owner->saved_under) {
        Rect r = outer_rect(owner);
        if (r.contains(x, y))
            owner->saved_under[std::size_t(y - r.y) * r.w + (x - r.x)] = Cell{ch, attr};
    }
}

Window *window_at(int x, int y) {
    Window *hit = nullptr;
    int hit_code = 0;
    for (Window *start = the_screen.back; start;) {
        int c = 0;
        Window *o = cell_owner(x, y, start, &c);
        if (!o)
            break;
        hit = o;
        hit_code = c;
        start = o->in_front;
    }
    if (!hit || hit_code == OWNER_SHADOW_FREE)
        return nullptr;
    return hit;
}
