// sorbel compact: the same records in files as a fresh import makes them, and a switch that
// leaves a usable database whatever step it stops at.

#include "common/file_bytes.h"
#include "sorbel/sorbel_fixture.h"

#include "isam/isam.h"
#include "tools/sorbel/compact.h"
#include "tools/sorbel/sorbel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

using qvtest::read_file;
using qvtest::write_file;

using sorbel_test::Outcome;

class SorbelCompact : public sorbel_test::SorbelTest {
  protected:
    static Outcome compact_steps(int steps) {
        return call([&](auto &o, auto &e) {
            return sorbel::compact_detail::compact("quorvale", o, e, steps);
        });
    }
    static Outcome rebuild() {
        return call([&](auto &o, auto &e) { return sorbel::rebuild("quorvale", {}, o, e); });
    }

    // 600 items in scrambled order, then every third deleted: a database with free slots.
    void make_database_with_holes() {
        ASSERT_EQ(create().status, 0);
        std::string text;
        for (int i = 0; i < 600; ++i)
            text += std::to_string((i * 7919) % 600) +
                    std::string(static_cast<size_t>(i % 9), 'q') + "\n";
        ASSERT_EQ(import(text).status, 0);
        IsamDatabase *db = isam_open("quorvale");
        ASSERT_NE(db, nullptr);
        IsamIndex *ix = isam_index(db, "item");
        int n = 0;
        for (int r = isam_first(db, ix); r == ISAM_OK;)
            if (n++ % 3 == 0) {
                ASSERT_EQ(isam_delete(db, ix), ISAM_OK);
                r = ix->state == ISAM_ON_RECORD ? ISAM_OK : ISAM_EOF;
            } else {
                r = isam_next(db, ix);
            }
        ASSERT_EQ(isam_close(db), ISAM_OK);
        items_ = list().out;
        ASSERT_FALSE(items_.empty());
    }

    // Only the database's own files are left in the folder.
    static std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator("."))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string items_;
};

// The compacted pair is byte for byte what a fresh import of the exported items makes.
TEST_F(SorbelCompact, WritesTheFilesAsAFreshImportMakesThem) {
    make_database_with_holes();
    const auto data_before = std::filesystem::file_size("quorvale.DB");
    const Outcome r = compact();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out,
                HasSubstr("quorvale.DB: " + std::to_string(data_before) + " bytes before, " +
                          std::to_string(std::filesystem::file_size("quorvale.DB")) + " after\n"));
    EXPECT_THAT(r.out, testing::ContainsRegex("compacted 400 records; [0-9]+ free slots \\("));
    EXPECT_LT(std::filesystem::file_size("quorvale.DB"), data_before);
    EXPECT_EQ(list().out, items_);
    EXPECT_EQ(check().out,
              "quorvale: no problems (400 records, 400 index entries, 0 free slots)\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"quorvale.DB", "quorvale.IDX"}));

    ASSERT_EQ(create("fresh").status, 0);
    ASSERT_EQ(import(items_, "fresh").status, 0);
    EXPECT_EQ(read_file("quorvale.DB"), read_file("fresh.DB"));
    EXPECT_EQ(read_file("quorvale.IDX"), read_file("fresh.IDX"));

    // Once more: nothing to give back, the same files.
    const std::vector<uint8_t> idx = read_file("quorvale.IDX");
    ASSERT_EQ(compact().status, 0);
    EXPECT_EQ(read_file("quorvale.IDX"), idx);
}

// A crash after any step of the switch: the old pair or the new one is the database, or the
// index file is missing and both sorbel and the program refuse the database until the next
// compact (or a rebuild) puts it right; never a data file with the other pair's index.
TEST_F(SorbelCompact, AStopAtAnyStepOfTheSwitchLeavesAUsableDatabase) {
    for (int steps = 0; steps < sorbel::compact_detail::switch_steps; ++steps) {
        for (bool by_rebuild : {false, true}) {
            SCOPED_TRACE("stopped after " + std::to_string(steps) + " steps" +
                         (by_rebuild ? ", put right by rebuild" : ""));
            for (const auto &f : files())
                std::filesystem::remove(f);
            make_database_with_holes();
            EXPECT_EQ(compact_steps(steps).status, 1);
            const Outcome l = list();
            if (l.status == 0) {
                EXPECT_EQ(l.out, items_);
                EXPECT_EQ(check().status, 0);
            } else {
                EXPECT_EQ(l.err, "sorbel: quorvale.IDX: missing: a compaction was interrupted; "
                                 "run sorbel compact to finish it\n");
                EXPECT_EQ(check().err, l.err);
                IsamDatabase *db = isam_open("quorvale"); // as the program opens it
                ASSERT_NE(db, nullptr);
                EXPECT_NE(isam_errno, ISAM_ENONE);
                isam_close(db);
            }
            const Outcome mend = by_rebuild ? rebuild() : compact();
            ASSERT_EQ(mend.status, 0) << mend.err;
            EXPECT_EQ(list().out, items_);
            EXPECT_EQ(check().status, 0) << check().out;
            if (!by_rebuild) {
                EXPECT_EQ(files(), (std::vector<std::string>{"quorvale.DB", "quorvale.IDX"}));
            }
            // Whatever rebuild left aside, the next compact takes away.
            ASSERT_EQ(compact().status, 0);
            EXPECT_EQ(list().out, items_);
        }
    }
}

TEST_F(SorbelCompact, RefusesADatabaseInUseOrDamagedAndChangesNothing) {
    make_database_with_holes();
    const std::vector<uint8_t> data = read_file("quorvale.DB"), idx = read_file("quorvale.IDX");
    IsamDatabase *writer = isam_open("quorvale");
    ASSERT_NE(writer, nullptr);
    Outcome r = compact();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sorbel: quorvale.DB: in use: another process has the database open for changes\n");
    ASSERT_EQ(isam_close(writer), ISAM_OK);

    std::vector<uint8_t> damaged = data;
    // The first live record behind the header (H + 4 = 9) no longer matches its key.
    for (size_t at = 9; at + 2 < damaged.size();) {
        const auto word = static_cast<int16_t>(damaged[at] | damaged[at + 1] << 8);
        if (word > 0) {
            damaged[at + 2] = 'X';
            break;
        }
        at += 2 + static_cast<size_t>(-word);
    }
    write_file("quorvale.DB", damaged);
    r = compact();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::StartsWith("sorbel: quorvale."));
    EXPECT_THAT(r.err, HasSubstr(": damaged ("));
    EXPECT_EQ(read_file("quorvale.DB"), damaged);
    EXPECT_EQ(read_file("quorvale.IDX"), idx);
    EXPECT_EQ(files(), (std::vector<std::string>{"quorvale.DB", "quorvale.IDX"}));
}

} // namespace
