// The record choice list: a scrolling window of texts with a highlight bar that the user moves
// with the cursor keys or by typing the first letter of a line further down.
//
// The window is only as large as its viewport. The lines on show are written into it whenever
// the viewport moves, so the window library's cell limit never bounds the number of lines; the
// viewport moves exactly as it would follow the cursor over a buffer that held every line (the
// bar keeps its row until it would leave the viewport).
//
// The lines come from a source that stands on one line at a time and steps to its neighbours:
// the texts given with choice_add, or the records of item_index, read as they come on show, so
// that the list opens in the same time whatever the number of records. The run keeps the lines
// of the viewport and counts positions from a line it knows: from the first line, or, after a
// jump to the end or to a letter far below, from where it landed, until the first line is seen
// again (line numbers are then worked out only when a line is chosen).

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "menus/menus.h"

namespace {

// Where the Edit and Delete commands show the list: 15 lines of 13 columns.
constexpr int LIST_COL = 33;
constexpr int LIST_ROW = 5;
constexpr int LIST_WIDTH = 13;
constexpr int LIST_HEIGHT = 15;

constexpr int32_t PAGE_STEP = 10;
constexpr int32_t WHEEL_STEP = 3; // lines the bar moves for a step of the mouse wheel
// Lines a move walks through one by one before it jumps instead (to the first line, past the
// last, or to where the lines of a letter begin), and the distance below which stepping is
// cheaper than such a jump.
constexpr int64_t NEAR_LINES = 64;
// Position given to the line a jump lands on while the list's first line is not known: far
// from the ends of the type, so that no move in either direction can overflow.
constexpr int64_t FLOATING = int64_t{1} << 40;

// Where the lines come from: a cursor that stands on a line, before the first line or past the
// last one. Each call gives 1 when it worked, -1 when it failed (then the run ends; report()
// shows what the failure has to show).
class Source {
  public:
    virtual ~Source() = default;
    // To the first line: 1, or 0 when there is none (the source then stands past the end).
    virtual int first() = 0;
    // One line on or back: 1 on the neighbouring line; 0 when there is none that way, the
    // source then standing past the last or before the first line, from where the step the
    // other way gives that line again.
    virtual int next() = 0;
    virtual int prev() = 0;
    // To past the last line.
    virtual int past_end() = 0;
    // The text of the line stood on.
    virtual int read(std::string &text) = 0;
    // The number (from 0) of the line stood on, or of the end stood past, when the source
    // knows it; -1 when it does not.
    virtual int64_t number() const { return -1; }
    // How the lines are ordered by their first characters: not known to be (unordered), by
    // their first bytes with a to z taken as capitals (folded), or by the bytes as they are
    // (exact). In the last two the lines that begin with one character lie together.
    enum class Initials { unordered, folded, exact };
    virtual Initials initials() const { return Initials::unordered; }
    // To the first line whose text does not sort below the one-character text c: 1 on it, 0
    // past the end. Only when the lines are ordered by their initials.
    virtual int seek_initial(char) { return -1; }
    // Shows what a failed call has to show, after the list's window has closed.
    virtual void report() {}
};

// The texts of choice_add.
class ListSource final : public Source {
  public:
    explicit ListSource(const ChoiceList &list) : list_(list) {}
    int first() override {
        at_ = 0;
        return list_.count > 0 ? 1 : 0;
    }
    int next() override {
        at_ = std::min<int64_t>(at_ + 1, list_.count);
        return at_ < list_.count ? 1 : 0;
    }
    int prev() override {
        at_ = std::max<int64_t>(at_ - 1, -1);
        return at_ >= 0 ? 1 : 0;
    }
    int past_end() override {
        at_ = list_.count;
        return 1;
    }
    int read(std::string &text) override {
        text = list_.text(int32_t(at_));
        return 1;
    }
    int64_t number() const override { return at_; }

