// sorbel export and import: the three formats written exactly, read back to the same records,
// and input that import refuses.

#include "common/file_bytes.h"
#include "sorbel/sorbel_fixture.h"

#include "isam/isam.h"
#include "storage/le.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/progress.h"
#include "tools/sorbel/records.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using sorbel::Format;
using testing::HasSubstr;
using namespace std::string_literals;

namespace {

using sorbel_test::Outcome;

// Works with two databases of one field, "item": quorvale is filled through the library, and copy,
// which starts empty, takes the imports. A round trip therefore never reads back records that were
// already there. Tests that need other fields make their own files beside these two.
class SorbelExport : public sorbel_test::SorbelTest {
  protected:
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
        ASSERT_EQ(sorbel::create("copy", out, err), 0) << err.str();
    }
    // Adds items, given as code page 437 bytes, through the library.
    static void add(const std::vector<std::string> &items, const char *name = "quorvale") {
        // An ASSERT in here leaves only this helper, not the test that called it; the failure is
        // still recorded, but the test runs on with whatever was added so far.
        IsamDatabase *db = isam_open(name);
        ASSERT_NE(db, nullptr);
        for (const auto &item : items) {
            // One pointer for each field, ended by a null pointer. The item is passed as a
            // zero-terminated string, so it cannot hold a zero byte itself.
            const void *values[] = {item.c_str(), nullptr};
            ASSERT_EQ(isam_add(db, nullptr, values), ISAM_OK) << item;
        }
        ASSERT_EQ(isam_close(db), ISAM_OK);
    }
    // The stored items of a database in index order, as code page 437 bytes.
    static std::vector<std::string> stored(const char *name) {
        std::vector<std::string> items;
        IsamDatabase *db = isam_open_read(name);
        // EXPECT with an explicit return, because gtest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_NE(db, nullptr);
        if (!db)
            return items;
        IsamIndex *ix = isam_index(db, "item");
        // Sized for databases of one short field. The eight-field "typed" database below must not
        // be read through this helper; its test compares exports instead.
        char buffer[64];
        char *fields[2];
        for (int r = isam_first(db, ix); r == ISAM_OK; r = isam_next(db, ix)) {
            EXPECT_EQ(isam_read(db, ix, fields, buffer, sizeof buffer), ISAM_OK);
            // Copies the text into a string of its own, since the next round reads into the same
            // buffer.
            items.emplace_back(fields[0]);
        }
        isam_close(db);
        return items;
    }
    static Outcome imported(const std::string &text, Format f, const std::string &name = "copy") {
        return import(text, name, f, "in");
    }
};

// Items that need quoting or escaping, and code page 437's accented letters and box characters.
const std::vector<std::string> kAwkward = {
    "a,b",          // a comma
    "say \"hi\"",   // quotes
    " lead",        // a space at the start
    "tail ",        // and at the end
    "\x8Erger",     // Ä
    "\xDA\xC4\xBF", // ┌─┐
    "\\back",       // a backslash
};

// Items come out in index order, not in the order of adding: "tail " compares as T (0x54) and so
// precedes the backslash (0x5C), though a small t (0x74) would follow it. The expected texts also
// fix the quoting: csv quotes an item for a comma, a double quote or a space at either end, but
// leaves a backslash bare, while json escapes the backslash and the double quote. Only csv ends
// its lines with CR LF.
TEST_F(SorbelExport, EachFormatIsWrittenExactly) {
    add(kAwkward);
    struct Case {
        Format format;
        std::string text;
    } cases[] = {
        // Letters a to z compare as capitals: the backslash sorts after them.
        {Format::text, " lead\na,b\nsay \"hi\"\ntail \n\\back\n\xC3\x84rger\n"
                       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n"},
        {Format::csv,
         "item\r\n\" lead\"\r\n\"a,b\"\r\n\"say \"\"hi\"\"\"\r\n"
         "\"tail \"\r\n\\back\r\n\xC3\x84rger\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n"},
        {Format::json, "[\n{\"item\":\" lead\"},\n{\"item\":\"a,b\"},\n"
                       "{\"item\":\"say \\\"hi\\\"\"},\n{\"item\":\"tail \"},\n"
                       "{\"item\":\"\\\\back\"},\n"
                       "{\"item\":\"\xC3\x84rger\"},\n"
                       "{\"item\":\"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\"}\n]\n"},
    };
    for (const auto &c : cases) {
        const Outcome r = exported(c.format);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err, "");
    }
    // An empty database: a csv header, an empty array.
    EXPECT_EQ(exported(Format::csv, "copy").out, "item\r\n");
    // With no records the brackets stand together on one line, while a filled array has a line
    // break after the opening one.
    EXPECT_EQ(exported(Format::json, "copy").out, "[]\n");
}

