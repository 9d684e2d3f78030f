// The library's shared state: open databases, the current database and the key buffer.
#include <algorithm>

#include "isam/internal.h"

IsamDatabase::IsamDatabase() = default;
IsamDatabase::~IsamDatabase() = default;

int16_t IsamDatabase::binary_length(int field) const {
    if (field < 0 || field >= field_count || field_types[static_cast<size_t>(field)] != ISAM_BINARY)
        return 0;
    if (binary_lengths.empty())
        return 1;
    return binary_lengths[static_cast<size_t>(field)];
}

namespace isam_detail {

namespace {

IsamDatabase *current_db = nullptr;

// The remembered entry: the index, its value, and the count of operations when it was taken.
struct EntryMemo {
    const IsamIndex *index = nullptr;
    int32_t value = 0;
    uint32_t serial = 0;
};
EntryMemo memo;
// What the running operation may use: the memo taken just before it began, while serial still
// equals the value it had when the operation began.
EntryMemo usable;
// Counts the started operations and every change of the current database or index lists.
uint32_t serial = 0;

// A new operation starts: the remembered entry is usable when nothing came in between; it is
// given to this operation only.
void start_operation() {
    usable = memo;
    if (usable.index != nullptr && usable.serial != serial)
        usable.index = nullptr;
    memo.index = nullptr;
    usable.serial = ++serial;
}

} // namespace

std::vector<IsamDatabase *> &open_databases() {
    static std::vector<IsamDatabase *> list;
    return list;
}

bool database_is_open(const IsamDatabase *db) {
    if (db == nullptr)
        return false;
    const auto &list = open_databases();
    return std::find(list.begin(), list.end(), db) != list.end();
}

bool index_belongs(const IsamDatabase *db, const IsamIndex *index) {
    if (index == nullptr)
        return false;
    for (const auto &i : db->indexes)
        if (i.get() == index)
            return true;
    return false;
}

void set_current(IsamDatabase *db) {
    if (db != current_db)
        forget_entry();
    current_db = db;
}
IsamDatabase *current() {
    return current_db;
}

void remember_entry(const IsamIndex *index, int32_t value) {
    memo = {index, value, serial};
}

bool recall_entry(const IsamIndex *index, int32_t &value) {
    const bool ok = index != nullptr && index == usable.index && serial == usable.serial;
    usable.index = nullptr; // once per operation, before it touches the tree
    if (ok)
        value = usable.value;
    return ok;
}

void forget_entry() {
    memo.index = nullptr;
    usable.index = nullptr;
    ++serial;
}

std::vector<uint8_t> &key_buffer() {
    static std::vector<uint8_t> buffer;
    return buffer;
}

bool begin(IsamDatabase *db) {
    start_operation();
    isam_errno = ISAM_ENONE;
    if (!database_is_open(db)) {
        isam_errno = ISAM_EBADDB;
        return false;
    }
    set_current(db);
    return true;
}

bool begin(IsamDatabase *db, IsamIndex *index, bool index_optional) {
    if (!begin(db))
        return false;
    if (index == nullptr && index_optional)
        return true;
    if (!index_belongs(db, index)) {
        isam_errno = ISAM_EBADINDEX;
        return false;
    }
    return true;
}

} // namespace isam_detail