  private:
    const ChoiceList &list_;
    int64_t at_ = 0;
};

char capital(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
}

// The records of item_index in its order, each line the record's item (read_item).
class IndexSource final : public Source {
  public:
    IndexSource() {
        // One key part, the whole of a string field: a search for a long text of the highest
        // byte lands at the end of the index; when that field is the item itself, compared
        // without regard to case, the first characters order the lines by their capitals.
        if (main_db == nullptr || isam_keycount(main_db, item_index) != 1 ||
            isam_keystart(main_db, item_index, 0) != 0 ||
            isam_keylength(main_db, item_index, 0) != 0)
            return;
        const int field = isam_keyfield(main_db, item_index, 0);
        if (field < 0 || size_t(field) >= main_db->field_types.size())
            return;
        const uint8_t type = main_db->field_types[size_t(field)];
        string_key_ = type == ISAM_STRING || type == ISAM_CSTRING;
        if (field == 0 && string_key_)
            initials_ = type == ISAM_STRING ? Initials::folded : Initials::exact;
    }
    int first() override { return step(isam_first(main_db, item_index)); }
    int next() override { return step(isam_next(main_db, item_index)); }
    int prev() override { return step(isam_prev(main_db, item_index)); }
    int past_end() override {
        int rc = ISAM_OK;
        if (string_key_) {
            static const std::string highest(64, '\xFF');
            const void *values[1] = {highest.c_str()};
            rc = isam_find(main_db, item_index, values);
        }
        // From the record found (or from wherever the index stood) on to the end.
        while (rc != ISAM_FAIL && rc != ISAM_EOF)
            rc = isam_next(main_db, item_index);
        return step(rc);
    }
    int read(std::string &text) override {
        char item[ITEM_SIZE];
        if (read_item(item) != ISAM_OK)
            return -1; // the record cannot be read: the run ends without a message
        text = item;
        return 1;
    }
    Initials initials() const override { return initials_; }
    int seek_initial(char c) override {
        const char key[2] = {c, '\0'};
        const void *values[1] = {key};
        if (step(isam_find(main_db, item_index, values)) < 0)
            return -1;
        char item[ITEM_SIZE];
        const int rc = read_item(item);
        return rc == ISAM_OK ? 1 : rc == ISAM_EOF ? 0 : -1;
    }
    void report() override {
        if (step_failed_)
            database_error_box();
    }

  private:
    // The result of a move of the index as a source result.
    int step(int rc) {
        if (rc == ISAM_FAIL) {
            step_failed_ = true;
            return -1;
        }
        return rc == ISAM_BOF || rc == ISAM_EOF ? 0 : 1;
    }

    bool string_key_ = false;
    Initials initials_ = Initials::unordered;
    bool step_failed_ = false;
};

// The character with which the window library fills blank cells.
char blank_char() {
    return static_cast<char>(d_read(SYSCLRCHAR));
}

bool is_search_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Result of a run whose source failed.
constexpr int32_t SOURCE_FAILED = INT32_MIN;

// One run of the list: the viewport's lines and the positions of the bar, the viewport, the
// source and the list's ends where known, all counted in one frame. A frame starts at the
// first line (positions are then line numbers from 0), or where a jump landed; it is moved to
// the first line's numbering as soon as that line is seen.
class Run {
  public:
    Run(ChoiceList &list, Source &source)
        : list_(list), source_(source), height_(list.height), rows_(size_t(list.height)) {}

    // Puts the bar on line start (from 0) with the viewport as choice_run shows it first:
    // 1; 0 when there is no such line; -1 when the source failed.
    int start(int64_t start) {
        const int r = source_.first();
        if (r <= 0)
            return r;
        frame(Anchor::first, 0, 0);
        const int e = exists(start);
        if (e <= 0)
            return e;
        current_ = start;
        // The viewport first shows the end of the list, then follows the bar to its line.
        top_ = current_;
        const int below = exists(current_ + height_ - 1);
        if (below < 0)
            return -1;
        if (below == 0) {
            // The end lies within a viewport of the bar's line: the last line is known now.
            top_ = std::max<int64_t>(last_ - height_ + 1, 0);
        }
        return fill_rows() == 0 ? 1 : -1;
    }

