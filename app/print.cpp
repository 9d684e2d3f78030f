// The Print command: every item in index order to "output.txt", four columns of 28 items to a
// page, double-spaced, each page ended by a form feed, lines ended by CR LF. A run that takes a
// while shows that it is working: the status box with the count of items so far.

#include <chrono>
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

// Appends the page buffer to the file as one page; false when that failed.
bool append_page() {
    std::FILE *out = std::fopen(OUTPUT_NAME, "ab");
    if (out == nullptr)
        return false;
    // A page that did not reach the file is a failure too (a full disk shows at the close).
    const bool written = write_page(out);
    return std::fclose(out) == 0 && written;
}

void page_failed_box() {
    error_box("Unable to open 'output.txt'", "file for output");
}

// When the progress box first shows and how often it is brought up to date (print_timing).
std::chrono::milliseconds progress_delay{200};
std::chrono::milliseconds progress_every{200};

// The status box with the count of items so far, shown once the run has taken progress_delay
// and brought up to date at most every progress_every; closed again at the end of the run.
class Progress {
  public:
    Progress() : start_(Clock::now()) {}
    ~Progress() { close(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Tells the count; looks at the clock, so it is called once a page, not once an item.
    void tell(long items) {
        const Clock::time_point now = Clock::now();
        if (now - (open_ ? shown_ : start_) < (open_ ? progress_every : progress_delay))
            return;
        char text[sizeof "Printing: items" + 20];
        std::snprintf(text, sizeof text, "Printing: %ld items", items);
        if (open_)
            status_update(text);
        else
            status_show(text);
        // The command runs inside the main menu, whose screen would show only at its end.
        screen_flush();
        open_ = true;
        shown_ = now;
    }
    // Takes the box away (before a message box, and at the end).
    void close() {
        if (open_)
            status_hide();
        open_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_, shown_;
    bool open_ = false;
};

} // namespace

void print_timing(int delay_ms, int every_ms) {
    progress_delay = std::chrono::milliseconds(delay_ms);
    progress_every = std::chrono::milliseconds(every_ms);
}

int print_page() {
    if (append_page())
        return 0;
    page_failed_box();
    return 1;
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
    Progress progress;
    long items = 0;
    int row = 0, column = 0;
    bool placed = false; // the page buffer holds at least one item
    for (;;) {
        if (read_item(page[row][column]) != ISAM_OK)
            return;
        placed = true;
        ++items;
        if (++row == PAGE_ROWS) {
            row = 0;
            if (++column == PAGE_COLUMNS) {
                column = 0;
                const bool written = append_page();
                clear_page();
                placed = false;
                if (!written) {
                    progress.close();
                    page_failed_box();
                    return;
                }
                progress.tell(items);
            }
        }
        const int rc = isam_next(main_db, item_index);
        if (rc == ISAM_FAIL) {
            progress.close();
            database_error_box();
            return;
        }
        if (rc != ISAM_OK)
            break;
    }
    if (placed && !append_page()) {
        progress.close();
        page_failed_box();
    }
}
