// A tour of the window library: four overlapping windows with borders, shadows, border
// messages and text, on a patterned background, with a help line at the bottom.
//
//   window_tour
//
// Keys: arrows move the front window; Tab brings the back-most window to the front; 1-4 bring
// that window to the front; Del or Esc closes the front window; q quits.

#include "menus/menus.h"
#include "win/win.h"

#include <algorithm>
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
     0x0000,
     0x1F,
     0x1B,
     8,
     "1 Single line",
     "arrows move me",
     {"Windows overlap in one list", "from front to back. The one", "in front hides what lies",
      "behind it."}},
    {22,
     6,
     32,
     8,
     0x0F00,
     0x70,
     0x74,
     8,
     "2 Double line",
     "Tab: next",
     {"Borders come from a table of", "box characters; lines join", "where they cross the border",
      "of a window behind."}},
    {40,
     10,
     34,
     7,
     0x0800,
     0x2F,
     0x2E,
     8,
     "3 Double top",
     "Del closes",
     {"A shadow falls to the right", "and below, recolouring what", "lies beneath it.", ""}},
    {10,
     13,
     28,
     6,
     42,
     0x4F,
     0x4E,
     3,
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

} // namespace

int main() {
    // Settings for every window that follows.
    d_change(SYSBGCHAR, 0xB0);
    d_change(SYSBGATTR, 0x17);
    d_change(SYSSAVEWIN, 1);
    d_change(SYSSHDATTR, 0x08);
    d_change(SYSUMSGATTR, 0x0E);
    d_change(SYSLMSGATTR, 0x0E);
    d_change(SYSUMSGJUST, 17);
    d_change(SYSLMSGJUST, 18);

    // The windows by number, and their stacking order, front-most first.
    Window *numbered[TOUR_COUNT] = {};
    std::vector<Window *> order;
    for (int i = 0; i < TOUR_COUNT; ++i)
        if ((numbered[i] = open_tour_window(tour[i])))
            order.insert(order.begin(), numbered[i]);

    d_change(SYSBORDER, -1);
    d_change(SYSSHADOW, 0);
    d_change(SYSWINATTR, 0x70);
    Window *help = w_open(0, 24, 80, 1);
    w_puts_centered(help, 0, "Arrows move   Tab or 1-4 to front   Del/Esc close   q quit");

    auto to_front = [&](Window *w) {
        if (w_front(w) == 0) {
            order.erase(std::find(order.begin(), order.end(), w));
            order.insert(order.begin(), w);
        }
        w_front(help);
    };

    for (;;) {
        uint16_t key = k_getkey();
        if (key == 'q' || key == 'Q')
            break;
        Window *front = order.empty() ? nullptr : order.front();
        switch (key) {
        case K_UP:
        case K_DOWN:
        case K_LEFT:
        case K_RIGHT:
            if (front) {
                int dc = key == K_LEFT ? -1 : key == K_RIGHT ? 1 : 0;
                int dr = key == K_UP ? -1 : key == K_DOWN ? 1 : 0;
                // A move that would leave the screen is refused; the window stays.
                w_moveto(front, w_info(front, 17) + dc, w_info(front, 18) + dr);
                w_front(help);
            }
            break;
        case K_TAB:
            if (order.size() > 1)
                to_front(order.back());
            break;
        case K_DEL:
        case K_ESC:
            if (front) {
                w_close(front);
                order.erase(order.begin());
                std::replace(std::begin(numbered), std::end(numbered), front,
                             static_cast<Window *>(nullptr));
            }
            break;
        default:
            if (key >= '1' && key < '1' + TOUR_COUNT && numbered[key - '1'])
                to_front(numbered[key - '1']);
            break;
        }
    }
    w_closeall();
    return 0;
}
