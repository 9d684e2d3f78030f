// Item text conversion and the validation of import lines.

#include "tools/sorbel/sorbel.h"

#include <gtest/gtest.h>

namespace {

TEST(SorbelText, ConvertsToCodePage437) {
    struct Case {
        const char *utf8;
        const char *cp437;
    } cases[] = {
        {"apple", "apple"},
        {"\xC3\x84rger", "\x8Erger"},             // Ä
        {"na\xC3\xAFve", "na\x8Bve"},             // ï
        {"\xE2\x94\x80\xE2\x96\x91", "\xC4\xB0"}, // box drawing and light shade
        {"\xE2\x98\xBA", "\x01"},                 // the smiley glyph of byte 1
        {"", ""},
    };
    for (const auto &c : cases) {
        auto r = sorbel::to_cp437(c.utf8);
        ASSERT_TRUE(r.has_value()) << c.utf8;
        EXPECT_EQ(*r, c.cp437) << c.utf8;
        EXPECT_EQ(sorbel::to_utf8(*r), c.utf8);
    }
}

TEST(SorbelText, RefusesWhatAnItemCannotHold) {
    struct Case {
        const char *utf8;
        const char *reason;
    } cases[] = {
        {"\xE2\x82\xAC", "not in code page 437"}, // euro sign
        {"a\tb", "control character U+0009"},
        {"a\x7F", "control character U+007F"},
        {"\xC3", "malformed UTF-8 at byte 1"},       // cut short
        {"ab\xC0\x80", "malformed UTF-8 at byte 3"}, // overlong NUL
        {"\xED\xA0\x80", "malformed UTF-8"},         // surrogate
        {"\xF4\x90\x80\x80", "malformed UTF-8"},     // above U+10FFFF
        {"\x80x", "malformed UTF-8"},                // stray continuation byte
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(sorbel::to_cp437(c.utf8, &why).has_value()) << c.utf8;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.utf8 << ": " << why;
    }
    std::string nul("a\0b", 3);
    EXPECT_FALSE(sorbel::to_cp437(nul).has_value());
}

TEST(SorbelText, EveryStorableByteRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string shown = sorbel::to_utf8(one);
        auto back = sorbel::to_cp437(shown);
        // Bytes 1-31 and 127 are shown as their PC glyphs, which convert back to the same byte.
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, one) << b;
    }
}

TEST(SorbelText, ImportLines) {
    struct Case {
        std::string line;
        bool ok;
        std::string item; // or a part of the reason
    } cases[] = {
        {"twelve chars", true, "twelve chars"},
        {"thirteen char", false, "13 characters, at most 12"},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
         "\xC3\x84",
         true, std::string(12, '\x8E')}, // 12 characters in 24 bytes
        {"pear\r", true, "pear"},
        {"pear   \r", true, "pear"},
        {"  lead", true, "  lead"},
        {"twelve chars   ", true, "twelve chars"},
        {"", true, ""},
        {"   ", true, ""},
        {"bad\xFF", false, "malformed"},
    };
    for (const auto &c : cases) {
        std::string why;
        auto r = sorbel::import_item(c.line, &why);
        EXPECT_EQ(r.has_value(), c.ok) << c.line;
        if (c.ok && r) {
            EXPECT_EQ(*r, c.item) << c.line;
        }
        if (!c.ok) {
            EXPECT_NE(why.find(c.item), std::string::npos) << c.line << ": " << why;
        }
    }
}

} // namespace