    // Reads keys until Enter or Esc: the chosen line's number, 0 for Esc, -1 when drawing
    // failed, SOURCE_FAILED when the source did.
    int32_t keys() {
        for (;;) {
            normalise();
            const uint16_t key = k_getkey();
            if (k_is_helpkey(key)) {
                help_call(HELP_LIST);
                continue;
            }
            int64_t target = current_;
            int r = 1;
            switch (key) {
            case K_ENTER:
                return chosen();
            case K_ESC:
                return 0;
            case K_MOUSE: {
                bool chosen_now = false;
                r = mouse_target(target, chosen_now);
                if (r > 0 && chosen_now)
                    return chosen(); // a click on the bar chooses as Enter
                break;
            }
            case K_UP:
                r = walk(target, -1, 1);
                break;
            case K_DOWN:
                r = walk(target, 1, 1);
                break;
            case K_PGUP:
                r = walk(target, -1, PAGE_STEP);
                break;
            case K_PGDN:
                r = walk(target, 1, PAGE_STEP);
                break;
            case K_HOME:
                r = home(target);
                break;
            case K_END:
                r = end(target);
                break;
            default:
                if (const char c = capital(static_cast<unsigned char>(key & 0xFF));
                    is_search_char(c))
                    r = search_down(c, target);
                break;
            }
            if (r < 0)
                return SOURCE_FAILED;
            if (r == 2) { // a jump: the frame is new, the bar and the viewport already set
                r = fill_rows();
                if (r == 0)
                    r = draw_all();
            } else {
                r = move_bar(target);
            }
            if (r == SOURCE_FAILED)
                return SOURCE_FAILED;
            if (r != 0)
                return -1;
        }
    }

    // Draws every row of the viewport, the bar on the current line, and puts the cursor there.
    int draw_all() {
        const int normal = d_read(SYSWINATTR), bar = d_read(SYSITEMHIGH);
        for (int32_t r = 0; r < height_; ++r)
            if (draw_row(r, top_ + r == current_ ? bar : normal) != 0)
                return -1;
        return w_poscurs(list_.window, 0, int(current_ - top_));
    }

  private:
    // The current line's text (kept in the viewport's rows).
    const std::string &current_text() const { return rows_[size_t(current_ - top_)].text; }

    // How the frame began: what puts the source back on a known position when a search that
    // found nothing has moved it away.
    enum class Anchor { first, past_end, initial };

    struct Row {
        bool present = false; // the list has a line here
        bool stale = true;    // not read for this position yet
        std::string text;
    };

    // Starts a frame in which the source, standing where anchor put it, is at position at.
    void frame(Anchor anchor, char initial, int64_t at) {
        anchor_ = anchor;
        initial_ = initial;
        at_ = anchor_at_ = at;
        lost_ = false;
        rows_valid_ = false;
        has_first_ = anchor == Anchor::first;
        first_ = 0;
        has_last_ = anchor == Anchor::past_end;
        last_ = at - 1;
        // A source that knows its numbers gives the first line's position at once.
        if (const int64_t n = source_.number(); anchor != Anchor::first && n >= 0) {
            has_first_ = true;
            first_ = at - n;
        }
    }

    // Moves the frame to the first line's numbering once that line is known.
    void normalise() {
        if (!has_first_ || first_ == 0)
            return;
        const int64_t d = first_;
        for (int64_t *p : {&current_, &top_, &at_, &anchor_at_, &last_, &rows_top_})
            *p -= d;
        first_ = 0;
    }

    // Puts the source back where its frame began.
    int restore() {
        int r = -1;
        switch (anchor_) {
        case Anchor::first:
            r = source_.first();
            break;
        case Anchor::past_end:
            r = source_.past_end();
            break;
        case Anchor::initial:
            r = source_.seek_initial(initial_);
            break;
        }
        if (r < 0)
            return -1;
        at_ = anchor_at_;
        lost_ = false;
        return 1;
    }

    // Puts the source on position p, stepping from where it stands or, when that is far,
    // from the nearer of the known places it can jump to; reads the line's text into text
    // when given. 1; 0 when the list has no line there; -1 when the source failed.
    int fetch(int64_t p, std::string *text) {
        if ((has_first_ && p < first_) || (has_last_ && p > last_))
            return 0;
        int64_t walk = lost_ ? INT64_MAX : std::llabs(at_ - p);
        if (walk > NEAR_LINES) {
            // The cheapest of the places the source can jump to, counting the jump as a walk
            // of NEAR_LINES.
            enum { none, to_first, to_end, to_anchor } jump = none;
            const auto consider = [&](bool known, int64_t from, decltype(jump) how) {
                const int64_t cost = std::llabs(from - p) + NEAR_LINES;
                if (known && cost < walk) {
                    walk = cost;
                    jump = how;
                }
            };
            consider(true, anchor_at_, to_anchor);
            consider(has_first_, first_, to_first);
            consider(has_last_, last_ + 1, to_end);
            if (jump == to_anchor && restore() < 0)
                return -1;
            if (jump == to_first) {
                if (source_.first() <= 0)
                    return -1;
                at_ = first_;
                lost_ = false;
            }
            if (jump == to_end) {
                if (source_.past_end() < 0)
                    return -1;
                at_ = last_ + 1;
                lost_ = false;
            }
        }
        while (at_ < p) {
            const int r = source_.next();
            if (r < 0)
                return -1;
            if (r == 0) {
                has_last_ = true;
                last_ = at_++;
                return 0;
            }
            ++at_;
        }
        while (at_ > p) {
            const int r = source_.prev();
            if (r < 0)
                return -1;
            if (r == 0) {
                has_first_ = true;
                first_ = at_--;
                return 0;
            }
            --at_;
        }
        return text != nullptr ? source_.read(*text) : 1;
    }

