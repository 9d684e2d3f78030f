// Running a menu: the selection loop with its keys, the highlight and help line of the current
// item, choosing items, submenus, and m_process around it all.

#include <algorithm>
#include <cstring>

#include "menus/menu_internal.h"
#include "menus/menus.h"
#include "win/extension.h"

namespace {

// The keys after which a submenu's neighbour opens at once (PgUp and PgDn move the highlight
// too but are not among them).
bool is_navigation(int key) {
    switch (key) {
    case K_RIGHT:
    case K_LEFT:
    case K_UP:
    case K_DOWN:
    case K_HOME:
    case K_END:
        return true;
    default:
        return false;
    }
}

uint16_t upper(uint16_t key) {
    return key >= 'a' && key <= 'z' ? static_cast<uint16_t>(key - 'a' + 'A') : key;
}

// The close rule after a choice: whether the menu ends.
bool closes_after(const Menu_Item &item) {
    if (item.close == ITEM_CLOSE_STAY)
        return false;
    if (item.close == ITEM_CLOSE_DEFAULT)
        return sys_default(SYSMNUCLOSE) != 0;
    return true;
}

// Runs a caller's function: whatever library calls it makes, the running menu operation's
// identifier is put back afterwards, so that later failures of the run are reported under it.
template <class F> void call_out(F f) {
    int16_t running = win_funcid;
    f();
    win_funcid = running;
}

// The state of one run of a menu's selection loop.
struct Run {
    explicit Run(Menu &m) : menu(m) {}
    Menu &menu;
    Menu_Item *current = nullptr;
    CellBuffer saved; // the cells the highlight covers
    int saved_room = 0;
    int saved_count = 0;
    Window *help = nullptr; // the current item's help line
    bool highlighted = false;
    int pending = 0;           // the key with which the last submenu run ended
    bool submenu_open = false; // that key was a navigation key

