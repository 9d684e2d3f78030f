#ifndef QV_TESTS_COMMON_FILE_BYTES_H
#define QV_TESTS_COMMON_FILE_BYTES_H

// Whole files as bytes, for tests that lay out, damage or compare database files directly.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvtest {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with BYTES, creating it when it is missing.
inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace qvtest

#endif
