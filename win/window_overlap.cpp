// Overlap levels, cell ownership and clipped cell writes.

#include "win/window_internal.h"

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
    // w's level only rises, and hidden windows in front count too. A level above what the
    // visible windows give sends later drawing of w through a full repaint, which also redraws
    // the joins its frame may still hold with the border of a window hidden behind it.
    if (w) {
        for (Window *u = w->in_front; u; u = u->in_front)
            w->layout->overlap =
                static_cast<uint8_t>(std::max<int>(w->layout->overlap, overlap(w, u)));
    }
}

void overlaps_after_change(Window *win) {
    compute_overlaps(win == the_screen.front ? nullptr : win->in_front);
}

namespace {

enum class ShadowPart { none, free_cell, corner, column, row };

ShadowPart shadow_part(const Window *w, int x, int y, ShadowGeometry *g) {
    if (!shadow_geometry(w, g))
        return ShadowPart::none;
    if ((x == g->free1_x && y == g->free1_y) || (x == g->free2_x && y == g->free2_y))
        return ShadowPart::free_cell;
    if (x == g->corner_x && y == g->corner_y)
        return ShadowPart::corner;
    if (x == g->column_x && y >= g->column_top && y <= g->column_bottom)
        return ShadowPart::column;
    if (y == g->row_y && x >= g->row_left && x <= g->row_right)
        return ShadowPart::row;
    return ShadowPart::none;
}

// The shadow character a window draws on that part (0: it only recolours).
uint8_t shadow_char(const Border &b, ShadowPart part) {
    switch (part) {
    case ShadowPart::corner:
        return b.shadow_corner;
    case ShadowPart::column:
        return b.shadow_vchar;
    case ShadowPart::row:
        return b.shadow_hchar;
    default:
        return 0;
    }
}

// The attribute a cell takes under every recolouring shadow from start to the front, each
// applied over the one behind it, as a full repaint applies them.
uint8_t shaded_attr(Window *start, int x, int y, uint8_t attr) {
    for (Window *w = start; w; w = w->in_front) {
        if (!w->layout->visible)
            continue;
        ShadowGeometry g;
        ShadowPart part = shadow_part(w, x, y, &g);
        if (part == ShadowPart::none || part == ShadowPart::free_cell)
            continue;
        const Border &b = *w->border;
        attr =
            b.shadow_mask == 0xFF
                ? b.shadow_attr
                : static_cast<uint8_t>((attr & ~b.shadow_mask) | (b.shadow_attr & b.shadow_mask));
    }
    return attr;
}

} // namespace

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
        ShadowPart part = shadow_part(w, x, y, &g);
        if (part == ShadowPart::none)
            continue;
        const Border &b = *w->border;
        int c = 0;
        switch (part) {
        case ShadowPart::free_cell:
            c = OWNER_SHADOW_FREE;
            break;
        case ShadowPart::corner:
            c = OWNER_SHADOW_CORNER + b.shadow_attr;
            break;
        case ShadowPart::column:
            c = OWNER_SHADOW_COLUMN + b.shadow_attr;
            break;
        default:
            c = OWNER_SHADOW_ROW + b.shadow_attr;
            break;
        }
        if (part != ShadowPart::free_cell && shadow_char(b, part) != 0) {
            *code = 0; // a drawn shadow character covers the cell
            return w;
        }
        if (!first)
            first = w;
        // A free cell of a window further in front does not undo a shadow behind it.
        if (c != OWNER_SHADOW_FREE || found == 0 || found == OWNER_SHADOW_FREE)
            found = c;
    }
    *code = found;
    return first;
}

namespace {

// In save-under mode a cell written beneath windows in front must reach their saved areas:
// each window in front whose outer rectangle holds the cell, up to the first one that covers
// it, keeps the cell as it lies beneath that window (recoloured by the shadows in between).
void save_beneath(Window *win, int x, int y, uint8_t ch, uint8_t attr) {
    for (Window *u = win->in_front; u; u = u->in_front) {
        if (!u->layout->visible)
            continue;
        Rect r = outer_rect(u);
        if (!r.contains(x, y))
            continue;
        if (u->saved_under)
            u->saved_under[std::size_t(y - r.y) * r.w + (x - r.x)] = Cell{ch, attr};
        if (frame_rect(u).contains(x, y))
            return;
        ShadowGeometry g;
        ShadowPart part = shadow_part(u, x, y, &g);
        if (part == ShadowPart::none || part == ShadowPart::free_cell)
            continue;
        const Border &b = *u->border;
        if (shadow_char(b, part) != 0)
            return;
        attr =
            b.shadow_mask == 0xFF
                ? b.shadow_attr
                : static_cast<uint8_t>((attr & ~b.shadow_mask) | (b.shadow_attr & b.shadow_mask));
    }
}

} // namespace

void put_screen_cell(Window *win, int x, int y, uint8_t ch, uint8_t attr, int need) {
    if (win->layout->overlap < need) {
        // Nothing in front touches the cells this call may write.
        write_display_cell(x, y, ch, attr);
        return;
    }
    int code = 0;
    Window *owner = cell_owner(x, y, win->in_front, &code);
    if (!owner || code == OWNER_SHADOW_FREE) {
        write_display_cell(x, y, ch, attr);
    } else if (code != 0) {
        // Coloured as a full repaint colours it: every recolouring shadow over the cell applies,
        // each over the one behind it, not the owner's shadow alone.
        write_display_cell(x, y, ch, shaded_attr(owner, x, y, attr));
    }
    // Code 0: the cell is covered; nothing reaches the display.
    if (owner && the_screen.save_under) {
        // Saved as a full repaint saves it: every window in front that lies over the cell keeps
        // it in its saved area as it shows beneath that window, not the owner alone.
        save_beneath(win, x, y, ch, attr);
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
