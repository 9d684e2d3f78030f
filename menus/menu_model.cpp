// Menu and item records: creation with the defaults, hot-letter marks, the automatic layout of
// new items, and freeing.

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "menus/menu_internal.h"
#include "menus/menus.h"
#include "win/extension.h"

namespace {

// The library's own key lists of a new menu.
const uint16_t default_term_keys[] = {K_ESC, 0};
const uint16_t default_select_keys[] = {K_ENTER, 0};

// Items of live menus. An item handle is checked against this set before it is read, so that
// a stale or foreign pointer is refused instead of followed.
std::unordered_set<const Menu_Item *> &live_items() {
    static std::unordered_set<const Menu_Item *> items;
    return items;
}

// A heap copy of n characters of text with a terminating zero; null when there is no memory.
std::unique_ptr<char[]> copy_text(const char *text, std::size_t n) {
    std::unique_ptr<char[]> copy(win_new_text(n + 1));
    if (copy) {
        std::memcpy(copy.get(), text, n);
        copy[n] = '\0';
    }
    return copy;
}

// The display text of a name, with the marks taken out, and its hot span and key.
struct MarkedName {
    std::unique_ptr<char[]> text;
    std::size_t length = 0;
    uint16_t key = 0;
    uint8_t hot_start = 0, hot_end = 0;
};

// Processes the hot-letter marks of name with mark character mark (0: none). False when there
// is no memory for the display text.
bool take_marks(const char *name, int mark, MarkedName &out) {
    std::size_t n = std::strlen(name);
    out.text.reset(win_new_text(n + 1));
    if (!out.text)
        return false;
    char *t = out.text.get();
    std::size_t len = 0;
    if (mark == 0) {
        std::memcpy(t, name, n + 1);
        out.length = n;
        return true;
    }
    const char m = static_cast<char>(mark);
    bool open = false;
    std::size_t start = 0, end = 0;
    bool have_span = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (name[i] != m) {
            t[len++] = name[i];
            continue;
        }
        if (i + 1 < n && name[i + 1] == m) {
            t[len++] = m; // two marks in a row: one mark character
            ++i;
            continue;
        }
        if (open) {
            end = len;
            have_span = true; // the last span counts
        } else {
            start = len;
        }
        open = !open;
    }
    if (open) {
        // A span still open at the end marks the one character after its mark.
        end = start + 1;
        have_span = true;
    }
    t[len] = '\0';
    out.length = len;
    // The hot span is kept in 8-bit positions; a span that does not fit, or that holds no
    // character of the text, marks nothing.
    if (have_span && start < end && end <= len && end <= 255) {
        out.hot_start = static_cast<uint8_t>(start);
        out.hot_end = static_cast<uint8_t>(end);
        out.key = static_cast<uint8_t>(t[start]);
    }
    return true;
}

// The menu's items from the last backwards while they are in column col: the longest text.
int longest_in_column(const Menu *menu, int col) {
    int longest = 0;
    for (const Menu_Item *it = menu->last_item; it && it->col == col; it = it->prev)
        longest = std::max(longest, menus::text_length(it));
    return longest;
}

} // namespace

namespace menus {

bool menu_valid(const Menu *menu) {
    return menu != nullptr && registry_has(REGISTRY_MENU, menu) != 0;
}

bool item_valid(const Menu_Item *item) {
    return item != nullptr && live_items().count(item) != 0 && menu_valid(item->menu);
}

int text_length(const Menu_Item *item) {
    return item->name ? static_cast<int>(std::strlen(item->name.get())) : 0;
}

bool key_in(const uint16_t *list, uint16_t key) {
    for (const uint16_t *k = list; k && *k; ++k)
        if (*k == key)
            return true;
    return false;
}

} // namespace menus

using menus::item_valid;
using menus::menu_valid;

Menu::~Menu() {
    for (Menu_Item *it = first_item; it;) {
        Menu_Item *next = it->next;
        live_items().erase(it);
        delete it;
        it = next;
    }
}

Menu *m_create(const char *title, int col, int row, int width, int height) {
    WinApiScope api(FID_M_CREATE);
    std::size_t title_len = title ? std::strlen(title) : 0;
    if (title && title_len > static_cast<std::size_t>(std::max(width, 0))) {
        win_seterror(WERR_MESSAGE_TOO_LONG);
        return nullptr;
    }
    std::unique_ptr<Menu> menu(win_new<Menu>());
    if (!menu) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    if (title) {
        menu->title = copy_text(title, title_len);
        if (!menu->title) {
            win_seterror(WERR_NEAR_HEAP);
            return nullptr;
        }
    }
    Menu &m = *menu;
    m.col = static_cast<int8_t>(col);
    m.row = static_cast<int8_t>(row);
    m.view_width = m.width = static_cast<uint16_t>(width);
    m.view_height = m.height = static_cast<uint16_t>(height);
    m.term_keys = default_term_keys;
    m.select_keys = default_select_keys;
    m.max_height = static_cast<uint16_t>(sys_default(SYSMNUMAXROWS));
    m.max_width = static_cast<uint16_t>(sys_default(SYSMNUMAXCOLS));
    m.border_style = sys_default(SYSMNUBORDER);
    m.border_attr = static_cast<uint8_t>(sys_default(SYSMNUBRDATTR));
    m.shadow = static_cast<uint8_t>(sys_default(SYSMNUSHADOW));
    m.shadow_attr = static_cast<uint8_t>(sys_default(SYSMNUSHDATTR));
    m.title_place = static_cast<uint8_t>(sys_default(SYSMNUMSGJUST));
    m.title_attr = static_cast<uint8_t>(sys_default(SYSMNUMSGATTR));
    m.attr = static_cast<uint8_t>(sys_default(SYSMNUATTR));
    m.help_attr = static_cast<uint8_t>(sys_default(SYSHELPATTR));
    m.separators = static_cast<uint8_t>(sys_default(SYSMNUSEPAR));
    if (!registry_add(REGISTRY_MENU, menu.get()))
        return nullptr; // error WERR_NEAR_HEAP recorded by the registry
    return menu.release();
}

