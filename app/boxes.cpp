// Message boxes: the status box, the two error boxes, and the blank-text test the commands share.

#include <algorithm>
#include <cstring>
#include <string>

#include "app/app.h"
#include "btree/cbt.h"
#include "menus/menus.h"

namespace {

// Every box sits across the middle of the screen at the same place; only the height differs.
constexpr int BOX_COL = 4;
constexpr int BOX_ROW = 12;
constexpr int BOX_WIDTH = 71;
constexpr int STATUS_HEIGHT = 1;
constexpr int PLAIN_HEIGHT = 4;
constexpr int DETAIL_HEIGHT = 5;
// win_errmsg's buffer for the third line: at most 70 characters.
constexpr int DETAIL_SIZE = 71;

const char *const PRESS_ANY_KEY = "Press any key...";

Window *status_window = nullptr;

// Opens a box of the given height in yellow on red, writes the rows (row i of lines, null for
// none) and "Press any key..." on its last row, waits for one key and closes it again. The
// default window attribute is the same afterwards, also when the window could not be opened.
void show_error_box(int height, const char *const *lines, int line_count) {
    const int16_t old_attr = d_change(SYSWINATTR, ERROR_BOX_ATTR);
    if (Window *box = w_open(BOX_COL, BOX_ROW, BOX_WIDTH, height)) {
        for (int i = 0; i < line_count; ++i)
            w_puts_centered(box, i, lines[i]);
        w_puts_centered(box, height - 1, PRESS_ANY_KEY);
        k_getkey();
        w_close(box);
    }
    d_change(SYSWINATTR, old_attr);
}

} // namespace

void status_show(const char *text) {
    status_window = w_open(BOX_COL, BOX_ROW, BOX_WIDTH, STATUS_HEIGHT);
    if (status_window != nullptr)
        w_puts_centered(status_window, 0, text);
}

void status_update(const char *text) {
    if (status_window == nullptr)
        return;
    // The whole row in one write, centred as w_puts_centered centres it, so that no piece of
    // a longer text before it stays and the box never shows half changed.
    std::string row(BOX_WIDTH, static_cast<char>(d_read(SYSCLRCHAR)));
    const size_t n = std::min(std::strlen(text), row.size());
    row.replace((row.size() - n) / 2, n, text, n);
    w_putsat(status_window, 0, 0, row.c_str());
}

void status_hide() {
    if (status_window != nullptr)
        w_close(status_window);
    status_window = nullptr;
}

void error_box(const char *line1, const char *line2) {
    const char *lines[] = {line1, line2};
    show_error_box(PLAIN_HEIGHT, lines, 2);
}

void error_box_win(const char *line1, const char *line2) {
    // Taken before the box's own calls can change the error code.
    char detail[DETAIL_SIZE] = "";
    if (win_errno != WERR_UNRECOGNIZED) // code 0 also stands for "no failure yet"
        win_errmsg(win_errno, detail, DETAIL_SIZE);
    const char *lines[] = {line1, line2, detail};
    show_error_box(DETAIL_HEIGHT, lines, 3);
}

void isam_error_box(const char *line1, const char *line2) {
    const bool damaged =
        isam_errno == ISAM_ECORRUPT ||
        (isam_errno == ISAM_ECBT && (cbt_errno == CBT_EDAMAGED || cbt_errno == CBT_ECHECKSUM));
    if (!damaged) {
        error_box(line1, line2);
        return;
    }
    const char *lines[] = {line1, line2,
                           "The index file is damaged: quit and run `sorbel rebuild`"};
    show_error_box(DETAIL_HEIGHT, lines, 3);
}

int is_blank(const char *text) {
    if (text == nullptr)
        return 1;
    for (; *text != '\0'; ++text)
        if (*text != ' ')
            return 0;
    return 1;
}
