// The index of a commit group's pending pages against a map: adds, finds and erases in random
// order, with runs of neighbouring pages and pages that collide in the table, through growth.
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "commitlog/page_index.h"

namespace {

using platform::file_detail::PageIndex;
using platform::file_detail::Pending;

TEST(PageIndex, AgreesWithAMapThroughAddsErasesAndGrowth) {
    std::mt19937_64 rng(99);
    for (const int64_t span : {int64_t{40}, int64_t{5000}, int64_t{1} << 40}) {
        SCOPED_TRACE(span);
        PageIndex index;
        std::map<int64_t, int64_t> model; // page -> its at
        for (int n = 0; n < 20000; ++n) {
            const int64_t page = static_cast<int64_t>(rng() % static_cast<uint64_t>(span));
            Pending *e = index.find(page);
            const auto m = model.find(page);
            ASSERT_EQ(e != nullptr, m != model.end()) << "step " << n;
            if (e != nullptr) {
                ASSERT_EQ(e->page, page);
                ASSERT_EQ(e->at, m->second);
            }
            if (rng() % 3 == 0) {
                if (e != nullptr) {
                    index.erase(page);
                    model.erase(m);
                }
            } else if (e == nullptr) {
                Pending &added = index.add(page);
                added.at = n;
                model[page] = n;
            }
            ASSERT_EQ(index.size(), model.size());
        }
        size_t seen = 0;
        index.each([&](const Pending &e) {
            ++seen;
            const auto m = model.find(e.page);
            ASSERT_NE(m, model.end());
            EXPECT_EQ(e.at, m->second);
        });
        EXPECT_EQ(seen, model.size());
        for (const auto &[page, at] : model) {
            index.erase(page);
            ASSERT_EQ(index.find(page), nullptr);
        }
        EXPECT_EQ(index.size(), 0u);
    }
}

// Room made in one step keeps what the index holds, and adding up to it moves no entry (the
// table is not rebuilt under a pointer held to one).
TEST(PageIndex, ReserveKeepsEntriesAndAddingUpToItMovesNothing) {
    PageIndex index;
    for (int64_t page = 0; page < 100; ++page)
        index.add(page * 7).at = page;
    const size_t want = 30000;
    index.reserve(want);
    ASSERT_EQ(index.size(), 100u);
    for (int64_t page = 0; page < 100; ++page) {
        const Pending *e = index.find(page * 7);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->at, page);
    }
    const Pending *first = index.find(0);
    for (int64_t page = 1; index.size() < want; ++page)
        if (index.find(page * 7) == nullptr)
            index.add(page * 7);
    EXPECT_EQ(index.find(0), first);
    index.reserve(10); // less than it holds: nothing changes
    EXPECT_EQ(index.find(0), first);
    EXPECT_EQ(index.size(), want);
}

} // namespace
