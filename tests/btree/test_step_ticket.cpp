// Steps that revisit the cursor's leaf through the pool's ticket: whatever happens to the leaf
// between two steps, the results, values, keys and error numbers are those of steps that pin
// the leaf afresh every time.
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "btree/node.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"

namespace {

constexpr int kBlock = 128;

// Six leaves of three one-letter keys, a..r with values 1..18, under two internal levels.
qvtest::IndexImage sample() {
    std::vector<std::vector<qvtest::IndexEntry>> leaves(6);
    for (int i = 0; i < 18; ++i)
        leaves[static_cast<size_t>(i / 3)].push_back(
            {std::string(1, static_cast<char>('a' + i)), i + 1});
    return qvtest::IndexImage::from_leaves(kBlock, leaves, 2);
}

struct Step {
    int result;
    int32_t value;
    std::string key;
    int16_t error;
    bool operator==(const Step &) const = default;
};
using Trace = std::vector<Step>;

// The cursor under test (a), a second cursor on the same file (b), and the file.
struct World {
    cbt_cursor *a = nullptr;
    cbt_cursor *b = nullptr;
    std::string path;
};

void walk(cbt_cursor *c) {
    int32_t v = 0;
    ASSERT_EQ(cbt_find(c, "a", 1, &v), CBT_FOUND);
    while (cbt_next(c, &v) == 1) {
    }
}

// Starts a on g (forwards) or i (backwards), steps once, which takes the leaf's ticket, runs
// disturb, then steps four more times. With forget, a's ticket is thrown away before every
// step, so that each step pins the leaf through the pool as a step without tickets does.
Trace run(const std::function<void(World &)> &disturb, bool forget, bool backwards) {
    qvtest::ScratchDir dir{{.enter = false}};
    EXPECT_EQ(cbt_init(6, 512), 1);
    World w;
    w.path = dir.path("t.idx");
    sample().write(w.path);
    w.a = cbt_open(w.path.c_str(), nullptr);
    w.b = cbt_open(w.path.c_str(), nullptr);
    EXPECT_NE(w.a, nullptr);
    EXPECT_NE(w.b, nullptr);
    Trace trace;
    if (w.a == nullptr || w.b == nullptr) {
        cbt_shutdown();
        return trace;
    }
    int32_t v = 0;
    EXPECT_EQ(cbt_find(w.a, backwards ? "i" : "g", 1, &v), CBT_FOUND);
    auto step = [&] {
        if (forget)
            w.a->ticket_block = 0;
        char buf[8] = {};
        int32_t value = -99;
        const int r = backwards ? cbt_prev_key(w.a, &value, buf, sizeof buf)
                                : cbt_next_key(w.a, &value, buf, sizeof buf);
        trace.push_back({r, value, r == 1 ? std::string(buf) : std::string(), cbt_errno});
    };
    step();
    disturb(w);
    for (int i = 0; i < 4; ++i)
        step();
    EXPECT_EQ(cbt_shutdown(), 1);
    return trace;
}

struct Case {
    const char *name;
    std::function<void(World &)> disturb;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"nothing", [](World &) {}},
        {"insert into the leaf through another cursor",
         [](World &w) { ASSERT_EQ(cbt_insert(w.b, "hh", 2, 40, 0), 1); }},
        {"split of the leaf through another cursor",
         [](World &w) {
             for (int i = 0; i < 12; ++i) {
                 const std::string k = "h" + std::to_string(10 + i);
                 ASSERT_EQ(cbt_insert(w.b, k.data(), static_cast<int16_t>(k.size()), 50 + i, 0), 1);
             }
         }},
        {"delete of the entry under the cursor",
         [](World &w) { ASSERT_EQ(cbt_delete(w.b, "h", 1, 8), 1); }},
        {"value replaced in place",
         [](World &w) { ASSERT_EQ(cbt_replace(w.b, "i", 1, 9, "i", 1, 90, 0), 1); }},
        {"failed change", [](World &w) { EXPECT_EQ(cbt_insert(w.b, "h", 1, 8, 1), -1); }},
        {"evicted by a walk of the other cursor", [](World &w) { walk(w.b); }},
        {"buffers dropped and added",
         [](World &w) {
             walk(w.b);
             EXPECT_EQ(cbt_dropbuffers(2), 2);
             EXPECT_EQ(cbt_addbuffers(2), 2);
         }},
        {"damaged in the pool",
         [](World &w) {
             uint8_t *d = block_get(w.a->tree->bfile, w.a->block);
             ASSERT_NE(d, nullptr);
             d[kNodeCount] = 0x7f; // a count no block of 128 bytes can hold
             ASSERT_EQ(block_put(w.a->tree->bfile, d, 0), 1);
         }},
        {"damaged on disk, spares off, evicted",
         [](World &w) {
             ASSERT_EQ(cbt_flush(w.a), 1);
             std::vector<uint8_t> bytes = qvtest::read_file(w.path);
             bytes.at(static_cast<size_t>(w.a->block) * kBlock + kNodeCount) = 0x7f;
             qvtest::write_file(w.path, bytes);
             ASSERT_EQ(pool_set_spares(cbt_state.pool, 0), 1);
             walk(w.b);
         }},
        {"pool destroyed and made again",
         [](World &w) {
             const int32_t block = w.a->block;
             ASSERT_EQ(cbt_shutdown(), 1);
             ASSERT_EQ(cbt_init(6, 512), 1);
             w.a = cbt_open(w.path.c_str(), nullptr);
             w.b = cbt_open(w.path.c_str(), nullptr);
             ASSERT_NE(w.a, nullptr);
             int32_t v = 0;
             ASSERT_EQ(cbt_find(w.a, "h", 1, &v), CBT_FOUND);
             ASSERT_EQ(w.a->block, block);
         }},
    };
    return all;
}

