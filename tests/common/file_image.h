#ifndef QV_TESTS_COMMON_FILE_IMAGE_H
#define QV_TESTS_COMMON_FILE_IMAGE_H

// Index and data file images laid out byte by byte, independently of the code that writes the
// files, so that tests can build exactly the files (and the damage) they need, and read index
// files back field by field. Every number is little-endian.
//
//   qvtest::IndexImage img(512);
//   img.leaf(1, 0, 2, {{"apple", 1}, {"apple", 2}});   // equal keys share one copy
//   img.leaf(2, 1, 0, {{"pear", 3}});
//   img.internal(3, 1, 0, 0, {{"pear", 3, 2}});
//   img.header(/*root*/ 3, /*last*/ 3, /*first_leaf*/ 1, /*last_leaf*/ 2, /*free*/ 0, /*h*/ 2);
//   img.write(dir.path("t.idx"));   // dir: a qvtest::ScratchDir
//
// Or a whole tree from its leaves: IndexImage::from_leaves(512, {{{"a",1},{"b",2}}, {{"c",3}}}).
//
//   qvtest::DataImage data({"item", "price,I"});        // the header with its field definitions
//   qvtest::append_record(data.bytes, {'a', 0, 5, 0});  // a slot: length word, then these bytes
//   data.write(dir.path("t.DB"));

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_bytes.h"

namespace qvtest {

// Stores into and loads from an image; out of range is an exception, not a stray write.
inline void put16(std::vector<uint8_t> &v, size_t off, int v16) {
    v.at(off) = static_cast<uint8_t>(v16 & 0xff);
    v.at(off + 1) = static_cast<uint8_t>((v16 >> 8) & 0xff);
}
inline void put32(std::vector<uint8_t> &v, size_t off, int32_t v32) {
    auto u = static_cast<uint32_t>(v32);
    for (size_t i = 0; i < 4; ++i)
        v.at(off + i) = static_cast<uint8_t>(u >> (8 * i));
}
inline int get16(const std::vector<uint8_t> &v, size_t off) {
    return static_cast<int16_t>(v.at(off) | (v.at(off + 1) << 8));
}
inline uint16_t getu16(const std::vector<uint8_t> &v, size_t off) {
    return static_cast<uint16_t>(v.at(off) | (v.at(off + 1) << 8));
}
inline int32_t get32(const std::vector<uint8_t> &v, size_t off) {
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(v.at(off + i)) << (8 * i);
    return static_cast<int32_t>(u);
}

// ---- Index files

// A tree entry; child is used by internal entries only.
struct IndexEntry {
    std::string key;
    int32_t value = 0;
    int32_t child = 0;
};

// The header fields of block 0.
struct IndexHeader {
    int block_size = 0;
    int32_t root = 0, last_block = 0, first_leaf = 0, last_leaf = 0, free_head = 0;
    int height = 0;
    uint16_t checksum = 0;
};

// Exclusive-or of the twelve words at offsets 0..22 of a block: the header's checksum.
inline uint16_t checksum_of(const std::vector<uint8_t> &v, size_t base = 0) {
    uint16_t x = 0;
    for (size_t off = 0; off <= 22; off += 2)
        x ^= getu16(v, base + off);
    return x;
}

// Sets the header's checksum, after a test has changed a header field.
inline void fix_checksum(std::vector<uint8_t> &v) {
    put16(v, 24, checksum_of(v));
}

inline IndexHeader header_of(const std::vector<uint8_t> &v) {
    IndexHeader h;
    h.block_size = get16(v, 0);
    h.root = get32(v, 2);
    h.last_block = get32(v, 6);
    h.first_leaf = get32(v, 10);
    h.last_leaf = get32(v, 14);
    h.free_head = get32(v, 18);
    h.height = get16(v, 22);
    h.checksum = getu16(v, 24);
    return h;
}

// Node fields read back from an index file image.
struct NodeView {
    const std::vector<uint8_t> *img;
    size_t base;
    int block_size;
    int32_t first() const { return get32(*img, base); }
    int32_t prev() const { return get32(*img, base + 4); }
    int32_t next() const { return get32(*img, base + 8); }
    int count() const { return get16(*img, base + 12); }
    int key_start() const { return getu16(*img, base + 14); }
    bool leaf() const { return first() == -1; }
    int esize() const { return leaf() ? 8 : 12; }
    size_t eoff(int i) const { return base + 16 + static_cast<size_t>(i) * esize(); }
    int key_off(int i) const { return getu16(*img, eoff(i)); }
    int key_len(int i) const { return get16(*img, eoff(i) + 2); }
    int32_t value(int i) const { return get32(*img, eoff(i) + 4); }
    int32_t child(int i) const { return get32(*img, eoff(i) + 8); }
    std::string key(int i) const {
        size_t off = base + key_off(i);
        return std::string(img->begin() + off, img->begin() + off + key_len(i));
    }
};

inline NodeView node_of(const std::vector<uint8_t> &img, int block_size, int32_t block) {
    return NodeView{&img, static_cast<size_t>(block) * block_size, block_size};
}

// Decides whether two adjacent keys share one stored copy (default: identical bytes).
using SameKey = std::function<bool(const std::string &, const std::string &)>;

// For images whose keys are each stored on their own.
inline bool never_same(const std::string &, const std::string &) {
    return false;
}

class IndexImage {
  public:
    explicit IndexImage(int block_size = 512) : b_(block_size), bytes(block_size, 0) {
        header(0, 0, 0, 0, 0, 0);
    }

