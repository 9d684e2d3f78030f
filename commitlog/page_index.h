// The index of a commit group's pages by number: where each page that a transaction changed is,
// in memory or in the log, and where the log holds each page that the chain's commits changed.
#ifndef QV_COMMITLOG_PAGE_INDEX_H
#define QV_COMMITLOG_PAGE_INDEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/probe_run.h"

namespace platform::file_detail {

// A page's record in the log from a spill of this transaction: the page's first length bytes
// (up to the file's end then); the rest of the page is as the disk holds it.
struct Spilled {
    int64_t at = -1;     // offset in the log of the record's body; -1: none
    uint32_t length = 0; // of the body
};

// Where a pending page is: in memory (held) or in the log (at, length: its record there, what
// it holds while not held). 24 bytes, so that the index of a long transaction's pages stays
// small.
struct Pending {
    int64_t page = -1;   // the page's number; -1: an empty place of the index
    int64_t at = -1;     // its record's body in the log; -1: none
    uint32_t length = 0; // of the record's body
    int32_t held = -1;   // its place among the member's held pages; -1: in the log only
    Spilled logged() const { return {at, length}; }
};

// The pending pages of a file by page number: open addressing with linear probing, at most 70 %
// full, so that the lookup that every read and write makes while anything is pending usually
// reads one cache line. Adding may move entries (pointers to them last until the next add or
// erase).
class PageIndex {
  public:
    Pending *find(int64_t page) {
        if (count_ == 0)
            return nullptr;
        Pending &e = slots_[probe(page)];
        return e.page == page ? &e : nullptr;
    }
    const Pending *find(int64_t page) const { return const_cast<PageIndex *>(this)->find(page); }
    // The entry of a page that has none yet. Throws std::bad_alloc, with the index unchanged.
    Pending &add(int64_t page) {
        if ((count_ + 1) * 10 > slots_.size() * 7)
            grow();
        Pending &e = slots_[probe(page)];
        e = Pending{};
        e.page = page;
        ++count_;
        return e;
    }
    void erase(int64_t page) {
        if (count_ == 0)
            return;
        const size_t hole = probe(page);
        if (slots_[hole].page != page)
            return;
        --count_;
        erase_from_probe_run(
            slots_, hole, [](const Pending &e) { return e.page >= 0; },
            [this](const Pending &e) { return home(e.page); });
    }
    size_t size() const { return count_; }
    // Makes room for n entries in all, in one step: adding up to n then moves nothing, and a
    // large index is built without the copies that growing by doubling holds at each step.
    // Throws std::bad_alloc, with the index unchanged.
    void reserve(size_t n) {
        size_t slots = std::max<size_t>(64, slots_.size());
        while (n * 10 > slots * 7)
            slots *= 2;
        if (slots != slots_.size())
            rehash(slots);
    }
    void clear() {
        std::vector<Pending>().swap(slots_);
        count_ = 0;
    }
    template <class F> void each(F &&f) const {
        for (const Pending &e : slots_)
            if (e.page >= 0)
                f(e);
    }

  private:
    size_t home(int64_t page) const {
        // Fibonacci hashing spreads neighbouring pages over the table.
        return static_cast<size_t>((static_cast<uint64_t>(page) * 0x9E3779B97F4A7C15u) >> 32) &
               (slots_.size() - 1);
    }
    size_t probe(int64_t page) const {
        const size_t mask = slots_.size() - 1;
        size_t i = home(page);
        while (slots_[i].page >= 0 && slots_[i].page != page)
            i = (i + 1) & mask;
        return i;
    }
    void grow() { rehash(std::max<size_t>(64, slots_.size() * 2)); }
    void rehash(size_t slots) {
        std::vector<Pending> old(slots);
        old.swap(slots_);
        count_ = 0;
        for (const Pending &e : old)
            if (e.page >= 0) {
                slots_[probe(e.page)] = e;
                ++count_;
            }
    }

    std::vector<Pending> slots_;
    size_t count_ = 0;
};

} // namespace platform::file_detail

#endif
