#ifndef QV_TESTS_APP_APP_FIXTURE_H
#define QV_TESTS_APP_APP_FIXTURE_H

// The application on the memory display: a scratch directory holding a fresh database that is
// open as main_db with item_index, the program's window defaults, and a scripted keyboard. Keys
// are queued before a command runs; screens are captured whenever the command waits for a key
// (a test names the keystroke after which it wants to see the screen).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "app/app.h"
#include "common/scripted_keys.h"
#include "fault/fault.h"
#include "forms/forms.h"
#include "isam/db_fixture.h"
#include "isam/isam_check.h"
#include "menus/menus.h"
#include "storage/file.h"
#include "term/keyboard.h"
#include "win/screen_check.h"

namespace apptest {

using wintest::Lines;

// Attribute letters of the program's colours: '-' 01h (background and shadows), 'b' 1Fh
// (windows, borders), 'h' F1h (highlight), 'f' 71h (fields), 'y' 1Eh (hot letters), 'r' 4Eh
// (error boxes), 'u' B0h (upper border messages); anything else '?'.
inline char app_attr_letter(uint8_t a) {
    static const std::map<uint8_t, char> letters = {
        {0x01, '-'}, {0x1F, 'b'}, {0x4E, 'r'}, {0xF1, 'h'}, {0x71, 'f'}, {0x1E, 'y'}, {0xB0, 'u'}};
    auto it = letters.find(a);
    return it == letters.end() ? '?' : it->second;
}

inline Lines attrs_of(platform::Display &d, int x, int y, int w, int h) {
    Lines out;
    for (int r = y; r < y + h; ++r) {
        std::string line;
        for (int c = x; c < x + w; ++c)
            line += app_attr_letter(d.at(c, r).attr);
        out.push_back(line);
    }
    return out;
}

// A captured display: characters and attribute letters.
struct Shot {
    Lines chars;
    Lines attrs;
    int cursor_col = 0, cursor_row = 0;
    platform::CursorShape cursor = platform::CursorShape::hidden;
};

class AppTest : public ::testing::Test {
  protected:
    static constexpr int COLS = 80;
    static constexpr int ROWS = 25;

    isamtest::LibraryReset reset_library; // destroyed last: the library ends after the test
    qvtest::ScratchDir scratch{
        {.prefix = "qv-app",
         .in_memory = true}}; // in memory where it can: the commands commit often
    platform::MemoryDisplay display{COLS, ROWS};
    platform::ScriptedKeyboard keyboard;
    int16_t saved_defaults[DEFAULT_COUNT];
    std::vector<Shot> shots; // one per key read, taken just before it was read
    // Keys with a wish to see the screen: the shot taken before key number n (from 1) is read.
    std::vector<long> wanted;

    void SetUp() override {
        defaults_save(saved_defaults);
        screen_reset_for_tests();
        k_reset();
        platform::set_display(&display);
        // Esc leaves a command, q the main menu.
        qvtest::fail_when_keys_run_out(keyboard, {K_ESC, 'q'});
        platform::set_keyboard(&keyboard);
        isamtest::make_item_database();
        open_db();
        app_set_window_defaults();
        set_main_termkeys();
        k_idlehook(&AppTest::idle);
        current = this;
    }

    void TearDown() override {
        current = nullptr;
        w_closeall();
        screen_reset_for_tests();
        k_reset();
        platform::set_display(nullptr);
        platform::set_keyboard(nullptr);
        defaults_restore(saved_defaults);
        close_db();
    }

    void open_db() {
        main_db = isam_open("quorvale");
        ASSERT_NE(main_db, nullptr);
        item_index = isam_index(main_db, "item");
        ASSERT_NE(item_index, nullptr);
    }
    void close_db() {
        if (main_db != nullptr)
            isam_close(main_db);
        main_db = nullptr;
        item_index = nullptr;
    }