    int block_size() const { return b_; }
    size_t base(int32_t block) {
        size_t need = static_cast<size_t>(block + 1) * b_;
        if (bytes.size() < need)
            bytes.resize(need, 0);
        return static_cast<size_t>(block) * b_;
    }

    // Block 0: the header fields, with the right checksum.
    void header(int32_t root, int32_t last_block, int32_t first_leaf, int32_t last_leaf,
                int32_t free_head, int height) {
        put16(bytes, 0, b_);
        put32(bytes, 2, root);
        put32(bytes, 6, last_block);
        put32(bytes, 10, first_leaf);
        put32(bytes, 14, last_leaf);
        put32(bytes, 18, free_head);
        put16(bytes, 22, height);
        fix_checksum();
    }
    void fix_checksum() { qvtest::fix_checksum(bytes); }

    // A leaf at block: entries in the order given, keys packed at the end of the block,
    // adjacent keys for which same(prev, key) holds sharing one copy.
    void leaf(int32_t block, int32_t prev, int32_t next, const std::vector<IndexEntry> &entries,
              const SameKey &same = SameKey()) {
        node(block, -1, prev, next, entries, 8, same);
    }
    // An internal node: entries carry their child.
    void internal(int32_t block, int32_t first, int32_t prev, int32_t next,
                  const std::vector<IndexEntry> &entries, const SameKey &same = SameKey()) {
        node(block, first, prev, next, entries, 12, same);
    }
    // A free block: first 0, prev = next free block; the rest is left as it is.
    void free_block(int32_t block, int32_t next_free) {
        size_t o = base(block);
        put32(bytes, o, 0);
        put32(bytes, o + 4, next_free);
    }

    void set16(int32_t block, size_t off, int v) { put16(bytes, base(block) + off, v); }
    void set32(int32_t block, size_t off, int32_t v) { put32(bytes, base(block) + off, v); }

    void write(const std::string &path) const { write_file(path, bytes); }