// Every byte an item can hold (1 to 255: the control range as its PC glyphs) comes back the same
// through csv and json; text drops trailing spaces only.
TEST_F(SorbelExport, ImportReadsBackWhatExportWrote) {
    std::vector<std::string> items = kAwkward;
    // Cuts the byte values into items of 12, the longest an item may be: 1 to 12, 13 to 24 and so
    // on, with 253 to 255 as a short last one. The first item holds byte 10, which would split a
    // line of the text format if it were written as a raw line feed.
    for (int b = 1; b < 256; b += 12) {
        std::string item;
        for (int k = b; k < b + 12 && k < 256; ++k)
            item += static_cast<char>(k);
        items.push_back(item);
    }
    add(items);
    // The expected list is read back from the database rather than taken from items, because
    // stored returns index order and items is in the order of adding.
    const std::vector<std::string> original = stored("quorvale");
    for (Format f : {Format::csv, Format::json, Format::text}) {
        // Each format needs an empty target; otherwise the records of the round before would still
        // be in copy and the comparison below would fail.
        std::remove("copy.DB");
        std::remove("copy.IDX");
        std::ostringstream o, e;
        ASSERT_EQ(sorbel::create("copy", o, e), 0);
        const Outcome out = exported(f);
        ASSERT_EQ(out.status, 0) << out.err;
        const Outcome in = imported(out.out, f);
        ASSERT_EQ(in.status, 0) << static_cast<int>(f) << ": " << in.err;
        // Only "tail " changes here, to "tail". The trimming is done on a sorted list that is not
        // sorted again, so a new test item must not change its place or become equal to another
        // once its trailing spaces are gone.
        std::vector<std::string> expected = original;
        if (f == Format::text)
            for (auto &item : expected)
                while (!item.empty() && item.back() == ' ')
                    item.pop_back();
        EXPECT_EQ(stored("copy"), expected) << static_cast<int>(f);
        // Text is left out because the lost space makes its second export differ from the first.
        if (f != Format::text) {
            EXPECT_EQ(exported(f, "copy").out, out.out);
        }
    }
}

