#ifndef QV_STORAGE_LE_H
#define QV_STORAGE_LE_H

// Little-endian integers in file bytes: the one encoding of every 16-, 32- and 64-bit number
// the block pool, the index tree, the database and its tool store. Pure byte arithmetic, no
// alignment needed; signed values are stored in two's complement.

#include <cstdint>

namespace le {

// The value of the 2, 4 or 8 bytes at p, least significant byte first.
constexpr uint16_t get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr int16_t get_i16(const uint8_t *p) {
    return static_cast<int16_t>(get_u16(p));
}
constexpr uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr int32_t get_i32(const uint8_t *p) {
    return static_cast<int32_t>(get_u32(p));
}
constexpr uint64_t get_u64(const uint8_t *p) {
    return static_cast<uint64_t>(get_u32(p)) | (static_cast<uint64_t>(get_u32(p + 4)) << 32);
}

// Stores v into the 2, 4 or 8 bytes at p, least significant byte first.
constexpr void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put_i16(uint8_t *p, int16_t v) {
    put_u16(p, static_cast<uint16_t>(v));
}
constexpr void put_u32(uint8_t *p, uint32_t v) {
    put_u16(p, static_cast<uint16_t>(v));
    put_u16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void put_i32(uint8_t *p, int32_t v) {
    put_u32(p, static_cast<uint32_t>(v));
}
constexpr void put_u64(uint8_t *p, uint64_t v) {
    put_u32(p, static_cast<uint32_t>(v));
    put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace le

#endif