    void add_items(const std::vector<std::string> &items) {
        for (const auto &t : items) {
            const void *values[1] = {t.c_str()};
            ASSERT_EQ(isam_add(main_db, nullptr, values), 1) << t;
        }
    }
    // Item names that sort in the order they are made: "item0001", "item0002", ...
    static std::vector<std::string> numbered(int n, const char *prefix = "item") {
        std::vector<std::string> out;
        char buf[32];
        for (int i = 1; i <= n; ++i) {
            std::snprintf(buf, sizeof buf, "%s%04d", prefix, i);
            out.emplace_back(buf);
        }
        return out;
    }

    // The items in index order, read through a fresh open of the files (what is on disk).
    std::vector<std::string> items_on_disk() {
        EXPECT_EQ(isam_flush(main_db), 1);
        return items();
    }
    std::vector<std::string> items() {
        std::vector<std::string> out;
        int rc = isam_first(main_db, item_index);
        while (rc == 1) {
            char *fields[2] = {nullptr, nullptr}; // one per field and a null end
            char buf[ITEM_SIZE];
            if (isam_read(main_db, item_index, fields, buf, ITEM_SIZE) != 1)
                break;
            out.emplace_back(fields[0]);
            rc = isam_next(main_db, item_index);
        }
        return out;
    }
    // Opens a hidden window that keeps the screen set up, so that the shaded background shows
    // around what a test opens and comes back when it closes (as the main menu does in the
    // program, without its bar).
    void keep_screen() {
        Window *keeper = w_open(1, 1, 1, 1);
        ASSERT_NE(keeper, nullptr);
        w_off(keeper);
    }

    // The files as they are on disk now, without a flush: consistent, and how many records.
    int32_t records_on_disk() {
        IsamCheckStats stats;
        const auto problems = isam_check_files(main_db->data_path, main_db->index_path, &stats);
        EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
        return stats.records;
    }
    // Damages the files on disk (the database is closed first and opened again after). The
    // record of item can no longer be read: its length word becomes 0, as if its slot had been
    // freed.
    void spoil_record(const std::string &item) {
        close_db();
        auto data = isamtest::read_file("quorvale.DB");
        const size_t at = std::string(data.begin(), data.end()).find(item);
        ASSERT_TRUE(at != std::string::npos && at >= 2) << item;
        data[at - 2] = data[at - 1] = 0;
        isamtest::write_file("quorvale.DB", data);
        open_db();
    }
    // The index cannot be stepped past leaf number leaf (from 1, in key order): its link to the
    // next leaf names a block far past the end of the file.
    void break_leaf_link(int leaf) {
        close_db();
        auto index = isamtest::read_file("quorvale.IDX");
        constexpr size_t block = 512, first_leaf = 10, next = 8;
        size_t at = le::get_u32(index.data() + first_leaf) * block;
        for (int i = 1; i < leaf; ++i)
            at = le::get_u32(index.data() + at + next) * block;
        le::put_u32(index.data() + at + next, 0x7FFFFF);
        isamtest::write_file("quorvale.IDX", index);
        open_db();
    }
    // Reopens the database with its data file open for reading only (as when the files are
    // read-only); returns the files' bytes as they were.
    std::pair<isamtest::Bytes, isamtest::Bytes> reopen_read_only() {
        close_db();
        auto files =
            std::make_pair(isamtest::read_file("quorvale.DB"), isamtest::read_file("quorvale.IDX"));
        platform::fault_arm(platform::FaultKind::open_rw, 1);
        open_db();
        platform::fault_reset();
        return files;
    }
    // The files hold exactly these bytes (the database is closed first).
    void expect_files(const std::pair<isamtest::Bytes, isamtest::Bytes> &files) {
        close_db();
        EXPECT_EQ(isamtest::read_file("quorvale.DB"), files.first);
        EXPECT_EQ(isamtest::read_file("quorvale.IDX"), files.second);
    }

    // The database as a whole is consistent (files and tree).
    void expect_consistent() {
        auto problems = isam_check(main_db);
        EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    }

    // Queues keys; the command then reads them one after another.
    void keys(std::initializer_list<uint16_t> k) { keyboard.push(k); }
    void type(const char *text) { keyboard.type(text); }

