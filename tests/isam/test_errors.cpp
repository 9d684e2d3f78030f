// Error numbers and their texts.
#include <gtest/gtest.h>

#include "isam/isam.h"

TEST(IsamErrors, EveryTextIsExact) {
    const char *texts[] = {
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
    };
    for (int n = 0; n <= 25; ++n)
        EXPECT_STREQ(isam_errtext(n), texts[n]) << "error " << n;
    for (int n : {-1, 26, 1000, -32768})
        EXPECT_STREQ(isam_errtext(n), "Unknown isam error number") << n;
}

TEST(IsamErrors, PerrorWritesTheCurrentTextAndALineFeed) {
    isam_errno = ISAM_ENOTFOUND;
    testing::internal::CaptureStdout();
    isam_perror();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File not found\n");
    isam_errno = 99;
    testing::internal::CaptureStdout();
    isam_perror();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown isam error number\n");
    isam_errno = 0;
}