    // A well-formed tree whose leaves hold the given entries (each leaf non-empty, all
    // entries ascending): leaves are blocks 1..n, linked left to right; internal levels are
    // built above with at most fanout children per node, separators being the smallest entry
    // below each child.
    static IndexImage from_leaves(int block_size,
                                  const std::vector<std::vector<IndexEntry>> &leaves,
                                  int fanout = 1000, const SameKey &same = SameKey()) {
        IndexImage img(block_size);
        int32_t next_block = 1;
        std::vector<std::pair<int32_t, IndexEntry>> level; // block, smallest entry below it
        const int32_t n = static_cast<int32_t>(leaves.size());
        for (int32_t i = 0; i < n; ++i) {
            int32_t blk = next_block++;
            img.leaf(blk, i == 0 ? 0 : blk - 1, i + 1 == n ? 0 : blk + 1, leaves[i], same);
            level.push_back({blk, leaves[i].front()});
        }
        int height = n > 0 ? 1 : 0;
        while (level.size() > 1) {
            std::vector<std::pair<int32_t, IndexEntry>> up;
            const size_t groups = (level.size() + fanout - 1) / fanout;
            for (size_t g = 0; g < groups; ++g) {
                int32_t blk = next_block++;
                size_t lo = g * fanout, hi = std::min(level.size(), lo + fanout);
                std::vector<IndexEntry> es;
                for (size_t k = lo + 1; k < hi; ++k)
                    es.push_back({level[k].second.key, level[k].second.value, level[k].first});
                img.internal(blk, level[lo].first, g == 0 ? 0 : blk - 1,
                             g + 1 == groups ? 0 : blk + 1, es, same);
                up.push_back({blk, level[lo].second});
            }
            level = up;
            ++height;
        }
        int32_t root = level.empty() ? 0 : level.front().first;
        img.header(root, next_block - 1, n > 0 ? 1 : 0, n, 0, height);
        return img;
    }

  private:
    void node(int32_t block, int32_t first, int32_t prev, int32_t next,
              const std::vector<IndexEntry> &entries, int esize, const SameKey &same) {
        size_t o = base(block);
        put32(bytes, o, first);
        put32(bytes, o + 4, prev);
        put32(bytes, o + 8, next);
        put16(bytes, o + 12, static_cast<int>(entries.size()));
        // Keys are packed from the end in reverse, so that entry 0's key lies lowest.
        size_t n = entries.size();
        std::vector<int> off(n), len(n);
        int pos = b_;
        for (size_t k = n; k-- > 0;) {
            const std::string &key = entries[k].key;
            bool share =
                k + 1 < n && (same ? same(key, entries[k + 1].key) : key == entries[k + 1].key);
            if (share) {
                off[k] = off[k + 1];
                len[k] = len[k + 1];
                continue;
            }
            pos -= static_cast<int>(key.size());
            std::copy(key.begin(), key.end(), bytes.begin() + o + pos);
            off[k] = pos;
            len[k] = static_cast<int>(key.size());
        }
        put16(bytes, o + 14, pos);
        for (size_t k = 0; k < n; ++k) {
            size_t e = o + 16 + k * esize;
            put16(bytes, e, off[k]);
            put16(bytes, e + 2, len[k]);
            put32(bytes, e + 4, entries[k].value);
            if (esize == 12)
                put32(bytes, e + 8, entries[k].child);
        }
    }

    int b_;

  public:
    std::vector<uint8_t> bytes;
};

// ---- Data files

// Appends a record slot to a data file image: its length word, then the bytes of its fields.
inline void append_record(std::vector<uint8_t> &data, const std::vector<uint8_t> &fields) {
    const size_t at = data.size();
    data.resize(at + 2);
    put16(data, at, static_cast<int>(fields.size()));
    data.insert(data.end(), fields.begin(), fields.end());
}

class DataImage {
  public:
    // The header: the length H of the definition text, the number N of definitions, then the
    // text, each definition followed by a zero byte. Records start right behind it.
    explicit DataImage(const std::vector<std::string> &definitions) : bytes(4, 0) {
        for (const std::string &d : definitions) {
            bytes.insert(bytes.end(), d.begin(), d.end());
            bytes.push_back(0);
        }
        put16(bytes, 0, static_cast<int>(bytes.size() - 4));
        put16(bytes, 2, static_cast<int>(definitions.size()));
    }

    void write(const std::string &path) const { write_file(path, bytes); }

    std::vector<uint8_t> bytes;
};

} // namespace qvtest

#endif
