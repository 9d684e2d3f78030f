// Node layout: entry placement with key sharing, removal, space accounting, fit test, search
// and the structural check, compared byte for byte with layouts built independently.
#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "btree/node.h"
#include "common/file_image.h"

namespace {

bool same_nocase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

cbt_item item_of(const std::string &key, int32_t value, int32_t child = 0) {
    cbt_item it;
    it.key = reinterpret_cast<const uint8_t *>(key.data());
    it.key_len = static_cast<int16_t>(key.size());
    it.value = value;
    it.dup_ok = 1;
    it.child = child;
    return it;
}

// One node in block 1 of an image; the Node works on the image's bytes in place.
struct Fixture {
    explicit Fixture(int b, bool leaf, const std::vector<qvtest::IndexEntry> &es = {}) : img(b) {
        if (leaf)
            img.leaf(1, 0, 0, es, same_nocase);
        else
            img.internal(1, 99, 0, 0, es, same_nocase);
        node = Node(img.bytes.data() + img.base(1), static_cast<int16_t>(b));
    }
    // The block as the builder lays out these entries (same links as the node).
    std::vector<uint8_t> expected(const std::vector<qvtest::IndexEntry> &es) const {
        qvtest::IndexImage want(img.block_size());
        if (node.is_leaf())
            want.leaf(1, 0, 0, es, same_nocase);
        else
            want.internal(1, 99, 0, 0, es, same_nocase);
        return std::vector<uint8_t>(want.bytes.begin() + want.block_size(), want.bytes.end());
    }
    std::vector<uint8_t> actual() const {
        return std::vector<uint8_t>(img.bytes.begin() + img.block_size(),
                                    img.bytes.begin() + 2 * img.block_size());
    }
    qvtest::IndexImage img;
    Node node;
};

TEST(NodeLayout, InsertPlacesAndSharesKeysAsTheBuilderDoes) {
    // Inserting in this order must end in the layout of the sorted list, with the equal keys
    // (default comparator: case folded) sharing the copy that was stored first.
    Fixture f(128, true);
    struct Step {
        std::string key;
        int32_t value;
        int at;
    } steps[] = {
        {"m", 1, 0}, {"c", 2, 0}, {"x", 3, 2}, {"cc", 4, 1}, {"C", 9, 1}, {"X", -5, 4},
    };
    for (const Step &s : steps)
        ASSERT_TRUE(node_insert_entry(f.node, cbt_compare_default, s.at, item_of(s.key, s.value)));
    // "C" shares "c"'s copy, "X" shares "x"'s copy: both read back as the stored bytes.
    std::vector<qvtest::IndexEntry> want = {{"c", 2}, {"c", 9},  {"cc", 4},
                                            {"m", 1}, {"x", -5}, {"x", 3}};
    EXPECT_EQ(f.actual(), f.expected(want));
    EXPECT_TRUE(node_valid(f.node));
    EXPECT_EQ(f.node.key_off(0), f.node.key_off(1));
    EXPECT_EQ(f.node.key_start(), 128 - 5);
}

TEST(NodeLayout, InternalEntriesCarryTheirChild) {
    Fixture f(128, false, {});
    f.node.set_count(0);
    ASSERT_TRUE(node_insert_entry(f.node, cbt_compare_default, 0, item_of("k", 7, 42)));
    ASSERT_TRUE(node_insert_entry(f.node, cbt_compare_default, 0, item_of("b", 6, 41)));
    EXPECT_EQ(f.actual(), f.expected({{"b", 6, 41}, {"k", 7, 42}}));
    EXPECT_EQ(f.node.child_at_slot(-1), 99);
    EXPECT_EQ(f.node.child_at_slot(1), 42);
    // No entry can be inserted into a node without any child.
    f.node.set_count(-1);
    EXPECT_FALSE(node_insert_entry(f.node, cbt_compare_default, 0, item_of("a", 1)));
}

TEST(NodeLayout, RemoveClosesTheGapAndZeroFills) {
    std::vector<qvtest::IndexEntry> es = {{"aa", 1}, {"bb", 2}, {"bb", 3}, {"ccc", 4}, {"d", 5}};
    Fixture f(128, true, es);
    const int ks = f.node.key_start();
    ASSERT_TRUE(node_remove_entry(f.node, 1)); // shared: no key bytes move
    EXPECT_EQ(f.node.key_start(), ks);
    es.erase(es.begin() + 1);
    EXPECT_EQ(f.actual(), f.expected(es));
    ASSERT_TRUE(node_remove_entry(f.node, 1)); // last holder of "bb": its bytes go
    EXPECT_EQ(f.node.key_start(), ks + 2);
    es.erase(es.begin() + 1);
    EXPECT_EQ(f.actual(), f.expected(es));
    for (int a : {2, 0, 0})
        ASSERT_TRUE(node_remove_entry(f.node, a));
    EXPECT_EQ(f.actual(), f.expected({}));
    EXPECT_EQ(f.node.key_start(), 128);
    EXPECT_FALSE(node_remove_entry(f.node, 0));
}

// Random inserts and removals in leaves and internal nodes: after every step the block must
// equal the builder's layout of the model list.
TEST(NodeLayout, RandomEditsMatchTheModel) {
    std::mt19937 rng(7);
    const char *keys[] = {"", "a", "A", "ab", "b", "bcd", "BCD", "zz", "q"};
    for (bool leaf : {true, false}) {
        for (int round = 0; round < 40; ++round) {
            Fixture f(160, leaf);
            f.node.set_count(0);
            std::vector<qvtest::IndexEntry> model;
            for (int step = 0; step < 60; ++step) {
                if (model.empty() || rng() % 3 != 0) {
                    qvtest::IndexEntry e{keys[rng() % 9], static_cast<int32_t>(rng() % 7) - 3,
                                         static_cast<int32_t>(rng() % 50) + 1};
                    cbt_item x = item_of(e.key, e.value, e.child);
                    int pos = 0;
                    if (node_search(f.node, cbt_compare_default, x.key, x.key_len, x.value, &pos) ==
                        0)
                        continue;
                    bool fits = node_fits_at(f.node, cbt_compare_default, pos, x);
                    ASSERT_EQ(node_insert_entry(f.node, cbt_compare_default, pos, x), fits);
                    if (!fits)
                        continue;
                    // A shared copy keeps the bytes stored first.
                    if (pos < static_cast<int>(model.size()) && same_nocase(model[pos].key, e.key))
                        e.key = model[pos].key;
                    else if (pos > 0 && same_nocase(model[pos - 1].key, e.key))
                        e.key = model[pos - 1].key;
                    model.insert(model.begin() + pos, e);
                } else {
                    int a = static_cast<int>(rng() % model.size());
                    ASSERT_TRUE(node_remove_entry(f.node, a));
                    model.erase(model.begin() + a);
                }
                ASSERT_EQ(f.actual(), f.expected(model)) << "leaf " << leaf << " step " << step;
                ASSERT_TRUE(node_valid(f.node) || (!leaf && model.empty()));
                ASSERT_EQ(node_used_bytes(f.node),
                          16 + static_cast<int>(model.size()) * f.node.entry_size() +
                              (160 - f.node.key_start()));
            }
        }
    }
}

TEST(NodeLayout, KeyInsideTheSameBlockIsCopiedFirst) {
    Fixture f(128, true, {{"hello", 1}, {"world", 2}});
    cbt_item x = f.node.item(1); // points into the key area that is about to move
    x.value = 3;
    std::string copy(reinterpret_cast<const char *>(x.key), 5);
    cbt_item y = item_of("mid", 0);
    y.key = f.node.key(1);
    y.key_len = 3; // "wor", stored distinct before "world"
    ASSERT_TRUE(node_insert_entry(f.node, cbt_compare_default, 1, y));
    EXPECT_EQ(f.actual(), f.expected({{"hello", 1}, {"wor", 0}, {"world", 2}}));
}

TEST(SpaceAccounting, UsedBytesThresholdAndFit) {
    Fixture f(512, true, {{"abc", 1}, {"abc", 2}, {"de", 3}, {"fghij", 4}});
    Node &n = f.node;
    EXPECT_EQ(node_used_range(n, 0, 3), 4 * 8 + 3 + 2 + 5);
    EXPECT_EQ(node_used_range(n, 1, 2), 2 * 8 + 3 + 2);
    EXPECT_EQ(node_used_range(n, -4, 0), 8 + 3);
    EXPECT_EQ(node_used_range(n, 2, 1), 0);
    EXPECT_EQ(node_used_bytes(n), 16 + 32 + 10);
    EXPECT_EQ(node_underfull_threshold(512), 372);
    EXPECT_EQ(node_underfull_threshold(28), 9);
    EXPECT_EQ(node_underfull_threshold(32767), 8179); // 3 * 32751 wraps in 16 bits

    // Leaf of B = 64 with 48 bytes of room: entries use 2*8 + 4 = 20.
    Fixture g(64, true, {{"aa", 1}, {"bb", 2}});
    struct Case {
        std::string key;
        int lo, hi, a;
        bool fits;
    } cases[] = {
        {std::string(20, 'k'), 0, 1, 2, true},  // 20 + 8 + 20 = 48: exactly full
        {std::string(21, 'k'), 0, 1, 2, false}, // one byte more
        {std::string(21, 'k'), 1, 1, 2, true},  // only entry 1 counted: 10 used
        {"BB", 0, 1, 2, true},                  // equals entry a-1: key not counted
        {"BB", 0, 1, 1, true},                  // equals entry a
        {"BB", 0, 0, 1, true},                  // hi < a: entry a is outside, a-1 counted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.a));
        EXPECT_EQ(node_fits(g.node, cbt_compare_default, c.lo, c.hi, c.a, item_of(c.key, 9)),
                  c.fits);
    }
    // Equality only counts inside lo..hi: with a outside the range the key always counts.
    std::string big(28, 'B');
    Fixture h(64, true, {{big, 1}});
    EXPECT_TRUE(node_fits(h.node, cbt_compare_default, 0, 0, 1, item_of(big, 2)));
    EXPECT_FALSE(node_fits(h.node, cbt_compare_default, 0, 0, 3, item_of(big, 2)));
    // An empty leaf and an internal node without a child take anything.
    Fixture e(64, true, {});
    EXPECT_TRUE(node_fits_at(e.node, cbt_compare_default, 0, item_of(std::string(60, 'x'), 1)));
    Fixture i(64, false, {});
    i.node.set_count(-1);
    EXPECT_TRUE(node_fits_at(i.node, cbt_compare_default, -1, item_of(std::string(60, 'x'), 1)));
}

int compare_calls = 0;
int counting_compare(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    ++compare_calls;
    return cbt_compare_default(a, alen, b, blen);
}

TEST(NodeSearch, ResultsPositionsAndProbeCount) {
    Fixture f(512, true, {{"b", -1}, {"b", 0}, {"b", 5}, {"d", 1}, {"f", 1}, {"h", 1}, {"j", 1}});
    struct Case {
        std::string key;
        int32_t value;
        int result, pos;
    } cases[] = {
        {"a", 0, -1, 0}, {"b", -2, -1, 0}, {"b", 0, 0, 1}, {"B", 3, -1, 2}, {"b", 9, -1, 3},
        {"e", 0, -1, 4}, {"j", 1, 0, 6},   {"j", 2, 1, 7}, {"z", 0, 1, 7},  {"", 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.value));
        int pos = -9;
        compare_calls = 0;
        auto k = reinterpret_cast<const uint8_t *>(c.key.data());
        int r = node_search(f.node, counting_compare, k, static_cast<int16_t>(c.key.size()),
                            c.value, &pos);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(pos, c.pos);
        // Binary search over 7 entries: at most 3 probes, plus one at the end without a match.
        EXPECT_LE(compare_calls, r == 0 ? 3 : 4);
    }
    Fixture empty(64, true);
    int pos = -1;
    EXPECT_EQ(node_search(empty.node, cbt_compare_default, nullptr, 0, 0, &pos), 1);
    EXPECT_EQ(pos, 0);
}

