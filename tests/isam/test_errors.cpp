// Error numbers and their texts.
#include <gtest/gtest.h>

#include "isam/isam.h"

// The ends of the table, one in between, and the texts that the program and sorbel put in front
// of the user when a database does not open or an operation fails.
TEST(IsamErrors, TextsThatMatter) {
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {ISAM_ENONE, "No Isam error"},
        {ISAM_EINUSE, "Database in use; cannot perform operation"},
        {ISAM_EIO, "Error reading or writing file"},
        {ISAM_EUNKNOWNINDEX, "Unknown index name"},
        {ISAM_ECBT, "Error from cbt level"},
        {ISAM_ENOTFOUND, "File not found"},
        {ISAM_ECORRUPT, "Isam index file possibly corrupted"},
        {ISAM_EKEYNO, "key number >= key count"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(isam_errtext(c.code), c.text) << "error " << c.code;
    for (int n : {-1, ISAM_EUNSURE + 1, 1000, -32768})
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
    isam_errno = ISAM_ENONE;
}
