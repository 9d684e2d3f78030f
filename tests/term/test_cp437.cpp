// Code page 437 and Unicode.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "term/cp437.h"

namespace {

// A character below U+10000 in UTF-8.
std::string utf8_of(char32_t c) {
    if (c < 0x80)
        return std::string(1, char(c));
    if (c < 0x800)
        return {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

// The characters a run of bytes decodes to; a sequence still open at the end is dropped.
std::vector<char32_t> decode_all(const std::string &bytes) {
    Utf8Decoder utf8;
    std::vector<char32_t> out;
    for (unsigned char b : bytes) {
        char32_t c = 0;
        if (utf8.feed(b, c) == Utf8Decoder::Step::done)
            out.push_back(c);
    }
    utf8.reset();
    return out;
}

TEST(Cp437, EveryByteRoundTrips) {
    for (int i = 0; i < 256; ++i) {
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(i));
        EXPECT_EQ(unicode_to_cp437(u), i) << i;
    }
}

TEST(Cp437, KnownCharacters) {
    struct {
        uint8_t ch;
        char32_t u;
    } cases[] = {
        {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'},
        {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'},
        {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
        {0xE6, U'\u00B5'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cp437_to_unicode(c.ch), c.u) << int(c.ch);
        EXPECT_EQ(unicode_to_cp437(c.u), c.ch) << int(c.ch);
    }
    EXPECT_EQ(cp437_to_unicode(0), U'\0');
}

TEST(Cp437, ControlsLookAlikesAndMissingCharacters) {
    // ASCII controls stand for themselves, so text with tabs or line ends converts.
    EXPECT_EQ(unicode_to_cp437(U'\t'), 0x09);
    EXPECT_EQ(unicode_to_cp437(U'\n'), 0x0A);
    EXPECT_EQ(unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1); // Greek beta shares the sharp s
    for (char32_t none : {U'\u20AC', char32_t(0x80), char32_t(0x9F), U'\u00A4', U'\u4E2D',
                          char32_t(0x1F600), char32_t(0x110000), char32_t(0xFFFFFFFF)})
        EXPECT_EQ(unicode_to_cp437(none), -1) << uint32_t(none);
}

TEST(Utf8Decoder, EveryCodePageCharacterTypedAsUtf8GivesItsByte) {
    for (int i = 0x80; i < 256; ++i) {
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(i));
        std::vector<char32_t> got = decode_all(utf8_of(u));
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(unicode_to_cp437(got[0]), i) << i;
    }
}

TEST(Utf8Decoder, MalformedBytesAreDroppedAndWhatFollowsSurvives) {
    struct {
        const char *bytes;
        std::u32string chars;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
        {"\xC3x", U"x"},                     // broken off by ASCII
        {"\xC3\xC2\xBD", U"\u00BD"},         // broken off by a new lead byte
        {"\x80\xBFz", U"z"},                 // stray continuations
        {"\xC0\xAF\xC1\xBFq", U"q"},         // overlong two-byte forms
        {"\xE0\x80\xAFr", U"r"},             // overlong three-byte form
        {"\xF0\x8F\xBF\xBFs", U"s"},         // overlong four-byte form
        {"\xED\xA0\x80t", U"t"},             // a surrogate
        {"\xF4\x90\x80\x80u", U"u"},         // beyond U+10FFFF
        {"\xF5\xFE\xFFv", U"v"},             // bytes that never start a character
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"}, // the last code point
        {"\xEF\xBF\xBD", U"\uFFFD"},
        {"w\xE2\x82", U"w"}, // truncated at the end
    };
    for (const auto &c : cases) {
        std::vector<char32_t> got = decode_all(c.bytes);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.chars)
            << testing::PrintToString(std::string(c.bytes));
    }
}

} // namespace