    // The row of the viewport that holds position p, when it has been read; else null.
    const Row *cached(int64_t p) const {
        if (!rows_valid_ || p < rows_top_ || p >= rows_top_ + height_)
            return nullptr;
        const Row &row = rows_[size_t(p - rows_top_)];
        return row.stale ? nullptr : &row;
    }

    // Whether the list has a line at position p: 1, 0, or -1 when the source failed.
    int exists(int64_t p) {
        if (const Row *row = cached(p))
            return row->present ? 1 : 0;
        return fetch(p, nullptr);
    }

    // The text of the line at p into text, as fetch.
    int line_text(int64_t p, std::string &text) {
        if (const Row *row = cached(p)) {
            if (row->present)
                text = row->text;
            return row->present ? 1 : 0;
        }
        return fetch(p, &text);
    }

    // Brings the rows to the viewport at top_: rows still on show move along, the others are
    // read, in the order that starts next to where the source stands. 0, or SOURCE_FAILED.
    int fill_rows() {
        const int64_t shift = top_ - rows_top_;
        if (!rows_valid_ || std::llabs(shift) >= height_) {
            for (Row &row : rows_)
                row.stale = true;
        } else if (shift > 0) {
            std::rotate(rows_.begin(), rows_.begin() + shift, rows_.end());
            for (int64_t r = height_ - shift; r < height_; ++r)
                rows_[size_t(r)].stale = true;
        } else if (shift < 0) {
            std::rotate(rows_.rbegin(), rows_.rbegin() - shift, rows_.rend());
            for (int64_t r = 0; r < -shift; ++r)
                rows_[size_t(r)].stale = true;
        }
        rows_top_ = top_;
        rows_valid_ = true;
        const bool downwards = at_ <= top_ + height_ / 2;
        for (int32_t i = 0; i < height_; ++i) {
            const int32_t r = downwards ? i : height_ - 1 - i;
            Row &row = rows_[size_t(r)];
            if (!row.stale)
                continue;
            const int got = fetch(top_ + r, &row.text);
            if (got < 0)
                return SOURCE_FAILED;
            row.present = got == 1;
            row.stale = false;
        }
        return 0;
    }

    // Writes viewport row r: its line's text cut to the width and padded with blanks, in attr.
    int draw_row(int32_t r, int attr) {
        const Row &line = rows_[size_t(r)];
        std::string row(size_t(list_.width), blank_char());
        if (line.present)
            row.replace(0, std::min(line.text.size(), row.size()), line.text, 0, row.size());
        // w_putsat writes in the window's own attribute (the normal one); the bar is recoloured.
        if (w_putsat(list_.window, 0, r, row.c_str()) != 0)
            return -1;
        if (attr != d_read(SYSWINATTR))
            return w_fillcolor(list_.window, 0, r, list_.width - 1, r, attr);
        return 0;
    }

    // Recolours the current line's row with attr.
    int color_current(int attr) {
        const int r = int(current_ - top_);
        return w_fillcolor(list_.window, 0, r, list_.width - 1, r, attr);
    }

    // Moves the bar to target; the viewport scrolls as little as keeps the bar in view. 0, -1
    // when drawing failed, SOURCE_FAILED.
    int move_bar(int64_t target) {
        if (target == current_)
            return 0;
        int64_t top = top_;
        if (target < top)
            top = target;
        else if (target > top + height_ - 1)
            top = target - height_ + 1;
        if (top != top_) {
            top_ = top;
            current_ = target;
            return fill_rows() == 0 ? draw_all() : SOURCE_FAILED;
        }
        if (color_current(d_read(SYSWINATTR)) != 0)
            return -1;
        current_ = target;
        if (color_current(d_read(SYSITEMHIGH)) != 0)
            return -1;
        return w_poscurs(list_.window, 0, int(current_ - top_));
    }