TEST(NodeSearch, ChildChoiceAndSlot) {
    Fixture f(512, false, {{"d", 0, 11}, {"h", 0, 12}});
    struct Case {
        std::string key;
        int32_t value, child;
        int slot;
    } cases[] = {
        {"a", 0, 99, -1}, {"d", -1, 99, -1}, {"d", 0, 11, 0},
        {"e", 0, 11, 0},  {"h", 0, 12, 1},   {"z", 0, 12, 1},
    };
    for (const Case &c : cases) {
        int slot = -9;
        auto k = reinterpret_cast<const uint8_t *>(c.key.data());
        EXPECT_EQ(node_choose_child(f.node, cbt_compare_default, k,
                                    static_cast<int16_t>(c.key.size()), c.value, &slot),
                  c.child)
            << c.key;
        EXPECT_EQ(slot, c.slot) << c.key;
    }
}

// A comparator that answers outside -1..+1 must not break the search.
int wide_compare(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    return 7 * cbt_compare_default(a, alen, b, blen);
}

TEST(NodeSearch, WideComparatorResultsAreReduced) {
    Fixture f(512, true, {{"b", 0}, {"d", 0}, {"f", 0}});
    int pos = -1;
    EXPECT_EQ(node_search(f.node, wide_compare, reinterpret_cast<const uint8_t *>("e"), 1, 0, &pos),
              -1);
    EXPECT_EQ(pos, 2);
}