    Window *window() const { return window_is_open(menu.window) ? menu.window : nullptr; }
};

int selection_loop(Menu &menu);

void hide_help(Run &run) {
    if (run.help && window_is_open(run.help))
        window_hide(run.help);
}

void show_help(Run &run) {
    if (run.help && window_is_open(run.help))
        window_show(run.help);
}

// Opens the help line of the current item, when it has one that fits the screen (error
// WERR_BAD_HELP_POS when it does not).
void open_help(Run &run) {
    const Menu_Item &it = *run.current;
    const char *text = it.help.get();
    if (!text || !*text)
        return;
    const Menu &m = run.menu;
    long len = static_cast<long>(std::strlen(text));
    if (m.help_col < 0 || m.help_row < 0 || m.help_col + len > the_screen.columns ||
        m.help_row >= the_screen.rows) {
        win_seterror(WERR_BAD_HELP_POS);
        return;
    }
    Window *w = window_create(m.help_col, m.help_row, static_cast<int>(len), 1,
                              static_cast<int>(len), 1, nullptr, m.help_attr, 1, 0);
    if (!w)
        return;
    put_text(w, 0, 0, text, m.help_attr);
    window_show(w);
    run.help = w;
}

// Highlights the current item: scrolls it into view, keeps the cells it covers and gives
// them the highlight attribute, and opens its help line.
void highlight(Run &run) {
    Window *win = run.window();
    if (!win)
        return;
    const Menu_Item &it = *run.current;
    Window_Layout &l = *win->layout;
    int len = menus::text_length(&it);
    // The text of a renamed item may reach past the buffer; only the buffer's cells count.
    int count = std::max(0, std::min(len, static_cast<int>(l.width) - it.col));
    l.cursor_row = static_cast<uint16_t>(it.row);
    l.cursor_col = static_cast<uint16_t>(std::max(static_cast<int>(it.col), it.col + count - 1));
    int moved = view_follow(&l);
    l.cursor_col = static_cast<uint16_t>(it.col);
    moved |= view_follow(&l);
    if (moved) {
        refresh_window(win);
        window_event(win, WEV_VIEWSCROLL, WPH_REPORT, 0, 0, 0, 0);
    }
    if (count > run.saved_room) {
        CellBuffer more = cell_buffer_alloc(static_cast<std::size_t>(count));
        if (!more)
            count = run.saved_room; // highlight what the buffer can put back
        else {
            run.saved = std::move(more);
            run.saved_room = count;
        }
    }
    for (int i = 0; i < count; ++i) {
        Cell c = win->cells[std::size_t(it.row) * l.width + it.col + i];
        run.saved[i] = c;
        put_cell(win, it.col + i, it.row, c.ch, it.high_attr);
    }
    run.saved_count = count;
    run.highlighted = true;
    open_help(run);
}

// Puts the cells under the highlight back and closes the help line.
void unhighlight(Run &run) {
    if (run.highlighted) {
        if (Window *win = run.window()) {
            const Menu_Item &it = *run.current;
            for (int i = 0; i < run.saved_count; ++i)
                put_cell(win, it.col + i, it.row, run.saved[i].ch, run.saved[i].attr);
        }
    }
    if (run.help && window_is_open(run.help))
        window_destroy(run.help);
    run.help = nullptr;
    run.highlighted = false;
}

// Runs a submenu from an item of the menu that opened it: displays it for the run when it is
// not displayed. Its chosen item's code when that is not 0, else the key that ended it; -1
// when it could not be displayed or run.
int run_submenu(Menu *sub) {
    bool displayed_here = false;
    if (!sub->window || !window_is_open(sub->window)) {
        if (!m_display(sub))
            return -1;
        displayed_here = true;
    }
    if (sub->call)
        call_out([&] { sub->call(sub, 1); });
    Window *win = sub->window;
    bool shown_here = false;
    if (window_is_open(win) && !win->layout->visible) {
        window_show(win);
        shown_here = true;
    }
    sub->chosen = nullptr;
    int key = window_is_open(win) ? selection_loop(*sub) : -1;
    sub->result = static_cast<uint16_t>(key);
    if (sub->call)
        call_out([&] { sub->call(sub, 0); });
    if (shown_here && window_is_open(win))
        window_hide(win);
    if (displayed_here && menus::menu_valid(sub) && sub->window)
        m_erase(sub);
    if (key != -1 && sub->chosen && menus::item_valid(sub->chosen) && sub->chosen->code != 0)
        return sub->chosen->code;
    return key;
}

// Chooses item: runs its submenu (its result becomes the pending key) and, with with_call,
// its function, with the help line hidden meanwhile. 0, or -1 when the submenu failed.
int choose(Run &run, Menu_Item *item, bool with_call) {
    run.menu.chosen = item;
    if (item->submenu && menus::menu_valid(item->submenu)) {
        hide_help(run);
        int r = run_submenu(item->submenu);
        show_help(run);
        if (r == -1)
            return -1;
        run.pending = r;
        run.submenu_open = is_navigation(r);
    } else {
        run.pending = 0;
    }
    if (item->call && with_call) {
        hide_help(run);
        call_out(item->call);
        show_help(run);
    }
    return 0;
}

// The item that a movement key leads to from the current one (the current one when none).
Menu_Item *move_target(const Run &run, uint16_t key) {
    const Menu &m = run.menu;
    Menu_Item *cur = run.current;
    auto next = [&](Menu_Item *it) { return it->next ? it->next : m.first_item; };
    auto prev = [&](Menu_Item *it) { return it->prev ? it->prev : m.last_item; };
    // Steps around the list (at most once) to the first item that matches; cur itself
    // matches, so the walk always ends.
    auto step = [&](bool forward, auto matches) {
        Menu_Item *it = cur;
        do {
            it = forward ? next(it) : prev(it);
        } while (it != cur && !(matches(it) && !it->protect));
        return it;
    };
    auto same_row = [&](const Menu_Item *it) { return it->row == cur->row; };
    auto same_col = [&](const Menu_Item *it) { return it->col == cur->col; };
    switch (key) {
    case K_RIGHT:
        return step(true, same_row);
    case K_LEFT:
        return step(false, same_row);
    case K_DOWN:
        return step(true, same_col);
    case K_UP:
        return step(false, same_col);
    case K_HOME:
        for (Menu_Item *it = m.first_item; it; it = it->next)
            if (!it->protect)
                return it;
        return cur;
    case K_END:
        for (Menu_Item *it = m.last_item; it; it = it->prev)
            if (!it->protect)
                return it;
        return cur;
    case K_PGUP:
    case K_PGDN: {
        // A page is view_height items of the current column; no wrapping.
        Menu_Item *target = cur;
        int steps = 0;
        for (Menu_Item *it = key == K_PGDN ? cur->next : cur->prev; it && steps < m.view_height;
             it = key == K_PGDN ? it->next : it->prev) {
            if (it->col != cur->col)
                continue;
            ++steps;
            if (!it->protect)
                target = it;
        }
        return target;
    }
    default:
        return nullptr;
    }
}

bool is_movement(uint16_t key) {
    return is_navigation(key) || key == K_PGUP || key == K_PGDN;
}

// The first unprotected item whose hot letter is key (small letters taken as capitals).
Menu_Item *hot_item(const Menu &m, uint16_t key) {
    if (key == 0)
        return nullptr;
    for (Menu_Item *it = m.first_item; it; it = it->next)
        if (!it->protect && upper(it->key) == upper(key))
            return it;
    return nullptr;
}

// The unprotected item under a click of the left button (key K_MOUSE), or null: a click on
// its text in the menu's window, where the window shows it.
Menu_Item *clicked_item(const Run &run, uint16_t key) {
    int x = 0, y = 0;
    Window *win = run.window();
    if (win == nullptr || !k_mouse_click(key, &x, &y))
        return nullptr;
    const Window_Layout &l = *win->layout;
    if (x < l.col || y < l.row || x >= l.col + l.view_width || y >= l.row + l.view_height)
        return nullptr;
    const int bx = x - l.col + l.view_col, by = y - l.row + l.view_row;
    for (Menu_Item *it = run.menu.first_item; it; it = it->next) {
        const int len = menus::text_length(it);
        if (!it->protect && len > 0 && it->row == by && bx >= it->col && bx < it->col + len)
            return it;
    }
    return nullptr;
}

// The next key. Taking a key into the queue runs k_addkey (and maybe hot-key handlers), which
// set their own identifiers.
uint16_t read_key() {
    uint16_t key = 0;
    call_out([&] { key = k_getkey(); });
    return key;
}

// With every item protected nothing is highlighted: the run waits for a termination key, or
// ends at once with 0 when there is none that could come.
int wait_for_termination(const Menu &m) {
    if (!m.term_keys || !*m.term_keys)
        return 0;
    for (;;) {
        uint16_t key = read_key();
        if (menus::key_in(m.term_keys, key))
            return key;
    }
}

// One key of the loop: the key that ends the run, or -1 for a failure, or nothing (0 is
// taken as "go on": no key code 0 ever arrives).
struct Step {
    bool ends = false;
    int result = 0;
};

Step end_with(int result) {
    return Step{true, result};
}

// After a choice: ends with -1 when choosing failed, with key when the close rule says so and
// no submenu handed back a navigation key.
Step after_choice(Run &run, int chose, int key) {
    if (chose < 0)
        return end_with(-1);
    if (!is_navigation(run.pending) && closes_after(*run.menu.chosen))
        return end_with(key);
    return Step{};
}

Step handle_key(Run &run, uint16_t key) {
    Menu &m = run.menu;
    if (menus::key_in(m.select_keys, key))
        return after_choice(run, choose(run, run.current, true), key);
    if (menus::key_in(m.term_keys, key))
        return end_with(key);
    if (is_movement(key)) {
        Menu_Item *target = move_target(run, key);
        unhighlight(run);
        run.current = target;
        highlight(run);
        if (run.submenu_open)
            return after_choice(run, choose(run, run.current, false), key);
        return Step{};
    }
    if (Menu_Item *hot = hot_item(m, key)) {
        unhighlight(run);
        run.current = hot;
        highlight(run);
        return after_choice(run, choose(run, hot, true), key);
    }
    if (Menu_Item *hit = clicked_item(run, key)) {
        // A click chooses the item as the highlight and Enter would.
        unhighlight(run);
        run.current = hit;
        highlight(run);
        return after_choice(run, choose(run, hit, true), K_ENTER);
    }
    if (key == K_MOUSE)
        return Step{}; // the mouse elsewhere: nothing to do, and no bell
    if (k_is_helpkey(key)) {
        if (help_handler()) {
            if (Window *win = run.window()) {
                win->layout->cursor_col = static_cast<uint16_t>(run.current->col);
                win->layout->cursor_row = static_cast<uint16_t>(run.current->row);
            }
            call_out([&] { help_call(run.current->help_id.get()); });
        }
        return Step{};
    }
    if (sys_default(SYSMNUBEEP) == 1)
        menus::bell();
    return Step{};
}

int selection_loop(Menu &menu) {
    if (!menu.first_item) {
        win_seterror(WERR_BAD_AREA);
        return -1;
    }
    Run run(menu);
    int longest = 1;
    for (const Menu_Item *it = menu.first_item; it; it = it->next)
        longest = std::max(longest, menus::text_length(it));
    run.saved = cell_buffer_alloc(static_cast<std::size_t>(longest));
    if (!run.saved) {
        win_seterror(WERR_NEAR_HEAP);
        return -1;
    }
    run.saved_room = longest;

    Menu_Item *begin =
        menu.start_item && menus::item_valid(menu.start_item) && menu.start_item->menu == &menu
            ? menu.start_item
            : menu.first_item;
    Menu_Item *cur = begin;
    while (cur->protect) {
        cur = cur->next ? cur->next : menu.first_item;
        if (cur == begin)
            return wait_for_termination(menu);
    }
    run.current = cur;
    highlight(run);
    Step step;
    while (!step.ends) {
        int key;
        if (is_navigation(run.pending)) {
            key = run.pending;
            run.pending = 0;
        } else {
            key = read_key();
        }
        step = handle_key(run, static_cast<uint16_t>(key));
    }
    unhighlight(run);
    return step.result;
}

} // namespace

