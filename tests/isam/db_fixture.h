#ifndef QV_TESTS_ISAM_DB_FIXTURE_H
#define QV_TESTS_ISAM_DB_FIXTURE_H

// Test helpers: databases laid out byte by byte (data file header, index file with a one-leaf
// tree holding the directory), so that opening can be tested without the tree's insertion code.
// Scratch directories come from common/scratch_dir.h.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/scratch_dir.h"
#include "isam/isam.h"

namespace isamtest {

using Bytes = std::vector<uint8_t>;
using qvtest::read_file;
using qvtest::write_file;

struct Entry {
    Bytes key;
    int32_t value;
};

// An index file of block size b with one leaf holding the given entries, which must be in
// tree order.
inline Bytes index_image(const std::vector<Entry> &entries, int b = 512) {
    Bytes img(static_cast<size_t>(entries.empty() ? b : 2 * b), 0);
    auto put16 = [&](size_t off, int v) {
        img[off] = static_cast<uint8_t>(v);
        img[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t off, int32_t v) {
        for (int i = 0; i < 4; ++i)
            img[off + static_cast<size_t>(i)] =
                static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    const int32_t leaf = entries.empty() ? 0 : 1;
    put16(0, b);
    put32(2, leaf);                     // root
    put32(6, leaf);                     // last_block
    put32(10, leaf);                    // first_leaf
    put32(14, leaf);                    // last_leaf
    put32(18, 0);                       // free_head
    put16(22, entries.empty() ? 0 : 1); // height
    uint16_t x = 0;
    for (size_t off = 0; off < 24; off += 2)
        x ^= static_cast<uint16_t>(img[off] | (img[off + 1] << 8));
    put16(24, x);
    if (entries.empty())
        return img;
    const size_t base = static_cast<size_t>(b);
    put32(base + 0, -1);
    put16(base + 12, static_cast<int>(entries.size()));
    size_t total = 0;
    for (const auto &e : entries)
        total += e.key.size();
    size_t key_at = static_cast<size_t>(b) - total;
    put16(base + 14, static_cast<int>(key_at));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t ent = base + 16 + 8 * i;
        put16(ent, static_cast<int>(key_at));
        put16(ent + 2, static_cast<int>(entries[i].key.size()));
        put32(ent + 4, entries[i].value);
        std::copy(entries[i].key.begin(), entries[i].key.end(),
                  img.begin() + static_cast<long>(base + key_at));
        key_at += entries[i].key.size();
    }
    return img;
}

struct IndexDef {
    std::string name;
    std::vector<std::string> refs;
    int32_t number;
};

// Writes BASE.DB with the field definitions and BASE.IDX with a directory of the indexes.
inline void make_database(const std::string &base, const std::vector<std::string> &fields,
                          const std::vector<IndexDef> &indexes, int block_size = 512) {
    write_file(base + ".DB", isam_encode_header(fields));
    std::vector<Entry> dir;
    for (const auto &ix : indexes)
        dir.push_back({isam_encode_direntry({ix.name, ix.refs}), ix.number});
    std::sort(dir.begin(), dir.end(), [](const Entry &a, const Entry &b) {
        const int r = isam_compare(a.key.data(), static_cast<int16_t>(a.key.size()), b.key.data(),
                                   static_cast<int16_t>(b.key.size()));
        return r < 0 || (r == 0 && a.value < b.value);
    });
    write_file(base + ".IDX", index_image(dir, block_size));
}

// The application's database: one string field and the index "item" over it.
inline void make_item_database(const std::string &base = "quorvale") {
    make_database(base, {"item"}, {{"item", {"item"}, 1}});
}

// Ends every test with the library shut down, so the next one starts from nothing.
struct LibraryReset {
    ~LibraryReset() { isam_shutdown(); }
};

} // namespace isamtest

#endif
