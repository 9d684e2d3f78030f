// Positions of indexes: first, next, previous and find. A keyed index moves along its own run
// of keys in the index file's tree; the physical index walks the data file's slots.
#include "btree/cbt.h"
#include "isam/internal.h"

namespace isam_detail {

int entry_belongs(IsamIndex *index) {
    uint8_t tag = 0;
    const int r = cbt_key(index->cursor, &tag, 1);
    if (r == 1)
        return tag == index->number ? 1 : 0;
    isam_errno =
        (r == CBT_BEFORE_FIRST || r == CBT_AFTER_LAST) ? int16_t{ISAM_ENOCURRENT} : tree_error();
    return -1;
}

bool refresh_state(IsamIndex *index) {
    // The tag byte tells both whether the cursor is on an entry and whether it is the index's.
    uint8_t tag = 0;
    const int r = cbt_key(index->cursor, &tag, 1);
    if (r == 1) {
        index->state = tag == index->number ? ISAM_ON_RECORD : ISAM_AFTER_LAST;
        return true;
    }
    if (r == CBT_BEFORE_FIRST || r == CBT_AFTER_LAST) {
        index->state = static_cast<int16_t>(r);
        return true;
    }
    isam_errno = tree_error();
    return false;
}

int current_address(IsamDatabase *, IsamIndex *index, int32_t &address) {
    if (index->state != ISAM_ON_RECORD)
        return index->state;
    if (index->cursor == nullptr) {
        address = index->position;
        return 1;
    }
    int32_t value = 0;
    if (recall_entry(index, value)) {
        address = value;
        return 1;
    }
    const int r = cbt_value(index->cursor, &value);
    if (r == 1) {
        address = value;
        return 1;
    }
    if (r == CBT_BEFORE_FIRST || r == CBT_AFTER_LAST) {
        index->state = static_cast<int16_t>(r);
        return r;
    }
    isam_errno = tree_error();
    return -1;
}

// Physical walk from the slot at offset on: the first live slot at or after it. A failed read
// (the end of the file) or a zero word ends the walk.
int physical_from(IsamDatabase *db, IsamIndex *index, int64_t offset) {
    for (;;) {
        int16_t word = 0;
        if (offset > INT32_MAX || !read_length(db, static_cast<int32_t>(offset), word) ||
            word == 0) {
            index->position = 0;
            index->state = ISAM_AFTER_LAST;
            return ISAM_EOF;
        }
        if (word > 0) {
            index->position = static_cast<int32_t>(offset);
            index->state = ISAM_ON_RECORD;
            return 1;
        }
        offset += 2 + static_cast<int64_t>(-static_cast<int32_t>(word));
    }
}

int physical_first(IsamDatabase *db, IsamIndex *index) {
    return physical_from(db, index, db->first_record);
}

int physical_next(IsamDatabase *db, IsamIndex *index) {
    if (index->state == ISAM_BEFORE_FIRST)
        return physical_first(db, index);
    if (index->state == ISAM_AFTER_LAST)
        return ISAM_EOF;
    int16_t word = 0;
    if (!read_length(db, index->position, word))
        return -1;
    const int32_t size = word < 0 ? -static_cast<int32_t>(word) : word;
    return physical_from(db, index, int64_t{index->position} + 2 + size);
}

// After a move onto the entry with this value: on the index's run (belongs), state 1, the
// entry remembered, result 1; off it, state and result `off`.
int settle(IsamIndex *index, int32_t value, bool belongs, int16_t off) {
    if (!belongs) {
        index->state = off;
        return off;
    }
    index->state = ISAM_ON_RECORD;
    remember_entry(index, value);
    return 1;
}

// As settle, checking first that the entry under the cursor belongs to the index; the check
// failed: -1 with the state unchanged.
int land(IsamIndex *index, int32_t value, int16_t off) {
    const int b = entry_belongs(index);
    return b < 0 ? -1 : settle(index, value, b == 1, off);
}

// A step of the cursor (cbt_next_key or cbt_prev_key) that reads the new entry's tag byte in
// the same pin; `end` is the cursor state, and the index state, at the end in that direction.
template <class Step> int keyed_step(IsamIndex *index, Step step, int16_t off, int16_t end) {
    int32_t value = 0;
    uint8_t tag = 0;
    const int r = step(index->cursor, &value, &tag, 1);
    if (r == 1)
        return settle(index, value, tag == index->number, off);
    if (r == end) {
        index->state = end;
        return end;
    }
    isam_errno = tree_error();
    return -1;
}

int keyed_first(IsamIndex *index) {
    const uint8_t tag = static_cast<uint8_t>(index->number);
    int32_t value = 0;
    const int r = cbt_find(index->cursor, &tag, 1, &value);
    if (r == CBT_FOUND || r == CBT_NOT_FOUND)
        return land(index, value, ISAM_AFTER_LAST);
    if (r == CBT_AFTER_LAST) {
        index->state = ISAM_AFTER_LAST;
        return ISAM_EOF;
    }
    isam_errno = tree_error();
    return -1;
}

} // namespace isam_detail

