// Randomised record operations checked step by step against an in-memory model: every index
// walked both ways, finds, positions after changes, both checkers, and close and reopen.
// Reproduce a failure with QV_MODEL_SEED=<seed>; QV_MODEL_STEPS sets the steps per seed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test.h"

using namespace isamtest;

namespace {

// Applies the same random operations to the database and to a std::map, then compares the two.
// run_seeds() builds an empty database per seed and alternates step() with verify(), which walks
// the whole database. The model changes only after the database reports success, so a refused
// operation must leave the stored records as they were. reopen() replaces db and the four index
// pointers together, and the other methods use whatever it last fetched.
struct Rec {
    std::string name; // code 0 string: compared ignoring case
    std::string code; // code 1 string, unique index
    int16_t n = 0;
    int32_t v = 0;
    friend bool operator==(const Rec &, const Rec &) = default;
};

std::ostream &operator<<(std::ostream &os, const Rec &r) {
    return os << "{" << r.name << "|" << r.code << "|" << r.n << "|" << r.v << "}";
}

// Folds ASCII letters to upper case and leaves other characters alone, so "aBc1" becomes "ABC1".
// Model-side comparisons of names go through it to mirror an index that ignores case.
std::string fold(std::string s) {
    for (auto &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// Key of the index "n": n, then the first three characters of the name, ignoring case.
std::pair<int16_t, std::string> nkey(const Rec &r) {
    // Pairs compare n first, as a signed number, and the name part only on a tie. A name shorter
    // than three characters is used whole: {2, "abCd"} gives (2, "ABC") and {2, "a"} gives (2,
    // "A").
    return {r.n, fold(r.name.substr(0, 3))};
}

struct ModelTest : DbTest {
    std::mt19937 rng;
    // The map orders codes by byte, so "Xy" sorts before "xX". verify() compares a walk of by_code
    // directly with this order, and after() takes its successor from it.
    std::map<std::string, Rec> model; // by code: the unique index
    IsamIndex *by_name = nullptr, *by_code = nullptr, *by_n = nullptr;

    void reopen() {
        if (db != nullptr) {
            ASSERT_EQ(isam_close(db), 1);
        }
        db = isam_open("db");
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(isam_errno, ISAM_ENONE);
        by_name = isam_index(db, "name");
        by_code = isam_index(db, "code,U");
        by_n = isam_index(db, "n");
        phys = isam_index(db, "file order");
        ASSERT_TRUE(by_name && by_code && by_n && phys);
    }
    void create(int block_size) {
        // The index names must match the strings that reopen() looks up, and the field order must
        // match the arrays in read(), add() and update(). "name:0,3" is the key part that nkey()
        // reproduces.
        make_database("db", {"name", "code,C", "n,I", "v,L"},
                      {{"name", {"name"}, 1},
                       {"code,U", {"code,C"}, 2},
                       {"n", {"n,I", "name:0,3"}, 3},
                       {"file order", {}, 0}},
                      block_size);
        reopen();
    }

    // Gives 0 to n - 1; n must be positive. Taking the remainder of raw mt19937 output keeps a
    // seed's sequence the same on every standard library, which the std distributions do not
    // promise.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    std::string text(int max_len, const char *alphabet) {
        std::string s;
        // The + 1 makes max_len itself possible, and 0 gives an empty string, so empty names and
        // codes take part too.
        const int len = pick(max_len + 1);
        const size_t k = std::strlen(alphabet);
        for (int i = 0; i < len; ++i)
            s.push_back(alphabet[rng() % k]);
        return s;
    }
    Rec random_rec() {
        Rec r;
        // Lengths from 0 to 60 so that updates shrink, keep and grow records.
        r.name = text(pick(4) == 0 ? 60 : 8, "aAbBcC");
        // Lengths 0 to 5 over four letters make repeats common: about one code in six is empty.
        // That is what exercises the refusal of duplicates.
        r.code = text(5, "xXyY");
        // Only seven values, -3 to 3, so many records share n and the name part of the key decides
        // their order; negative values check signed ordering.
        r.n = static_cast<int16_t>(pick(7) - 3);
        r.v = static_cast<int32_t>(rng());
        return r;
    }

    bool read(IsamIndex *ix, Rec &out) {
        char name[128], code[16];
        int16_t n = 0;
        int32_t v = 0;
        void *dest[] = {name, code, &n, &v};
        // One limit in bytes per destination, in the same order as dest.
        const int16_t limits[] = {128, 16, 2, 4};
        if (isam_readfields(db, ix, dest, limits) != 1)
            return false;
        out = {name, code, n, v};
        return true;
    }
    int add(const Rec &r, IsamIndex *ix) {
        // Strings are passed by their characters and numbers by address, in field order, with a
        // null pointer ending the list.
        const void *v[] = {r.name.c_str(), r.code.c_str(), &r.n, &r.v, nullptr};
        return isam_add(db, ix, v);
    }
    int update(const Rec &r, IsamIndex *ix) {
        const void *v[] = {r.name.c_str(), r.code.c_str(), &r.n, &r.v, nullptr};
        return isam_update(db, ix, v);
    }
    // On ISAM_FOUND by_code stands on the record, which is what the following update or delete
    // through that index acts on.
    int find_code(const std::string &code) {
        const void *v[] = {code.c_str(), nullptr};
        return isam_find(db, by_code, v);
    }

    // The record following `code` in code order, other than `code` itself.
    const Rec *after(const std::string &code) {
        // The result points into the map, so callers copy the record before they change the model.
        auto it = model.upper_bound(code);
        return it == model.end() ? nullptr : &it->second;
    }
    void expect_position(IsamIndex *ix, const Rec *want) {
        Rec got;
        if (want == nullptr) {
            EXPECT_EQ(ix->state, ISAM_AFTER_LAST);
        } else {
            ASSERT_EQ(ix->state, ISAM_ON_RECORD);
            ASSERT_TRUE(read(ix, got));
            EXPECT_EQ(got, *want);
        }
    }

    // One random step.
    void step() {
        // Out of 100: 35 adds, 30 updates, 20 deletes, 12 finds and 3 reopens. An empty model
        // forces an add, so the later branches can call pick(model.size()) without dividing by
        // zero.
        const int op = pick(100);
        if (op < 35 || model.empty()) {
            const Rec r = random_rec();
            IsamIndex *ix =
                std::vector<IsamIndex *>{nullptr, by_name, by_code, by_n, phys}[pick(5)];
            const bool dup = model.count(r.code) != 0;
            const int res = add(r, ix);
            if (dup) {
                ASSERT_EQ(res, -1) << r;
                ASSERT_EQ(isam_errno, ISAM_ECBT);
                return;
            }
            ASSERT_EQ(res, 1) << r << " error " << isam_errno;
            model[r.code] = r;
            if (ix != nullptr) {
                Rec got;
                ASSERT_TRUE(read(ix, got));
                ASSERT_EQ(got, r);
            }
        } else if (op < 65) {
            // Update a record reached through the unique index or by walking another index.
            Rec old;
            IsamIndex *ix = by_code;
            if (pick(2) == 0) {
                auto it = std::next(model.begin(), pick(static_cast<int>(model.size())));
                ASSERT_EQ(find_code(it->first), ISAM_FOUND);
                old = it->second;
            } else {
                ix = std::vector<IsamIndex *>{by_name, by_n, phys}[pick(3)];
                ASSERT_EQ(isam_first(db, ix), 1);
                // At most size - 1 steps after the first record, so the walk must not meet the
                // end.
                for (int k = pick(static_cast<int>(model.size())); k > 0; --k)
                    ASSERT_EQ(isam_next(db, ix), 1);
                ASSERT_TRUE(read(ix, old));
                ASSERT_EQ(model.at(old.code), old);
            }
            Rec r = random_rec();
            if (pick(3) == 0)
                r.code = old.code; // same key in the unique index
            // Choices 3 to 5 keep the random name, whose length is unrelated to the old one.
            const int size_choice = pick(6);
            if (size_choice == 0)
                r.name = old.name.substr(0, old.name.size() / 2); // shorter
            else if (size_choice == 1)
                r.name = fold(old.name) + "a"; // one byte longer
            else if (size_choice == 2)
                r.name = std::string(old.name.rbegin(), old.name.rend()); // equal size
            // Keeping its own code is no duplicate; only a code held by another record is.
            const bool dup = r.code != old.code && model.count(r.code) != 0;
            // Taken before the update, so the new key is not considered. With codes X and Y,
            // changing X to XX must leave by_code on Y, not on XX.
            const Rec *next_in_code = after(old.code);
            const int res = update(r, ix);
            if (dup) {
                ASSERT_EQ(res, -1);
                ASSERT_EQ(isam_errno, ISAM_ECBT);
                return;
            }
            ASSERT_EQ(res, 1) << old << " -> " << r << " error " << isam_errno;
            if (ix == by_code) {
                // It stood on the replaced entry: now on the one that followed it.
                const Rec want = next_in_code ? *next_in_code : Rec{};
                // Erase comes first: when the code is unchanged, inserting and then erasing would
                // lose the record.
                model.erase(old.code);
                model[r.code] = r;
                expect_position(by_code, next_in_code ? &want : nullptr);
            } else {
                model.erase(old.code);
                model[r.code] = r;
            }
            // Unlike by_code, the physical index must still stand on the updated record, even if
            // its size changed.
            if (ix == phys) {
                Rec got;
                ASSERT_TRUE(read(phys, got));
                ASSERT_EQ(got, r);
            }
        } else if (op < 85) {
            auto it = std::next(model.begin(), pick(static_cast<int>(model.size())));
            IsamIndex *ix = by_code;
            if (pick(3) == 0) {
                // Through the physical index: its own walk finds the record.
                ix = phys;
                ASSERT_EQ(isam_first(db, phys), 1);
                Rec got;
                // If the record were missing from the walk, isam_next would fail the assertion at
                // the end instead of looping on.
                while (read(phys, got) && got.code != it->first)
                    ASSERT_EQ(isam_next(db, phys), 1);
            } else {
                ASSERT_EQ(find_code(it->first), ISAM_FOUND);
            }
            // A copy, because erasing the record destroys the key that it->first refers to.
            const std::string code = it->first;
            const Rec *next_in_code = after(code);
            const Rec want = next_in_code ? *next_in_code : Rec{};
            ASSERT_EQ(isam_delete(db, ix), 1) << "error " << isam_errno;
            model.erase(code);
            if (ix == by_code)
                expect_position(by_code, next_in_code ? &want : nullptr);
        } else if (op < 97) {
            // Find by a name prefix: lands on the first record whose name is not below it.
            const std::string key = text(3, "aAbBcC");
            const void *v[] = {key.c_str(), nullptr};
            const int res = isam_find(db, by_name, v);
            std::vector<std::string> names;
            for (const auto &[c, r] : model)
                names.push_back(fold(r.name));
            std::sort(names.begin(), names.end());
            auto lb = std::lower_bound(names.begin(), names.end(), fold(key));
            // Only a whole name counts as found: key "ab" with "ABC" stored and no "AB" gives
            // ISAM_NOTFOUND, yet by_name must stand on "ABC".
            const bool exact = lb != names.end() && *lb == fold(key);
            ASSERT_EQ(res, exact ? ISAM_FOUND : ISAM_NOTFOUND);
            if (lb == names.end()) {
                ASSERT_EQ(by_name->state, ISAM_AFTER_LAST);
            } else {
                Rec got;
                ASSERT_TRUE(read(by_name, got));
                // Only the name is compared, since several records can share it and the model does
                // not say which of them comes first.
                ASSERT_EQ(fold(got.name), *lb);
            }
        } else {
            reopen();
        }
    }

    // Every index, walked both ways, holds exactly the model's records in its order.
    void verify() {
        std::vector<Rec> want;
        for (const auto &[c, r] : model)
            want.push_back(r);
        std::vector<Rec> got;
        Rec r;
        for (int res = isam_first(db, by_code); res == 1; res = isam_next(db, by_code)) {
            ASSERT_TRUE(read(by_code, r));
            got.push_back(r);
        }
        ASSERT_EQ(got, want);
        std::vector<Rec> back;
        // Relies on the forward walk having left by_code after the last record, so the first
        // isam_prev returns that record.
        for (int res = isam_prev(db, by_code); res == 1; res = isam_prev(db, by_code)) {
            ASSERT_TRUE(read(by_code, r));
            back.push_back(r);
        }
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(back, want);

        // The other indexes: the same records, in their key order.
        auto same_records = [&](IsamIndex *ix, auto key_of) {
            std::vector<Rec> seen;
            for (int res = isam_first(db, ix); res == 1; res = isam_next(db, ix)) {
                ASSERT_TRUE(read(ix, r));
                // The physical index has no cursor and no key order, so this check and the
                // backward walk are skipped for it. Equal keys are allowed because names and n
                // keys can repeat.
                if (ix->cursor && !seen.empty()) {
                    ASSERT_LE(key_of(seen.back()), key_of(r)) << ix->name;
                }
                seen.push_back(r);
            }
            if (ix->cursor != nullptr) {
                // Backwards from after the end: the same records in reverse.
                std::vector<Rec> back_seen;
                for (int res = isam_prev(db, ix); res == 1; res = isam_prev(db, ix)) {
                    ASSERT_TRUE(read(ix, r));
                    back_seen.push_back(r);
                }
                std::reverse(back_seen.begin(), back_seen.end());
                // Must precede the sort below: here seen is still in walk order, so records with
                // equal keys must also come back in exact reverse.
                ASSERT_EQ(back_seen, seen) << ix->name;
            }
            // Codes are unique, so sorting by them gives one definite order to compare with want,
            // exposing lost, repeated or altered records.
            std::sort(seen.begin(), seen.end(),
                      [](const Rec &a, const Rec &b) { return a.code < b.code; });
            ASSERT_EQ(seen, want) << ix->name;
        };
        same_records(by_name, [](const Rec &x) { return fold(x.name); });
        same_records(by_n, [](const Rec &x) { return nkey(x); });
        same_records(phys, [](const Rec &x) { return x.code; });
        ASSERT_TRUE(consistent(db));
    }
};

unsigned env_or(const char *name, unsigned fallback) {
    const char *s = std::getenv(name);
    // An unset variable gives the fallback; text without leading digits gives 0.
    return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

// Runs the seeds on an index file of the given block size.
void run_seeds(ModelTest &t, int block_size) {
    std::vector<unsigned> seeds = {1, 2, 3, 4};
    if (std::getenv("QV_MODEL_SEED") != nullptr)
        seeds = {env_or("QV_MODEL_SEED", 1)};
    const unsigned steps = env_or("QV_MODEL_STEPS", 150);
    for (unsigned seed : seeds) {
        SCOPED_TRACE("QV_MODEL_SEED=" + std::to_string(seed));
        t.rng.seed(seed);
        t.model.clear();
        if (t.db != nullptr) {
            ASSERT_EQ(isam_close(t.db), 1);
            // Cleared so that reopen(), called from create(), does not close the same handle
            // again.
            t.db = nullptr;
        }
        t.create(block_size);
        for (unsigned i = 0; i < steps; ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            t.step();
            // A failed ASSERT leaves only the function it is in, so the loop has to test for it
            // and stop before later steps add misleading failures.
            if (::testing::Test::HasFatalFailure())
                return;
            t.verify();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // Across close and reopen the files hold the same records.
        t.reopen();
        t.verify();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace

TEST_F(ModelTest, RandomOperationsAgreeWithTheModel) {
    // The test class derives from ModelTest, so *this hands over the database, model and
    // generator.
    run_seeds(*this, 512);
}

// Small blocks: the same operations split, push and merge the tree's nodes all the time.
TEST_F(ModelTest, RandomOperationsOnSmallBlocks) {
    run_seeds(*this, 128);
}