int m_free(Menu *menu) {
    WinApiScope api(FID_M_FREE);
    if (!menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    registry_remove(REGISTRY_MENU, menu);
    if (menu->window && window_is_open(menu->window))
        w_close(menu->window);
    delete menu;
    return 0;
}

Menu_Item *m_additem(Menu *menu, const char *name) {
    WinApiScope api(FID_M_ADDITEM);
    if (!menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return nullptr;
    }
    if (!name) {
        win_seterror(WERR_NULL_POINTER);
        return nullptr;
    }
    MarkedName marked;
    std::unique_ptr<Menu_Item> item(win_new<Menu_Item>());
    if (!item || !take_marks(name, sys_default(SYSHOTMARK) & 0xFF, marked)) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    Menu_Item &it = *item;
    it.menu = menu;
    it.name = std::move(marked.text);
    it.key = marked.key;
    it.hot_start = marked.hot_start;
    it.hot_end = marked.hot_end;
    it.protect = marked.length == 0 ? 1 : 0;
    it.close = ITEM_CLOSE_DEFAULT;
    it.hot_attr = static_cast<uint8_t>(sys_default(SYSHOTATTR));
    it.attr = static_cast<uint8_t>(sys_default(SYSITEMATTR));
    it.high_attr = static_cast<uint8_t>(sys_default(SYSITEMHIGH));

    // Place it below the last item; grow downwards while the height limit allows, else start
    // a new column one character right of the longest text of the last column.
    long col = 0, row = 0, height = menu->height;
    if (const Menu_Item *last = menu->last_item) {
        col = last->col;
        row = last->row + 1;
        if (row >= height) {
            if (menu->max_height > row) {
                height = row + 1;
            } else {
                col = last->col + longest_in_column(menu, last->col) + 1;
                row = 0;
            }
        }
    }
    long right = col + static_cast<long>(marked.length);
    long width = menu->width;
    if (right > width) {
        if (menu->max_width < right)
            return nullptr; // does not fit the width limit: dropped without an error code
        width = right;
    }
    // Positions and sizes are 16-bit; a layout beyond them cannot be shown.
    if (col > INT16_MAX || row > INT16_MAX || width > UINT16_MAX || height > UINT16_MAX)
        return nullptr;
    try {
        live_items().insert(item.get());
    } catch (const std::bad_alloc &) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    it.col = static_cast<int16_t>(col);
    it.row = static_cast<int16_t>(row);
    menu->width = static_cast<uint16_t>(width);
    menu->height = static_cast<uint16_t>(height);
    it.prev = menu->last_item;
    if (menu->last_item)
        menu->last_item->next = item.get();
    else
        menu->first_item = item.get();
    menu->last_item = item.get();
    return item.release();
}

// ---- Menu settings --------------------------------------------------------------------

namespace {

// Runs set on a valid menu under function identifier id: 0, or -1 with error WERR_BAD_MENU.
template <class Set> int set_menu(int id, Menu *menu, Set set) {
    WinApiScope api(id);
    if (!menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    set(*menu);
    return 0;
}

// Runs set on a valid item under function identifier id; set returns 0 or -1 itself.
template <class Set> int set_item(int id, Menu_Item *item, Set set) {
    WinApiScope api(id);
    if (!item_valid(item)) {
        win_seterror(WERR_BAD_MENU_ITEM);
        return -1;
    }
    return set(*item);
}

// Replaces slot with a copy of text (null clears it): 0, or -1 with error WERR_NEAR_HEAP (slot
// kept).
int replace_text(std::unique_ptr<char[]> &slot, const char *text) {
    if (!text) {
        slot.reset();
        return 0;
    }
    std::unique_ptr<char[]> copy = copy_text(text, std::strlen(text));
    if (!copy) {
        win_seterror(WERR_NEAR_HEAP);
        return -1;
    }
    slot = std::move(copy);
    return 0;
}

uint8_t byte(int v) {
    return static_cast<uint8_t>(v);
}

} // namespace

int m_border(Menu *menu, int style, int shadow, int title_place) {
    return set_menu(FID_M_BORDER, menu, [&](Menu &m) {
        m.border_style = static_cast<int16_t>(style);
        m.shadow = byte(shadow);
        m.title_place = byte(title_place);
    });
}

int m_colors(Menu *menu, int attr, int border_attr, int title_attr, int shadow_attr) {
    return set_menu(FID_M_COLORS, menu, [&](Menu &m) {
        m.attr = byte(attr);
        m.border_attr = byte(border_attr);
        m.title_attr = byte(title_attr);
        m.shadow_attr = byte(shadow_attr);
    });
}

int m_helpcolor(Menu *menu, int attr) {
    return set_menu(FID_M_HELPCOLOR, menu, [&](Menu &m) { m.help_attr = byte(attr); });
}

int m_helppos(Menu *menu, int col, int row) {
    return set_menu(FID_M_HELPPOS, menu, [&](Menu &m) {
        m.help_col = static_cast<int16_t>(col);
        m.help_row = static_cast<int16_t>(row);
    });
}

int m_limits(Menu *menu, int max_width, int max_height) {
    return set_menu(FID_M_LIMITS, menu, [&](Menu &m) {
        m.max_width = static_cast<uint16_t>(max_width);
        m.max_height = static_cast<uint16_t>(max_height);
    });
}

int m_start(Menu *menu, Menu_Item *item) {
    WinApiScope api(FID_M_START);
    if (!menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    if (!item_valid(item) || item->menu != menu) {
        win_seterror(WERR_BAD_MENU_ITEM);
        return -1;
    }
    menu->start_item = item;
    return 0;
}

int m_call(Menu *menu, MenuCallFn call) {
    return set_menu(FID_M_CALL, menu, [&](Menu &m) { m.call = call; });
}

int m_selectkeys(Menu *menu, const uint16_t *keys) {
    return set_menu(FID_M_SELECTKEYS, menu, [&](Menu &m) { m.select_keys = keys; });
}

int m_termkeys(Menu *menu, const uint16_t *keys) {
    return set_menu(FID_M_TERMKEYS, menu, [&](Menu &m) { m.term_keys = keys; });
}

// ---- Item settings --------------------------------------------------------------------

int m_itemcall(Menu_Item *item, ItemCallFn call) {
    return set_item(FID_M_ITEMCALL, item, [&](Menu_Item &it) {
        it.call = call;
        return 0;
    });
}

int m_itemclose(Menu_Item *item, int value) {
    return set_item(FID_M_ITEMCLOSE, item, [&](Menu_Item &it) {
        it.close = byte(value);
        return 0;
    });
}

int m_itemcode(Menu_Item *item, int value) {
    return set_item(FID_M_ITEMCODE, item, [&](Menu_Item &it) {
        it.code = static_cast<uint16_t>(value);
        return 0;
    });
}

int m_itemcolor(Menu_Item *item, int hot_attr, int attr, int high_attr) {
    return set_item(FID_M_ITEMCOLOR, item, [&](Menu_Item &it) {
        it.hot_attr = byte(hot_attr);
        it.attr = byte(attr);
        it.high_attr = byte(high_attr);
        return 0;
    });
}

int m_itemhelp(Menu_Item *item, const char *text) {
    return set_item(FID_M_ITEMHELP, item,
                    [&](Menu_Item &it) { return replace_text(it.help, text); });
}

int m_itemhelpid(Menu_Item *item, const char *text) {
    return set_item(FID_M_ITEMHELPID, item,
                    [&](Menu_Item &it) { return replace_text(it.help_id, text); });
}

int m_itemkey(Menu_Item *item, int key) {
    return set_item(FID_M_ITEMKEY, item, [&](Menu_Item &it) {
        it.key = static_cast<uint16_t>(key);
        it.hot_attr = byte(sys_default(SYSHOTATTR));
        return 0;
    });
}

int m_itemname(Menu_Item *item, const char *text) {
    return set_item(FID_M_ITEMNAME, item, [&](Menu_Item &it) {
        if (!text) {
            win_seterror(WERR_NULL_POINTER);
            return -1;
        }
        return replace_text(it.name, text);
    });
}

int m_itemprotect(Menu_Item *item, int value) {
    return set_item(FID_M_ITEMPROTECT, item, [&](Menu_Item &it) {
        it.protect = byte(value);
        return 0;
    });
}

int m_itemsub(Menu_Item *item, Menu *submenu) {
    return set_item(FID_M_ITEMSUB, item, [&](Menu_Item &it) {
        if (!menu_valid(submenu)) {
            win_seterror(WERR_BAD_MENU);
            return -1;
        }
        it.submenu = submenu;
        return 0;
    });
}

int m_item_getname(Menu_Item *item, char *buffer, int n) {
    WinApiScope api(FID_M_ITEM_GETNAME);
    if (!buffer) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    if (!item_valid(item)) {
        win_seterror(WERR_BAD_MENU_ITEM);
        return -1;
    }
    if (n > 0)
        std::strncpy(buffer, item->name.get(), static_cast<std::size_t>(n));
    return menus::text_length(item);
}
