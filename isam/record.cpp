// Record operations: add, read, update and delete, keeping every index in step.
#include <algorithm>
#include <cstring>

#include "btree/cbt.h"
#include "isam/internal.h"
#include "storage/file.h"

namespace isam_detail {

namespace {

// Every field needs a value when a record is written.
bool values_complete(const IsamDatabase *db, const void *const *values) {
    if (values == nullptr)
        return db->field_count == 0;
    for (int f = 0; f < db->field_count; ++f)
        if (values[f] == nullptr)
            return false;
    return true;
}

int dup_ok(const IsamIndex *ix) {
    return ix->unique ? 0 : 1;
}

// Builds the key of a record (values by field) for index ix into buf.
int record_key(IsamIndex *ix, const void *const *values, std::vector<uint8_t> &buf) {
    return isam_buildkey(ix, values, true, buf.data(), static_cast<int>(buf.size()));
}

// Writes a record into a newly allocated slot; address out.
bool store_record(IsamDatabase *db, const void *const *values, int32_t &address) {
    RecordSizes sizes;
    int32_t s = 0;
    if (!record_sizes(db, values, sizes, s))
        return false;
    int16_t word = 0;
    if (!allocate_slot(db, s, address, word))
        return false;
    return write_record(db, address, word, values, sizes);
}

// A slot taken for a record that could not be written goes back to the free space; an append
// that wrote nothing leaves nothing to give back. The write's error number stays.
void give_back_slot(IsamDatabase *db, int32_t address, int16_t word) {
    const int16_t err = isam_errno;
    if (address < db->data->file.size())
        free_slot(db, address, word);
    isam_errno = err;
}

} // namespace

bool unique_key_taken(IsamDatabase *db, const IsamIndex *index, const uint8_t *key, int len,
                      bool &taken) {
    taken = false;
    if (!index->unique)
        return true;
    int32_t value = 0;
    const int r = cbt_find(db->directory, key, static_cast<int16_t>(len), &value);
    if (r == -1) {
        isam_errno = tree_error();
        return false;
    }
    if (r == CBT_FOUND) {
        taken = true;
        cbt_errno = CBT_EDUPKEY;
        isam_errno = tree_error();
    }
    return true;
}

int insert_record_keys(IsamDatabase *db, const void *const *values, int32_t address) {
    std::vector<uint8_t> &kb = key_buffer();
    size_t failed = db->indexes.size();
    for (size_t i = 0; i < db->indexes.size(); ++i) {
        IsamIndex *ix = db->indexes[i].get();
        if (ix->cursor == nullptr)
            continue;
        const int len = record_key(ix, values, kb);
        bool taken = false;
        if (len < 0 || !unique_key_taken(db, ix, kb.data(), len, taken) || taken ||
            cbt_insert(ix->cursor, kb.data(), static_cast<int16_t>(len), address, dup_ok(ix)) !=
                1) {
            if (len >= 0)
                isam_errno = tree_error();
            failed = i;
            break;
        }
    }
    if (failed == db->indexes.size())
        return 1;

    const int16_t err = isam_errno;
    for (size_t i = 0; i < failed; ++i) {
        IsamIndex *ix = db->indexes[i].get();
        if (ix->cursor == nullptr)
            continue;
        const int len = record_key(ix, values, kb);
        if (len >= 0)
            cbt_delete(ix->cursor, kb.data(), static_cast<int16_t>(len), address);
        refresh_state(ix);
    }
    isam_errno = err;
    return -1;
}

int insert_keys(IsamDatabase *db, const void *const *values, int32_t address) {
    if (insert_record_keys(db, values, address) == 1)
        return 1;
    const int16_t err = isam_errno;
    int16_t word = 0;
    if (read_length(db, address, word) && word > 0)
        free_slot(db, address, word);
    isam_errno = err;
    return -1;
}

} // namespace isam_detail

using namespace isam_detail;

