// The wording of sorbel check: problem texts as the tool shows them, and its summary line.

#include "common/file_bytes.h"
#include "common/scratch_dir.h"

#include "tools/sorbel/check_text.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using qvtest::read_file;
using qvtest::write_file;

TEST(SorbelCheckText, ProblemTextsShowKeysAsItemsAndCountsInTheirNumber) {
    struct Case {
        const char *checker;
        const char *shown;
    } cases[] = {
        // An index key loses its tag and its zero byte; a record text is converted as it is.
        {"index 'item': key '\\x01apple\\x00' does not match its record at 9 ('aXple'), whose key "
         "is '\\x01aXple\\x00'",
         "index 'item': key 'apple' does not match its record at 9 ('aXple'), whose key is "
         "'aXple'"},
        {"index 'item': key '\\x01\\x8Erger\\x00' points to 40, a free slot",
         "index 'item': key '\xC3\x84rger' points to 40, a free slot"},
        {"index 'item': record at 26 ('na\\x8Bve') has no key",
         "index 'item': record at 26 ('na\xC3\xAFve') has no key"},
        {"index file: block 1: entry '\\x01b\\x5C\\x00' = 17 is not above the entry before it",
         "index file: block 1: entry 'b\\' = 17 is not above the entry before it"},
        // A quote inside an item, and a truncated key.
        {"index 'item': key '\\x01it's\\x00' points to 3, no slot",
         "index 'item': key 'it's' points to 3, no slot"},
        {"index 'item': key '\\x01abc...' points to 3, no slot",
         "index 'item': key 'abc...' points to 3, no slot"},
        // Free-space keys and keys that are no text keep the checker's bytes; names stay.
        {"index file: free-space key '\\xFE\\x00\\x00\\x00\\x41' has length 5, not 3",
         "index file: free-space key '\\xFE\\x00\\x00\\x00\\x41' has length 5, not 3"},
        {"index file: key '\\x01a\\x02b' carries tag 1 of no usable index",
         "index file: key '\\x01a\\x02b' carries tag 1 of no usable index"},
        {"index file: block size 1024 larger than the pool's 512",
         "index file: block size 1024 larger than the pool's 512"},
        // Counts of one in the singular, others as they are.
        {"index file: 1 blocks neither in the tree nor on the free chain (2)",
         "index file: 1 block neither in the tree nor on the free chain (2)"},
        {"... and 1 more problems", "... and 1 more problem"},
        {"index file: block 3: count 1 but 1 entries", "index file: block 3: count 1 but 1 entry"},
        {"data file: slot at 26 of 1 bytes runs past the end of the file (21 bytes)",
         "data file: slot at 26 of 1 byte runs past the end of the file (21 bytes)"},
        {"index file: 11 blocks neither in the tree nor on the free chain (2-12)",
         "index file: 11 blocks neither in the tree nor on the free chain (2-12)"},
        {"index 'item': record at 9 ('apple') has 2 keys",
         "index 'item': record at 9 ('apple') has 2 keys"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorbel::plain_problem(c.checker), c.shown) << c.checker;
}

// Free space is counted in free slots, as stats and rebuild count it (each has two keys).
TEST(SorbelCheckText, SummaryCountsIndexEntriesAndFreeSlotsApart) {
    IsamCheckStats st;
    st.records = 1;
    st.entries = 1 + 1 + 2 * 1 + 2; // directory entries, keys of two indexes, two free keys
    st.free_slots = 1;
    st.indexes = {{"item", 1, 1}, {"first", 2, 1}};
    EXPECT_EQ(sorbel::check_summary("shop", st),
              "shop: no problems (1 record, 2 index entries, 1 free slot)");
    st = {};
    st.entries = 1;
    st.indexes = {{"item", 1, 0}};
    EXPECT_EQ(sorbel::check_summary("shop", st),
              "shop: no problems (0 records, 0 index entries, 0 free slots)");
}

// The command itself on a database with a freed slot, then with a record changed under its key:
// the findings and their count are its output, standard error stays empty.
TEST(SorbelCheckText, CheckReportsInPlainWords) {
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};
    std::ostringstream out, err;
    ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
    std::istringstream in("apple\nbanana\n\xC3\x84rger\n");
    ASSERT_EQ(sorbel::import("quorvale", in, "items", out, err), 0) << err.str();
    ASSERT_EQ(sorbel::remove("quorvale", "banana", out, err), 0) << err.str();
    out.str("");
    EXPECT_EQ(sorbel::check("quorvale", out, err), 0) << out.str();
    EXPECT_EQ(out.str(), "quorvale: no problems (2 records, 2 index entries, 1 free slot)\n");

    std::vector<uint8_t> db = read_file("quorvale.DB");
    db[13] = 0x8E; // the record at 9, "apple" after its length word, becomes "ap" + 'Ä' + "le"
    write_file("quorvale.DB", db);
    out.str("");
    err.str("");
    EXPECT_EQ(sorbel::check("quorvale", out, err), 1);
    EXPECT_THAT(out.str(), testing::HasSubstr("key 'apple' does not match its record at 9 "
                                              "('ap\xC3\x84le'), whose key is 'ap\xC3\x84le'"));
    EXPECT_THAT(out.str(), testing::EndsWith("\nquorvale: 1 problem found\n"));
    EXPECT_EQ(err.str(), "");
}

} // namespace