TEST(StepTicket, EveryDisturbanceStepsAsWithoutTickets) {
    for (const Case &c : cases()) {
        for (bool backwards : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (backwards ? ", backwards" : ", forwards"));
            const Trace with = run(c.disturb, false, backwards);
            const Trace without = run(c.disturb, true, backwards);
            ASSERT_EQ(with.size(), 5u);
            for (size_t i = 0; i < with.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                EXPECT_EQ(with[i].result, without[i].result);
                EXPECT_EQ(with[i].value, without[i].value);
                EXPECT_EQ(with[i].key, without[i].key);
                EXPECT_EQ(with[i].error, without[i].error);
            }
        }
    }
}

// The differential test above would pass if both paths were wrong alike: the plain outcomes of
// the cases that matter most, spelled out.
TEST(StepTicket, OutcomesSpelledOut) {
    auto keys = [](const Trace &t) {
        std::string s;
        for (const Step &x : t)
            s += x.result == 1 ? x.key + " "
                               : std::to_string(x.result) + "/" + std::to_string(x.error) + " ";
        return s;
    };
    EXPECT_EQ(keys(run(cases()[0].disturb, false, false)), "h i j k l ");
    EXPECT_EQ(keys(run(cases()[0].disturb, false, true)), "h g f e d ");
    EXPECT_EQ(keys(run(cases()[1].disturb, false, false)), "h hh i j k ");
    EXPECT_EQ(keys(run(cases()[3].disturb, false, false)), "h j k l m "); // on i after the delete
    const Trace replaced = run(cases()[4].disturb, false, false);
    EXPECT_EQ(replaced.at(1).value, 90);
    // A leaf damaged in the pool is checked again on the next step and refused.
    const std::string damaged = keys(run(cases()[8].disturb, false, false));
    EXPECT_EQ(damaged.substr(0, 2), "h ");
    EXPECT_NE(damaged.find("-1/" + std::to_string(CBT_EDAMAGED)), std::string::npos) << damaged;
}

} // namespace