int isam_add(IsamDatabase *db, IsamIndex *index, const void *const *values) {
    if (!begin(db, index, true))
        return ISAM_FAIL;
    if (!values_complete(db, values)) {
        isam_errno = ISAM_EFIELDNO;
        return ISAM_FAIL;
    }
    RecordSizes sizes;
    int32_t s = 0;
    if (!record_sizes(db, values, sizes, s))
        return ISAM_FAIL;
    int32_t address = 0;
    int16_t word = 0;
    if (!allocate_slot(db, s, address, word))
        return ISAM_FAIL;
    if (!write_record(db, address, word, values, sizes)) {
        give_back_slot(db, address, word);
        return ISAM_FAIL;
    }
    if (insert_keys(db, values, address) != 1)
        return ISAM_FAIL;
    if (index == nullptr)
        return ISAM_OK;
    index->state = ISAM_ON_RECORD;
    if (index->cursor == nullptr) {
        index->position = address;
        return ISAM_OK;
    }
    std::vector<uint8_t> &kb = key_buffer();
    const int len = record_key(index, values, kb);
    if (len < 0)
        return ISAM_FAIL;
    int32_t value = address;
    const int r = cbt_findvalue(index->cursor, kb.data(), static_cast<int16_t>(len), &value);
    if (r != CBT_FOUND) {
        if (r == -1)
            isam_errno = tree_error();
        refresh_state(index);
        return ISAM_FAIL;
    }
    remember_entry(index, value);
    return ISAM_OK;
}

namespace {

// Starts a read of the index's current record: 1 with its address, the index's state (-2, -3)
// or -1. Physical position 0 is no record.
int record_to_read(IsamDatabase *db, IsamIndex *index, int32_t &a) {
    if (!begin(db, index))
        return -1;
    const int r = current_address(db, index, a);
    if (r != 1)
        return r;
    if (a == 0) {
        isam_errno = ISAM_ENOCURRENT;
        return -1;
    }
    return 1;
}

} // namespace

int isam_read(IsamDatabase *db, IsamIndex *index, char **field_ptrs, char *buffer,
              int32_t buffer_length) {
    int32_t a = 0;
    if (const int r = record_to_read(db, index, a); r != 1)
        return r;
    // The length word and the bytes that can be wanted (at most buffer_length) come in one
    // transfer when they lie within the file, fit the head and end in the file service's page
    // of the address; records that go on take a second. Bytes beyond that page would cost a
    // page of their own, for a record that is mostly much shorter than the buffer.
    uint8_t head[2 + 254];
    const size_t room = buffer_length > 0 ? static_cast<size_t>(buffer_length) : 0;
    const auto to_page_end =
        static_cast<size_t>(platform::file_cache_page_size - a % platform::file_cache_page_size);
    const size_t want =
        std::max<size_t>(2, std::min(2 + std::min(room, sizeof head - 2), to_page_end));
    size_t got = 0; // bytes of the record held in head after the length word
    int16_t length = 0;
    if (!read_head(db, a, head, want, length, got))
        return ISAM_FAIL;
    if (length <= 0) { // the slot was freed under this position
        isam_errno = ISAM_ENOCURRENT;
        return ISAM_FAIL;
    }
    size_t n = static_cast<size_t>(length);
    bool cut = false;
    if (buffer_length < length) {
        n = buffer_length > 0 ? static_cast<size_t>(buffer_length) - 1 : 0;
        cut = true;
    }
    if (n > 0 && n <= got) {
        std::memcpy(buffer, head + 2, n);
    } else if (n > 0 && !db->data->read_at(int64_t{a} + 2, buffer, n)) {
        isam_errno = ISAM_EIO;
        return ISAM_FAIL;
    }
    if (cut && buffer_length > 0)
        buffer[n] = '\0';
    if (field_ptrs == nullptr)
        return ISAM_OK;
    // A string cut by the buffer ends at the zero byte put after the bytes read.
    const uint8_t *types = db->field_types.data();
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer);
    size_t pos = 0;
    int f = 0;
    for (; f < db->field_count && pos <= n; ++f) {
        const uint8_t type = types[f];
        const bool string = type == ISAM_STRING || type == ISAM_CSTRING;
        int32_t s = -1;
        if (pos < n) // strings, the common case, sized without a call
            s = string ? stored_string_size(bytes + pos, n - pos)
                       : stored_field_size(db, f, bytes + pos, n - pos);
        if (s < 0 && cut && buffer_length > 0 && string)
            s = static_cast<int32_t>(n - pos) + 1;
        if (s < 0)
            break;
        field_ptrs[f] = buffer + pos;
        pos += static_cast<size_t>(s);
    }
    // Usually only the list's end is left to mark.
    field_ptrs[f] = nullptr;
    while (f < db->field_count)
        field_ptrs[++f] = nullptr;
    return ISAM_OK;
}

