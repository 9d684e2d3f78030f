// Keys and free space for records already in the data file: the index file's side of isam_add
// and of freeing a slot, without writing any record.
#include "isam/internal.h"
#include "isam/isam_reindex.h"

using namespace isam_detail;

int isam_addkeys(IsamDatabase *db, int32_t address) {
    if (!begin(db))
        return ISAM_FAIL;
    OldRecord record;
    if (!read_whole_record(db, address, record))
        return ISAM_FAIL;
    return insert_record_keys(db, record.fields.data(), address);
}

int isam_freeslot(IsamDatabase *db, int32_t address, int32_t size) {
    if (!begin(db))
        return ISAM_FAIL;
    return free_slot(db, address, size) ? 1 : -1;
}
