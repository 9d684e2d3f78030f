// A tour of the window library: four overlapping windows with borders, shadows, border
// messages and text on a patterned background, run from a menu bar with pull-down menus and a
// help line at the bottom.
//
//   window_tour
//
// Keys: on the bar, Left and Right pick a menu, Enter, Down or a hot letter opens it; in a
// pull-down, Up and Down pick a command, Enter or its hot letter runs it, Left and Right open
// the neighbouring menu, Esc goes back to the bar. Anywhere: Tab brings the back-most window
// to the front, 1-4 bring that window to the front, Del closes the front window; q quits.

#include "menus/menus.h"
#include "win/win.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct TourWindow {
    int col, row, width, height;
    int style; // border style
    int attr;  // window attribute
    int border_attr;
    int shadow; // shadow flags
    const char *title;
    const char *footer;
    const char *lines[4];
};

const TourWindow tour[] = {
    {4,
     2,
     30,
     7,
     BORDER_SINGLE,
     0x1F,
     0x1B,
     SHADOW_ON,
     "1 Single line",
     "the Move menu moves me",
     {"Windows overlap in one list", "from front to back. The one", "in front hides what lies",
      "behind it."}},
    {22,
     6,
     32,
     8,
     BORDER_DOUBLE,
     0x70,
     0x74,
     SHADOW_ON,
     "2 Double line",
     "Tab: next",
     {"Borders come from a table of", "box characters; lines join", "where they cross the border",
      "of a window behind."}},
    {40,
     10,
     34,
     7,
     BORDER_DOUBLE_TOP,
     0x2F,
     0x2E,
     SHADOW_ON,
     "3 Double top",
     "Del closes",
     {"A shadow falls to the right", "and below, recolouring what", "lies beneath it.", ""}},
    {10,
     13,
     28,
     6,
     '*',
     0x4F,
     0x4E,
     SHADOW_ABOVE | SHADOW_LEFT,
     "4 Asterisks",
     "q quits",
     {"Any character can frame a", "window; this one's shadow", "falls left and above.", ""}},
};
constexpr int TOUR_COUNT = sizeof tour / sizeof tour[0];

Window *open_tour_window(const TourWindow &t) {
    d_change(SYSBORDER, static_cast<int16_t>(t.style));
    d_change(SYSBRDATTR, static_cast<int16_t>(t.border_attr));
    d_change(SYSWINATTR, static_cast<int16_t>(t.attr));
    d_change(SYSSHADOW, static_cast<int16_t>(t.shadow));
    Window *w = w_open(t.col, t.row, t.width, t.height);
    if (!w)
        return nullptr;
    w_umessage(w, t.title);
    w_lmessage(w, t.footer);
    w_poscurs(w, 0, 1);
    for (const char *line : t.lines)
        if (line[0])
            w_printf(w, " %s\n", line);
    return w;
}

// The tour's windows by number, their stacking order (front-most first) and the menus.
Window *numbered[TOUR_COUNT] = {};
std::vector<Window *> order;
Menu *bar = nullptr;
Menu *pulldowns[2] = {};

Window *front_window() {
    return order.empty() ? nullptr : order.front();
}

// The menus stay in front of the tour's windows.
void menus_to_front() {
    if (bar && bar->window)
        w_front(bar->window);
    for (Menu *m : pulldowns)
        if (m && m->window)
            w_front(m->window);
}

void to_front(Window *w) {
    if (w && w_front(w) == 0) {
        order.erase(std::find(order.begin(), order.end(), w));
        order.insert(order.begin(), w);
    }
    menus_to_front();
}

// Brings window n to the front, opening it again when it was closed.
void show_window(int n) {
    if (!numbered[n]) {
        numbered[n] = open_tour_window(tour[n]);
        if (numbered[n])
            order.insert(order.begin(), numbered[n]);
        menus_to_front();
        return;
    }
    to_front(numbered[n]);
}

void front_1() {
    show_window(0);
}
void front_2() {
    show_window(1);
}
void front_3() {
    show_window(2);
}
void front_4() {
    show_window(3);
}
void next_to_front() {
    if (order.size() > 1)
        to_front(order.back());
}
void close_front() {
    if (Window *w = front_window()) {
        w_close(w);
        order.erase(order.begin());
        std::replace(std::begin(numbered), std::end(numbered), w, static_cast<Window *>(nullptr));
    }
}

// Moves the front window by (dc, dr); a move that would leave the screen is refused.
void move_front(int dc, int dr) {
    if (Window *w = front_window())
        w_moveto(w, w_info(w, WI_COL) + dc, w_info(w, WI_ROW) + dr);
    menus_to_front();
}
void move_left() {
    move_front(-1, 0);
}
void move_right() {
    move_front(1, 0);
}
void move_up() {
    move_front(0, -1);
}
void move_down() {
    move_front(0, 1);
}
void quit() {
    k_addkey('q');
}

