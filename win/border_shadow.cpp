// Shadows: drawing them, and changing a window's shadow.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include <new>

namespace {

// Draws a window's shadow and changes its settings. draw_shadow takes the geometry and passes the
// cells of a vertical strip, a horizontal strip and one corner to shade, which clips to the screen
// and either writes a character or recolours what is there. w_shadowchange edits the record first,
// then tests the fit, and rolls back on failure before any overlap update or repaint.
void shade(Cell *target, int x, int y, uint8_t ch, const Border &b) {
    if (x < 0 || y < 0 || x >= the_screen.columns || y >= the_screen.rows)
        return;
    if (ch) {
        screen_write_cell(target, x, y, Cell{ch, b.shadow_attr});
        return;
    }
    Cell c = screen_read_cell(target, x, y);
    // Only bits set in the mask come from the shadow: attribute 0x1F with shadow 0x08 and mask
    // 0x0F becomes 0x18.
    c.attr =
        b.shadow_mask == 0xFF
            ? b.shadow_attr
            : static_cast<uint8_t>((c.attr & ~b.shadow_mask) | (b.shadow_attr & b.shadow_mask));
    screen_write_cell(target, x, y, c);
}

} // namespace

void draw_shadow(Cell *target, Window *win) {
    ShadowGeometry g;
    if (!shadow_geometry(win, &g))
        return;
    const Border &b = *win->border;
    bool hide = win->layout->visible && the_screen.output_on && mouse_hide_count() >= 0;
    if (hide)
        mouse_hide_pointer();
    for (int y = g.column_top; y <= g.column_bottom; ++y)
        shade(target, g.column_x, y, b.shadow_vchar, b);
    for (int x = g.row_left; x <= g.row_right; ++x)
        shade(target, x, g.row_y, b.shadow_hchar, b);
    shade(target, g.corner_x, g.corner_y, b.shadow_corner, b);
    if (hide)
        mouse_show_pointer();
}

int w_shadowchange(Window *win, int flags, int attr, int mask, int vchar, int hchar, int corner) {
    WinApiScope api(FID_W_SHADOWCHANGE);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    const bool had_shadow = l.has_shadow != 0;
    const bool had_record = win->border != nullptr;
    // Kept for the rollback, because the record is overwritten before the fit is known.
    const Border previous = had_record ? *win->border : Border{};
    const int old_flags = had_shadow ? previous.shadow_flags : 0;
    // The record stores the flags in one byte, so they are cut before the tests: 0x100 counts as 0
    // and removes the shadow.
    flags &= 0xFF;
    if (flags == 0) {
        if (win->border)
            win->border->shadow_flags = 0;
        if (!had_shadow)
            return 0;
        l.has_shadow = 0;
    } else if (!had_shadow) {
        if (!win->border) {
            win->border.reset(win_new<Border>());
            if (!win->border) {
                win_seterror(WERR_NEAR_HEAP);
                return -1;
            }
            border_template(win->border.get());
            // A record made only to carry a shadow must not imply a border.
            if (!l.has_border)
                win->border->style = -1;
        }
        win->border->shadow_flags = 0;
        l.has_shadow = 1;
    }
    Border &b = *win->border;
    b.shadow_flags = static_cast<uint8_t>(flags);
    b.shadow_attr = static_cast<uint8_t>(attr);
    b.shadow_mask = static_cast<uint8_t>(mask);
    b.shadow_vchar = static_cast<uint8_t>(vchar);
    b.shadow_hchar = static_cast<uint8_t>(hchar);
    b.shadow_corner = static_cast<uint8_t>(corner);
    // New colours, mask or characters alone leave the outline as it was, so they skip the fit test
    // and the overlap update.
    if (old_flags != flags) {
        if (!window_fits(&b, l.col, l.row, l.view_width, l.view_height)) {
            if (had_record) {
                b = previous;
            } else {
                // There is no earlier record to copy back; the new one stays, with its shadow
                // switched off.
                b.shadow_flags = 0;
            }
            l.has_shadow = had_shadow ? 1 : 0;
            win_seterror(WERR_VIEWPORT_TOO_LARGE);
            return -1;
        }
        win->saved_under.reset();
        overlaps_after_change(win);
    }
    if (l.visible) {
        repaint_screen();
        update_cursor();
    }
    return 0;
}