    // target moved by up to steps lines in direction (+1 down, -1 up), as far as there are
    // lines: 1, or -1 when the source failed.
    int walk(int64_t &target, int direction, int64_t steps) {
        for (; steps > 0; --steps) {
            const int e = exists(target + direction);
            if (e <= 0)
                return e < 0 ? -1 : 1;
            target += direction;
        }
        return 1;
    }

    // Home: the first line. Near the viewport the bar walks there (1, target set); from
    // further away the list jumps to it in a new frame (2, bar and viewport set); -1 when the
    // source failed.
    int home(int64_t &target) {
        target = top_;
        if (!has_first_ && walk(target, -1, NEAR_LINES) < 0)
            return -1;
        if (has_first_) {
            target = first_;
            return 1;
        }
        if (source_.first() <= 0)
            return -1;
        frame(Anchor::first, 0, 0);
        current_ = top_ = 0;
        return 2;
    }

    // End: the last line, as home; a jump leaves the last line at the bottom of the viewport
    // (the list is longer than it then).
    int end(int64_t &target) {
        target = top_ + height_ - 1;
        if (!has_last_ && walk(target, 1, NEAR_LINES) < 0)
            return -1;
        if (has_last_) {
            target = last_;
            return 1;
        }
        if (source_.past_end() < 0)
            return -1;
        frame(Anchor::past_end, 0, FLOATING + 1);
        current_ = last_;
        top_ = current_ - height_ + 1;
        return 2;
    }

    // The first line below the current one whose first character, as a capital, is c (the
    // search does not wrap around): 1 with target on it or, when there is none, left as it is;
    // 2 after a jump to it; -1 when the source failed.
    int search_down(char c, int64_t &target) {
        std::string text;
        const Source::Initials order = source_.initials();
        for (int64_t p = current_ + 1;; ++p) {
            if (order != Source::Initials::unordered && p > current_ + NEAR_LINES)
                break;
            const int r = line_text(p, text);
            if (r <= 0)
                return r < 0 ? -1 : 1;
            if (capital(static_cast<unsigned char>(text[0])) == c) {
                target = p;
                return 1;
            }
        }
        // The lines that begin with one character lie together. Of the characters that count
        // as c (c, and its small letter where the bytes are compared as they are), in the
        // index's order: the lines of one begin at the first line that does not sort below it,
        // if that line is one of them, and lie below the current line only when the current
        // line sorts before them (had it been one of them, the next line would have been too).
        const auto initial = [order](const std::string &t) {
            const auto b = static_cast<unsigned char>(t[0]);
            return order == Source::Initials::folded ? static_cast<unsigned char>(capital(b)) : b;
        };
        const bool letter_both_ways = order == Source::Initials::exact && c >= 'A' && c <= 'Z';
        const char kinds[2] = {c, letter_both_ways ? char(c - 'A' + 'a') : c};
        const int kind_count = letter_both_ways ? 2 : 1;
        const unsigned char here = initial(current_text());
        for (int i = 0; i < kind_count; ++i) {
            const char x = kinds[i];
            if (here >= static_cast<unsigned char>(x))
                continue;
            const int r = source_.seek_initial(x);
            if (r < 0 || (r == 1 && source_.read(text) < 0))
                return -1;
            lost_ = true; // the source has left the frame's positions
            if (r == 1 && initial(text) == static_cast<unsigned char>(x)) {
                frame(Anchor::initial, x, FLOATING);
                current_ = FLOATING;
                top_ = current_ - height_ + 1;
                return 2;
            }
        }
        return 1;
    }

    // Where the mouse event of key K_MOUSE takes the bar: three lines up or down for the
    // wheel, the line clicked on (chosen_now set when it is the highlighted one); the current
    // line for anything else. 1, or -1 when the source failed.
    int mouse_target(int64_t &target, bool &chosen_now) {
        const platform::MouseEvent &e = k_mouse_event();
        if (e.kind == platform::MouseKind::wheel_up)
            return walk(target, -1, WHEEL_STEP);
        if (e.kind == platform::MouseKind::wheel_down)
            return walk(target, 1, WHEEL_STEP);
        int x = 0, y = 0;
        if (!k_mouse_click(K_MOUSE, &x, &y))
            return 1;
        const Window_Layout &l = *list_.window->layout;
        if (x < l.col || x >= l.col + l.view_width || y < l.row || y >= l.row + l.view_height)
            return 1;
        const int64_t line = top_ + (y - l.row) + l.view_row;
        const Row *row = cached(line);
        if (row == nullptr || !row->present)
            return 1;
        chosen_now = line == current_;
        target = line;
        return 1;
    }