int isam_readfields(IsamDatabase *db, IsamIndex *index, void *const *destinations,
                    const int16_t *max_lengths) {
    int32_t a = 0;
    if (const int r = record_to_read(db, index, a); r != 1)
        return r;
    OldRecord rec;
    if (!read_record(db, a, rec))
        return ISAM_FAIL;
    for (int f = 0; f < db->field_count; ++f) {
        const uint8_t *p = static_cast<const uint8_t *>(rec.fields[static_cast<size_t>(f)]);
        if (p == nullptr) { // the record ends before this field: damaged
            isam_errno = ISAM_EIO;
            return ISAM_FAIL;
        }
        const size_t pos = static_cast<size_t>(p - rec.bytes.data());
        const int32_t size = stored_field_size(db, f, p, rec.bytes.size() - pos);
        if (max_lengths != nullptr && max_lengths[f] < size) {
            isam_errno = ISAM_EFIELDLONG;
            return ISAM_FAIL;
        }
        if (destinations != nullptr && destinations[f] != nullptr)
            std::memcpy(destinations[f], p, static_cast<size_t>(size));
    }
    return ISAM_OK;
}

int isam_reclen(IsamDatabase *db, IsamIndex *index, int16_t *length_out) {
    if (length_out != nullptr)
        *length_out = 0;
    if (!begin(db, index))
        return ISAM_FAIL;
    int32_t a = 0;
    const int r = current_address(db, index, a);
    if (r != 1)
        return r;
    int16_t length = 0;
    if (!read_length(db, a, length))
        return ISAM_FAIL;
    if (length_out != nullptr)
        *length_out = length;
    return ISAM_OK;
}

namespace {

// The addresses and sizes of an update, in the functions below:
//   a   the record's address before the update; z its slot's size (its length word);
//   s   the new record's size in bytes, at least 1;
//   a2  the record's address after the update: a new slot when s outgrows z, else a;
//   a3  where a rollback writes the old record back, as a new record.

// Places the new record for the one at a: into a new slot at a2 when it outgrows its slot z,
// the old slot then becoming free space, else in place (a2 = a), the rest of the slot beyond
// s + 2 bytes freed as a slot of its own. A free that fails does not stop the update: the old
// slot still reads as free space, the rest stays the record's. true, or false with the error
// set; nothing is undone then (in place the new record may stand in the slot already).
bool place_record(IsamDatabase *db, int32_t a, int32_t z, const void *const *values,
                  const RecordSizes &sizes, int32_t s, int32_t &a2) {
    a2 = a;
    if (z < s) {
        int16_t slot_word = 0;
        if (!allocate_slot(db, s, a2, slot_word))
            return false;
        if (!write_record(db, a2, slot_word, values, sizes)) {
            give_back_slot(db, a2, slot_word);
            return false;
        }
        if (!free_slot(db, a, z)) {
            // Without its free-space keys the old slot must still read as free space.
            write_length(db, a, static_cast<int16_t>(-z));
        }
        isam_errno = ISAM_ENONE;
        return true;
    }
    if (s + 2 >= z)
        return write_record(db, a, static_cast<int16_t>(z), values, sizes);
    if (!write_record(db, a, static_cast<int16_t>(s), values, sizes))
        return false;
    if (!free_slot(db, a + s + 2, z - s - 2)) {
        // The rest cannot become free space: the record keeps its whole slot.
        if (!write_length(db, a, static_cast<int16_t>(z)))
            return false;
        isam_errno = ISAM_ENONE;
    }
    return true;
}

// The keys of one index for an update: the old record's key in old_key (old_len bytes) and
// the new values' key in new_key (new_len bytes); a length is -1 when its key cannot be built.
struct KeyPair {
    std::vector<uint8_t> &old_key;
    std::vector<uint8_t> &new_key;
    int old_len = -1;
    int new_len = -1;

