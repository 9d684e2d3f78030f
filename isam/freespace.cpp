// Free space of the data file. Every free slot has two keys in the index file's tree: 0xFF with
// its size (value: offset) and 0xFE with its offset (value: size). Allocation looks only at the
// tree's last entry; freeing looks only at the 0xFE neighbours of the freed offset.
#include "btree/cbt.h"
#include "isam/internal.h"

namespace isam_detail {

namespace {

constexpr int32_t max_address = INT32_MAX - ISAM_MAX_SLOT - 2;

struct FreeSlot {
    bool found = false;
    int32_t offset = 0;
    int32_t size = 0;
};

bool cbt_failed() {
    isam_errno = tree_error();
    return false;
}

// Reads the entry under the free-space cursor as a 0xFE key: offset from the key, size from
// the value.
bool read_pos_entry(cbt_cursor *c, int32_t value, FreeSlot &out) {
    out = FreeSlot{};
    uint8_t key[5];
    int16_t len = 0;
    if (cbt_keylen(c, &len) != 1)
        return cbt_failed();
    if (len < 5)
        return true;
    if (cbt_key(c, key, 5) != 1)
        return cbt_failed();
    int32_t offset = 0;
    if (isam_decode_free_by_pos(key, 5, offset) && offset >= 0 && value >= 1 &&
        value <= ISAM_MAX_SLOT) {
        out.found = true;
        out.offset = offset;
        out.size = value;
    }
    return true;
}

bool replace_keys(cbt_cursor *c, int32_t old_off, int32_t old_size, int32_t new_off,
                  int32_t new_size) {
    uint8_t os[3], ns[3], op[5], np[5];
    isam_fill_free_by_size(os, static_cast<uint16_t>(old_size));
    isam_fill_free_by_size(ns, static_cast<uint16_t>(new_size));
    isam_fill_free_by_pos(op, old_off);
    isam_fill_free_by_pos(np, new_off);
    if (cbt_replace(c, os, 3, old_off, ns, 3, new_off, 1) != 1)
        return cbt_failed();
    if (cbt_replace(c, op, 5, old_size, np, 5, new_size, 1) != 1)
        return cbt_failed();
    return true;
}

bool remove_keys(cbt_cursor *c, int32_t off, int32_t size) {
    uint8_t ks[3], kp[5];
    isam_fill_free_by_size(ks, static_cast<uint16_t>(size));
    isam_fill_free_by_pos(kp, off);
    if (cbt_delete(c, ks, 3, off) != 1)
        return cbt_failed();
    if (cbt_delete(c, kp, 5, size) != 1)
        return cbt_failed();
    return true;
}

bool append(IsamDatabase *db, int32_t s, int32_t &address, int16_t &word) {
    const int64_t end = db->data->file.size();
    if (end < 0 || end > max_address) {
        isam_errno = ISAM_EIO;
        return false;
    }
    address = static_cast<int32_t>(end);
    word = static_cast<int16_t>(s);
    return true;
}

} // namespace

bool allocate_slot(IsamDatabase *db, int32_t s, int32_t &address, int16_t &word) {
    if (s < 1)
        s = 1;
    cbt_cursor *c = db->free_space;
    if (c == nullptr)
        return append(db, s, address, word);
    int32_t offset = 0;
    const int r = cbt_last(c, &offset);
    if (r == CBT_BEFORE_FIRST)
        return append(db, s, address, word);
    if (r != 1)
        return cbt_failed();
    uint8_t key[3];
    int16_t len = 0;
    if (cbt_keylen(c, &len) != 1)
        return cbt_failed();
    if (len < 3)
        return append(db, s, address, word);
    if (cbt_key(c, key, 3) != 1)
        return cbt_failed();
    uint16_t zu = 0;
    if (!isam_decode_free_by_size(key, 3, zu))
        return append(db, s, address, word);
    const int32_t z = zu;
    if (z < s || z > ISAM_MAX_SLOT || offset < db->first_record || offset > max_address)
        return append(db, s, address, word);
    // A free-space key of a damaged index may name a slot beyond the end of the data file;
    // writing there would grow the file by up to 2 GB. Such a slot is left alone.
    if (int64_t{offset} + 2 + z > db->data->file.size())
        return append(db, s, address, word);

    // A remainder must hold at least a length word and one byte; a slot of length 0 would end
    // every walk of the file.
    const int32_t min_record = db->min_record < 3 ? 3 : db->min_record;
    if (z < s + min_record) {
        if (!remove_keys(c, offset, z))
            return false;
        address = offset;
        word = static_cast<int16_t>(z);
        return true;
    }
    const int32_t rest_off = offset + s + 2;
    const int32_t rest_size = z - s - 2;
    if (!write_length(db, rest_off, static_cast<int16_t>(-rest_size)))
        return false;
    if (!replace_keys(c, offset, z, rest_off, rest_size))
        return false;
    address = offset;
    word = static_cast<int16_t>(s);
    return true;
}

bool free_slot(IsamDatabase *db, int32_t a, int32_t z) {
    cbt_cursor *c = db->free_space;
    if (c == nullptr || z < 1 || z > ISAM_MAX_SLOT)
        return cbt_failed();
    uint8_t key[5];
    isam_fill_free_by_pos(key, a);

    FreeSlot next, prev;
    int32_t value = 0;
    int r = cbt_find(c, key, 5, &value);
    if (r == -1)
        return cbt_failed();
    if ((r == CBT_FOUND || r == CBT_NOT_FOUND) && !read_pos_entry(c, value, next))
        return false;
    r = cbt_prev(c, &value);
    if (r == -1)
        return cbt_failed();
    if (r == 1 && !read_pos_entry(c, value, prev))
        return false;

    const bool prev_adjacent = prev.found && int64_t{prev.offset} + prev.size + 2 == a;
    const bool next_adjacent = next.found && int64_t{a} + z + 2 == next.offset;
    if (prev_adjacent && next_adjacent && int64_t{prev.size} + z + next.size + 4 <= ISAM_MAX_SLOT) {
        const int32_t size = prev.size + z + next.size + 4;
        if (!write_length(db, prev.offset, static_cast<int16_t>(-size)))
            return false;
        if (!replace_keys(c, prev.offset, prev.size, prev.offset, size))
            return false;
        return remove_keys(c, next.offset, next.size);
    }
    if (prev_adjacent && int64_t{prev.size} + z + 2 <= ISAM_MAX_SLOT) {
        const int32_t size = prev.size + z + 2;
        if (!write_length(db, prev.offset, static_cast<int16_t>(-size)))
            return false;
        return replace_keys(c, prev.offset, prev.size, prev.offset, size);
    }
    if (next_adjacent && int64_t{z} + next.size + 2 <= ISAM_MAX_SLOT) {
        const int32_t size = z + next.size + 2;
        if (!write_length(db, a, static_cast<int16_t>(-size)))
            return false;
        return replace_keys(c, next.offset, next.size, a, size);
    }
    // The keys first, the length word last, undoing what was done when a step fails: a slot is
    // then either free with both keys or untouched.
    uint8_t ks[3];
    isam_fill_free_by_size(ks, static_cast<uint16_t>(z));
    if (cbt_insert(c, ks, 3, a, 1) != 1)
        return cbt_failed();
    if (cbt_insert(c, key, 5, z, 0) != 1) {
        cbt_delete(c, ks, 3, a);
        return cbt_failed();
    }
    if (!write_length(db, a, static_cast<int16_t>(-z))) {
        cbt_delete(c, ks, 3, a);
        cbt_delete(c, key, 5, z);
        return false;
    }
    return true;
}

} // namespace isam_detail
