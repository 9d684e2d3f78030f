// The record choice list: a scrolling window of texts with a highlight bar that the user moves
// with the cursor keys or by typing the first letter of a line further down.
//
// The window is only as large as its viewport. The lines on show are written into it from the
// list whenever the viewport moves, so the window library's cell limit never bounds the number
// of lines; the viewport moves exactly as it would follow the cursor over a buffer that held
// every line (the bar keeps its row until it would leave the viewport).

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "app/app.h"
#include "menus/menus.h"

namespace {

constexpr int32_t PAGE_STEP = 10;
constexpr int32_t WHEEL_STEP = 3; // lines the bar moves for a step of the mouse wheel

// The character with which the window library fills blank cells.
char blank_char() {
    return static_cast<char>(d_read(SYSCLRCHAR));
}

// Writes viewport row r: its line's text cut to the width and padded with blanks, in attr.
int draw_row(ChoiceList &list, int32_t r, int attr) {
    const int32_t line = list.top + r;
    std::string row(size_t(list.width), blank_char());
    if (line < list.count) {
        const char *t = list.text(line);
        const size_t n = std::min(std::strlen(t), row.size());
        row.replace(0, n, t, n);
    }
    // w_putsat writes in the window's own attribute (the normal one); the bar is recoloured.
    if (w_putsat(list.window, 0, r, row.c_str()) != 0)
        return -1;
    if (attr != d_read(SYSWINATTR))
        return w_fillcolor(list.window, 0, r, list.width - 1, r, attr);
    return 0;
}

// Recolours the current line's row with attr.
int color_current(ChoiceList &list, int attr) {
    const int r = int(list.current - list.top);
    return w_fillcolor(list.window, 0, r, list.width - 1, r, attr);
}

// Draws every row of the viewport, the bar on the current line, and puts the cursor there.
int draw_all(ChoiceList &list) {
    const int normal = d_read(SYSWINATTR), bar = d_read(SYSITEMHIGH);
    for (int32_t r = 0; r < list.height; ++r)
        if (draw_row(list, r, list.top + r == list.current ? bar : normal) != 0)
            return -1;
    return w_poscurs(list.window, 0, int(list.current - list.top));
}

// Moves the bar to line target; the viewport scrolls as little as keeps the bar in view.
int move_bar(ChoiceList &list, int32_t target) {
    if (target == list.current)
        return 0;
    int32_t top = list.top;
    if (target < top)
        top = target;
    else if (target > top + list.height - 1)
        top = target - list.height + 1;
    if (top != list.top) {
        list.top = top;
        list.current = target;
        return draw_all(list);
    }
    if (color_current(list, d_read(SYSWINATTR)) != 0)
        return -1;
    list.current = target;
    if (color_current(list, d_read(SYSITEMHIGH)) != 0)
        return -1;
    return w_poscurs(list.window, 0, int(list.current - list.top));
}

char capital(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
}

bool is_search_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first line below the current one whose first character, as a capital, is c; -1 when
// there is none (the search does not wrap around).
int32_t search_down(const ChoiceList &list, char c) {
    for (int32_t line = list.current + 1; line < list.count; ++line)
        if (capital(static_cast<unsigned char>(list.text(line)[0])) == c)
            return line;
    return -1;
}

// Where the mouse event of key K_MOUSE takes the bar: three lines up or down for the wheel,
// the line clicked on (chosen set when it is the highlighted one); the current line for
// anything else.
int32_t mouse_target(const ChoiceList &list, bool &chosen) {
    const platform::MouseEvent &e = k_mouse_event();
    const int32_t last = list.count - 1;
    if (e.kind == platform::MouseKind::wheel_up)
        return std::max<int32_t>(list.current - WHEEL_STEP, 0);
    if (e.kind == platform::MouseKind::wheel_down)
        return list.current + std::min(WHEEL_STEP, last - list.current);
    int x = 0, y = 0;
    if (!k_mouse_click(K_MOUSE, &x, &y))
        return list.current;
    const Window_Layout &l = *list.window->layout;
    if (x < l.col || x >= l.col + l.view_width || y < l.row || y >= l.row + l.view_height)
        return list.current;
    const int32_t line = list.top + (y - l.row) + l.view_row;
    if (line > last)
        return list.current;
    chosen = line == list.current;
    return line;
}

// Reads keys until Enter or Esc: the chosen line's number, 0 for Esc, -1 when drawing failed.
int32_t run_keys(ChoiceList &list) {
    const int32_t last = list.count - 1;
    for (;;) {
        const uint16_t key = k_getkey();
        if (k_is_helpkey(key)) {
            help_call(HELP_LIST);
            continue;
        }
        if (key == K_MOUSE) {
            bool chosen = false;
            const int32_t target = mouse_target(list, chosen);
            if (chosen)
                return list.current + 1; // a click on the bar chooses as Enter
            if (move_bar(list, target) != 0)
                return -1;
            continue;
        }
        int32_t target = list.current;
        switch (key) {
        case K_ENTER:
            return list.current + 1;
        case K_ESC:
            return 0;
        case K_UP:
            target = std::max<int32_t>(list.current - 1, 0);
            break;
        case K_DOWN:
            target = std::min(list.current + 1, last);
            break;
        case K_PGUP:
            target = std::max<int32_t>(list.current - PAGE_STEP, 0);
            break;
        case K_PGDN:
            target = list.current + std::min(PAGE_STEP, last - list.current);
            break;
        case K_HOME:
            target = 0;
            break;
        case K_END:
            target = last;
            break;
        default:
            if (const char c = capital(static_cast<unsigned char>(key & 0xFF)); is_search_char(c))
                if (const int32_t found = search_down(list, c); found >= 0)
                    target = found;
            break;
        }
        if (move_bar(list, target) != 0)
            return -1;
    }
}

} // namespace

