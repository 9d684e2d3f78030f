#ifndef QV_TESTS_ISAM_DB_FIXTURE_H
#define QV_TESTS_ISAM_DB_FIXTURE_H

// Test helpers: databases laid out byte by byte (data file header, index file with a one-leaf
// tree holding the directory) with common/file_image.h, so that opening can be tested without
// the tree's insertion code. Scratch directories come from common/scratch_dir.h.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"
#include "isam/format.h"
#include "isam/isam.h"

namespace isamtest {

using Bytes = std::vector<uint8_t>;
using qvtest::read_file;
using qvtest::write_file;

// An index of a database made by hand: its directory entry and its number.
struct IndexDef {
    IsamDirEntry entry;
    int32_t number;
};

// Writes BASE.DB with the field definitions and BASE.IDX with one leaf holding the directory
// of the indexes in tree order, each key stored on its own. True when both files hold what was
// written.
inline bool make_database(const std::string &base, const std::vector<std::string> &fields,
                          const std::vector<IndexDef> &indexes, int block_size = 512) {
    std::vector<std::pair<Bytes, int32_t>> dir;
    for (const auto &ix : indexes)
        dir.push_back({isam_encode_direntry(ix.entry), ix.number});
    std::sort(dir.begin(), dir.end(), [](const auto &a, const auto &b) {
        const int r = isam_compare(a.first.data(), static_cast<int16_t>(a.first.size()),
                                   b.first.data(), static_cast<int16_t>(b.first.size()));
        return r < 0 || (r == 0 && a.second < b.second);
    });
    std::vector<qvtest::IndexEntry> leaf;
    for (const auto &[key, number] : dir)
        leaf.push_back({std::string(key.begin(), key.end()), number});
    const qvtest::IndexImage index =
        leaf.empty()
            ? qvtest::IndexImage(block_size)
            : qvtest::IndexImage::from_leaves(block_size, {leaf}, 1000, qvtest::never_same);
    const qvtest::DataImage data(fields);
    data.write(base + ".DB");
    index.write(base + ".IDX");
    return read_file(base + ".DB") == data.bytes && read_file(base + ".IDX") == index.bytes;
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
