// The Print command: every item in index order to "output.txt", four columns of 28 items to a
// page, double-spaced, each page ended by a form feed, lines ended by CR LF.

#include <cstdio>
#include <cstring>

#include "app/app.h"

namespace {

constexpr int PAGE_ROWS = 28;
constexpr int PAGE_COLUMNS = 4;
const char *const OUTPUT_NAME = "output.txt";
constexpr char LINE_END[] = "\r\n";
constexpr char FORM_FEED = '\x0C';

// The page being filled: entries of at most 12 characters, column after column.
char page[PAGE_ROWS][PAGE_COLUMNS][ITEM_SIZE];

void clear_page() {
    std::memset(page, 0, sizeof page);
}

// Writes the page to out; false when a write failed.
bool write_page(std::FILE *out) {
    bool ok = std::fputs(LINE_END, out) >= 0;
    for (int r = 0; r < PAGE_ROWS && ok; ++r) {
        ok = std::fprintf(out, "       %-12s      %-12s      %-12s      %-12s%s%s", page[r][0],
                          page[r][1], page[r][2], page[r][3], LINE_END, LINE_END) >= 0;
    }
    return ok && std::fputc(FORM_FEED, out) != EOF;
}

} // namespace

int print_page() {
    std::FILE *out = std::fopen(OUTPUT_NAME, "ab");
    if (out == nullptr) {
        error_box("Unable to open 'output.txt'", "file for output");
        return 1;
    }
    // A page that did not reach the file is a failure too (a full disk shows at the close).
    const bool written = write_page(out);
    if (std::fclose(out) != 0 || !written) {
        error_box("Unable to open 'output.txt'", "file for output");
        return 1;
    }
    return 0;
}

void cmd_print() {
    if (!first_record())
        return;
    // Creates the file or empties it, so that it holds this run's list only.
    std::FILE *out = std::fopen(OUTPUT_NAME, "wb");
    if (out == nullptr || std::fclose(out) != 0) {
        error_box("Error creating text", "file 'output.txt'");
        return;
    }
    clear_page();
    int row = 0, column = 0;
    bool placed = false; // the page buffer holds at least one item
    for (;;) {
        if (read_item(page[row][column]) != ISAM_OK)
            return;
        placed = true;
        if (++row == PAGE_ROWS) {
            row = 0;
            if (++column == PAGE_COLUMNS) {
                column = 0;
                const int failed = print_page();
                clear_page();
                placed = false;
                if (failed)
                    return;
            }
        }
        const int rc = isam_next(main_db, item_index);
        if (rc == ISAM_FAIL) {
            database_error_box();
            return;
        }
        if (rc != ISAM_OK)
            break;
    }
    if (placed)
        print_page();
}