// Keys that work wherever the tour waits, menus included: hot keys.
void hot_key(uint16_t key) {
    if (key == K_TAB)
        next_to_front();
    else if (key == K_DEL)
        close_front();
    else if (key >= '1' && key < '1' + TOUR_COUNT)
        show_window(key - '1');
}

struct Command {
    const char *name;
    const char *help;
    ItemCallFn action;
};

// A help line covers the bottom row; the text is padded to its 80 columns.
void set_help(Menu_Item *item, const char *text) {
    char line[81];
    std::snprintf(line, sizeof line, "%-80s", text);
    m_itemhelp(item, line);
}

// A pull-down below the bar item at column col, with its commands; stay: the pull-down stays
// open after a command.
Menu *make_pulldown(int col, const Command *commands, int count, int width, bool stay) {
    static const uint16_t keys[] = {K_ESC, K_LEFT, K_RIGHT, 0};
    Menu *m = m_create(nullptr, col + 1, 2, width, count);
    m_helppos(m, 0, 24);
    m_termkeys(m, keys);
    for (int i = 0; i < count; ++i) {
        Menu_Item *it = m_additem(m, commands[i].name);
        if (!it)
            continue;
        set_help(it, commands[i].help);
        m_itemcall(it, commands[i].action);
        if (stay)
            m_itemclose(it, ITEM_CLOSE_STAY);
    }
    return m;
}

} // namespace

int main() {
    // Settings for every window that follows.
    d_change(SYSBGCHAR, 0xB0);
    d_change(SYSBGATTR, 0x17);
    d_change(SYSSAVEWIN, 1);
    d_change(SYSSHDATTR, 0x08);
    d_change(SYSUMSGATTR, 0x0E);
    d_change(SYSLMSGATTR, 0x0E);
    d_change(SYSUMSGJUST, JUST_START);
    d_change(SYSLMSGJUST, JUST_END);

    for (int i = 0; i < TOUR_COUNT; ++i)
        if ((numbered[i] = open_tour_window(tour[i])))
            order.insert(order.begin(), numbered[i]);

    // The menus: grey with red hot letters, the highlight in white on blue, shadows.
    d_change(SYSMNUSHADOW, SHADOW_ON);
    d_change(SYSMNUSHDATTR, 0x08);
    d_change(SYSHOTATTR, 0x74);
    d_change(SYSITEMHIGH, 0x1F);
    d_change(SYSHELPATTR, 0x70);
    const Command window_commands[] = {
        {" ~Single line ", " Bring window 1 to the front, or open it again   (1)", front_1},
        {" ~Double line ", " Bring window 2 to the front, or open it again   (2)", front_2},
        {" Double ~top  ", " Bring window 3 to the front, or open it again   (3)", front_3},
        {" ~Asterisks   ", " Bring window 4 to the front, or open it again   (4)", front_4},
        {" ~Next        ", " Bring the back-most window to the front   (Tab)", next_to_front},
        {" ~Close       ", " Close the front window   (Del)", close_front},
    };
    const Command move_commands[] = {
        {" ~Left  ", " Move the front window one column left", move_left},
        {" ~Right ", " Move the front window one column right", move_right},
        {" ~Up    ", " Move the front window one row up", move_up},
        {" ~Down  ", " Move the front window one row down", move_down},
    };
    static const uint16_t bar_keys[] = {'q', 'Q', 0};
    static const uint16_t open_keys[] = {K_ENTER, K_DOWN, 0};
    // A bar across the top row, without border or shadow.
    bar = m_create(nullptr, 0, 0, 80, 1);
    m_border(bar, BORDER_NONE, SHADOW_NONE, JUST_CENTRE);
    m_helppos(bar, 0, 24);
    m_termkeys(bar, bar_keys);
    m_selectkeys(bar, open_keys);
    Menu_Item *windows = m_additem(bar, " ~Windows ");
    Menu_Item *move = m_additem(bar, " ~Move ");
    Menu_Item *quit_item = m_additem(bar, " ~Quit ");
    pulldowns[0] = make_pulldown(windows->col, window_commands, 6, 13, false);
    pulldowns[1] = make_pulldown(move->col, move_commands, 4, 8, true);
    m_itemsub(windows, pulldowns[0]);
    m_itemsub(move, pulldowns[1]);
    set_help(windows, " Windows: bring one to the front, open or close one   (Enter opens)");
    set_help(move, " Move the front window   (Enter opens; Left/Right: the next menu)");
    set_help(quit_item, " End the tour   (q)");
    m_itemcall(quit_item, quit);
    for (Menu_Item *it : {windows, move, quit_item})
        m_itemclose(it, ITEM_CLOSE_STAY);

    k_activate(K_TAB, hot_key, nullptr);
    k_activate(K_DEL, hot_key, nullptr);
    for (int i = 0; i < TOUR_COUNT; ++i)
        k_activate(static_cast<uint16_t>('1' + i), hot_key, nullptr);

    m_open(bar);
    for (Menu *m : pulldowns)
        m_free(m);
    m_free(bar);
    w_closeall();
    return 0;
}
