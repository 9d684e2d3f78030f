// The pool's open-addressing table of blocks against an ordinary map: random puts, erases and
// finds on a small table, so that probe runs collide, wrap around its end and are closed up.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

#include "blockpool/block_table.h"

namespace {

struct Rec {
    int id = 0;
};

TEST(BlockTable, AgreesWithAMapThroughRandomChanges) {
    for (size_t room : {1u, 7u, 8u, 40u}) {
        SCOPED_TRACE(room);
        BlockTable<Rec> table;
        ASSERT_TRUE(table.reserve(room));
        std::vector<Rec> recs(64);
        for (size_t i = 0; i < recs.size(); ++i)
            recs[i].id = static_cast<int>(i);
        std::map<uint64_t, Rec *> model;
        std::mt19937 rng(static_cast<unsigned>(room));
        // Keys of two handles and a few blocks each, so that many share a home.
        auto random_key = [&] {
            return block_key(static_cast<int>(rng() % 2 + 3), static_cast<int32_t>(rng() % 24));
        };
        for (int step = 0; step < 20000; ++step) {
            const uint64_t key = random_key();
            Rec *rec = &recs[rng() % recs.size()];
            if (rng() % 2 == 0 && (model.size() < room || model.count(key) != 0)) {
                table.put(key, rec);
                model[key] = rec;
            } else if (auto it = model.find(key); it != model.end()) {
                table.erase(key, rec == it->second ? rec : &recs[0]); // maybe not its record
                if (rec == it->second || it->second == &recs[0])
                    model.erase(it);
            }
            ASSERT_EQ(table.size(), model.size());
            for (int probe = 0; probe < 4; ++probe) {
                const uint64_t k = random_key();
                auto it = model.find(k);
                ASSERT_EQ(table.find(k), it == model.end() ? nullptr : it->second) << step;
            }
        }
        // Growing keeps every entry.
        ASSERT_TRUE(table.reserve(room * 4));
        for (const auto &[k, r] : model)
            EXPECT_EQ(table.find(k), r);
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.find(model.empty() ? 0 : model.begin()->first), nullptr);
    }
}

} // namespace
