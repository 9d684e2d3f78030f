// Code page 437 and Unicode.

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

// Covering all 256 bytes also proves that no two of them share a character: the reverse lookup
// could return only one of the pair, and the other would fail its round trip.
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

// The reverse direction accepts more characters than the forward one produces. Byte 0x7F decodes
// to U+2302, yet U+007F converts to 0x7F as well.
TEST(Cp437, ControlsLookAlikesAndMissingCharacters) {
    // ASCII controls stand for themselves, so text with tabs or line ends converts.
    EXPECT_EQ(unicode_to_cp437(U'\t'), 0x09);
    EXPECT_EQ(unicode_to_cp437(U'\n'), 0x0A);
    EXPECT_EQ(unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1); // Greek beta shares the sharp s
    // Values below 256 are not simply passed through as bytes: 0x80 and 0x9F give -1, like numbers
    // past the last code point, 0x10FFFF.
    for (char32_t none : {U'\u20AC', char32_t(0x80), char32_t(0x9F), U'\u00A4', U'\u4E2D',
                          char32_t(0x1F600), char32_t(0x110000), char32_t(0xFFFFFFFF)})
        EXPECT_EQ(unicode_to_cp437(none), -1) << uint32_t(none);
}

} // namespace