    void build(IsamIndex *ix, const void *const *old_values, const void *const *values) {
        old_len = record_key(ix, old_values, old_key);
        new_len = record_key(ix, values, new_key);
    }
};

// Where replacing the keys stopped. first_undone is the index whose entry may be in either
// state (or in neither, when the tree gave up half-way through its replacement): every index
// before it holds (new key, a2), every one after it (old key, a). It is the index count when
// every key was replaced.
struct KeysStop {
    size_t first_undone = 0;
    bool key_error = false; // a key could not be built; its error number stays
};

// Replaces every index's entry (old key, a) by (new key, a2), in index order, and reads each
// keyed index's state back from its cursor; the physical index goes onto a2. 1 when all are
// done, 0 when a rollback is due (stop says where), -1 when the state refresh of the last keyed
// index failed: every entry is replaced and no rollback is due.
int replace_keys(IsamDatabase *db, const void *const *old_values, const void *const *values,
                 int32_t a, int32_t a2, KeyPair &keys, KeysStop &stop) {
    const size_t count = db->indexes.size();
    size_t last_keyed = count;
    for (size_t i = 0; i < count; ++i)
        if (db->indexes[i]->cursor != nullptr)
            last_keyed = i;
    stop.first_undone = count;
    for (size_t i = 0; i < count; ++i) {
        IsamIndex *ix = db->indexes[i].get();
        if (ix->cursor == nullptr) {
            ix->position = a2;
            ix->state = ISAM_ON_RECORD;
            continue;
        }
        keys.old_len = record_key(ix, old_values, keys.old_key);
        keys.new_len = keys.old_len < 0 ? -1 : record_key(ix, values, keys.new_key);
        if (keys.old_len < 0 || keys.new_len < 0) {
            stop = {i, true};
            return 0;
        }
        const int16_t lo = static_cast<int16_t>(keys.old_len);
        const int16_t ln = static_cast<int16_t>(keys.new_len);
        bool taken = false;
        const bool key_changes =
            isam_compare(keys.old_key.data(), lo, keys.new_key.data(), ln) != 0;
        if ((key_changes && (!unique_key_taken(db, ix, keys.new_key.data(), ln, taken) || taken)) ||
            cbt_replace(ix->cursor, keys.old_key.data(), lo, a, keys.new_key.data(), ln, a2,
                        dup_ok(ix)) != 1) {
            isam_errno = tree_error();
            stop = {i, false};
            return 0;
        }
        if (!refresh_state(ix)) {
            if (i == last_keyed)
                return -1;
            // The entry was replaced: roll back from the next index on, this one included
            // among those already done.
            stop = {i + 1, false};
            return 0;
        }
    }
    return 1;
}

// Rolls an update back after replace_keys stopped at first_undone: the new record's slot at a2
// is freed, the old record is written again as a new record at a3, and every index is made to
// point at a3 with the old key again. The first failure ends the rollback; the error numbers
// are the caller's to set.
void roll_back(IsamDatabase *db, const void *const *old_values, const void *const *values,
               int32_t a, int32_t a2, size_t first_undone, KeyPair &keys) {
    int32_t a3 = 0;
    int16_t new_word = 0;
    if (!read_length(db, a2, new_word) || new_word <= 0 || !free_slot(db, a2, new_word) ||
        !store_record(db, old_values, a3))
        return;
    for (size_t i = 0; i < db->indexes.size(); ++i) {
        IsamIndex *ix = db->indexes[i].get();
        if (ix->cursor == nullptr) {
            ix->position = a3;
            ix->state = ISAM_ON_RECORD;
            continue;
        }
        keys.build(ix, old_values, values);
        if (keys.old_len < 0)
            continue;
        const int16_t lo = static_cast<int16_t>(keys.old_len);
        const int16_t ln = static_cast<int16_t>(keys.new_len);
        uint8_t *old_key = keys.old_key.data();
        uint8_t *new_key = keys.new_key.data();
        // Done indexes hold (new key, a2), later ones (old key, a); the one at first_undone
        // either, or neither when the tree gave up half-way through its replacement.
        bool restored = false;
        if (i < first_undone && ln >= 0)
            restored = cbt_replace(ix->cursor, new_key, ln, a2, old_key, lo, a3, 1) == 1;
        else if (i > first_undone)
            restored = cbt_replace(ix->cursor, old_key, lo, a, old_key, lo, a3, 1) == 1;
        if (!restored) {
            if (ln >= 0)
                cbt_delete(ix->cursor, new_key, ln, a2);
            cbt_delete(ix->cursor, old_key, lo, a);
            cbt_insert(ix->cursor, old_key, lo, a3, 1);
        }
        refresh_state(ix);
    }
}

} // namespace

