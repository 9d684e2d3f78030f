#ifndef QV_TESTS_ISAM_INSPECT_H
#define QV_TESTS_ISAM_INSPECT_H

// Test helpers that look at an open database from outside: the slots of its data file, the
// free-space keys of its tree, and the two consistency checkers.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "btree/cbt.h"
#include "btree/cbt_check.h"
#include "db_fixture.h"
#include "isam/internal.h"
#include "isam/isam_check.h"
#include "storage/file.h"

namespace isamtest {

struct Slot {
    int32_t offset;
    int16_t word;
    friend bool operator==(const Slot &, const Slot &) = default;
};

inline std::ostream &operator<<(std::ostream &os, const Slot &s) {
    return os << "(" << s.offset << ", " << s.word << ")";
}

// The bytes of a file of an open database as the database sees them: through the file layer,
// with the changes not yet committed.
inline Bytes open_file_bytes(const std::string &path) {
    platform::File f = platform::File::open(path.c_str());
    const int64_t size = f.size();
    Bytes b(size > 0 ? static_cast<size_t>(size) : 0);
    if (!f.is_open() || (!b.empty() && !f.read_at(0, b.data(), b.size())))
        ADD_FAILURE() << "cannot read " << path;
    return b;
}

// The slots of the data file in file order, as a walk sees them.
inline std::vector<Slot> slots(const IsamDatabase *db) {
    const Bytes b = open_file_bytes(db->data_path);
    std::vector<Slot> out;
    size_t off = static_cast<size_t>(db->first_record);
    while (off + 2 <= b.size()) {
        const int16_t w = le::get_i16(b.data() + off);
        if (w == 0)
            break;
        out.push_back({static_cast<int32_t>(off), w});
        off += 2 + static_cast<size_t>(w < 0 ? -w : w);
    }
    return out;
}

// A free slot as its keys describe it.
struct FreeKey {
    int32_t offset;
    int32_t size;
    friend bool operator==(const FreeKey &, const FreeKey &) = default;
    friend bool operator<(const FreeKey &a, const FreeKey &b) {
        return a.offset < b.offset || (a.offset == b.offset && a.size < b.size);
    }
};

inline std::ostream &operator<<(std::ostream &os, const FreeKey &k) {
    return os << "{" << k.offset << ", " << k.size << "}";
}

// The free slots by their 0xFE keys and by their 0xFF keys, each sorted by offset.
struct FreeKeys {
    std::vector<FreeKey> by_pos, by_size;
};

inline FreeKeys free_keys(IsamDatabase *db) {
    FreeKeys out;
    cbt_cursor *c = cbt_open(db->index_path.c_str(), isam_compare);
    if (c == nullptr) {
        ADD_FAILURE() << "cannot open a cursor on the index file";
        return out;
    }
    isam_detail::set_current(db);
    const uint8_t tag = ISAM_TAG_FREE_BY_POS;
    int32_t value = 0;
    int r = cbt_find(c, &tag, 1, &value);
    while (r == 1 || r == CBT_FOUND || r == CBT_NOT_FOUND) {
        uint8_t key[8] = {};
        int16_t len = 0;
        cbt_keylen(c, &len);
        cbt_key(c, key, sizeof key);
        uint16_t size = 0;
        int32_t pos = 0;
        if (isam_decode_free_by_pos(key, static_cast<size_t>(len), pos))
            out.by_pos.push_back({pos, value});
        else if (isam_decode_free_by_size(key, static_cast<size_t>(len), size))
            out.by_size.push_back({value, size});
        else
            ADD_FAILURE() << "unexpected key in the free-space run";
        r = cbt_next(c, &value);
    }
    cbt_close(c);
    std::sort(out.by_pos.begin(), out.by_pos.end());
    std::sort(out.by_size.begin(), out.by_size.end());
    return out;
}

// Both checkers agree that the database is sound.
inline ::testing::AssertionResult consistent(IsamDatabase *db) {
    // The tree checker orders keys with the cursor's comparator, which reads the key
    // definitions of the current database.
    if (!isam_detail::database_is_open(db))
        return ::testing::AssertionFailure() << "not an open database";
    isam_detail::set_current(db);
    std::vector<std::string> problems = cbt_check_list(db->free_space);
    for (auto &p : isam_check(db))
        problems.push_back(std::move(p));
    if (problems.empty())
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    for (const auto &p : problems)
        r << p << "\n";
    return r;
}

} // namespace isamtest

#endif