TEST_F(SorbelExport, ImportRefusesBadInputWithoutFlooding) {
    struct Case {
        Format format;
        // Inputs with a NUL byte need the s suffix on their literal; a plain literal would be cut
        // at the NUL when converted to std::string, and the case would test something else.
        std::string input, err; // err: what standard error must hold
    } cases[] = {
        // Not text: refused at once, whatever the format.
        {Format::text, "ok\nbin\0ary\nok\n"s, "in:2: not a text file (a NUL byte at byte 4"},
        {Format::text, "ok\n\xFF\xFE\n", "in:2: not a text file (malformed UTF-8 at byte 1"},
        {Format::csv, "item\r\nok\r\n\x80\r\n", "in:3: not a text file (malformed UTF-8"},
        {Format::json, "[{\"item\":\"a\"},\n{\"item\":\"\0\"}]"s, "in:2: not a text file"},
        // Broken syntax: refused at once.
        {Format::csv, "name\r\nok\r\n", "in:1: not valid input (csv: the first line must name"},
        {Format::csv, "item\r\nab\"c\r\n", "in:2: not valid input (csv: a double quote inside"},
        {Format::csv, "item\r\n\"ab\"c\r\n", "in:2: not valid input (csv: text after the closing"},
        {Format::json, "{\"item\":\"a\"}", "in:1: not valid input (json: the input must be an"},
        {Format::json, "[{\"item\":\"a\"}\n{\"item\":\"b\"}]", "in:2: not valid input (json: ','"},
        {Format::json, "[{\"item\":\"a\"}] x", "in:1: not valid input (json: text after the end"},
        {Format::json, "[{\"item\":\"\\ud800\"}]", "json: a lone surrogate"},
        // Records refused one by one, with their reason.
        {Format::json, "[{\"item\":\"a\"},\n{\"name\":\"b\"}]", "in:2: no field 'name'"},
        {Format::json, "[{\"item\":1}]", "in:1: field 'item': 1 is not a value of it"},
        {Format::json, "[{}]", "in:1: field 'item' missing"},
        {Format::csv, "item\r\na,b\r\n", "in:2: 2 fields, 1 expected"},
        {Format::text, "thirteen char\n", "in:1: 13 characters, at most 12 allowed"},
    };
    for (const auto &c : cases) {
        const Outcome r = imported(c.input, c.format);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_THAT(r.err, HasSubstr(c.err)) << c.input;
        EXPECT_THAT(r.err, HasSubstr("nothing was added")) << c.input;
    }
    // Checked once for all cases: nothing empties copy in between, so a record wrongly added by
    // one of them would still be there.
    EXPECT_TRUE(stored("copy").empty());

    // Many refused lines: the first ten, then one line with how many more.
    std::string many;
    // Even the shortest of these lines has 22 characters against the 12 allowed, so all 488 are
    // refused: 10 are reported singly and 478 are left for the summary.
    for (int i = 1; i <= 488; ++i)
        many += "line " + std::to_string(i) + " is far too long\n";
    const Outcome r = imported(many, Format::text);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("sorbel: in:10: "));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("sorbel: in:11: ")));
    EXPECT_THAT(r.err, testing::EndsWith("sorbel: in: 478 more lines refused\n"
                                         "sorbel: 488 lines refused; nothing was added\n"));
}

// The json reader takes what other tools write: escapes, any white space, members in any order.
TEST_F(SorbelExport, JsonFromOtherToolsIsRead) {
    const Outcome r =
        imported(" [ { \"item\" : \"\\u00c4rger\" } ,\r\n\t{\"ITEM\":\"\\ud83d\\ude00\"},"
                 "{\"item\":\"\\u263a\\/x\\tb\"} ] ",
                 Format::json);
    // The emoji is no character of code page 437, and a tab no item character: both refused.
    EXPECT_THAT(r.err, HasSubstr("in:2: character"));
    // The escape \t is decoded before the item is checked, so it is refused as a control
    // character, while the raw tab between the records is mere white space. Byte 9 in a stored
    // item is another matter: it travels as its glyph.
    EXPECT_THAT(r.err, HasSubstr("in:2: control character U+0009"));
    const Outcome ok =
        imported("[{\"item\":\"\\u00c4rger\"},{\"Item\":\"\\u263a/x\"}]", Format::json);
    ASSERT_EQ(ok.status, 0) << ok.err;
    // Exactly two items also shows that the refused import above left nothing behind, not even its
    // valid first record. The smiling face U+263A is stored as byte 1 and so sorts first.
    EXPECT_EQ(stored("copy"), (std::vector<std::string>{"\x01/x", "\x8Erger"}));
}

