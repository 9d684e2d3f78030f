/*
 * Gives a test a small database and one-line record operations on it. A test calls open() first,
 * which writes the files by hand, opens them and looks up the two indexes; the helpers then work
 * through db, item and phys. Teardown runs both consistency checkers before closing, so a test
 * that corrupts the files fails even if its own checks pass.
 */
#ifndef QV_TESTS_ISAM_DB_TEST_H
#define QV_TESTS_ISAM_DB_TEST_H

// A test fixture with an open database in a scratch directory and short forms of the record
// operations on one-string-field records; checks the database when the test ends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "inspect.h"

namespace isamtest {

struct DbTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam"}};
    // Declared after scratch and so destroyed before it: the library shuts down while the scratch
    // directory object still exists.
    LibraryReset reset;
    IsamDatabase *db = nullptr;
    IsamIndex *item = nullptr;
    IsamIndex *phys = nullptr;

    void open(const std::vector<std::string> &fields = {"item"},
              const std::vector<IndexDef> &indexes = {{"item", {"item"}, 1},
                                                      {"file order", {}, 0}}) {
        make_database("db", fields, indexes);
        db = isam_open("db");
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(isam_errno, ISAM_ENONE);
        item = isam_index(db, indexes[0].entry.name.c_str());
        phys = isam_index(db, "file order");
    }
    void TearDown() override {
        // A test may close the database itself or never open it; both cases skip the checks.
        if (db != nullptr && isam_detail::database_is_open(db)) {
            EXPECT_TRUE(consistent(db));
            EXPECT_EQ(isam_close(db), 1);
        }
    }
    int add(const std::string &text, IsamIndex *ix = nullptr) {
        const void *v[] = {text.c_str(), nullptr};
        return isam_add(db, ix, v);
    }
    int update(const std::string &text, IsamIndex *ix) {
        const void *v[] = {text.c_str(), nullptr};
        return isam_update(db, ix, v);
    }
    int find(const std::string &text) {
        const void *v[] = {text.c_str(), nullptr};
        return isam_find(db, item, v);
    }
    std::string current(IsamIndex *ix) {
        char buf[400];
        char *fields[2];
        const int r = isam_read(db, ix, fields, buf, sizeof buf);
        // Failures come back as text, such as "<0>" for a result of 0, so they show up in a
        // comparison of records.
        if (r != 1)
            return "<" + std::to_string(r) + ">";
        return fields[0] ? fields[0] : "<cut>";
    }
    // Every item in the order of the index.
    std::vector<std::string> all(IsamIndex *ix) {
        std::vector<std::string> out;
        for (int r = isam_first(db, ix); r == 1; r = isam_next(db, ix))
            out.push_back(current(ix));
        return out;
    }
    std::string chars(int n, char c = 'x') { return std::string(static_cast<size_t>(n), c); }
};

} // namespace isamtest

#endif