TEST(NodeValid, RejectsEveryKindOfBrokenNode) {
    const int B = 64;
    struct Case {
        const char *what;
        std::function<void(qvtest::IndexImage &)> damage;
    } cases[] = {
        {"free block", [](qvtest::IndexImage &i) { i.set32(1, 0, 0); }},
        {"count above capacity", [](qvtest::IndexImage &i) { i.set16(1, 12, 7); }},
        {"negative count in a leaf", [](qvtest::IndexImage &i) { i.set16(1, 12, -1); }},
        {"key_start inside the entries", [](qvtest::IndexImage &i) { i.set16(1, 14, 20); }},
        {"key_start beyond the block", [](qvtest::IndexImage &i) { i.set16(1, 14, 65); }},
        {"key beyond the block", [](qvtest::IndexImage &i) { i.set16(1, 16 + 8 + 2, 40); }},
        {"negative key length", [](qvtest::IndexImage &i) { i.set16(1, 16 + 2, -3); }},
        {"gap between keys", [](qvtest::IndexImage &i) { i.set16(1, 16 + 8, 60); }},
        {"key offset wrapping", [](qvtest::IndexImage &i) { i.set16(1, 16, 0xFFFF); }},
        {"empty node with keys", [](qvtest::IndexImage &i) { i.set16(1, 12, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::IndexImage img(B);
        img.leaf(1, 0, 0, {{"ab", 1}, {"cde", 2}});
        ASSERT_TRUE(node_valid(Node(img.bytes.data() + B, B)));
        c.damage(img);
        EXPECT_FALSE(node_valid(Node(img.bytes.data() + B, B)));
    }
    qvtest::IndexImage img(B);
    img.internal(1, 5, 0, 0, {});
    img.set16(1, 12, -1); // an internal node being built: valid only with no key bytes
    EXPECT_TRUE(node_valid(Node(img.bytes.data() + B, B)));
    img.set16(1, 14, 60);
    EXPECT_FALSE(node_valid(Node(img.bytes.data() + B, B)));
}

TEST(NodeAccess, OutOfRangeEntriesReadAsZero) {
    qvtest::IndexImage img(64);
    img.leaf(1, 0, 0, {{"ab", 1}});
    Node n(img.bytes.data() + 64, 64);
    EXPECT_EQ(n.capacity(), 6);
    EXPECT_EQ(n.value(6), 0);
    EXPECT_EQ(n.key(-1), nullptr);
    n.set_value(100, 5); // ignored
    EXPECT_EQ(img.bytes.size(), 128u);
    EXPECT_EQ(n.child(0), 0); // a leaf has no child
}

} // namespace
