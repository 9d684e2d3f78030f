#ifndef QV_TESTS_SORBEL_FILE_BYTES_H
#define QV_TESTS_SORBEL_FILE_BYTES_H

// Stores into file images, for tests that build, damage or inspect a database file directly,
// and a database made by hand; whole files as bytes come from common/file_bytes.h.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "common/file_bytes.h"
#include "isam/format.h"
#include "isam/isam.h"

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

// A directory entry of an index file made by hand, with its index number.
struct DirectoryEntry {
    IsamDirEntry entry;
    int number;
};

// Makes NAME.DB with a header of these fields and NAME.IDX holding these directory entries, as
// another implementation might write them; starts the library when needed. False on a failure.
inline bool make_database(const std::string &name, const std::vector<std::string> &fields,
                          const std::vector<DirectoryEntry> &dirs) {
    write_file(name + ".DB", isam_encode_header(fields));
    if (cbt_blocksize() == 0 && isaminit(5, 512) != 1)
        return false;
    const std::string index = name + ".IDX";
    if (cbt_create(index.c_str(), 512) != 1)
        return false;
    cbt_cursor *c = cbt_open(index.c_str(), isam_compare);
    if (c == nullptr)
        return false;
    bool ok = true;
    for (const auto &d : dirs) {
        auto key = isam_encode_direntry(d.entry);
        ok = ok && cbt_insert(c, key.data(), static_cast<int16_t>(key.size()), d.number, 0) == 1;
    }
    return cbt_close(c) == 1 && ok;
}

#endif