// A database of every field type, made with the tool's own writers: each value is written as the
// formats say, read back the same, and kept by compact.
TEST_F(SorbelExport, EveryFieldTypeIsWrittenAndReadBack) {
    // The order here is the order of the columns in every format and of the pointers handed to
    // isam_add; Row and the values array below must follow it.
    const std::vector<std::string> defs = {"item",  "code,C", "qty,I", "n,U",
                                           "big,L", "f,F",    "d,D",   "raw,B3"};
    // The files are written directly, a header alone as the data file and an index file with one
    // index over "item". "typed" is the source of the exports and "typed2" the target of the
    // imports.
    for (const char *name : {"typed", "typed2"}) {
        std::vector<uint8_t> header = isam_encode_header(defs);
        ASSERT_FALSE(header.empty());
        qvtest::write_file(std::string(name) + ".DB", header);
        std::ostringstream err;
        ASSERT_TRUE(sorbel::write_index_file(std::string(name) + ".IDX",
                                             {sorbel::default_index("item")}, err))
            << err.str();
    }
    // The values sit at the edges of their types: the smallest and largest 32-bit integers, the
    // smallest 16-bit one, the largest unsigned one, and an empty string. The raw bytes start with
    // 0x00 to show that a binary field does not end at a zero.
    struct Row {
        std::string item, code;
        int16_t qty;
        uint16_t n;
        int32_t big;
        float f;
        double d;
        std::array<uint8_t, 3> raw;
    } rows[] = {
        {"pear", "A,1", -32768, 65535, -2147483647 - 1, 0.1f, 1.0 / 3, {0x00, 0xAB, 0xFF}},
        {"\x8Epfel", "", 7, 0, 2147483647, -2.5e-10f, 6.02214076e23, {1, 2, 3}},
    };
    IsamDatabase *db = isam_open("typed");
    ASSERT_NE(db, nullptr);
    for (const Row &r : rows) {
        // Numbers are handed over as little-endian bytes, not as the machine's own integers, so
        // the test does not depend on the byte order it runs on.
        uint8_t qty[2], n[2], big[4], f[4], d[8];
        le::put_i16(qty, r.qty);
        le::put_u16(n, r.n);
        le::put_i32(big, r.big);
        uint32_t fb;
        std::memcpy(&fb, &r.f, 4);
        le::put_u32(f, fb);
        uint64_t db_bits;
        std::memcpy(&db_bits, &r.d, 8);
        // The low half goes first. For 1.0 / 3, whose bits are 0x3FD5555555555555, 0x55555555 is
        // put at d and 0x3FD55555 at d + 4.
        le::put_u32(d, static_cast<uint32_t>(db_bits));
        le::put_u32(d + 4, static_cast<uint32_t>(db_bits >> 32));
        const void *values[] = {r.item.c_str(), r.code.c_str(), qty, n, big, f, d,
                                r.raw.data(),   nullptr};
        ASSERT_EQ(isam_add(db, nullptr, values), ISAM_OK);
    }
    ASSERT_EQ(isam_close(db), ISAM_OK);

    const Outcome csv = exported(Format::csv, "typed");
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Floats are written with up to 9 significant digits and doubles with up to 17, which is
    // enough to get the same bits back; this is why 0.1f appears as 0.100000001. Binary fields are
    // lower-case hex, and an empty string is a quoted pair.
    EXPECT_EQ(csv.out, "item,code,qty,n,big,f,d,raw\r\n"
                       "pear,\"A,1\",-32768,65535,-2147483648,0.100000001,"
                       "0.33333333333333331,00abff\r\n"
                       "\xC3\x84pfel,\"\",7,0,2147483647,-2.49999993e-10,6.0221407599999999e+23,"
                       "010203\r\n");
    EXPECT_EQ(exported(Format::json, "typed").out,
              "[\n{\"item\":\"pear\",\"code\":\"A,1\",\"qty\":-32768,\"n\":65535,"
              "\"big\":-2147483648,\"f\":0.100000001,\"d\":0.33333333333333331,"
              "\"raw\":\"00abff\"},\n"
              "{\"item\":\"\xC3\x84pfel\",\"code\":\"\",\"qty\":7,\"n\":0,\"big\":2147483647,"
              "\"f\":-2.49999993e-10,\"d\":6.0221407599999999e+23,\"raw\":\"010203\"}\n]\n");
    for (Format f : {Format::text, Format::csv, Format::json}) {
        const Outcome out = exported(f, "typed");
        const Outcome in = imported(out.out, f, "typed2");
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_EQ(exported(f, "typed2").out, out.out);
        // Makes typed2 anew and empty for the next format, and after the last one for the bad
        // lines below.
        std::filesystem::remove("typed2.DB");
        std::filesystem::remove("typed2.IDX");
        std::vector<uint8_t> header = isam_encode_header(defs);
        qvtest::write_file("typed2.DB", header);
        std::ostringstream err;
        ASSERT_TRUE(sorbel::write_index_file("typed2.IDX", {sorbel::default_index("item")}, err));
    }
    // Values that are none of their field's.
    struct Bad {
        // Lines of the text format, with tabs between the fields. Apart from the last, each has
        // all eight fields and one wrong value, so the message can only be about that field: 32768
        // is one above the 16-bit maximum, and "0000" is two bytes where three are due.
        std::string line, why;
    } bad[] = {
        {"x\tA\t32768\t0\t0\t0\t0\t000000", "field 'qty': '32768' is not an integer in range"},
        {"x\tA\t1\t-1\t0\t0\t0\t000000", "field 'n': '-1' is not an integer in range"},
        {"x\tA\t1\t1\t0\tpi\t0\t000000", "field 'f': 'pi' is not a number"},
        {"x\tA\t1\t1\t0\t0\t0\t0000", "field 'raw': '0000' is not 3 bytes"},
        {"x\tA\t1\t1\t0\t0\t0\t00zz00", "field 'raw': '00zz00' is not 3 bytes"},
        {"x\tA\t1", "3 fields, 8 expected"},
    };
    for (const auto &b : bad) {
        const Outcome r = imported(b.line + "\n", Format::text, "typed2");
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("in:1: " + b.why)) << b.line;
    }

    // Comparing whole exports checks the values and the index order together.
    const Outcome before = exported(Format::json, "typed");
    std::ostringstream out, err;
    ASSERT_EQ(sorbel::compact("typed", out, err), 0) << err.str();
    EXPECT_EQ(exported(Format::json, "typed").out, before.out);
}

