#ifndef QV_TESTS_SORBEL_FILE_BYTES_H
#define QV_TESTS_SORBEL_FILE_BYTES_H

// Whole files as bytes, and stores into them, for tests that build, damage or inspect a database
// file directly.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Little-endian stores into a file image.
inline void put16(std::vector<uint8_t> &b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t> &b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Sets an index file image's header checksum (the XOR of the header's first twelve words) after
// a test has changed the header.
inline void fix_checksum(std::vector<uint8_t> &idx) {
    int sum = 0;
    for (size_t i = 0; i < 24; i += 2)
        sum ^= idx[i] | idx[i + 1] << 8;
    put16(idx, 24, sum);
}

#endif
