// sorbel export and import: the three formats written exactly, read back to the same records,
// and input that import refuses.

#include "common/scratch_dir.h"

#include "isam/isam.h"
#include "tools/sorbel/progress.h"
#include "tools/sorbel/records.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using sorbel::Format;
using testing::HasSubstr;
using namespace std::string_literals;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

class SorbelExport : public testing::Test {
  protected:
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};

    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(sorbel::create("quorvale", out, err), 0) << err.str();
        ASSERT_EQ(sorbel::create("copy", out, err), 0) << err.str();
    }
    // Adds items, given as code page 437 bytes, through the library.
    static void add(const std::vector<std::string> &items, const char *name = "quorvale") {
        IsamDatabase *db = isam_open(name);
        ASSERT_NE(db, nullptr);
        for (const auto &item : items) {
            const void *values[] = {item.c_str(), nullptr};
            ASSERT_EQ(isam_add(db, nullptr, values), ISAM_OK) << item;
        }
        ASSERT_EQ(isam_close(db), ISAM_OK);
    }
    // The stored items of a database in index order, as code page 437 bytes.
    static std::vector<std::string> stored(const char *name) {
        std::vector<std::string> items;
        IsamDatabase *db = isam_open_read(name);
        EXPECT_NE(db, nullptr);
        if (!db)
            return items;
        IsamIndex *ix = isam_index(db, "item");
        char buffer[64];
        char *fields[2];
        for (int r = isam_first(db, ix); r == ISAM_OK; r = isam_next(db, ix)) {
            EXPECT_EQ(isam_read(db, ix, fields, buffer, sizeof buffer), ISAM_OK);
            items.emplace_back(fields[0]);
        }
        isam_close(db);
        return items;
    }
    static Outcome exported(Format f, const std::string &name = "quorvale") {
        std::ostringstream out, err;
        const int s = sorbel::export_records(name, f, out, err);
        return {s, out.str(), err.str()};
    }
    static Outcome imported(const std::string &text, Format f, const std::string &name = "copy") {
        std::istringstream in(text);
        std::ostringstream out, err;
        const int s = sorbel::import(name, in, "in", out, err, f);
        return {s, out.str(), err.str()};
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
    EXPECT_EQ(exported(Format::json, "copy").out, "[]\n");
}

// Every byte an item can hold (1 to 255: the control range as its PC glyphs) comes back the same
// through csv and json; text drops trailing spaces only.
TEST_F(SorbelExport, ImportReadsBackWhatExportWrote) {
    std::vector<std::string> items = kAwkward;
    for (int b = 1; b < 256; b += 12) {
        std::string item;
        for (int k = b; k < b + 12 && k < 256; ++k)
            item += static_cast<char>(k);
        items.push_back(item);
    }
    add(items);
    const std::vector<std::string> original = stored("quorvale");
    for (Format f : {Format::csv, Format::json, Format::text}) {
        std::remove("copy.DB");
        std::remove("copy.IDX");
        std::ostringstream o, e;
        ASSERT_EQ(sorbel::create("copy", o, e), 0);
        const Outcome out = exported(f);
        ASSERT_EQ(out.status, 0) << out.err;
        const Outcome in = imported(out.out, f);
        ASSERT_EQ(in.status, 0) << static_cast<int>(f) << ": " << in.err;
        std::vector<std::string> expected = original;
        if (f == Format::text)
            for (auto &item : expected)
                while (!item.empty() && item.back() == ' ')
                    item.pop_back();
        EXPECT_EQ(stored("copy"), expected) << static_cast<int>(f);
        if (f != Format::text) {
            EXPECT_EQ(exported(f, "copy").out, out.out);
        }
    }
}

TEST_F(SorbelExport, ImportRefusesBadInputWithoutFlooding) {
    struct Case {
        Format format;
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
    EXPECT_TRUE(stored("copy").empty());

    // Many refused lines: the first ten, then one line with how many more.
    std::string many;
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
    EXPECT_THAT(r.err, HasSubstr("in:2: control character U+0009"));
    const Outcome ok =
        imported("[{\"item\":\"\\u00c4rger\"},{\"Item\":\"\\u263a/x\"}]", Format::json);
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(stored("copy"), (std::vector<std::string>{"\x01/x", "\x8Erger"}));
}

TEST(SorbelProgress, ShowsTheShareDoneAndEndsAtItsEnd) {
    std::ostringstream err;
    {
        sorbel::Progress p(err, true, "importing in", 1000, "bytes", std::chrono::milliseconds(0));
        p.at(420);
        p.at(999); // not yet the end: never 100 % before it
        p.stage("committing");
    }
    EXPECT_THAT(err.str(), HasSubstr("sorbel: importing in: 42 %"));
    EXPECT_THAT(err.str(), HasSubstr("100 %, committing"));
    EXPECT_THAT(err.str(), testing::EndsWith("sorbel: importing in: 100 %\n"));
    EXPECT_THAT(err.str(), testing::Not(HasSubstr("99 %, ")));

    std::ostringstream counted;
    {
        sorbel::Progress p(counted, true, "importing standard input", 0, "bytes",
                           std::chrono::milliseconds(0));
        p.at(5120);
    }
    EXPECT_THAT(counted.str(), HasSubstr("importing standard input: 5120 bytes"));

    std::ostringstream quiet; // standard error that is no terminal
    {
        sorbel::Progress p(quiet, false, "x", 10, "bytes", std::chrono::milliseconds(0));
        p.at(5);
        p.stage("committing");
    }
    EXPECT_EQ(quiet.str(), "");
    EXPECT_FALSE(sorbel::Progress::terminal(quiet));
}

} // namespace