    // The current line chosen: its number (counted back to the first line when the frame does
    // not know it yet), its text kept in the list; SOURCE_FAILED when the source failed.
    int32_t chosen() {
        int64_t p = current_;
        while (!has_first_) {
            const int r = fetch(p - 1, nullptr);
            if (r < 0)
                return SOURCE_FAILED;
            --p;
        }
        const int64_t number = current_ - first_ + 1;
        if (number > INT32_MAX)
            return SOURCE_FAILED;
        list_.chosen = int32_t(number);
        list_.chosen_text = current_text();
        return int32_t(number);
    }

    ChoiceList &list_;
    Source &source_;
    const int32_t height_;
    int64_t current_ = 0, top_ = 0; // the bar's line and the viewport's first line
    int64_t at_ = 0;                // where the source stands (one past either end at most)
    bool lost_ = false;             // the source has moved away from at_
    Anchor anchor_ = Anchor::first;
    char initial_ = 0;       // the letter of an initial anchor
    int64_t anchor_at_ = 0;  // where the source stands after restore()
    bool has_first_ = false; // the first line's position is known: first_
    int64_t first_ = 0;
    bool has_last_ = false; // the last line's position is known: last_
    int64_t last_ = 0;
    std::vector<Row> rows_; // the viewport's lines, from rows_top_
    int64_t rows_top_ = 0;
    bool rows_valid_ = false;
};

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
    if (list == nullptr || text == nullptr || list->from_index || list->count == INT32_MAX)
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
    if (list == nullptr || start_line < 1 || (!list->from_index && start_line > list->count))
        return -1;
    list->chosen = 0;
    list->chosen_text.clear();
    ListSource texts(*list);
    std::optional<IndexSource> records;
    if (list->from_index)
        records.emplace();
    Source &source = records ? static_cast<Source &>(*records) : texts;
    Run run(*list, source);
    // The first screen's lines are read before the window opens: a record that cannot be read
    // there gives no list at all.
    const int started = run.start(start_line - 1);
    if (started <= 0) {
        if (started < 0)
            source.report();
        return started < 0 ? 0 : -1;
    }
    list->window = w_open(list->col, list->row, list->width, list->height);
    if (list->window == nullptr)
        return -1;
    int32_t result = run.draw_all() == 0 ? run.keys() : -1;
    w_close(list->window);
    list->window = nullptr;
    if (result == SOURCE_FAILED) {
        source.report();
        result = 0;
    }
    return result;
}

int choice_text(const ChoiceList *list, int32_t number, char *destination, int size) {
    if (list == nullptr || destination == nullptr || size < 1 || number < 1)
        return -1;
    std::string read;
    const char *t = nullptr;
    if (list->from_index && number == list->chosen) {
        t = list->chosen_text.c_str();
    } else if (list->from_index) {
        // Any other line of the index: counted from its first record.
        int rc = isam_first(main_db, item_index);
        for (int32_t n = 1; n < number && rc == ISAM_OK; ++n)
            rc = isam_next(main_db, item_index);
        char item[ITEM_SIZE];
        if (rc != ISAM_OK || read_item(item) != ISAM_OK)
            return -1;
        read = item;
        t = read.c_str();
    } else if (number <= list->count) {
        t = list->text(number - 1);
    } else {
        return -1;
    }
    const size_t n = std::min(std::strlen(t), size_t(size - 1));
    std::memcpy(destination, t, n);
    destination[n] = '\0';
    return 0;
}

void choice_free(ChoiceList *list) {
    delete list;
}

ChoiceList *choice_build() {
    ChoiceList *list = choice_create(LIST_COL, LIST_ROW, LIST_WIDTH, LIST_HEIGHT);
    if (list == nullptr) {
        error_box("Unable to define", "choice list of records");
        return nullptr;
    }
    // The lines are read as they come on show; the first must be readable for a list at all.
    char item[ITEM_SIZE];
    if (read_item(item) != ISAM_OK) {
        choice_free(list);
        return nullptr;
    }
    list->from_index = true;
    return list;
}
