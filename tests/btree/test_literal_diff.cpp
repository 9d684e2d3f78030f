// Differential test of insertion, deletion and replacement: random operation sequences run
// through the library (on a real index file, through the block pool) and through the
// step-by-step reference model of literal_ref; after every operation the results, the header
// fields and every block must agree byte for byte, and the trees must be sound (checked every
// 16 operations and at any difference). At the end of each sequence the flushed file must hold
// exactly the model's blocks. Seeds are fixed; QV_DIFF_SCALE multiplies the number of sequences
// for long runs; QV_DIFF_SEED runs one sequence alone and also shows the state before the
// operation that differed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "btree/cbt.h"
#include "btree/literal_ref.h"
#include "btree/node.h"
#include "common/file_image.h"
#include "common/scratch_dir.h"

namespace {

// The operation mix of one parameter set. Whatever delete_pct and replace_pct leave of 100 goes to
// insertions, so their sum must not exceed 100.
struct DiffConfig {
    const char *name;
    int16_t block_size;
    // Sequences at scale 1; their seeds run from 1 up to this number.
    int sequences;
    int ops;
    int delete_pct;  // share of deletions among the operations
    int replace_pct; // share of replacements
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DiffConfig; without it a failing parameter is printed as raw bytes.
void PrintTo(const DiffConfig &c, std::ostream *os) {
    *os << c.name;
}

// Unset and empty variables both give the fallback. Text that does not start with a number reads
// as 0, which is not the fallback.
long env_long(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// The key is a byte vector because generated keys may contain 0x00 and 0xff.
struct Entry {
    std::vector<uint8_t> key;
    int32_t value = 0;
};

std::string show(const Entry &e) {
    std::ostringstream o;
    o << "\"";
    // Widening each uint8_t to unsigned keeps ch within 0..255, so both nibble lookups stay inside
    // the 16 digits: 0xff prints as \xff.
    for (unsigned ch : e.key) {
        // The range starts above the space, so spaces are escaped as well and cannot be lost in a
        // message.
        if (ch >= 0x21 && ch < 0x7f)
            o << static_cast<char>(ch);
        else
            o << "\\x"
              << "0123456789abcdef"[ch >> 4] << "0123456789abcdef"[ch & 15];
    }
    o << "\"(" << e.key.size() << ")," << e.value;
    return o.str();
}

// One sequence from start to end: it drives a real index file and the reference model with the
// same operations and stops at the first disagreement. An object serves a single run(), since the
// model, the generator and present_ are not reset.
class DiffRun {
  public:
    // The seed depends on the sequence number and block size alone: sequence 1 at 64 bytes seeds
    // with 7983. Two configurations of equal block size share it and part ways through their
    // percentages.
    DiffRun(const DiffConfig &cfg, long sequence)
        : cfg_(cfg), rng_(static_cast<uint32_t>(sequence * 7919 + cfg.block_size)), seq_(sequence),
          model_(cfg.block_size, litref::compare_folded) {}

    // Set by run(): the first difference was in the blocks only, with both trees sound and
    // every result agreeing (a divergence in layout rather than a lost entry).
    bool layout_only = false;

    // Empty when every operation matched; otherwise what differed first.
    std::string run() {
        if (cbt_init(8, 512) != 1)
            return "cbt_init failed";
        const std::string path = dir_.path("diff.idx");
        std::string problem;
        if (cbt_create(path.c_str(), cfg_.block_size) != 1 ||
            (cursor_ = cbt_open(path.c_str(), nullptr)) == nullptr) {
            problem = "cannot create the index file";
        } else {
            // The loop ends at the first problem, because later operations would start from trees
            // that already differ.
            for (int op = 0; op < cfg_.ops && problem.empty(); ++op)
                problem = step(op);
            if (problem.empty())
                problem = compare_file(path);
        }
        // Reached on success and on failure alike once cbt_init has succeeded, so that the next
        // sequence can initialise the library again. cursor_ must not be used after it.
        cbt_shutdown();
        return problem;
    }

  private:
    // Gives 0..n-1. n must not be 0, so callers drawing from present_ check first that it holds
    // something.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    // Mixes lengths to reach the edges: 2% empty, 4% of the greatest length, 24% spread over
    // 1..max and 70% of 1 to 4 bytes. For 64-byte blocks max is 36.
    std::vector<uint8_t> fresh_key() {
        // A small alphabet with letters in both cases makes equal and nearly equal keys frequent.
        // The order matters: the first five bytes are the common ones.
        static const uint8_t alphabet[] = {'a', 'A', 'b', 'B', 'c', 'z', 0x00, 0xff};
        const int max = cfg_.block_size - 28;
        int len;
        const uint32_t r = pick(100);
        if (r < 2)
            len = 0;
        else if (r < 6)
            len = max;
        else if (r < 30)
            len = 1 + static_cast<int>(pick(static_cast<uint32_t>(max)));
        else
            len = 1 + static_cast<int>(pick(4));
        std::vector<uint8_t> k(static_cast<size_t>(len));
        // One byte in four is drawn from all eight, the others from the first five, so z, 0x00 and
        // 0xff each turn up once in 32 bytes on average.
        for (auto &ch : k)
            ch = alphabet[pick(pick(4) == 0 ? 8 : 5)];
        return k;
    }

    // Nine values in ten lie in -4..4, so that entries with equal key and value recur; the tenth
    // is an arbitrary 32-bit pattern, negative ones included.
    int32_t fresh_value() {
        if (pick(10) == 0)
            return static_cast<int32_t>(rng_());
        return static_cast<int32_t>(pick(9)) - 4;
    }

    // Requires a non-empty present_. Returns a copy, which stays valid when forget() and
    // push_back() rearrange the list.
    Entry pick_present() { return present_[pick(static_cast<uint32_t>(present_.size()))]; }

    // Fills the gap with the last entry, so the order of present_ is not kept. The list only
    // steers the choice of operands; no result is judged by it, and an entry without an exact byte
    // match leaves it unchanged.
    void forget(const Entry &e) {
        for (size_t i = 0; i < present_.size(); ++i) {
            if (present_[i].key == e.key && present_[i].value == e.value) {
                present_[i] = present_.back();
                present_.pop_back();
                return;
            }
        }
    }

    // Draws one operation, applies it to both sides and compares; an empty string means agreement.
    // Adding, removing or reordering a draw changes what every seed produces from there on.
    std::string step(int op) {
        enum Kind { kInsert, kDelete, kReplace } kind = kInsert;
        // With 30% deletions and 15% replacements, draws 0..29 delete, 30..44 replace and 45..99
        // insert. While present_ is empty every draw inserts.
        const int r100 = static_cast<int>(pick(100));
        if (!present_.empty() && r100 < cfg_.delete_pct)
            kind = kDelete;
        else if (!present_.empty() && r100 < cfg_.delete_pct + cfg_.replace_pct)
            kind = kReplace;
        Entry e, o; // the entry inserted or deleted (the new one of a replacement); the old one
        int dup_ok = pick(10) == 0 ? 0 : 1;
        if (kind == kDelete) {
            // One deletion in twenty aims at a freshly made entry, which exercises the path where
            // nothing matches.
            if (pick(20) == 0) {
                e.key = fresh_key();
                e.value = fresh_value();
            } else {
                e = pick_present();
            }
        } else if (kind == kReplace) {
            if (pick(20) == 0) {
                o.key = fresh_key();
                o.value = fresh_value();
            } else {
                o = pick_present();
            }
            const uint32_t r = pick(10);
            // Half of the replacements get a fresh key, three in ten keep the old key and two in
            // ten take the key of a stored entry.
            e.key = r < 5 ? fresh_key() : (r < 8 ? o.key : pick_present().key);
            // Keeping the old value together with the old key makes a replacement of an entry by
            // itself.
            e.value = pick(20) == 0 ? o.value : fresh_value();
        } else {
            const uint32_t r = pick(100);
            // About 40% of insertions reuse a stored key, usually with another value, to exercise
            // the duplicate rules.
            e.key = !present_.empty() && r < 40 ? pick_present().key : fresh_key();
            e.value = fresh_value();
            // Draws 0..2 offer a whole stored entry again, key and value.
            if (!present_.empty() && r < 3)
                e = pick_present();
        }
        static const uint8_t none[1] = {0};
        // An empty key goes to the library as a null pointer with length 0, while the model gets a
        // pointer to a dummy byte and so never sees null.
        auto ptr = [](const Entry &x) { return x.key.empty() ? nullptr : x.key.data(); };
        auto mptr = [&](const Entry &x) { return x.key.empty() ? none : x.key.data(); };
        const auto len = static_cast<int16_t>(e.key.size());
        const auto olen = static_cast<int16_t>(o.key.size());
        // The state before the operation, for the message of a single-sequence run.
        const litref::Tree before = verbose_ ? model_ : litref::Tree(cfg_.block_size, nullptr);

        // Cleared so that a code left by an earlier operation cannot pass for the result of this
        // one.
        cbt_errno = CBT_OK;
        int lib = 0, ref = 0;
        switch (kind) {
        case kInsert:
            lib = cbt_insert(cursor_, ptr(e), len, e.value, dup_ok);
            break;
        case kDelete:
            lib = cbt_delete(cursor_, ptr(e), len, e.value);
            break;
        case kReplace:
            lib = cbt_replace(cursor_, ptr(o), olen, o.value, ptr(e), len, e.value, dup_ok);
            break;
        }
        // Saved at once, before the block reads below can change it.
        const int lib_err = cbt_errno;
        switch (kind) {
        case kInsert:
            ref = model_.insert(mptr(e), len, e.value, dup_ok);
            break;
        case kDelete:
            ref = model_.remove(mptr(e), len, e.value);
            break;
        case kReplace:
            ref = model_.replace(mptr(o), olen, o.value, mptr(e), len, e.value, dup_ok);
            break;
        }
        // The model's error is read only after a failure; a success counts as CBT_OK.
        const int ref_err = ref == 1 ? CBT_OK : model_.err();

        std::ostringstream what;
        what << "sequence " << seq_ << " op " << op << ": ";
        if (kind == kReplace)
            what << "replace " << show(o) << " by ";
        else if (kind == kDelete)
            what << "delete ";
        else
            what << "insert ";
        what << show(e) << (kind == kDelete ? "" : dup_ok ? " dup_ok" : " unique");
        // Error codes are compared only when the library's call did not succeed.
        if (lib != ref || (lib != 1 && lib_err != ref_err))
            return what.str() + ": library " + std::to_string(lib) + "/" + std::to_string(lib_err) +
                   ", model " + std::to_string(ref) + "/" + std::to_string(ref_err) + "\n" +
                   model_.dump();
        if (lib == 1) {
            if (kind != kInsert)
                forget(kind == kDelete ? e : o);
            if (kind != kDelete)
                present_.push_back(e);
        }
        // Runs after refused operations too, so a failure must leave both sides with the same
        // blocks.
        std::string diff = compare_blocks();
        // Soundness is checked now and then and at any difference; the blocks are the
        // library's own, so the library's tree is then checked too.
        std::string sound =
            !diff.empty() || op % 16 == 15 || op + 1 == cfg_.ops ? model_.check() : "";
        if (!diff.empty() || !sound.empty()) {
            litref::Tree lib_view = library_view();
            // An empty sound could also mean that the check was skipped, but any block difference
            // forces it, so the flag rests on a check of both trees.
            layout_only = sound.empty() && lib_view.check().empty();
            return what.str() + ": " + (diff.empty() ? "blocks equal" : diff) +
                   "\nmodel tree: " + (sound.empty() ? "sound" : sound) +
                   "\nlibrary tree: " + (lib_view.check().empty() ? "sound" : lib_view.check()) +
                   "\n" + (verbose_ ? "before:\n" + before.dump() : "") + "model:\n" +
                   model_.dump() + "library:\n" + lib_view.dump();
        }
        return "";
    }

    // Copies the blocks as the pool sees them, indexed by block number. Slot 0 stays zero because
    // the header is compared through the fields of the tree.
    std::vector<std::vector<uint8_t>> library_blocks() {
        cbt_tree *t = cursor_->tree;
        std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(t->last_block) + 1,
                                                 std::vector<uint8_t>(cfg_.block_size, 0));
        for (int32_t b = 1; b <= t->last_block; ++b) {
            uint8_t *data = block_get(t->bfile, b);
            // A block that cannot be had keeps its zero bytes here, and the comparison with the
            // model goes on from those.
            if (data == nullptr)
                continue;
            // Copied before the release, after which the pointer must not be used. Holding one
            // block at a time keeps the pool's buffers free.
            std::memcpy(blocks[b].data(), data, static_cast<size_t>(cfg_.block_size));
            block_release(t->bfile, data);
        }
        return blocks;
    }

    // Puts the library's blocks into a model tree, so that the same check() and dump() serve both
    // sides. The header fields come from the open tree, as slot 0 carries none.
    litref::Tree library_view() {
        cbt_tree *t = cursor_->tree;
        litref::Tree v(cfg_.block_size, litref::compare_folded);
        v.load(library_blocks());
        v.root = t->root;
        v.last_block = t->last_block;
        v.first_leaf = t->first_leaf;
        v.last_leaf = t->last_leaf;
        v.free_head = t->free_head;
        v.height = t->height;
        return v;
    }

    std::string compare_blocks() {
        const cbt_tree *t = cursor_->tree;
        std::ostringstream o;
        // Compared first because equal last_block values also keep the block indexes below within
        // bounds.
        if (t->root != model_.root || t->last_block != model_.last_block ||
            t->first_leaf != model_.first_leaf || t->last_leaf != model_.last_leaf ||
            t->free_head != model_.free_head || t->height != model_.height) {
            o << "header differs: library root " << t->root << " last " << t->last_block
              << " leaves " << t->first_leaf << ".." << t->last_leaf << " free " << t->free_head
              << " height " << t->height;
            return o.str();
        }
        const auto blocks = library_blocks();
        for (int32_t b = 1; b <= model_.last_block; ++b) {
            const auto &want = model_.block(b);
            // Every byte counts, including space that no entry uses, so both sides must also agree
            // on what they leave behind there.
            for (int i = 0; i < cfg_.block_size; ++i) {
                if (blocks[b][i] != want[i]) {
                    o << "block " << b << " differs first at byte " << i << " (library "
                      << int(blocks[b][i]) << ", model " << int(want[i]) << ")";
                    return o.str();
                }
            }
        }
        return "";
    }

    // Reads the file itself rather than the pool, which shows what was really written; the flush
    // must therefore come first.
    std::string compare_file(const std::string &path) {
        if (cbt_flush(cursor_) != 1)
            return "flush failed";
        const auto bytes = qvtest::read_file(path);
        const int B = cfg_.block_size;
        // The header takes one block of its own: with 64-byte blocks and last_block 9 the file has
        // 640 bytes.
        if (bytes.size() != static_cast<size_t>(model_.last_block + 1) * B)
            return "file length " + std::to_string(bytes.size());
        const qvtest::IndexHeader h = qvtest::header_of(bytes);
        if (h.block_size != B || h.root != model_.root || h.last_block != model_.last_block ||
            h.first_leaf != model_.first_leaf || h.last_leaf != model_.last_leaf ||
            h.free_head != model_.free_head || h.height != model_.height ||
            h.checksum != qvtest::checksum_of(bytes))
            return "header on disk differs";
        for (int32_t b = 1; b <= model_.last_block; ++b)
            if (std::memcmp(bytes.data() + static_cast<size_t>(b) * B, model_.block(b).data(),
                            static_cast<size_t>(B)) != 0)
                return "block " + std::to_string(b) + " on disk differs";
        return "";
    }

    DiffConfig cfg_;
    // Any seed from 0 up turns this on. step() then copies the whole model before each operation,
    // too costly for the normal run.
    bool verbose_ = env_long("QV_DIFF_SEED", -1) >= 0;
    std::mt19937 rng_;
    long seq_;
    litref::Tree model_;
    qvtest::ScratchDir dir_{{.enter = false}};
    cbt_cursor *cursor_ = nullptr;
    std::vector<Entry> present_;
};

class LiteralDiff : public ::testing::TestWithParam<DiffConfig> {};

TEST_P(LiteralDiff, BlocksMatchTheReferenceAfterEveryOperation) {
    const DiffConfig &cfg = GetParam();
    const long one = env_long("QV_DIFF_SEED", -1);
    // A scale of 0 or below is raised to 1, so the test cannot pass by running nothing. A scale of
    // 3 turns 60 sequences into 180.
    const long scale = std::max(1L, env_long("QV_DIFF_SCALE", 1));
    // A single seed applies to each configuration in turn; a test filter narrows it to the one
    // that failed.
    const long first = one >= 0 ? one : 1;
    const long last = one >= 0 ? one : cfg.sequences * scale;
    for (long seed = first; seed <= last; ++seed) {
        DiffRun run(cfg, seed);
        const std::string problem = run.run();
        ASSERT_TRUE(problem.empty())
            << (run.layout_only ? "layout divergence, both trees sound: " : "") << problem;
    }
}

// The insert-only sets build trees without freed blocks; the mixed sets add deletions and
// replacements. Small blocks hold few entries and so split much sooner.
INSTANTIATE_TEST_SUITE_P(Sequences, LiteralDiff,
                         ::testing::Values(DiffConfig{"Insert64", 64, 60, 250, 0, 0},
                                           DiffConfig{"Insert512", 512, 12, 500, 0, 0},
                                           DiffConfig{"Mixed64", 64, 60, 300, 30, 15},
                                           DiffConfig{"Mixed512", 512, 12, 700, 30, 15}),
                         [](const ::testing::TestParamInfo<DiffConfig> &i) {
                             // The name becomes the test's suffix, so it must be unique and made
                             // of letters, digits or underscores.
                             return std::string(i.param.name);
                         });

} // namespace