ChoiceList *choice_create(int col, int row, int width, int height) {
    if (width < 1 || height < 1 || width > SHRT_MAX || height > SHRT_MAX)
        return nullptr;
    auto *list = new (std::nothrow) ChoiceList;
    if (list == nullptr)
        return nullptr;
    list->col = int16_t(col);
    list->row = int16_t(row);
    list->width = int16_t(width);
    list->height = int16_t(height);
    return list;
}

int choice_add(ChoiceList *list, const char *text) {
    if (list == nullptr || text == nullptr || list->count == INT32_MAX)
        return -1;
    const size_t length = std::strlen(text) + 1;
    if (list->texts.size() + length > UINT32_MAX)
        return -1;
    try {
        list->starts.push_back(uint32_t(list->texts.size()));
        list->texts.insert(list->texts.end(), text, text + length);
    } catch (const std::bad_alloc &) {
        list->starts.resize(size_t(list->count));
        return -1;
    }
    ++list->count;
    return 0;
}

int32_t choice_run(ChoiceList *list, int32_t start_line) {
    if (list == nullptr || start_line < 1 || start_line > list->count)
        return -1;
    list->window = w_open(list->col, list->row, list->width, list->height);
    if (list->window == nullptr)
        return -1;
    // The viewport first shows the end of the list, then follows the bar to its start line.
    list->current = start_line - 1;
    list->top = std::min(list->current, std::max<int32_t>(list->count - list->height, 0));
    int32_t result = draw_all(*list) == 0 ? run_keys(*list) : -1;
    w_close(list->window);
    list->window = nullptr;
    return result;
}

int choice_text(const ChoiceList *list, int32_t number, char *destination, int size) {
    if (list == nullptr || destination == nullptr || size < 1 || number < 1 || number > list->count)
        return -1;
    const char *t = list->text(number - 1);
    const size_t n = std::min(std::strlen(t), size_t(size - 1));
    std::memcpy(destination, t, n);
    destination[n] = '\0';
    return 0;
}

void choice_free(ChoiceList *list) {
    delete list;
}
