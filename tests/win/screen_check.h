#ifndef QV_TESTS_WIN_SCREEN_CHECK_H
#define QV_TESTS_WIN_SCREEN_CHECK_H

// Exact-screen checks on the memory display: a region of the display is rendered as lines of
// characters (code page 437 shown as Unicode, so box lines read as box lines) and lines of
// attribute letters, and compared with expectations written as a few readable lines.
//
// Attribute letters: '.' 07h, 'w' 70h, 'b' 1Fh, 'm' 0Fh, 's' 08h, 'r' 4Eh, 'g' 78h, 'k' 00h,
// 'c' 30h, 'y' 3Fh; any other attribute shows as '?' (the failure message lists it in hex).

#include <gtest/gtest.h>

#include "term/cp437.h"
#include "term/display.h"
#include "win/win.h"
#include "win/window_internal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace wintest {

using Lines = std::vector<std::string>;

inline std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

inline std::string cell_text(uint8_t ch) {
    return ch == 0 ? std::string(" ") : utf8(cp437_to_unicode(ch));
}

inline char attr_letter(uint8_t a) {
    switch (a) {
    case 0x07:
        return '.';
    case 0x70:
        return 'w';
    case 0x1F:
        return 'b';
    case 0x0F:
        return 'm';
    case 0x08:
        return 's';
    case 0x4E:
        return 'r';
    case 0x78:
        return 'g';
    case 0x00:
        return 'k';
    case 0x30:
        return 'c';
    case 0x3F:
        return 'y';
    default:
        return '?';
    }
}

inline int columns_of(const std::string &utf8_line) {
    int n = 0;
    for (unsigned char c : utf8_line)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

inline Lines chars_of(platform::Display &d, int x, int y, int w, int h) {
    Lines out;
    for (int r = y; r < y + h; ++r) {
        std::string line;
        for (int c = x; c < x + w; ++c)
            line += cell_text(d.at(c, r).ch);
        out.push_back(line);
    }
    return out;
}

inline Lines attrs_of(platform::Display &d, int x, int y, int w, int h) {
    Lines out;
    for (int r = y; r < y + h; ++r) {
        std::string line;
        for (int c = x; c < x + w; ++c)
            line += attr_letter(d.at(c, r).attr);
        out.push_back(line);
    }
    return out;
}

inline std::string hex_attrs(platform::Display &d, int x, int y, int w, int h) {
    std::string s;
    char buf[4];
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) {
            std::snprintf(buf, sizeof buf, "%02X ", d.at(c, r).attr);
            s += buf;
        }
        s += '\n';
    }
    return s;
}

// The region at (x, y) as wide as the expected lines and as high as their count shows exactly
// these characters and, when attrs is not empty, these attribute letters.
inline ::testing::AssertionResult region_is(platform::Display &d, int x, int y, const Lines &chars,
                                            const Lines &attrs = {}) {
    int h = int(chars.size());
    int w = h ? columns_of(chars[0]) : 0;
    Lines got_chars = chars_of(d, x, y, w, h);
    Lines got_attrs = attrs.empty() ? Lines{} : attrs_of(d, x, y, w, h);
    if (got_chars == chars && got_attrs == attrs)
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    r << "\nregion at (" << x << "," << y << ") " << w << "x" << h << "\n";
    for (int i = 0; i < h; ++i) {
        r << "  want |" << chars[i] << "|";
        if (!attrs.empty())
            r << "  |" << (i < int(attrs.size()) ? attrs[i] : std::string()) << "|";
        r << "\n  got  |" << got_chars[i] << "|";
        if (!attrs.empty())
            r << "  |" << got_attrs[i] << "|";
        r << ((got_chars[i] == chars[i] && (attrs.empty() || got_attrs[i] == attrs[i]))
                  ? "\n"
                  : "   <--\n");
    }
    r << "attributes (hex):\n" << hex_attrs(d, x, y, w, h);
    return r;
}

// The whole display.
inline ::testing::AssertionResult screen_is(platform::Display &d, const Lines &chars,
                                            const Lines &attrs = {}) {
    if (int(chars.size()) != d.rows() || (!chars.empty() && columns_of(chars[0]) != d.columns()))
        return ::testing::AssertionFailure() << "expectation does not cover the whole screen";
    return region_is(d, 0, 0, chars, attrs);
}

// A fresh library state on a memory display of 20 x 12 cells, with a readable background:
// '.' in 07h. Defaults are put back afterwards.
class ScreenTest : public ::testing::Test {
  protected:
    static constexpr int COLS = 20;
    static constexpr int ROWS = 12;

    platform::MemoryDisplay display{COLS, ROWS};
    int16_t saved_defaults[DEFAULT_COUNT];

    void SetUp() override {
        defaults_save(saved_defaults);
        screen_reset_for_tests();
        platform::set_display(&display);
        d_change(SYSBGCHAR, '.');
        d_change(SYSBGATTR, 0x07);
        d_change(SYSBRDATTR, 0x1F);
        d_change(SYSSHDATTR, 0x08);
    }

    void TearDown() override {
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        defaults_restore(saved_defaults);
    }

    // The display's whole contents as character lines.
    Lines screen() { return chars_of(display, 0, 0, COLS, ROWS); }
};

} // namespace wintest

#endif
