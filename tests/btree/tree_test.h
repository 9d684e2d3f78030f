#ifndef QV_TESTS_BTREE_TREE_TEST_H
#define QV_TESTS_BTREE_TREE_TEST_H

// The fixture of the tree tests: a scratch directory for the index file, the layer started for
// each test and shut down after it, and short forms of the tree calls on std::string keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "blockpool/blockpool.h"
#include "btree/cbt.h"
#include "btree/cbt_check.h"
#include "btree/node.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"

namespace treetest {

struct Kv {
    std::string key;
    int32_t value;
    bool operator==(const Kv &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Kv &kv) {
    return os << "{\"" << kv.key << "\", " << kv.value << "}";
}

// Ten-byte keys that sort by i: eight-byte leaf records plus key make 18 bytes per entry, so a
// 128-byte leaf (112 usable) holds six of them.
inline std::string key10(int i, char fill = 'x') {
    char buf[16];
    std::snprintf(buf, sizeof buf, "k%02d", i);
    std::string k(buf);
    k.append(10 - k.size(), fill);
    return k;
}

// What where() gives for a cursor off the entries.
constexpr int kAfterLast = 1000 + CBT_AFTER_LAST;
constexpr int kBeforeFirst = 1000 + CBT_BEFORE_FIRST;

// The index file t.idx in a scratch directory; starting the layer is the test's own business.
// Every test ends with no fault armed.
class TreeFileTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::fault_reset(); }

    // Writes img as the index file; its name.
    const std::string &write_image(const qvtest::IndexImage &img) {
        path = dir.path("t.idx");
        img.write(path);
        return path;
    }
    // Writes img and opens a cursor on it.
    cbt_cursor *open_image(const qvtest::IndexImage &img, cbt_compare_fn cmp = nullptr) {
        cbt_cursor *c = cbt_open(write_image(img).c_str(), cmp);
        EXPECT_NE(c, nullptr) << cbt_errno;
        return c;
    }
    // Creates an empty index file and opens a cursor on it.
    cbt_cursor *open_new(int16_t block_size, cbt_compare_fn cmp = nullptr) {
        path = dir.path("t.idx");
        EXPECT_EQ(cbt_create(path.c_str(), block_size), 1);
        cbt_cursor *c = cbt_open(path.c_str(), cmp);
        EXPECT_NE(c, nullptr) << cbt_errno;
        return c;
    }
    // A further cursor on the same file.
    cbt_cursor *another(cbt_compare_fn cmp = nullptr) { return cbt_open(path.c_str(), cmp); }
    // Flushes and reads the file back.
    std::vector<uint8_t> image(cbt_cursor *c) {
        EXPECT_EQ(cbt_flush(c), 1);
        return qvtest::read_file(path);
    }

    static int ins(cbt_cursor *c, const std::string &k, int32_t v, int dup_ok = 1) {
        return cbt_insert(c, k.data(), static_cast<int16_t>(k.size()), v, dup_ok);
    }
    static int del(cbt_cursor *c, const std::string &k, int32_t v) {
        return cbt_delete(c, k.data(), static_cast<int16_t>(k.size()), v);
    }
    // Positions c on the entry with value v (values are unique in these trees).
    static void place_on(cbt_cursor *c, const std::string &k, int32_t v) {
        int32_t val = v;
        ASSERT_EQ(cbt_findvalue(c, k.data(), static_cast<int16_t>(k.size()), &val), CBT_FOUND);
    }
    // The value under a cursor, or 1000 + its state when it is off the entries.
    static int32_t where(cbt_cursor *c) {
        int32_t v = 0;
        int r = cbt_value(c, &v);
        return r == 1 ? v : 1000 + r;
    }
    // The entry under a cursor.
    static Kv current(cbt_cursor *c) {
        int16_t len = 0;
        EXPECT_EQ(cbt_keylen(c, &len), 1);
        std::string k(static_cast<size_t>(std::max<int16_t>(len, 0)), '?');
        EXPECT_EQ(cbt_key(c, k.data(), len), 1);
        int32_t v = 0;
        EXPECT_EQ(cbt_value(c, &v), 1);
        return {k, v};
    }
    // Every entry in tree order (the cursor ends after the last).
    static std::vector<Kv> all(cbt_cursor *c) {
        std::vector<Kv> out;
        int32_t v = 0;
        int r = cbt_find(c, "", 0, &v);
        while (r == CBT_FOUND || r == CBT_NOT_FOUND || r == 1) {
            out.push_back(current(c));
            r = cbt_next(c, &v);
        }
        return out;
    }
    // The checker's findings, one a line.
    static std::string problems(cbt_cursor *c, bool exact = false) {
        std::string s;
        for (const std::string &p : cbt_check_list(c, exact))
            s += p + "\n";
        return s;
    }
    // Pins held in the pool's buffers.
    static int pins() {
        int n = 0;
        for (Buffer *b = cbt_state.pool->lru; b != nullptr; b = b->newer)
            n += b->pins;
        return n;
    }

    qvtest::ScratchDir dir{{.enter = false}};
    std::string path;
};

// The layer started with five buffers of 512 bytes before each test and shut down after it.
class TreeTest : public TreeFileTest {
  protected:
    void SetUp() override { ASSERT_EQ(cbt_init(5, 512), 1); }
    void TearDown() override {
        TreeFileTest::TearDown();
        EXPECT_EQ(cbt_shutdown(), 1);
    }
};

} // namespace treetest

#endif