int m_process(Menu *menu) {
    WinApiScope api(FID_M_PROCESS);
    if (!menus::menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    if (!menu->window || !window_is_open(menu->window)) {
        menu->window = nullptr;
        win_seterror(WERR_MENU_NOT_DISPLAYED);
        return -1;
    }
    // The hardware cursor stays off during the run.
    Window *cursor_window = the_screen.cursor_window;
    if (cursor_window) {
        the_screen.cursor_window = nullptr;
        hide_cursor();
    }
    if (menu->call)
        call_out([&] { menu->call(menu, 1); });
    Window *win = menu->window;
    bool shown_here = false;
    if (window_is_open(win) && !win->layout->visible) {
        window_show(win);
        shown_here = true;
    }
    menu->chosen = nullptr;
    int result = window_is_open(win) ? selection_loop(*menu) : -1;
    menu->result = static_cast<uint16_t>(result);
    if (menu->call)
        call_out([&] { menu->call(menu, 0); });
    if (shown_here && window_is_open(win))
        window_hide(win);
    if (cursor_window && window_is_open(cursor_window)) {
        the_screen.cursor_window = cursor_window;
        update_cursor();
    }
    // A failed run reports its failure even when an item was chosen before it failed.
    if (result != -1 && menu->chosen && menus::item_valid(menu->chosen) && menu->chosen->code != 0)
        return menu->chosen->code;
    return result;
}
