// Error numbers and their texts.
#include <array>
#include <cstdio>

#include "isam/isam.h"

// Keeps the layer's error state and turns an error number into text. Failing code stores a number
// in isam_errno, as the free-space code does with ISAM_ECBT and ISAM_EIO; isam_perror then looks
// that number up through isam_errtext and prints it on standard output, not standard error.
int16_t isam_errno = ISAM_ENONE;
int isam_system_errno = 0;

namespace {

constexpr std::array<const char *, 28> error_texts = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
    "field longer than specified maximum length",
    "field number >= field count",
    "key number >= key count",
    "Database must be reopened after a failed write",
    "Last change may not have been saved; reopen the database to see",
};

} // namespace

const char *isam_errtext(int number) {
    if (number < 0 || number >= static_cast<int>(error_texts.size()))
        return "Unknown isam error number";
    return error_texts[static_cast<size_t>(number)];
}

void isam_perror() {
    std::fputs(isam_errtext(isam_errno), stdout);
    std::fputc('\n', stdout);
}