using namespace isam_detail;

int isam_first(IsamDatabase *db, IsamIndex *index) {
    if (!begin(db, index))
        return ISAM_FAIL;
    return index->cursor == nullptr ? physical_first(db, index) : keyed_first(index);
}

int isam_next(IsamDatabase *db, IsamIndex *index) {
    if (!begin(db, index))
        return ISAM_FAIL;
    if (index->cursor == nullptr)
        return physical_next(db, index);
    if (index->state == ISAM_BEFORE_FIRST)
        return keyed_first(index);
    if (index->state == ISAM_AFTER_LAST)
        return ISAM_EOF;
    return keyed_step(index, cbt_next_key, ISAM_AFTER_LAST, CBT_AFTER_LAST);
}

int isam_prev(IsamDatabase *db, IsamIndex *index) {
    if (!begin(db, index))
        return ISAM_FAIL;
    if (index->cursor == nullptr) {
        isam_errno = ISAM_ENOTALLOWED;
        return ISAM_FAIL;
    }
    if (index->state == ISAM_BEFORE_FIRST)
        return ISAM_BOF;
    int32_t value = 0;
    if (index->state == ISAM_AFTER_LAST) {
        // Just past the index's run: the first key of the next tag (or after the last entry).
        const uint8_t tag = static_cast<uint8_t>(index->number + 1);
        const int r = cbt_find(index->cursor, &tag, 1, &value);
        if (r == CBT_BEFORE_FIRST) {
            index->state = ISAM_BEFORE_FIRST;
            return ISAM_BOF;
        }
        if (r == -1) {
            isam_errno = tree_error();
            return ISAM_FAIL;
        }
    }
    return keyed_step(index, cbt_prev_key, ISAM_BEFORE_FIRST, CBT_BEFORE_FIRST);
}

int isam_find(IsamDatabase *db, IsamIndex *index, const void *const *values) {
    if (!begin(db, index))
        return ISAM_FAIL;
    if (index->cursor == nullptr) {
        isam_errno = ISAM_ENOTALLOWED;
        return ISAM_FAIL;
    }
    std::vector<uint8_t> &kb = key_buffer();
    static const void *const no_values[] = {nullptr};
    const int len = isam_buildkey(index, values ? values : no_values, false, kb.data(),
                                  static_cast<int>(kb.size()));
    if (len < 0)
        return ISAM_FAIL;
    int32_t value = 0;
    const int r = cbt_find(index->cursor, kb.data(), static_cast<int16_t>(len), &value);
    if (r == CBT_FOUND) {
        // The search ends by comparing the key under the cursor: its leaf is the block used
        // last.
        index->state = ISAM_ON_RECORD;
        remember_entry(index, value);
        return ISAM_FOUND;
    }
    if (r == CBT_NOT_FOUND)
        return land(index, value, ISAM_AFTER_LAST) == -1 ? -1 : ISAM_NOTFOUND;
    if (r == CBT_AFTER_LAST || r == CBT_BEFORE_FIRST) {
        index->state = static_cast<int16_t>(r);
        return ISAM_NOTFOUND;
    }
    isam_errno = tree_error();
    return ISAM_FAIL;
}
