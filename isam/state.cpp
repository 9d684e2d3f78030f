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
    current_db = db;
}
IsamDatabase *current() {
    return current_db;
}

std::vector<uint8_t> &key_buffer() {
    static std::vector<uint8_t> buffer;
    return buffer;
}

bool begin(IsamDatabase *db) {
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