    // The screen as it was just before the n-th key (from 1) was read.
    const Shot &before_key(long n) {
        static const Shot none;
        EXPECT_GE(n, 1);
        EXPECT_LE(n, long(shots.size())) << "only " << shots.size() << " keys were read";
        return n >= 1 && n <= long(shots.size()) ? shots[size_t(n - 1)] : none;
    }

    Shot snap() {
        Shot s;
        s.chars = wintest::chars_of(display, 0, 0, COLS, ROWS);
        s.attrs = attrs_of(display, 0, 0, COLS, ROWS);
        s.cursor_col = display.cursor_col();
        s.cursor_row = display.cursor_row();
        s.cursor = display.cursor_shape();
        return s;
    }

  private:
    static inline AppTest *current = nullptr;
    // The key layer calls the idle hook when it finds no key waiting: a 0 queued before every
    // key makes it call the hook once per key, so a shot is taken before each key is read.
    static void idle(int32_t, int32_t) {
        if (current == nullptr)
            return;
        if (current->sampling)
            current->heap_samples.push_back(heap_in_use());
        else
            current->shots.push_back(current->snap());
        if (current->on_wait)
            current->on_wait(current->shots.size());
    }

  public:
    // Bytes in use on the heap now (0 where the allocator does not tell, as under the
    // sanitizers).
    static size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
        return 0;
#else
        return mallinfo2().uordblks;
#endif
    }
    // Queues a long run of keys (rounds x the pattern), with a heap sample taken while the
    // program waits before each round; the samples end up in heap_samples.
    std::vector<size_t> heap_samples;
    void keys_sampled(int rounds, std::initializer_list<uint16_t> pattern) {
        for (int i = 0; i < rounds; ++i) {
            keyboard.push(0);
            keyboard.push(pattern);
        }
        sampling = true;
    }
    bool sampling = false;
    // Called while the program waits before a key queued with a shot, with the shot's number
    // (from 1), after the shot is taken.
    std::function<void(size_t)> on_wait;

    // Queues keys so that a shot is taken before each of them is read.
    void keys_shot(std::initializer_list<uint16_t> k) {
        for (uint16_t key : k)
            keyboard.push({0, key});
    }
    void type_shot(const char *text) {
        for (const char *p = text; *p; ++p)
            keyboard.push({0, uint16_t(static_cast<unsigned char>(*p))});
    }
};

// An expected screen: the shaded background with pieces laid over it, compared with a shot as
// a whole (characters and attribute letters).
class Canvas {
  public:
    Canvas()
        : chars_(25, std::vector<std::string>(80, "\u2591")), attrs_(25, std::string(80, '-')) {}
    // Lays lines of text at (x, y); attrs (optional) are the attribute letters of the same cells.
    Canvas &put(int x, int y, const Lines &text, const Lines &attrs = {}) {
        for (size_t i = 0; i < text.size(); ++i) {
            int col = x;
            const std::string &line = text[i];
            for (size_t b = 0; b < line.size(); ++col) {
                size_t len = 1;
                while (b + len < line.size() && (uint8_t(line[b + len]) & 0xC0) == 0x80)
                    ++len;
                chars_[size_t(y) + i][size_t(col)] = line.substr(b, len);
                b += len;
            }
        }
        for (size_t i = 0; i < attrs.size(); ++i)
            attrs_[size_t(y) + i].replace(size_t(x), attrs[i].size(), attrs[i]);
        return *this;
    }
    // Sets the attribute letter of a rectangle.
    Canvas &color(int x, int y, int w, int h, char letter) {
        for (int r = y; r < y + h; ++r)
            attrs_[size_t(r)].replace(size_t(x), size_t(w), size_t(w), letter);
        return *this;
    }
    Lines chars() const {
        Lines out;
        for (const auto &row : chars_) {
            std::string s;
            for (const auto &c : row)
                s += c;
            out.push_back(s);
        }
        return out;
    }
    const Lines &attrs() const { return attrs_; }

  private:
    std::vector<std::vector<std::string>> chars_;
    Lines attrs_;
};