// Each Progress lives in a block of its own because its closing line is written when it is
// destroyed; the stream is checked only after that.
TEST(SorbelProgress, ShowsTheShareDoneAndEndsAtItsEnd) {
    std::ostringstream err;
    {
        sorbel::Progress p(err, true, "importing in", 1000, "bytes", std::chrono::milliseconds(0));
        p.at(420);
        p.at(999); // not yet the end: never 100 % before it
        // A stage counts the work as done: the last position was 999 of 1000, yet the line must
        // read 100 %.
        p.stage("committing");
    }
    EXPECT_THAT(err.str(), HasSubstr("sorbel: importing in: 42 %"));
    EXPECT_THAT(err.str(), HasSubstr("100 %, committing"));
    EXPECT_THAT(err.str(), testing::EndsWith("sorbel: importing in: 100 %\n"));
    // The comma matters: a plain "99 %" from the position 999 may appear, but not one followed by
    // a stage name.
    EXPECT_THAT(err.str(), testing::Not(HasSubstr("99 %, ")));

    std::ostringstream counted;
    {
        // With a total of 0 there is no share to work out, so the plain count is shown.
        sorbel::Progress p(counted, true, "importing standard input", 0, "bytes",
                           std::chrono::milliseconds(0));
        p.at(5120);
    }
    EXPECT_THAT(counted.str(), HasSubstr("importing standard input: 5120 bytes"));

    std::ostringstream quiet; // standard error that is no terminal
    {
        // The second argument turns the display off: neither a position, nor a stage, nor the end
        // may write anything.
        sorbel::Progress p(quiet, false, "x", 10, "bytes", std::chrono::milliseconds(0));
        p.at(5);
        p.stage("committing");
    }
    EXPECT_EQ(quiet.str(), "");
    EXPECT_FALSE(sorbel::Progress::terminal(quiet));
}

} // namespace
