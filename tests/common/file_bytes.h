#ifndef QV_TESTS_COMMON_FILE_BYTES_H
#define QV_TESTS_COMMON_FILE_BYTES_H

// Whole files as bytes, for tests that lay out, damage or compare database files directly.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commitlog/commit_group.h"
#include "storage/file.h"

namespace qvtest {

// The file's bytes; empty when it cannot be read. A file that a commit group of this process
// holds reads as the group sees it (its last commit and what is pending), as the database does;
// read_disk gives what the disk holds.
inline std::vector<uint8_t> read_disk(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::vector<uint8_t> read_file(const std::string &path) {
    if (platform::file_group_holds(path)) {
        const platform::File file = platform::File::open(path.c_str());
        std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(0, file.size())));
        if (!file.read_at(0, out.data(), out.size()))
            out.clear();
        return out;
    }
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