// A bordered box at (x, y) around the given interior lines (all of one width), in the border
// letter and the interior letter.
inline Canvas &boxed(Canvas &c, int x, int y, const Lines &interior, char border, char inside) {
    const int w = wintest::columns_of(interior.front());
    std::string line;
    for (int i = 0; i < w; ++i)
        line += "\u2500";
    Lines text{"\u250c" + line + "\u2510"};
    for (const auto &l : interior)
        text.push_back("\u2502" + l + "\u2502");
    text.push_back("\u2514" + line + "\u2518");
    c.put(x, y, text);
    c.color(x, y, w + 2, int(interior.size()) + 2, border);
    c.color(x + 1, y + 1, w, int(interior.size()), inside);
    return c;
}

// The shot shows exactly the canvas.
inline ::testing::AssertionResult shows(const Shot &shot, const Canvas &want) {
    const Lines wc = want.chars();
    if (shot.chars == wc && shot.attrs == want.attrs())
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    for (size_t i = 0; i < wc.size() && i < shot.chars.size(); ++i) {
        if (shot.chars[i] != wc[i])
            r << "\n  row " << i << " want |" << wc[i] << "|\n         got  |" << shot.chars[i]
              << "|";
        if (shot.attrs[i] != want.attrs()[i])
            r << "\n  row " << i << " want |" << want.attrs()[i] << "|\n         got  |"
              << shot.attrs[i] << "|";
    }
    return r;
}

// Centres text in width columns as w_puts_centered does.
inline std::string centred(const std::string &text, int width) {
    const int left = (width - int(text.size())) / 2;
    return std::string(size_t(left), ' ') + text +
           std::string(size_t(width - left) - text.size(), ' ');
}

// The rows of a message box in a shot (interior rows 12 to 16, columns 4 to 74), each with its
// surrounding blanks taken off; empty when no box is shown (no red cell at column 4, row 12).
inline Lines box_text(const Shot &shot) {
    Lines out;
    if (shot.attrs[12][4] != 'r' && shot.attrs[12][4] != 'b')
        return out;
    for (int r = 12; r <= 16; ++r) {
        const std::string &line = shot.chars[size_t(r)];
        // Columns 4 to 74 of a row; the box's cells are single-byte characters.
        std::string cells;
        int col = 0;
        for (size_t b = 0; b < line.size(); ++col) {
            size_t len = 1;
            while (b + len < line.size() && (uint8_t(line[b + len]) & 0xC0) == 0x80)
                ++len;
            if (col >= 4 && col <= 74)
                cells += line.substr(b, len);
            b += len;
        }
        if (cells.find("\u2500") != std::string::npos) // the bottom border
            break;
        const size_t a = cells.find_first_not_of(' '), z = cells.find_last_not_of(' ');
        out.push_back(a == std::string::npos ? "" : cells.substr(a, z - a + 1));
    }
    return out;
}

// Rows y to y + rows.size() - 1 of a shot, columns x to x + width of the first row.
inline ::testing::AssertionResult rows_are(const Lines &got_all, int x, int y, const Lines &want) {
    auto r = ::testing::AssertionFailure();
    bool ok = true;
    for (size_t i = 0; i < want.size(); ++i) {
        const int w = wintest::columns_of(want[i]);
        const std::string &line = got_all[size_t(y) + i];
        // Cut the UTF-8 line at columns x to x + w.
        std::string cut;
        int col = 0;
        for (size_t b = 0; b < line.size();) {
            size_t len = 1;
            while (b + len < line.size() && (uint8_t(line[b + len]) & 0xC0) == 0x80)
                ++len;
            if (col >= x && col < x + w)
                cut += line.substr(b, len);
            ++col;
            b += len;
        }
        r << "\n  row " << (y + int(i)) << " want |" << want[i] << "|\n         got  |" << cut
          << "|" << (cut == want[i] ? "" : "   <--");
        ok = ok && cut == want[i];
    }
    return ok ? ::testing::AssertionSuccess() : r;
}

} // namespace apptest

#endif
