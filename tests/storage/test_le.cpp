// Little-endian file integers: byte order, sign, and round trips at the edges of each width.
#include <cstdint>

#include <gtest/gtest.h>

#include "storage/le.h"

namespace {

// Writes known values and checks single bytes, low byte first: 0x1234 is stored as 34 12.
TEST(LittleEndian, ByteOrderOfEveryWidth) {
    uint8_t b[8] = {};
    le::put_u16(b, 0x1234);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    le::put_u32(b, 0x12345678u);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    le::put_u64(b, 0x0102030405060708ull);
    // The value's bytes count down from 8 at index 0 to 1 at index 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b[i], 8 - i) << i;
    EXPECT_EQ(le::get_u64(b), 0x0102030405060708ull);
}

TEST(LittleEndian, SignedValuesRoundTripInTwosComplement) {
    struct Case {
        int32_t value;
        // Spelled out by hand so that put and get are each held against fixed bytes; a plain round
        // trip would miss the same mistake made in both.
        uint8_t bytes[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {INT32_MIN, {0, 0, 0, 0x80}},
        {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        uint8_t b[4] = {};
        le::put_i32(b, c.value);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b[i], c.bytes[i]) << c.value;
        EXPECT_EQ(le::get_i32(c.bytes), c.value);
        // The cast wraps modulo 2^32, so -2 is expected as 0xFFFFFFFE.
        EXPECT_EQ(le::get_u32(c.bytes), static_cast<uint32_t>(c.value));
    }
    // 512 is 0x0200, whose two bytes differ, unlike those of 0 and -1.
    const int16_t shorts[] = {0, -1, INT16_MIN, INT16_MAX, 512};
    for (int16_t v : shorts) {
        uint8_t b[2] = {};
        le::put_i16(b, v);
        EXPECT_EQ(le::get_i16(b), v);
        EXPECT_EQ(le::get_u16(b), static_cast<uint16_t>(v));
    }
}

} // namespace
