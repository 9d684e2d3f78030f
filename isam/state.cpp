// The library's shared state: open databases, the current database and the key buffer.
#include <cerrno>

#include "btree/cbt.h"
#include "commitlog/commit_group.h"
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

IsamDatabase *current_database = nullptr;

namespace {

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
inline void start_operation() {
    usable = memo;
    if (usable.serial != serial)
        usable.index = nullptr;
    memo.index = nullptr;
    usable.serial = ++serial;
}

} // namespace

// Never destroyed, like the buffer below: the exit handler that closes what is still open may
// run after the program's static objects are gone.
std::vector<IsamDatabase *> &open_databases() {
    static auto *list = new std::vector<IsamDatabase *>;
    return *list;
}

namespace {

inline bool is_open(const IsamDatabase *db) {
    if (db == nullptr)
        return false;
    for (const IsamDatabase *d : open_databases())
        if (d == db)
            return true;
    return false;
}

} // namespace

bool database_is_open(const IsamDatabase *db) {
    return is_open(db);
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
    if (db != current_database)
        forget_entry();
    current_database = db;
}
IsamDatabase *current() {
    return current_database;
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
    static auto *buffer = new std::vector<uint8_t>;
    return *buffer;
}

int16_t tree_error() {
    const int error = errno;
    switch (cbt_errno) {
    case CBT_EPIN:
    case CBT_ENEW:
    case CBT_EPUT:
    case CBT_ERELEASE:
    case CBT_EFLUSH:
    case CBT_ECLOSE:
        break;
    default:
        return ISAM_ECBT;
    }
    const IsamDatabase *db = current();
    if (db != nullptr &&
        platform::file_group_state(db->group) == platform::FileGroupState::must_reopen) {
        isam_system_errno = ESTALE;
        return ISAM_EREOPEN;
    }
    if (error == EIO || error == ENOSPC || error == EFBIG || error == EDQUOT) {
        isam_system_errno = error;
        return ISAM_EIO;
    }
    return ISAM_ECBT;
}

bool begin(IsamDatabase *db) {
    start_operation();
    isam_errno = ISAM_ENONE;
    isam_system_errno = 0;
    if (!is_open(db)) {
        isam_errno = ISAM_EBADDB;
        return false;
    }
    set_current(db);
    return true;
}

bool begin(IsamDatabase *db, IsamIndex *index, bool index_optional) {
    start_operation();
    isam_errno = ISAM_ENONE;
    isam_system_errno = 0;
    if (!is_open(db)) {
        isam_errno = ISAM_EBADDB;
        return false;
    }
    set_current(db);
    if (platform::file_group_state(db->group) == platform::FileGroupState::must_reopen) {
        isam_errno = ISAM_EREOPEN;
        return false;
    }
    if (index == nullptr && index_optional)
        return true;
    if (!index_belongs(db, index)) {
        isam_errno = ISAM_EBADINDEX;
        return false;
    }
    return true;
}

} // namespace isam_detail
