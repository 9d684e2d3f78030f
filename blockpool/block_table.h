#ifndef QV_BLOCKPOOL_BLOCK_TABLE_H
#define QV_BLOCKPOOL_BLOCK_TABLE_H

// Open-addressing map from a block key (file handle and block number) to a record of the pool.
// It is sized beforehand for the most entries it must hold and kept at most half full, so that
// a put or an erase never allocates and a probe stays short; keys sit beside their records, so
// that a probe reads no record.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "storage/probe_run.h"

// Key of (handle, block) in the pool's lookups.
inline uint64_t block_key(int handle, int32_t block_no) {
    return static_cast<uint64_t>(static_cast<uint32_t>(handle)) << 32 |
           static_cast<uint32_t>(block_no);
}

template <class T> class BlockTable {
  public:
    // Room for at least n entries, keeping those held. False, with the table as it was, when
    // there is no memory.
    bool reserve(size_t n) {
        size_t size = 16;
        while (size < 2 * n)
            size *= 2;
        if (size <= slots_.size())
            return true;
        std::vector<Slot> old;
        try {
            old.assign(size, Slot{});
        } catch (const std::bad_alloc &) {
            return false;
        }
        old.swap(slots_);
        count_ = 0;
        for (const Slot &s : old)
            if (s.record != nullptr)
                put(s.key, s.record);
        return true;
    }
    // The record of key; null when there is none.
    T *find(uint64_t key) const {
        if (count_ == 0)
            return nullptr;
        return slots_[probe(key)].record;
    }
    // Maps key to record (not null), replacing what key mapped to. Needs room for one more
    // entry than held (see reserve).
    void put(uint64_t key, T *record) {
        Slot &s = slots_[probe(key)];
        if (s.record == nullptr)
            ++count_;
        s = Slot{key, record};
    }
    // Removes key's entry when it maps to record.
    void erase(uint64_t key, const T *record) {
        if (count_ == 0)
            return;
        const size_t hole = probe(key);
        if (slots_[hole].record != record || record == nullptr)
            return;
        --count_;
        platform::erase_from_probe_run(
            slots_, hole, [](const Slot &s) { return s.record != nullptr; },
            [this](const Slot &s) { return home(s.key); });
    }
    size_t size() const { return count_; }
    // Forgets every entry and gives the memory back.
    void clear() {
        std::vector<Slot>().swap(slots_);
        count_ = 0;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        T *record = nullptr; // null: an empty place
    };
    size_t home(uint64_t key) const {
        // Fibonacci hashing spreads consecutive block numbers over the table.
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
    }
    // The place of key, or the empty place where its probe ends.
    size_t probe(uint64_t key) const {
        const size_t mask = slots_.size() - 1;
        size_t i = home(key);
        while (slots_[i].record != nullptr && slots_[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

#endif
