// Showing a menu: its window with border, title and shadow, the items with their hot letters,
// separator lines; erasing it again; m_open.

#include <cstring>

#include "menus/menu_internal.h"
#include "menus/menus.h"
#include "term/display.h"
#include "win/extension.h"

namespace {

constexpr uint8_t CH_VERTICAL_LINE = 179;
constexpr uint8_t CH_HORIZONTAL_LINE = 196;

// Column of the first item after item that lies in another column, or -1 when none follows.
int next_column(const Menu_Item *item) {
    for (const Menu_Item *it = item->next; it; it = it->next)
        if (it->col != item->col)
            return it->col;
    return -1;
}

void draw_item(const Menu &menu, Window *win, const Menu_Item &it) {
    const char *text = it.name.get();
    int len = menus::text_length(&it);
    if (len == 0) {
        // An empty item is a separator: a line across its column.
        int next = next_column(&it);
        int last = next >= 0 ? next - 1 : menu.view_width - 1;
        for (int c = it.col; c <= last; ++c)
            put_cell(win, c, it.row, CH_HORIZONTAL_LINE, it.attr);
        return;
    }
    put_text(win, it.col, it.row, text, it.attr);
    if (it.hot_end != 0) {
        for (int i = it.hot_start; i < it.hot_end && i < len; ++i)
            put_cell(win, it.col + i, it.row, static_cast<uint8_t>(text[i]), it.hot_attr);
    } else if (it.key >= 1 && it.key <= 254) {
        if (const char *p = std::strchr(text, static_cast<char>(it.key)))
            put_cell(win, it.col + static_cast<int>(p - text), it.row, static_cast<uint8_t>(*p),
                     it.hot_attr);
    }
}

void draw_items(const Menu &menu, Window *win) {
    const Menu_Item *prev = nullptr;
    for (const Menu_Item *it = menu.first_item; it; it = it->next) {
        if (prev && it->col != prev->col && menu.separators != 0 && it->col > 0) {
            for (int r = 0; r < menu.view_height; ++r)
                put_cell(win, it->col - 1, r, CH_VERTICAL_LINE, menu.border_attr);
        }
        draw_item(menu, win, *it);
        prev = it;
    }
}

} // namespace

namespace menus {

void bell() {
    if (platform::Display *d = platform::display())
        d->beep();
}

} // namespace menus

Window *m_display(Menu *menu) {
    WinApiScope api(FID_M_DISPLAY);
    if (!menus::menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return nullptr;
    }
    if (menu->window) {
        if (window_is_open(menu->window)) {
            win_seterror(WERR_MENU_DISPLAYED);
            return nullptr;
        }
        menu->window = nullptr; // closed behind the menu's back: forget it
    }
    // A fresh description is all zeros but for the two fields set below.
    Border border;
    border.style = menu->border_style;
    border.attr = menu->border_attr;
    border.upper_text = menu->title.get();
    border.upper_attr = menu->title_attr;
    border.upper_just = menu->title_place;
    border.shadow_flags = menu->shadow;
    border.shadow_attr = menu->shadow_attr;
    border.shadow_mask = 0xFF;
    Window *win = window_create(menu->col, menu->row, menu->view_width, menu->view_height,
                                menu->width, menu->height, &border, menu->attr, 1, 0);
    if (!win)
        return nullptr;
    draw_items(*menu, win);
    if (sys_default(SYSWINSHOW) != 0)
        window_show(win);
    menu->window = win;
    return win;
}

int m_erase(Menu *menu) {
    WinApiScope api(FID_M_ERASE);
    if (!menus::menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    if (!menu->window) {
        win_seterror(WERR_MENU_NOT_DISPLAYED);
        return -1;
    }
    Window *win = menu->window;
    menu->window = nullptr;
    if (window_is_open(win))
        w_close(win);
    return 0;
}

int m_open(Menu *menu) {
    WinApiScope api(FID_M_OPEN);
    if (!m_display(menu))
        return -1;
    int result = m_process(menu);
    m_erase(menu);
    return result;
}
