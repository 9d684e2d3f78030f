#ifndef QV_TESTS_SORBEL_FILE_BYTES_H
#define QV_TESTS_SORBEL_FILE_BYTES_H

// Stores into file images, for tests that build, damage or inspect a database file directly;
// whole files as bytes come from common/file_bytes.h.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_bytes.h"

using qvtest::read_file;
using qvtest::write_file;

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
