// Randomised model-based test of insertion, replacement and deletion: every operation is
// mirrored on an ordered set, and after each one the tree must hold exactly the set's entries,
// the checker must find nothing, and every open cursor must stand where the cursor rules put
// it. Seeds are printed on failure; QV_MODEL_SEED fixes the seed and QV_MODEL_SCALE multiplies
// the operation counts for long runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"

namespace {

// Bytes compare as unsigned values over the shared length, and a tie goes to the shorter key. For
// "ab" against "abc", n is 2, memcmp gives 0, and lengths 2 and 3 give -1. Only byte-identical
// keys are equal here, so case variants stay separate keys.
int cmp_bytes(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    const int n = std::min(alen, blen);
    // memcmp is skipped when either key is empty, and the lengths alone then decide.
    const int r = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

// The value is part of an entry's identity: the same key may occur with several values, and two
// entries are the same only when both parts agree.
struct Entry {
    std::string key;
    int32_t value = 0;
};

std::string show(const std::string &k) {
    std::ostringstream o;
    // Iterating as unsigned char keeps bytes of 0x80 and above from going negative, which would
    // break both the range test and the table index. A byte 0xfe prints as \xfe, and a space is
    // escaped too because the plain range starts at 0x21.
    for (unsigned char ch : k) {
        if (ch >= 0x21 && ch < 0x7f)
            o << ch;
        else
            o << "\\x"
              << "0123456789abcdef"[ch >> 4] << "0123456789abcdef"[ch & 15];
    }
    return o.str();
}

std::string show(const Entry &e) {
    return "(" + show(e.key) + "," + std::to_string(e.value) + ")";
}

// One parameter set for a run. The block size also fixes the greatest key length, so small blocks
// hold few entries.
struct Config {
    const char *name;
    int16_t block_size;
    cbt_compare_fn cmp; // null: the default comparator
    int buffers;
    int ops;
    // A threshold, not a cap: at or above it, step lowers inserts from 50 to 25 percent and raises
    // deletes from 32 to 57 percent, so the size drifts back down.
    size_t max_entries;
    // Must be at least 1, because step draws an index between 0 and cursors - 1.
    int cursors;
    int long_keys = 2; // percent of fresh keys of the greatest length
};

// GoogleTest finds this by argument-dependent lookup and prints the configuration's name instead
// of the raw bytes of the struct.
void PrintTo(const Config &c, std::ostream *os) {
    *os << c.name;
}

// An unset or empty variable gives the fallback, while text that does not start with a number
// gives 0, as strtol does.
long env_long(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// Drives one seeded run. Each step changes the tree and then the model, but only as far as the
// expected result allows; verify then compares the two. All random draws come from rng_, so the
// same seed and configuration repeat the same sequence, and adding or reordering a draw changes
// every later operation.
class ModelRun {
  public:
    ModelRun(const Config &cfg, uint64_t seed)
        : cfg_(cfg), rng_(seed), seed_(seed),
          cmp_(cfg.cmp != nullptr ? cfg.cmp : cbt_compare_default), model_(Less{cmp_}) {}

    // Must return void, since the ASSERT macros leave the function with a plain return.
    void run() {
        qvtest::ScratchDir dir{{.enter = false}};
        const std::string path = dir.path("model.idx");
        ASSERT_EQ(cbt_init(cfg_.buffers, 512), 1);
        ASSERT_EQ(cbt_create(path.c_str(), cfg_.block_size), 1);
        // A cursor of its own for the checker, the full scan and the dump, so that verifying never
        // moves one of the cursors whose positions are modelled.
        scan_ = cbt_open(path.c_str(), cfg_.cmp);
        ASSERT_NE(scan_, nullptr);
        // curs_ and mcurs_ grow together: index i names the same cursor in both. A newly opened
        // cursor is expected before the first entry, which is what a default MCursor says.
        for (int i = 0; i < cfg_.cursors; ++i) {
            cbt_cursor *c = cbt_open(path.c_str(), cfg_.cmp);
            ASSERT_NE(c, nullptr);
            curs_.push_back(c);
            mcurs_.push_back(MCursor{});
        }
        // Zero, negative or unreadable values are raised to 1, so a bad setting cannot turn the
        // test into an empty run.
        const long scale = std::max(1L, env_long("QV_MODEL_SCALE", 1));
        const long ops = cfg_.ops * scale;
        // The default of -1 equals no operation number, so nothing is dumped unless asked for.
        const long dump_at = env_long("QV_MODEL_DUMP", -1);
        for (op_ = 0; op_ < ops && !failed_; ++op_) {
            if (op_ == dump_at)
                std::printf("before op %ld:\n%s", op_, dump().c_str());
            step();
            if (op_ == dump_at)
                std::printf("after op %ld:\n%s", op_, dump().c_str());
            // Skipped once step has failed, because the model may no longer describe the tree.
            if (!failed_)
                verify();
        }
        // The loop increments op_ once more before it notices failed_, hence the subtraction: a
        // failure in operation 7 leaves op_ at 8. The result matches the numbers written by log.
        EXPECT_FALSE(failed_) << "config " << cfg_.name << " seed " << seed_ << " failed at op "
                              << op_ - 1 << "\nrecent operations:\n"
                              << recent();
        // Pairs with cbt_init above; the next configuration calls cbt_init again with its own
        // number of buffers.
        cbt_shutdown();
    }

  private:
    // Orders the model by the tree's own comparator and then by value. With a comparator that
    // ignores case, ("ab",3) and ("AB",3) are one entry, while ("ab",3) comes before ("AB",5).
    struct Less {
        cbt_compare_fn cmp;
        bool operator()(const Entry &a, const Entry &b) const {
            int r = cmp(reinterpret_cast<const uint8_t *>(a.key.data()),
                        static_cast<int16_t>(a.key.size()),
                        reinterpret_cast<const uint8_t *>(b.key.data()),
                        static_cast<int16_t>(b.key.size()));
            if (r != 0)
                return r < 0;
            return a.value < b.value;
        }
    };
    using Set = std::set<Entry, Less>;

    // Where a cursor must stand: on an entry, or off the entries in a state.
    struct MCursor {
        int16_t state = CBT_BEFORE_FIRST;
        // Meaningful only while state is CBT_ON_ENTRY. It is a copy rather than an iterator, so
        // erasing the entry from the set cannot leave it dangling.
        Entry on;
    };

    // Equality is whatever the comparator says, not string equality, so the model treats as equal
    // exactly the keys that the comparator does.
    bool keys_equal(const std::string &a, const std::string &b) const {
        return cmp_(reinterpret_cast<const uint8_t *>(a.data()), static_cast<int16_t>(a.size()),
                    reinterpret_cast<const uint8_t *>(b.data()),
                    static_cast<int16_t>(b.size())) == 0;
    }
    // Agrees with Less: two entries are the same exactly when neither sorts before the other.
    bool same(const Entry &a, const Entry &b) const {
        return a.value == b.value && keys_equal(a.key, b.key);
    }

    // Both ends are inclusive, and lo must not exceed hi.
    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // The longest key the tests expect to be accepted: 12 bytes for blocks of 40, 36 for 64 and
    // 484 for 512. do_insert tries one byte more and expects a refusal.
    int max_key() const { return cfg_.block_size - 28; }

    // Keys from a small stock (many equal keys, case variants, prefixes) or fresh ones of any
    // length up to the limit.
    std::string make_key() {
        static const char alphabet[] = "abcABC019\x01\xfe";
        // Kinds 0 to 4 take a stock key, 5 to 8 a fresh key of up to 12 bytes, and 9 a fresh key
        // of any permitted length.
        const int kind = rnd(0, 9);
        std::string k;
        if (kind < 5) {
            const int stock = rnd(0, 24);
            // Seeding a second generator from the stock number makes that number always spell the
            // same 1 to 6 letters, before the case changes below. With 25 numbers, repeats are
            // frequent, which exercises equal keys and refused duplicates.
            std::mt19937 fixed(static_cast<uint32_t>(stock * 7919 + 1));
            const int len = 1 + static_cast<int>(fixed() % 6);
            for (int i = 0; i < len; ++i)
                k += "abcdefgh"[fixed() % 8];
            for (char &ch : k) // case variants: equal keys under the default comparator
                if (rnd(0, 3) == 0)
                    ch = static_cast<char>(ch - 'a' + 'A');
        } else {
            // The smaller of 12 and max_key() matters if the limit is lower than 12; at blocks of
            // 40 the two are equal.
            int len = kind < 9 ? rnd(1, std::min(12, max_key())) : rnd(1, max_key());
            // Drawn after the normal length and overriding it, so long_keys applies to both fresh
            // kinds. With blocks of 64 the length becomes 36 or 35, which leaves room for very few
            // such keys in a block.
            if (rnd(0, 99) < cfg_.long_keys)
                len = max_key() - rnd(0, 1);
            // sizeof counts the terminating zero, so the array size is 12, the greatest index is
            // 10, and the terminator is never picked.
            for (int i = 0; i < len; ++i)
                k += alphabet[rnd(0, static_cast<int>(sizeof alphabet) - 2)];
        }
        return k;
    }

    // Braces evaluate their parts from left to right, so the key is drawn before the value and a
    // seed gives the same entry with any compiler that shares the library's distributions.
    Entry random_entry() { return Entry{make_key(), rnd(-40, 40)}; }

    // The model must not be empty, or the range would be 0 to -1. A copy is returned, so the
    // caller may erase the entry afterwards.
    Entry existing_entry() {
        auto it = model_.begin();
        std::advance(it, rnd(0, static_cast<int>(model_.size()) - 1));
        return *it;
    }

    // Called before the library call, so the failing operation is the last line of the history.
    // Only the latest 12 lines are kept.
    void log(const std::string &s) {
        recent_.push_back("op " + std::to_string(op_) + ": " + s);
        if (recent_.size() > 12)
            recent_.pop_front();
    }
    std::string recent() const {
        std::string s;
        for (const std::string &l : recent_)
            s += "  " + l + "\n";
        return s;
    }
    // Only the first failure is reported, since later ones would usually be consequences of it.
    // This does not leave the caller, so a caller that must not go on returns by itself.
    void fail(const std::string &what) {
        if (!failed_)
            ADD_FAILURE() << "config " << cfg_.name << " seed " << seed_ << " op " << op_ << ": "
                          << what;
        failed_ = true;
    }

    std::optional<Entry> successor(const Entry &e) const {
        // upper_bound finds the first entry strictly after e whether or not e is still in the set,
        // so this works both before and after an erase.
        auto it = model_.upper_bound(e);
        if (it == model_.end())
            return std::nullopt;
        return *it;
    }
    // Cursors on a removed entry move to the entry that followed it.
    void cursors_leave(const Entry &gone) {
        // Runs after the erase and needs its own copy of the removed entry. With a, c and e in the
        // set, removing c moves its cursors to e; removing e as well moves them to CBT_AFTER_LAST.
        for (MCursor &m : mcurs_) {
            if (m.state != CBT_ON_ENTRY || !same(m.on, gone))
                continue;
            std::optional<Entry> nx = successor(gone);
            if (nx)
                m.on = *nx;
            else
                m = MCursor{CBT_AFTER_LAST, Entry{}};
        }
    }
    // Equal keys are neighbours in the set, so looking on both sides of e's place is enough. For
    // ("k",5) with only ("k",2) present, lower_bound lands beyond it and the entry before it
    // matches. An entry equal to e itself also counts.
    bool equal_key_beside(const Entry &e) const {
        auto it = model_.lower_bound(e);
        if (it != model_.end() && keys_equal(it->key, e.key))
            return true;
        return it != model_.begin() && keys_equal(std::prev(it)->key, e.key);
    }

    // Below the threshold the shares are 50 percent inserts, 32 deletes, 13 replacements and 5
    // cursor moves.
    void step() {
        const int pick = rnd(0, 99);
        const bool full = model_.size() >= cfg_.max_entries;
        // Inserts and deletes take the cursor only to reach the tree. Replacement and movement
        // also need the index, because they can change the expected position of this one cursor.
        const size_t ci = static_cast<size_t>(rnd(0, cfg_.cursors - 1));
        cbt_cursor *c = curs_[ci];
        if (pick < (full ? 25 : 50))
            do_insert(c);
        else if (pick < 82)
            do_delete(c);
        else if (pick < 95)
            do_replace(c, ci);
        else
            do_move(c, ci);
    }

    void do_insert(cbt_cursor *c) {
        Entry e = random_entry();
        if (rnd(0, 60) == 0) {
            // One byte too long: refused before anything happens, cbt_errno untouched.
            std::string k(static_cast<size_t>(max_key() + 1), 'z');
            // 99 is a marker: finding it still there afterwards shows that the refusal did not set
            // cbt_errno. The model stays unchanged, so verify also confirms that nothing was
            // stored.
            cbt_errno = 99;
            log("insert over-long key");
            if (cbt_insert(c, k.data(), static_cast<int16_t>(k.size()), 1, 1) != -1 ||
                cbt_errno != 99)
                fail("over-long key not refused cleanly");
            return;
        }
        const int dup_ok = rnd(0, 4) != 0;
        log("insert " + show(e) + " dup_ok " + std::to_string(dup_ok));
        const bool present = model_.count(e) > 0;
        const bool dup = equal_key_beside(e);
        int r = cbt_insert(c, e.key.data(), static_cast<int16_t>(e.key.size()), e.value, dup_ok);
        // Tested ahead of the duplicate-key rule: an entry already present must give
        // CBT_EDUPENTRY, even when dup_ok is 0.
        if (present) {
            if (r != -1 || cbt_errno != CBT_EDUPENTRY)
                fail("insert of a present entry gave " + std::to_string(r) + " errno " +
                     std::to_string(cbt_errno));
            return;
        }
        // CBT_EDUPKEY is accepted only if duplicates were forbidden and the model does hold an
        // equal key. Any other -1 is reported below.
        if (r == -1 && !dup_ok && dup && cbt_errno == CBT_EDUPKEY)
            return;
        if (r != 1) {
            fail("insert failed: " + std::to_string(r) + " errno " + std::to_string(cbt_errno));
            return;
        }
        // No cursor is touched: an insertion must leave each one on the entry it stood on, or in
        // its off-entry state.
        model_.insert(e);
    }

    void do_delete(cbt_cursor *c) {
        // About one delete in five uses a random entry. It may exist by chance, so presence is
        // looked up afterwards rather than taken from this flag.
        const bool absent = model_.empty() || rnd(0, 9) < 2;
        Entry e = absent ? random_entry() : existing_entry();
        log("delete " + show(e));
        const bool present = model_.count(e) > 0;
        int r = cbt_delete(c, e.key.data(), static_cast<int16_t>(e.key.size()), e.value);
        if (!present) {
            // An empty tree has its own error number, distinct from that of a missing entry.
            const int want = model_.empty() ? CBT_EEMPTY : CBT_ENOENTRY;
            if (r != -1 || cbt_errno != want)
                fail("delete of an absent entry gave " + std::to_string(r) + " errno " +
                     std::to_string(cbt_errno));
            return;
        }
        if (r != 1) {
            fail("delete failed: errno " + std::to_string(cbt_errno));
            return;
        }
        auto it = model_.find(e);
        // Copied before the erase, which would invalidate a reference into the set.
        const Entry gone = *it;
        model_.erase(it);
        cursors_leave(gone);
    }

    void do_replace(cbt_cursor *c, size_t ci) {
        if (model_.empty()) {
            Entry o = random_entry(), n = random_entry();
            log("replace on empty tree");
            int r = cbt_replace(c, o.key.data(), static_cast<int16_t>(o.key.size()), o.value,
                                n.key.data(), static_cast<int16_t>(n.key.size()), n.value, 1);
            // An identical pair with the cursor off the entries is exempt from the check; any
            // other replacement on an empty tree must give -1 with CBT_EEMPTY.
            if (!(same(o, n) && mcurs_[ci].state != CBT_ON_ENTRY) &&
                (r != -1 || cbt_errno != CBT_EEMPTY))
                fail("replace on an empty tree gave " + std::to_string(r));
            return;
        }
        Entry o = rnd(0, 9) == 0 ? random_entry() : existing_entry();
        Entry n;
        // One in twenty replaces an entry by itself, four keep the key and draw a new value, and
        // fifteen draw a whole new entry. A redrawn value can equal the old one, which is why
        // identical is computed below.
        const int how = rnd(0, 19);
        if (how == 0) {
            n = o;
        } else if (how < 5) {
            n = Entry{o.key, rnd(-40, 40)};
        } else {
            n = random_entry();
        }
        const int dup_ok = rnd(0, 4) != 0;
        log("replace " + show(o) + " by " + show(n) + " dup_ok " + std::to_string(dup_ok));
        const bool old_present = model_.count(o) > 0;
        const bool new_present = model_.count(n) > 0;
        const bool identical = same(o, n);
        // The duplicate-key rule applies only when the key changes: a new value under an equal key
        // is expected to pass even with dup_ok 0.
        const bool dup = !keys_equal(o.key, n.key) && !dup_ok && equal_key_beside(n);
        int r = cbt_replace(c, o.key.data(), static_cast<int16_t>(o.key.size()), o.value,
                            n.key.data(), static_cast<int16_t>(n.key.size()), n.value, dup_ok);
        // Replacing an entry by itself leaves the set unchanged and involves only the calling
        // cursor. Off the entries the call just returns 1; on an entry, the old entry must exist.
        if (identical) {
            MCursor &m = mcurs_[ci];
            if (m.state != CBT_ON_ENTRY) {
                if (r != 1)
                    fail("identical replace off the entries gave " + std::to_string(r));
                return;
            }
            if (!old_present) {
                if (r != -1 || cbt_errno != CBT_ENOENTRY)
                    fail("identical replace of an absent entry gave " + std::to_string(r));
                return;
            }
            if (r != 1) {
                fail("identical replace failed: errno " + std::to_string(cbt_errno));
                return;
            }
            // Only the calling cursor moves on, and only if it stood on this entry. Other cursors
            // on the same entry stay, unlike in cursors_leave, because nothing was removed.
            if (same(m.on, o)) {
                std::optional<Entry> nx = successor(o);
                m = nx ? MCursor{CBT_ON_ENTRY, *nx} : MCursor{CBT_AFTER_LAST, Entry{}};
            }
            return;
        }
        // Checked before the old entry's absence, so when the new entry is present and the old one
        // missing, CBT_EDUPENTRY is the expected error.
        if (new_present) {
            if (r != -1 || cbt_errno != CBT_EDUPENTRY)
                fail("replace onto a present entry gave " + std::to_string(r) + " errno " +
                     std::to_string(cbt_errno));
            return;
        }
        // Comes before the absence test, so a missing old entry combined with a forbidden equal
        // key may be reported as CBT_EDUPKEY.
        if (r == -1 && dup && cbt_errno == CBT_EDUPKEY)
            return;
        if (!old_present) {
            if (r != -1 || cbt_errno != CBT_ENOENTRY)
                fail("replace of an absent entry gave " + std::to_string(r) + " errno " +
                     std::to_string(cbt_errno));
            return;
        }
        if (r != 1) {
            fail("replace failed: errno " + std::to_string(cbt_errno));
            return;
        }
        auto it = model_.find(o);
        const Entry gone = *it;
        model_.erase(it);
        // The cursors must leave before the new entry goes in. With b and d present and a cursor
        // on b, replacing b by c puts it on d; inserting first would make c the successor and the
        // model would expect the wrong place.
        cursors_leave(gone);
        model_.insert(n);
    }

    // Repositions a cursor by key or steps it, checking the result against the model.
    void do_move(cbt_cursor *c, size_t ci) {
        MCursor &m = mcurs_[ci];
        int32_t v = 0;
        const int how = rnd(0, 2);
        if (how == 0) {
            Entry e = random_entry();
            log("find " + show(e.key));
            int r = cbt_find(c, e.key.data(), static_cast<int16_t>(e.key.size()), &v);
            // The search starts from value 0, so negative values under the same key are passed
            // over. With ("a",-3) and ("a",4) present, finding "a" must land on 4; with only -3 it
            // must land on the next key and report CBT_NOT_FOUND.
            auto it = model_.lower_bound(Entry{e.key, 0});
            if (it == model_.end()) {
                if (r != CBT_AFTER_LAST)
                    fail("find past the end gave " + std::to_string(r));
                m = MCursor{CBT_AFTER_LAST, Entry{}};
                return;
            }
            const int want = keys_equal(it->key, e.key) ? CBT_FOUND : CBT_NOT_FOUND;
            if (r != want || v != it->value)
                fail("find gave " + std::to_string(r) + " value " + std::to_string(v) + ", model " +
                     show(*it));
            m = MCursor{CBT_ON_ENTRY, *it};
        } else if (how == 1) {
            log("next");
            int r = cbt_next(c, &v);
            // Stays empty when there is nowhere to go: on the last entry, already after the end,
            // or in an empty tree. The cursor must then stand after the last entry.
            std::optional<Entry> want;
            if (m.state == CBT_BEFORE_FIRST && !model_.empty())
                want = *model_.begin();
            else if (m.state == CBT_ON_ENTRY)
                want = successor(m.on);
            if (want) {
                if (r != 1 || v != want->value)
                    fail("next gave " + std::to_string(r));
                m = MCursor{CBT_ON_ENTRY, *want};
            } else {
                if (r != CBT_AFTER_LAST)
                    fail("next at the end gave " + std::to_string(r));
                m = MCursor{CBT_AFTER_LAST, Entry{}};
            }
        } else {
            log("prev");
            int r = cbt_prev(c, &v);
            std::optional<Entry> want;
            if (m.state == CBT_AFTER_LAST && !model_.empty()) {
                want = *model_.rbegin();
            } else if (m.state == CBT_ON_ENTRY) {
                // A cursor's entry is always in the model, because cursors_leave moves it away
                // whenever that entry is erased, so find cannot miss here.
                auto it = model_.find(m.on);
                if (it != model_.begin())
                    want = *std::prev(it);
            }
            if (want) {
                if (r != 1 || v != want->value)
                    fail("prev gave " + std::to_string(r));
                m = MCursor{CBT_ON_ENTRY, *want};
            } else {
                if (r != CBT_BEFORE_FIRST)
                    fail("prev at the start gave " + std::to_string(r));
                m = MCursor{CBT_BEFORE_FIRST, Entry{}};
            }
        }
    }

    // The tree level by level, for QV_MODEL_DUMP runs by hand.
    std::string dump() {
        std::string out;
        cbt_tree *t = scan_->tree;
        out += "root " + std::to_string(t->root) + " height " + std::to_string(t->height) +
               " first_leaf " + std::to_string(t->first_leaf) + " last_leaf " +
               std::to_string(t->last_leaf) + "\n";
        std::vector<int32_t> level{t->root};
        // Breadth-first, with level holding the blocks to print and below collecting their
        // children. Bounding the depth by the recorded height ends the walk even if child pointers
        // form a loop.
        for (int d = 0; d < t->height && !level.empty(); ++d) {
            std::vector<int32_t> below;
            for (int32_t b : level) {
                uint8_t *data = block_get(t->bfile, b);
                if (data == nullptr)
                    return out + "unreadable block\n";
                Node n(data, t->block_size);
                std::ostringstream head;
                head << "  [" << b;
                if (n.is_leaf())
                    head << " leaf";
                else
                    head << " int first=" << n.first();
                head << " p" << n.prev() << " n" << n.next() << "]";
                out += head.str();
                // An internal node has one child more than it has entries: the one from first()
                // and one beside each key. It is pushed first to keep the blocks in left-to-right
                // order.
                if (!n.is_leaf())
                    below.push_back(n.first());
                for (int i = 0; i < n.count(); ++i) {
                    const uint8_t *k = n.key(i);
                    std::string key = k ? std::string(reinterpret_cast<const char *>(k),
                                                      static_cast<size_t>(n.key_len(i)))
                                        : "?";
                    out += ' ';
                    out += show(Entry{key, n.value(i)});
                    if (!n.is_leaf()) {
                        out += "->";
                        out += std::to_string(n.child(i));
                        below.push_back(n.child(i));
                    }
                }
                out += "\n";
                // Gives back the buffer taken by block_get. The keys were copied into strings
                // before this, as they point into that buffer.
                block_release(t->bfile, data);
            }
            out += "--\n";
            level = below;
        }
        return out;
    }

    // Asks for the length first so that the buffer fits exactly. The key in out is set only when
    // all three calls succeed.
    bool read_entry(cbt_cursor *c, Entry *out) {
        int16_t len = 0;
        if (cbt_keylen(c, &len) != 1 || len < 0)
            return false;
        std::string k(static_cast<size_t>(len), '\0');
        if (cbt_key(c, k.data(), len) != 1 || cbt_value(c, &out->value) != 1)
            return false;
        out->key = k;
        return true;
    }

    // Checks structure, then contents, then cursors, and stops after the first of the first two
    // that fails, since later differences would only follow from it.
    void verify() {
        std::vector<std::string> problems = cbt_check_list(scan_);
        if (!problems.empty()) {
            std::string all;
            for (const std::string &p : problems)
                all += "\n  " + p;
            fail("checker:" + all);
            return;
        }
        // Full scan against the model.
        int32_t v = 0;
        // Generated keys have at least one byte, so the empty key is expected to land on the first
        // entry. On an empty tree it must give CBT_AFTER_LAST, and the loop is skipped.
        int r = cbt_find(scan_, "", 0, &v);
        auto it = model_.begin();
        size_t n = 0;
        while (r == CBT_FOUND || r == CBT_NOT_FOUND || r == 1) {
            Entry e;
            if (!read_entry(scan_, &e)) {
                fail("cannot read the entry under the scan cursor");
                return;
            }
            // Catches an extra, wrong or misplaced entry during the walk; entries missing at the
            // end are caught by the test after the loop.
            if (it == model_.end() || !same(e, *it)) {
                fail("scan: entry " + std::to_string(n) + " is " + show(e) + ", model has " +
                     (it == model_.end() ? std::string("nothing") : show(*it)));
                return;
            }
            ++it;
            ++n;
            r = cbt_next(scan_, &v);
        }
        if (r != CBT_AFTER_LAST || it != model_.end()) {
            fail("scan ended with " + std::to_string(r) + " after " + std::to_string(n) + " of " +
                 std::to_string(model_.size()) + " entries");
            return;
        }
        for (size_t i = 0; i < curs_.size(); ++i) {
            const MCursor &m = mcurs_[i];
            Entry e;
            if (m.state != CBT_ON_ENTRY) {
                // Off the entries, cbt_value must return the state itself, which is how the
                // cursor's position is observed without moving it.
                int s = cbt_value(curs_[i], &v);
                if (s != m.state)
                    fail("cursor " + std::to_string(i) + " in state " + std::to_string(s) +
                         ", expected " + std::to_string(m.state));
                continue;
            }
            if (!read_entry(curs_[i], &e) || !same(e, m.on))
                fail("cursor " + std::to_string(i) + " on " + show(e) + ", expected " + show(m.on));
        }
    }

    Config cfg_;
    std::mt19937_64 rng_;
    uint64_t seed_;
    // Must stay declared before model_: members are initialised in declaration order, and the
    // set's comparator is built from this one.
    cbt_compare_fn cmp_;
    Set model_;
    cbt_cursor *scan_ = nullptr;
    std::vector<cbt_cursor *> curs_;
    std::vector<MCursor> mcurs_;
    std::deque<std::string> recent_;
    long op_ = 0;
    bool failed_ = false;
};

class Model : public ::testing::TestWithParam<Config> {};

TEST_P(Model, TreeMatchesOrderedSetAfterEveryOperation) {
    const uint64_t base = static_cast<uint64_t>(env_long("QV_MODEL_SEED", 20261222));
    // Raising this runs further seeds, base + i for each, stopping at the first that fails.
    const int runs = 1;
    for (int i = 0; i < runs; ++i) {
        ModelRun run(GetParam(), base + static_cast<uint64_t>(i));
        run.run();
        if (HasFailure())
            return;
    }
}

// Small blocks force frequent splits and merges with few entries, and the last set draws 40
// percent of its fresh keys at the greatest lengths. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Configs, Model,
    ::testing::Values(Config{"b512_default", 512, nullptr, 5, 1500, 500, 4},
                      Config{"b512_bytes", 512, cmp_bytes, 4, 1500, 500, 3},
                      Config{"b64_default", 64, nullptr, 5, 2500, 250, 4},
                      Config{"b64_bytes", 64, cmp_bytes, 8, 2500, 250, 3},
                      Config{"b40_default", 40, nullptr, 4, 1500, 120, 3},
                      Config{"b64_long_keys", 64, nullptr, 5, 1200, 150, 3, 40}),
    [](const ::testing::TestParamInfo<Config> &info) { return std::string(info.param.name); });

} // namespace