int isam_update(IsamDatabase *db, IsamIndex *index, const void *const *values) {
    if (!begin(db, index))
        return ISAM_FAIL;
    if (!values_complete(db, values)) {
        isam_errno = ISAM_EFIELDNO;
        return ISAM_FAIL;
    }
    int32_t a = 0;
    const int r = current_address(db, index, a);
    if (r != 1)
        return r;
    OldRecord old;
    if (!read_whole_record(db, a, old))
        return ISAM_FAIL;
    RecordSizes sizes;
    int32_t s = 0;
    if (!record_sizes(db, values, sizes, s))
        return ISAM_FAIL;
    if (s < 1)
        s = 1;
    int32_t a2 = a;
    if (!place_record(db, a, old.slot, values, sizes, s, a2))
        return ISAM_FAIL;

    std::vector<uint8_t> new_key;
    try {
        new_key.assign(key_buffer().size(), 0);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return ISAM_FAIL;
    }
    KeyPair keys{key_buffer(), new_key};
    const void *const *old_values = old.fields.data();
    KeysStop stop;
    const int done = replace_keys(db, old_values, values, a, a2, keys, stop);
    if (done != 0)
        return done;

    // Roll back: the old record goes back into the file and every index points at it again.
    const int16_t err = stop.key_error ? isam_errno : tree_error();
    const int16_t saved_cbt = cbt_errno;
    roll_back(db, old_values, values, a, a2, stop.first_undone, keys);
    isam_errno = err;
    cbt_errno = saved_cbt;
    return ISAM_FAIL;
}

int isam_delete(IsamDatabase *db, IsamIndex *index) {
    if (!begin(db, index))
        return ISAM_FAIL;
    int32_t a = 0;
    const int r = current_address(db, index, a);
    if (r != 1) {
        if (r != -1)
            isam_errno = ISAM_ENOCURRENT;
        return ISAM_FAIL;
    }
    OldRecord old;
    if (!read_whole_record(db, a, old))
        return ISAM_FAIL;

    // The slot is freed first, then every index loses its key; the order of these tree
    // operations decides the shape of the tree, so it is kept exactly. A key that cannot be
    // removed is reported; the other indexes are still done.
    if (!free_slot(db, a, old.slot))
        return ISAM_FAIL;
    std::vector<uint8_t> &kb = key_buffer();
    int16_t err = ISAM_ENONE;
    for (auto &ixp : db->indexes) {
        IsamIndex *ix = ixp.get();
        if (ix->cursor == nullptr)
            continue;
        const int len = record_key(ix, old.fields.data(), kb);
        if (len < 0) {
            if (err == ISAM_ENONE)
                err = isam_errno;
            continue;
        }
        if (cbt_delete(ix->cursor, kb.data(), static_cast<int16_t>(len), a) != 1 &&
            err == ISAM_ENONE)
            err = tree_error();
    }
    for (auto &ixp : db->indexes) {
        IsamIndex *ix = ixp.get();
        if (ix->cursor != nullptr) {
            if (!refresh_state(ix) && err == ISAM_ENONE)
                err = isam_errno;
        } else if (err == ISAM_ENONE) {
            const int16_t keep = isam_errno;
            if (physical_next(db, ix) == -1)
                err = isam_errno;
            isam_errno = keep; // the end of the file is not a failure here
        }
    }
    isam_errno = err;
    return err != ISAM_ENONE ? ISAM_FAIL : ISAM_OK;
}
