// Navigation: first, next, previous and find on keyed indexes and on the physical index.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test.h"

using namespace isamtest;

namespace {

struct NavigateTest : DbTest {
    // Three keyed indexes around the directory and the free-space keys: "low" (tag 1),
    // "item" (tag 2) and "high" (tag 200), all over the one field.
    IsamIndex *low = nullptr, *high = nullptr;
    void open3() {
        open({"item"}, {{"item", {"item"}, 2},
                        {"file order", {}, 0},
                        {"low", {"item"}, 1},
                        {"high", {"item"}, 200}});
        low = isam_index(db, "low");
        high = isam_index(db, "high");
    }
    std::vector<std::string> backwards(IsamIndex *ix) {
        std::vector<std::string> out;
        while (isam_next(db, ix) == 1) {
        }
        for (int r = isam_prev(db, ix); r == 1; r = isam_prev(db, ix))
            out.push_back(current(ix));
        return out;
    }
};

} // namespace

TEST_F(NavigateTest, EmptyIndexes) {
    open3();
    for (IsamIndex *ix : {low, item, high}) {
        EXPECT_EQ(isam_prev(db, ix), ISAM_BOF);
        EXPECT_EQ(isam_next(db, ix), ISAM_EOF);
        EXPECT_EQ(isam_prev(db, ix), ISAM_BOF); // from after the end as well
        EXPECT_EQ(isam_first(db, ix), ISAM_EOF);
        EXPECT_EQ(isam_find(db, ix, nullptr), ISAM_NOTFOUND);
        EXPECT_EQ(ix->state, ISAM_AFTER_LAST);
    }
    EXPECT_EQ(isam_first(db, phys), ISAM_EOF);
    EXPECT_EQ(isam_next(db, phys), ISAM_EOF);
}

TEST_F(NavigateTest, IndexesNeverStepIntoTheirNeighbours) {
    open3();
    for (const char *s : {"m", "c", "x", "a"})
        ASSERT_EQ(add(s), 1);
    // Free-space keys follow "high" in the tree, the directory precedes "low".
    ASSERT_EQ(find("c"), ISAM_FOUND);
    ASSERT_EQ(isam_delete(db, item), 1);
    const std::vector<std::string> want = {"a", "m", "x"};
    const std::vector<std::string> rwant = {"x", "m", "a"};
    for (IsamIndex *ix : {low, item, high}) {
        SCOPED_TRACE(ix->name);
        EXPECT_EQ(all(ix), want);
        EXPECT_EQ(isam_next(db, ix), ISAM_EOF);
        EXPECT_EQ(ix->state, ISAM_AFTER_LAST);
        EXPECT_EQ(isam_prev(db, ix), 1); // after the end: the last record
        EXPECT_EQ(current(ix), "x");
        EXPECT_EQ(backwards(ix), rwant);
        EXPECT_EQ(ix->state, ISAM_BEFORE_FIRST);
        EXPECT_EQ(isam_next(db, ix), 1); // before the start: the first record
        EXPECT_EQ(current(ix), "a");
    }
}

TEST_F(NavigateTest, FreshIndexStartsBeforeTheFirstRecord) {
    open();
    ASSERT_EQ(add("b"), 1);
    ASSERT_EQ(add("a"), 1);
    ASSERT_EQ(isam_close(db), 1);
    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    item = isam_index(db, "item");
    phys = isam_index(db, "file order");
    EXPECT_EQ(isam_prev(db, item), ISAM_BOF);
    EXPECT_EQ(isam_next(db, item), 1);
    EXPECT_EQ(current(item), "a");
    EXPECT_EQ(isam_next(db, phys), 1);
    EXPECT_EQ(current(phys), "b");
}

TEST_F(NavigateTest, Find) {
    open({"name", "n,I"}, {{"item", {"name", "n,I"}, 1}, {"file order", {}, 0}});
    const int16_t one = 1, two = 2, nine = 9;
    auto put = [&](const char *s, const int16_t *n) {
        const void *v[] = {s, n, nullptr};
        return isam_add(db, nullptr, v);
    };
    ASSERT_EQ(put("apple", &two), 1);
    ASSERT_EQ(put("apple", &one), 1);
    ASSERT_EQ(put("pear", &one), 1);
    auto find2 = [&](const char *s, const int16_t *n) {
        const void *v[] = {s, n, nullptr};
        return isam_find(db, item, v);
    };
    auto at = [&]() {
        char buf[32];
        char *f[3];
        if (isam_read(db, item, f, buf, sizeof buf) != 1)
            return std::string("<none>");
        int16_t n = 0;
        std::memcpy(&n, f[1], 2);
        return std::string(f[0]) + "/" + std::to_string(n);
    };
    EXPECT_EQ(find2("APPLE", &two), ISAM_FOUND); // case does not matter for code-0 strings
    EXPECT_EQ(at(), "apple/2");
    EXPECT_EQ(find2("apple", &nine), ISAM_NOTFOUND); // positioned on the next greater key
    EXPECT_EQ(item->state, ISAM_ON_RECORD);
    EXPECT_EQ(at(), "pear/1");
    EXPECT_EQ(find2("apple", nullptr), ISAM_NOTFOUND); // prefix: the first key starting so
    EXPECT_EQ(at(), "apple/1");
    EXPECT_EQ(find2(nullptr, nullptr), ISAM_NOTFOUND); // empty key: the first record
    EXPECT_EQ(at(), "apple/1");
    EXPECT_EQ(find2("zebra", &one), ISAM_NOTFOUND); // above every key
    EXPECT_EQ(item->state, ISAM_AFTER_LAST);
    char buf[8];
    char *f[3];
    EXPECT_EQ(isam_read(db, item, f, buf, 8), ISAM_EOF);
    EXPECT_EQ(isam_prev(db, item), 1);
    EXPECT_EQ(at(), "pear/1");
    // A search key longer than the key buffer.
    const std::string huge(600, 'k');
    EXPECT_EQ(find2(huge.c_str(), &one), -1);
    EXPECT_EQ(isam_errno, ISAM_EKEYLONG);
    EXPECT_EQ(at(), "pear/1"); // did not move
}

