#ifndef QV_TESTS_MENUS_MENU_FIXTURE_H
#define QV_TESTS_MENUS_MENU_FIXTURE_H

// Menus on an 80 x 25 memory display with scripted keys. A 0 in the key script is a poll that
// finds no key: the idle hook then takes a snapshot of the display, so a test can look at the
// screen in the middle of a run. Snapshots are compared with expected lines of characters and
// of attribute letters from a legend of the test's own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/scripted_keys.h"
#include "menus/menus.h"
#include "term/display.h"
#include "term/keyboard.h"
#include "win/screen_check.h"
#include "win/win.h"

namespace menutest {

using wintest::Lines;

// The display's cells at one moment.
struct Shot {
    int columns = 0, rows = 0;
    std::vector<platform::Cell> cells;
    int cursor_col = 0, cursor_row = 0;
    platform::CursorShape cursor_shape = platform::CursorShape::underline;
    const platform::Cell &at(int c, int r) const { return cells[std::size_t(r) * columns + c]; }
};

inline Shot shot_of(platform::Display &d) {
    Shot s;
    s.columns = d.columns();
    s.rows = d.rows();
    s.cells.assign(d.cells(), d.cells() + std::size_t(d.columns()) * d.rows());
    s.cursor_col = d.cursor_col();
    s.cursor_row = d.cursor_row();
    s.cursor_shape = d.cursor_shape();
    return s;
}

// Attribute letters of a test: attribute byte to letter; others show as '?'.
using Legend = std::map<uint8_t, char>;

// The region of s at (x, y), as wide as the first expected line, shows these characters and,
// when attrs is not empty, these attribute letters.
inline ::testing::AssertionResult region_is(const Shot &s, int x, int y, const Lines &chars,
                                            const Lines &attrs = {}, const Legend &legend = {}) {
    int h = int(chars.size());
    int w = h ? wintest::columns_of(chars[0]) : 0;
    Lines got_chars, got_attrs;
    for (int r = y; r < y + h; ++r) {
        std::string line, letters;
        for (int c = x; c < x + w; ++c) {
            line += wintest::cell_text(s.at(c, r).ch);
            auto f = legend.find(s.at(c, r).attr);
            letters += f == legend.end() ? '?' : f->second;
        }
        got_chars.push_back(line);
        got_attrs.push_back(letters);
    }
    if (attrs.empty())
        got_attrs.clear();
    if (got_chars == chars && got_attrs == attrs)
        return ::testing::AssertionSuccess();
    auto res = ::testing::AssertionFailure();
    res << "\nregion at (" << x << "," << y << ") " << w << "x" << h << "\n";
    for (int i = 0; i < h; ++i) {
        res << "  want |" << chars[i] << "|";
        if (!attrs.empty())
            res << "  |" << (i < int(attrs.size()) ? attrs[i] : std::string()) << "|";
        res << "\n  got  |" << got_chars[i] << "|";
        if (!attrs.empty())
            res << "  |" << got_attrs[i] << "|";
        res << "\n";
    }
    return res;
}

// A fresh window and key layer on an 80 x 25 memory display; defaults are put back and every
// menu made through make() is freed afterwards.
class MenuTest : public ::testing::Test {
  protected:
    platform::MemoryDisplay display{80, 25};
    platform::ScriptedKeyboard kb;
    int16_t saved_defaults[DEFAULT_COUNT];
    std::vector<Menu *> made;

    static inline std::vector<Shot> shots;
    static inline platform::Display *shot_display = nullptr;
    static void take_shot(int32_t, int32_t) { shots.push_back(shot_of(*shot_display)); }

    void SetUp() override {
        defaults_save(saved_defaults);
        screen_reset_for_tests();
        platform::set_display(&display);
        k_reset();
        qvtest::fail_when_keys_run_out(kb);
        platform::set_keyboard(&kb);
        shots.clear();
        shot_display = &display;
        k_idlehook(take_shot);
    }

    void TearDown() override {
        for (Menu *m : made)
            m_free(m); // a menu the test freed already is refused (error 50) and left alone
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        k_reset();
        platform::set_keyboard(nullptr);
        defaults_restore(saved_defaults);
    }

    // The program's start-up look: bright backgrounds, its colour scheme, the shaded screen,
    // shadows on windows and menus, saved screen and windows.
    static void startup_scheme() {
        d_change(SYSBLINK, 0);
        scheme_define(0x01, 0x1F, 0xB0, 0x1E, 0x71, 0xF1, 0x01);
        d_change(SYSBGCHAR, 176);
        d_change(SYSSAVESCR, 1);
        d_change(SYSSHADOW, SHADOW_ON);
        d_change(SYSMNUSHADOW, SHADOW_ON);
        d_change(SYSSAVEWIN, 1);
    }

    Menu *make(const char *title, int col, int row, int width, int height) {
        Menu *m = m_create(title, col, row, width, height);
        if (m)
            made.push_back(m);
        return m;
    }

    // A menu with these item names.
    Menu *make_with(const char *title, int col, int row, int width, int height,
                    std::initializer_list<const char *> names) {
        Menu *m = make(title, col, row, width, height);
        for (const char *n : names)
            m_additem(m, n);
        return m;
    }

    // The nth item of a menu (0 first).
    static Menu_Item *item(Menu *m, int n) {
        Menu_Item *it = m->first_item;
        while (it && n-- > 0)
            it = it->next;
        return it;
    }

    void keys(std::initializer_list<uint16_t> list) { kb.push(list); }
    Shot now() { return shot_of(display); }
};

} // namespace menutest

#endif