TEST_F(NavigateTest, PhysicalIndex) {
    open();
    for (const char *s : {"one", "two", "three", "four"})
        ASSERT_EQ(add(s), 1);
    EXPECT_EQ(isam_prev(db, phys), -1);
    EXPECT_EQ(isam_errno, ISAM_ENOTALLOWED);
    EXPECT_EQ(isam_find(db, phys, nullptr), -1);
    EXPECT_EQ(isam_errno, ISAM_ENOTALLOWED);
    // Free slots are skipped, also several in a row and at the start.
    for (const char *s : {"one", "three", "two"}) {
        ASSERT_EQ(find(s), ISAM_FOUND);
        ASSERT_EQ(isam_delete(db, item), 1);
    }
    EXPECT_EQ(all(phys), (std::vector<std::string>{"four"}));
    // The walk ends at the end of the file, with error 7 left behind.
    ASSERT_EQ(isam_first(db, phys), 1);
    EXPECT_EQ(isam_next(db, phys), ISAM_EOF);
    EXPECT_EQ(isam_errno, ISAM_EIO);
    EXPECT_EQ(phys->position, 0);
    EXPECT_EQ(isam_next(db, phys), ISAM_EOF);
    EXPECT_EQ(isam_errno, ISAM_ENONE);
}

// Two open databases whose indexes share a tag but not their key definitions: each operation
// must order keys by its own database's definitions.
TEST(TwoDatabases, EachOrdersItsKeysByItsOwnDefinitions) {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam"}};
    LibraryReset reset;
    make_database("words", {"s"}, {{"k", {"s"}, 1}});
    make_database("numbers", {"n,I"}, {{"k", {"n,I"}, 1}});
    IsamDatabase *w = isam_open("words");
    IsamDatabase *n = isam_open("numbers");
    ASSERT_TRUE(w && n);
    IsamIndex *wk = isam_index(w, "k");
    IsamIndex *nk = isam_index(n, "k");
    const char *words[] = {"pear", "Apple", "fig", "banana", "cherry"};
    const int16_t numbers[] = {1, -1, 300, -300, 2};
    for (int i = 0; i < 5; ++i) {
        const void *wv[] = {words[i], nullptr};
        const void *nv[] = {&numbers[i], nullptr};
        ASSERT_EQ(isam_add(w, nullptr, wv), 1);
        ASSERT_EQ(isam_add(n, nullptr, nv), 1);
    }
    auto walk_words = [&] {
        std::vector<std::string> out;
        for (int r = isam_first(w, wk); r == 1; r = isam_next(w, wk)) {
            char buf[16];
            char *f[2];
            EXPECT_EQ(isam_read(w, wk, f, buf, sizeof buf), 1);
            out.emplace_back(buf);
        }
        return out;
    };
    auto walk_numbers = [&] {
        std::vector<int16_t> out;
        for (int r = isam_first(n, nk); r == 1; r = isam_next(n, nk)) {
            int16_t v = 0;
            void *d[] = {&v};
            EXPECT_EQ(isam_readfields(n, nk, d, nullptr), 1);
            out.push_back(v);
        }
        return out;
    };
    EXPECT_EQ(walk_words(), (std::vector<std::string>{"Apple", "banana", "cherry", "fig", "pear"}));
    EXPECT_EQ(walk_numbers(), (std::vector<int16_t>{-300, -1, 1, 2, 300}));
    const int16_t two = 2;
    const void *key[] = {&two, nullptr};
    EXPECT_EQ(isam_find(n, nk, key), ISAM_FOUND);
    EXPECT_TRUE(consistent(w));
    EXPECT_TRUE(consistent(n));
    EXPECT_EQ(isam_close(w), 1);
    const int16_t minus_two = -2;
    const void *nv[] = {&minus_two, nullptr};
    ASSERT_EQ(isam_add(n, nullptr, nv), 1);
    EXPECT_EQ(walk_numbers(), (std::vector<int16_t>{-300, -2, -1, 1, 2, 300}));
    EXPECT_TRUE(consistent(n));
    EXPECT_EQ(isam_close(n), 1);
}
