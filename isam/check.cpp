// Whole-database check: reads the data file and the index file into memory and cross-checks them.
// Nothing here goes through the block pool or the cursors, so a damaged file cannot make the
// check loop or read outside a buffer: every offset is tested against the bytes actually read.

#include "btree/cbt_check.h"
#include "btree/cbt_layout.h"
#include "commitlog/commit_group.h"
#include "isam/format.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "storage/file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace cbt_layout;

constexpr int kPoolBlockSize = 512; // the block size the library opens index files with
// The height comes from the file, so this limit also bounds the recursion depth of walk and the
// size of the per-level table.
constexpr int kMaxHeight = 64;      // far above any tree a 32-bit block number can address

// Files are read whole; a damaged database may have grown a sparse data file of gigabytes, so
// there is a limit.
constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

enum class ReadResult { ok, unreadable, too_large };

// Through the file service: a file that a commit group of this process holds reads as of its
// last commit (and what is pending), as the database sees it.
ReadResult read_file(const std::string &path, Bytes &out) {
    const platform::File file = platform::File::open(path.c_str());
    if (!file.is_open())
        return ReadResult::unreadable;
    const int64_t size = file.size();
    if (size < 0)
        return ReadResult::unreadable;
    if (size > kMaxFileBytes)
        return ReadResult::too_large;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        return ReadResult::too_large;
    }
    if (size > 0 && !file.read_at(0, out.data(), out.size()))
        return ReadResult::unreadable;
    return ReadResult::ok;
}

// Collects problem texts up to a limit and counts the rest.
class Problems {
  public:
    explicit Problems(size_t limit) : limit_(limit) {}
    void add(std::string text) {
        if (list_.size() < limit_)
            list_.push_back(std::move(text));
        else
            ++more_;
    }
    bool any() const { return !list_.empty(); }
    // The summary line comes on top of the limit: 23 problems with a limit of 20 give 21 lines.
    // Even a limit of 0 leaves a line when something was found, so an empty result means no
    // problem was added. The list is moved out, so call this once, at the end.
    std::vector<std::string> take() {
        if (more_ > 0)
            list_.push_back("... and " + std::to_string(more_) + " more problems");
        return std::move(list_);
    }

  private:
    size_t limit_;
    size_t more_ = 0;
    std::vector<std::string> list_;
};

// Key bytes for a message: printable ASCII as it is, everything else as \xNN.
std::string show(const uint8_t *p, size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    // Long keys are cut to 48 bytes to keep messages readable. The backslash itself is written as
    // \x5C, so an escape in the output cannot be confused with key text.
    for (size_t i = 0; i < n && i < 48; ++i) {
        uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    if (n > 48)
        s += "...";
    return s;
}

std::string quoted(const uint8_t *p, size_t n) {
    return "'" + show(p, n) + "'";
}

// Folds ASCII letters only ('a' 97 becomes 'A' 65); bytes from 0x80 up stay as they are and
// compare by value.
uint8_t fold(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// ---------------------------------------------------------------------------------------------
// Data file

struct FieldValue {
    size_t offset = 0; // in the data file
    size_t size = 0;   // bytes of the value (strings: characters and the zero byte)
};

// When ok is set, fields runs parallel to the header's field list, so a field number from an index
// definition can be used on both.
struct Record {
    int32_t address = 0;
    int32_t slot_size = 0;
    std::vector<FieldValue> fields; // complete only when ok
    bool ok = false;
};

// The maps are ordered by address, and check_entries relies on that when it copies the records
// into arrays for binary search.
struct DataFile {
    Bytes bytes;
    bool readable = false;
    bool header_ok = false;
    IsamHeader header;
    std::map<int32_t, Record> records;     // live slots by address
    std::map<int32_t, int32_t> free_slots; // free slots: address -> data size
    std::set<int32_t> slot_starts;         // every slot start of the walk
};

size_t fixed_size(const IsamFieldDef &f) {
    // A declared length below 1 is raised to 1 before the width is computed.
    return static_cast<size_t>(isam_field_width(f.type, std::max<int16_t>(f.length, 1)));
}

bool is_string(uint8_t type) {
    return type == ISAM_STRING || type == ISAM_CSTRING;
}

// Decodes the header, then steps from slot to slot. A slot is a signed 16-bit length word and that
// many bytes: positive for a live record, negative for a free slot. The walk stops where the next
// slot can no longer be located; what was collected up to there stays and is still checked against
// the index.
void check_data(DataFile &d, Problems &p) {
    const Bytes &b = d.bytes;
    if (b.size() < 4) {
        p.add("data file: " + std::to_string(b.size()) + " bytes, too short for a header");
        return;
    }
    if (!isam_decode_header(b.data(), b.size(), d.header)) {
        p.add("data file: header damaged (" + std::to_string(le::get_i16(b.data() + 2)) +
              " fields declared in " + std::to_string(le::get_u16(b.data())) +
              " bytes of definitions, file of " + std::to_string(b.size()) + " bytes)");
        return;
    }
    // Set before the slots are walked: a broken slot further on still leaves the field definitions
    // usable for ordering and rebuilding keys.
    d.header_ok = true;
    const IsamHeader &h = d.header;
    if (h.field_count < 1)
        p.add("data file: header declares no fields");
    // Definitions must use the whole text; stray bytes behind the last one are unaccounted.
    size_t used = 0;
    // Each definition takes its text plus one byte: texts of 4 and 6 characters use 5 + 7 = 12
    // bytes, which must equal the declared text length.
    for (const auto &f : h.fields)
        used += f.name.size() + 1;
    if (used != h.text_length)
        p.add("data file: header text holds " + std::to_string(h.text_length - used) +
              " bytes after the last field definition");

    size_t off = h.first_record();
    while (off < b.size()) {
        if (off + 2 > b.size()) {
            p.add("data file: offset " + std::to_string(off) +
                  ": a single byte where a slot's length word should be");
            break;
        }
        int16_t word = le::get_i16(b.data() + off);
        // Zero is neither a live nor a free length, so there is no slot to step over and the walk
        // ends.
        if (word == 0) {
            p.add("data file: offset " + std::to_string(off) + ": length word 0 with " +
                  std::to_string(b.size() - off) + " bytes left in the file");
            break;
        }
        // The word is widened before it is negated: -32768 becomes 32768, which 16 bits cannot
        // hold. Such a size is reported below, but the walk can still step over the slot.
        int32_t size = word < 0 ? -static_cast<int32_t>(word) : word;
        if (size > ISAM_MAX_SLOT) {
            p.add("data file: offset " + std::to_string(off) + ": free slot size 32768");
        }
        // This test must come before the slot is recorded or its fields are read, as the code
        // below relies on the whole slot lying within the bytes read.
        if (off + 2 + static_cast<size_t>(size) > b.size()) {
            p.add("data file: slot at " + std::to_string(off) + " of " + std::to_string(size) +
                  " bytes runs past the end of the file (" + std::to_string(b.size()) + " bytes)");
            break;
        }
        // The cast cannot overflow, because read_file refuses files above 256 MiB.
        auto addr = static_cast<int32_t>(off);
        d.slot_starts.insert(addr);
        if (word < 0) {
            d.free_slots[addr] = size;
        } else {
            Record r;
            r.address = addr;
            r.slot_size = size;
            // Fields lie back to back without padding: the string "AB" takes 3 bytes, so a 16-bit
            // number after it starts at pos + 3. Bytes left over behind the last field are not
            // reported, so a slot may be larger than its record.
            size_t pos = off + 2, end = off + 2 + static_cast<size_t>(size);
            r.ok = true;
            for (const auto &f : h.fields) {
                FieldValue v{pos, 0};
                if (is_string(f.type)) {
                    // The search stops at the slot's end, so a zero byte in the next slot cannot
                    // pass for the terminator. A string that would start right at the end searches
                    // no bytes and is reported as well.
                    const uint8_t *z =
                        static_cast<const uint8_t *>(std::memchr(b.data() + pos, 0, end - pos));
                    if (!z) {
                        p.add("data file: record at " + std::to_string(off) + ": field '" + f.name +
                              "' has no terminating zero within its slot");
                        r.ok = false;
                        break;
                    }
                    v.size = static_cast<size_t>(z - (b.data() + pos)) + 1;
                } else {
                    v.size = fixed_size(f);
                    if (pos + v.size > end) {
                        p.add("data file: record at " + std::to_string(off) + ": field '" + f.name +
                              "' does not fit into its slot");
                        r.ok = false;
                        break;
                    }
                }
                r.fields.push_back(v);
                pos += v.size;
            }
            // A record with a damaged field is stored too, with ok false. Keys pointing to it then
            // count as pointing to a live record, and just the comparison of key contents is left
            // out.
            d.records[addr] = std::move(r);
        }
        // The size is at least 1 here, so each round moves forward and the loop ends.
        off += 2 + static_cast<size_t>(size);
    }
}

// ---------------------------------------------------------------------------------------------
// Index definitions and the key order

struct IndexDef {
    std::string name;
    int32_t number = 0;
    bool unique = false;
    bool usable = false; // every key part resolved to a field
    struct Part {
        int field = 0;
        int16_t start = 0;
        int16_t length = 0; // 0: whole field
    };
    std::vector<Part> parts;
    // Counted by check_entries: the keys carrying this index's tag, whether or not they point to a
    // valid record.
    int32_t keys = 0;
};

struct Schema {
    const IsamHeader *header = nullptr; // null when the data file's header is unusable
    std::vector<IndexDef> indexes;
    // Maps the first byte of a key to its index. Null for a tag whose index is absent or unusable,
    // and for index number 0.
    IndexDef *by_tag[256] = {};
};

// Reads up to n (at most 8) bytes of a key from pos as a little-endian number; bytes beyond the
// key's end read as 0. Wider parts (binary fields) give their first 8 bytes: they are compared
// bytewise, never by this value.
uint64_t read_le(const uint8_t *k, int len, int pos, int n) {
    // For the key bytes 07 34 12, reading 4 bytes from position 1 gives 0x1234: the missing upper
    // bytes stay 0.
    uint8_t b[8] = {};
    for (int i = 0; i < n && i < 8; ++i)
        if (pos + i < len)
            b[i] = k[pos + i];
    return le::get_u64(b);
}

template <class T> int three_way(T x, T y) {
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Floating-point order made total, as the library's comparator does: NaN after every number.
template <class T> int three_way_float(T x, T y) {
    // NaN is the one value unequal to itself. Without this test it would compare as equal to every
    // number, and sorted entries could no longer be judged by comparing neighbours.
    bool nx = x != x, ny = y != y;
    if (nx || ny)
        return nx == ny ? 0 : (nx ? 1 : -1);
    return three_way(x, y);
}

int compare_string(const uint8_t *a, int alen, int pa, const uint8_t *b, int blen, int pb,
                   bool ignore_case) {
    // Bytes past the end of a key read as 0, so a string without a terminator ends with its key
    // and the loop stops. With ignore_case "ab" equals "AB"; otherwise the first differing byte
    // decides, as an unsigned value.
    for (int i = 0;; ++i) {
        uint8_t ca = pa + i < alen ? a[pa + i] : 0;
        uint8_t cb = pb + i < blen ? b[pb + i] : 0;
        if (ignore_case) {
            ca = fold(ca);
            cb = fold(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// The key order of the index file: tag first, then by the kind of entry the tag says.
int compare_keys(const Schema &s, const uint8_t *a, int alen, const uint8_t *b, int blen) {
    // An empty key sorts before all others and two empty keys are equal, which makes it valid to
    // read the tag byte below.
    if (alen < 1 || blen < 1)
        return alen < 1 ? (blen < 1 ? 0 : -1) : 1;
    if (a[0] != b[0])
        return a[0] < b[0] ? -1 : 1;
    // A key of the tag alone sorts before longer keys with the same tag, so the part comparison
    // below starts with at least one byte on both sides.
    if (alen == 1)
        return blen == 1 ? 0 : -1;
    if (blen == 1)
        return 1;
    uint8_t tag = a[0];
    if (tag == ISAM_TAG_DIRECTORY)
        return compare_string(a, alen, 1, b, blen, 1, true);
    if (tag == ISAM_TAG_FREE_BY_POS)
        return three_way(static_cast<int32_t>(read_le(a, alen, 1, 4)),
                         static_cast<int32_t>(read_le(b, blen, 1, 4)));
    if (tag == ISAM_TAG_FREE_BY_SIZE)
        return three_way(static_cast<int16_t>(read_le(a, alen, 1, 2)),
                         static_cast<int16_t>(read_le(b, blen, 1, 2)));
    const IndexDef *ix = s.by_tag[tag];
    if (!ix || !s.header) {
        // A tag of no index: plain bytes, so the check still has a total order to work with.
        int n = std::min(alen, blen);
        int c = std::memcmp(a, b, static_cast<size_t>(n));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return three_way(alen, blen);
    }
    // Parts are compared in definition order, starting behind the tag byte; the first part that
    // differs decides.
    int pos = 1;
    for (size_t i = 0; i < ix->parts.size(); ++i) {
        const IsamFieldDef &f = s.header->fields[static_cast<size_t>(ix->parts[i].field)];
        int size = 0, c = 0;
        if (is_string(f.type)) {
            // ISAM_STRING ignores case and ISAM_CSTRING does not.
            c = compare_string(a, alen, pos, b, blen, pos, f.type == ISAM_STRING);
            // The length is measured in a alone. It is used further just when the strings compared
            // equal, and then the part in b has the same length. Without a terminator the part
            // reaches to the end of the key.
            const void *z =
                pos < alen ? std::memchr(a + pos, 0, static_cast<size_t>(alen - pos)) : nullptr;
            size =
                z ? static_cast<int>(static_cast<const uint8_t *>(z) - (a + pos)) + 1 : alen - pos;
        } else {
            size = static_cast<int>(fixed_size(f));
            uint64_t x = read_le(a, alen, pos, size), y = read_le(b, blen, pos, size);
            // The raw bits are narrowed to the field's own type, since signedness changes the
            // order: 0xFFFF is -1 for ISAM_INT16 and sorts before 0, but 65535 for ISAM_UINT16 and
            // sorts after it.
            switch (f.type) {
            case ISAM_INT16:
                c = three_way(static_cast<int16_t>(x), static_cast<int16_t>(y));
                break;
            case ISAM_UINT16:
                c = three_way(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
                break;
            case ISAM_INT32:
                c = three_way(static_cast<int32_t>(x), static_cast<int32_t>(y));
                break;
            case ISAM_FLOAT: {
                float fx, fy;
                auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
                // memcpy carries the bits over unchanged; a cast from the integer would convert
                // its numeric value instead.
                std::memcpy(&fx, &ux, 4);
                std::memcpy(&fy, &uy, 4);
                c = three_way_float(fx, fy);
                break;
            }
            case ISAM_DOUBLE: {
                double fx, fy;
                std::memcpy(&fx, &x, 8);
                std::memcpy(&fy, &y, 8);
                c = three_way_float(fx, fy);
                break;
            }
            default: // binary: unsigned bytes
                for (int k = 0; k < size && c == 0; ++k) {
                    uint8_t ca = pos + k < alen ? a[pos + k] : 0;
                    uint8_t cb = pos + k < blen ? b[pos + k] : 0;
                    c = three_way(ca, cb);
                }
            }
        }
        if (c != 0)
            return c;
        // Equality is returned without looking at bytes behind the last part. Callers that care
        // about them must compare lengths too, as check_entries does.
        if (i + 1 == ix->parts.size())
            return 0;
        // Both keys go on at the same position, as their parts were equal up to here. A key that
        // ends before the next part sorts first; if both end, they are equal.
        pos += std::max(size, 1);
        bool a_ends = pos >= alen, b_ends = pos >= blen;
        if (a_ends)
            return b_ends ? 0 : -1;
        if (b_ends)
            return 1;
    }
    return 0;
}

// Builds the key of index ix from a record, as the library does when it adds the record.
Bytes build_key(const IndexDef &ix, const IsamHeader &h, const Bytes &data, const Record &r) {
    // The tag is the index number, the same byte by which by_tag finds the index. The record must
    // be ok, or a field needed here may be missing from its list.
    Bytes key{static_cast<uint8_t>(ix.number & 0xFF)};
    for (const auto &part : ix.parts) {
        const FieldValue &v = r.fields[static_cast<size_t>(part.field)];
        const uint8_t *p = data.data() + v.offset;
        if (is_string(h.fields[static_cast<size_t>(part.field)].type) && part.length > 0) {
            size_t len = v.size - 1; // without the zero byte
            auto start = static_cast<size_t>(part.start);
            // A partial string key copies a slice and adds its own zero: from "HELLO", start 1 and
            // length 3 give "ELL" and a zero byte. When start lies at or past the end of the text,
            // the part is the zero byte alone.
            if (start < len) {
                size_t n = std::min(len - start, static_cast<size_t>(part.length));
                key.insert(key.end(), p + start, p + start + n);
            }
            key.push_back(0);
        } else {
            key.insert(key.end(), p, p + v.size);
        }
    }
    return key;
}

// ---------------------------------------------------------------------------------------------
// Index file: the tree's structure

struct Entry {
    // Points into IndexFile::bytes and owns nothing, so those bytes must stay unchanged as long as
    // entries are in use.
    const uint8_t *key = nullptr;
    int len = 0;
    int32_t value = 0;
    // Neighbouring entries with the same offset share one stored key; walk and check_order
    // recognise sharing by this.
    uint16_t key_off = 0;
    int32_t child = 0; // internal entries
};

struct Node {
    int32_t block = 0;
    int depth = 0;
    bool leaf = false;
    // Holds just the entries with stored keys. An internal node has one child more, the leftmost,
    // which is referenced from the node header.
    std::vector<Entry> entries;
    int used = 0; // bytes in use, header included
};

// A separator with the subtrees on both sides: every entry left of it must be smaller, the
// smallest entry right of it not smaller. (After deletions a separator may be below its
// subtree's smallest entry: deletion does not refresh separators.)
struct Separator {
    int32_t node = 0;
    int index = 0;
    Entry sep;
    bool have_left = false;
    Entry left_max;
    Entry right_min;
};

struct IndexFile {
    Bytes bytes;
    bool readable = false;
    bool header_ok = false;
    int B = 0;
    int32_t root = 0, last_block = 0, first_leaf = 0, last_leaf = 0, free_head = 0;
    int16_t height = 0;
    int32_t blocks_in_file = 0;
    std::vector<uint8_t> mark; // per block: 0 unseen, 1 tree node, 2 free chain
    std::vector<Node> nodes;   // in depth-first order
    // One list of blocks per tree level, left to right, the root's level first. The neighbour
    // links are checked against it.
    std::vector<std::vector<int32_t>> levels;
    std::vector<Separator> separators;
    std::vector<std::pair<Entry, int32_t>> leaf_entries; // with their block, in tree order
    int32_t free_blocks = 0;
};

std::string blk(int32_t n) {
    return "index file: block " + std::to_string(n);
}

const uint8_t *block_at(const IndexFile &t, int32_t n) {
    // Block 0 is the header and cannot be a node. The limits match the size of the mark table, so
    // a block number accepted here is also a valid index into mark, and the whole block lies
    // within the bytes read.
    if (n < 1 || n > t.last_block || n >= t.blocks_in_file)
        return nullptr;
    return t.bytes.data() + static_cast<size_t>(n) * static_cast<size_t>(t.B);
}

// Block n as a node the walk reaches, marked as reached; null after a problem when it is not in
// the file or was reached before (a loop or a shared child).
const uint8_t *reach_block(IndexFile &t, int32_t n, Problems &p) {
    const uint8_t *b = block_at(t, n);
    if (!b) {
        p.add(blk(n) + ": referenced by the tree but not in the file (last block " +
              std::to_string(t.last_block) + ", " + std::to_string(t.blocks_in_file) +
              " blocks in the file)");
        return nullptr;
    }
    if (t.mark[static_cast<size_t>(n)] != 0) {
        p.add(blk(n) + ": reached a second time from the root");
        return nullptr;
    }
    t.mark[static_cast<size_t>(n)] = 1;
    return b;
}

// Whether node n (first field `first`) can be read as a node at this depth: false after a
// problem for a free block, or for an internal node at the leaves' depth or below, since
// descending further would leave the tree's height. A leaf above the bottom is reported and
// read all the same.
bool kind_fits_depth(const IndexFile &t, int32_t n, int32_t first, int depth, Problems &p) {
    if (first == 0) {
        p.add(blk(n) + ": a free block is linked into the tree");
        return false;
    }
    const bool leaf = first == -1;
    if (leaf != (depth == t.height)) {
        p.add(blk(n) + ": " + (leaf ? "leaf" : "internal node") + " at level " +
              std::to_string(depth) + " of a tree of height " + std::to_string(t.height));
        if (!leaf && depth >= t.height)
            return false;
    }
    return true;
}

// Reads the entries of node b (block node.block) into node: the count and the key area start
// must be possible, and the keys stored in entry order without gaps up to the end of the block,
// shared only by neighbours. False after a problem when the node cannot be read.
bool read_node(const IndexFile &t, const uint8_t *b, Node &node, Problems &p) {
    const int32_t n = node.block;
    const int B = t.B, es = node.leaf ? kLeafEntry : kInternalEntry;
    int16_t count = le::get_i16(b + kNodeCount);
    int key_start = le::get_u16(b + kNodeKeyStart);
    if (count < 0 || kNodeHeader + count * es > B) {
        p.add(blk(n) + ": entry count " + std::to_string(count) + " impossible");
        return false;
    }
    if (key_start < kNodeHeader + count * es || key_start > B) {
        p.add(blk(n) + ": key area start " + std::to_string(key_start) + " impossible for " +
              std::to_string(count) + " entries");
        return false;
    }
    node.used = kNodeHeader + count * es + (B - key_start);
    int expect = key_start; // where the next distinct stored key must start
    for (int i = 0; i < count; ++i) {
        const uint8_t *e = b + kNodeHeader + i * es;
        Entry en;
        en.key_off = le::get_u16(e + kEntryKeyOff);
        int16_t len = le::get_i16(e + kEntryKeyLen);
        en.value = le::get_i32(e + kEntryValue);
        en.child = node.leaf ? 0 : le::get_i32(e + kEntryChild);
        if (len < 0 || en.key_off < key_start || en.key_off + len > B) {
            p.add(blk(n) + ": entry " + std::to_string(i) + " has key bytes " +
                  std::to_string(en.key_off) + "+" + std::to_string(len) + " outside the key area");
            return false;
        }
        en.len = len;
        en.key = b + en.key_off;
        bool shared = i > 0 && en.key_off == node.entries.back().key_off;
        if (shared) {
            if (len != node.entries.back().len) {
                p.add(blk(n) + ": entries " + std::to_string(i - 1) + " and " + std::to_string(i) +
                      " share a key copy with different lengths");
                return false;
            }
        } else if (en.key_off != expect) {
            p.add(blk(n) + ": key of entry " + std::to_string(i) + " at " +
                  std::to_string(en.key_off) + ", expected at " + std::to_string(expect) +
                  " (keys must be stored in entry order without gaps)");
            return false;
        } else {
            expect = en.key_off + len;
        }
        if (len > B - 28)
            p.add(blk(n) + ": entry " + std::to_string(i) + " has a key of " + std::to_string(len) +
                  " bytes, more than " + std::to_string(B - 28));
        node.entries.push_back(en);
    }
    if (expect != B) {
        p.add(blk(n) + ": key area ends at " + std::to_string(expect) + ", not at the end of " +
              "the block");
        return false;
    }
    return true;
}

bool walk(IndexFile &t, int32_t n, int depth, Entry &min, Entry &max, Problems &p);

// Walks the children of the internal node t.nodes[slot] (leftmost child `first`) at depth,
// noting each separator with the subtrees on both sides. Whether they hold entries, and then
// the smallest and the largest.
bool walk_children(IndexFile &t, size_t slot, int32_t first, int depth, Entry &min, Entry &max,
                   Problems &p) {
    const int32_t n = t.nodes[slot].block;
    const int count = static_cast<int>(t.nodes[slot].entries.size());
    bool have_any = false, have_left = false;
    Entry child_min, child_max, left_max;
    if (walk(t, first, depth + 1, child_min, child_max, p)) {
        min = child_min;
        left_max = max = child_max;
        have_any = have_left = true;
    } else {
        p.add(blk(n) + ": leftmost child " + std::to_string(first) + " holds no entries");
    }
    for (int i = 0; i < count; ++i) {
        // A copy, read through the slot: the walk below adds nodes, which moves t.nodes.
        Entry sep = t.nodes[slot].entries[static_cast<size_t>(i)];
        if (walk(t, sep.child, depth + 1, child_min, child_max, p)) {
            t.separators.push_back({n, i, sep, have_left, left_max, child_min});
            if (!have_any)
                min = child_min;
            left_max = max = child_max;
            have_any = have_left = true;
        } else {
            p.add(blk(n) + ": child " + std::to_string(sep.child) + " of entry " +
                  std::to_string(i) + " holds no entries");
        }
    }
    return have_any;
}

// Depth-first walk from block n at depth (1 = root). Returns whether the subtree holds entries,
// and then its smallest and largest.
bool walk(IndexFile &t, int32_t n, int depth, Entry &min, Entry &max, Problems &p) {
    const uint8_t *b = reach_block(t, n, p);
    if (!b)
        return false;
    const int32_t first = le::get_i32(b + kNodeFirst);
    if (!kind_fits_depth(t, n, first, depth, p))
        return false;
    Node node;
    node.block = n;
    node.depth = depth;
    node.leaf = first == -1;
    if (!read_node(t, b, node, p))
        return false;
    if (node.leaf && node.entries.empty())
        p.add(blk(n) + ": empty leaf");

    if (static_cast<size_t>(depth) <= t.levels.size())
        t.levels[static_cast<size_t>(depth - 1)].push_back(n);
    const size_t slot = t.nodes.size();
    t.nodes.push_back(node);

    if (!node.leaf)
        return walk_children(t, slot, first, depth, min, max, p);
    for (const auto &en : node.entries)
        t.leaf_entries.emplace_back(en, n);
    if (node.entries.empty())
        return false;
    min = node.entries.front();
    max = node.entries.back();
    return true;
}

// Works from the header inwards: checksum, sizes, tree, neighbour links, free chain, and last the
// blocks that nothing reached. Each stage needs the earlier ones; when the header cannot be relied
// on it returns early and the later passes find no entries.
void check_index_structure(IndexFile &t, Problems &p) {
    const Bytes &b = t.bytes;
    if (b.size() < kHeaderBytes) {
        p.add("index file: " + std::to_string(b.size()) + " bytes, too short for a header");
        return;
    }
    // The checksum is the exclusive or of the 16-bit words in front of it: words 0x1234 and 0x00FF
    // alone would give 0x12CB.
    uint16_t sum = 0;
    for (int off = 0; off < kHdrChecksum; off += 2)
        sum ^= le::get_u16(b.data() + off);
    if (sum != le::get_u16(b.data() + kHdrChecksum)) {
        p.add("index file: header checksum wrong");
        return;
    }
    t.B = le::get_i16(b.data() + kHdrBlockSize);
    t.root = le::get_i32(b.data() + kHdrRoot);
    t.last_block = le::get_i32(b.data() + kHdrLastBlock);
    t.first_leaf = le::get_i32(b.data() + kHdrFirstLeaf);
    t.last_leaf = le::get_i32(b.data() + kHdrLastLeaf);
    t.free_head = le::get_i32(b.data() + kHdrFreeHead);
    t.height = le::get_i16(b.data() + kHdrHeight);
    // Must come before the divisions by B below. A negative size ends here too.
    if (t.B < kMinBlockSize) {
        p.add("index file: block size " + std::to_string(t.B) + " cannot hold a node");
        return;
    }
    if (t.B > kPoolBlockSize)
        p.add("index file: block size " + std::to_string(t.B) + " larger than the pool's " +
              std::to_string(kPoolBlockSize));
    t.header_ok = true;
    if (b.size() % static_cast<size_t>(t.B) != 0)
        p.add("index file: size " + std::to_string(b.size()) + " is not a multiple of the block " +
              "size " + std::to_string(t.B));
    // Counts whole blocks only, so a partial block at the end is not read as a node.
    t.blocks_in_file =
        static_cast<int32_t>(std::min<size_t>(b.size() / static_cast<size_t>(t.B), INT32_MAX));
    if (t.last_block < 0) {
        p.add("index file: last block " + std::to_string(t.last_block) + " is negative");
        return;
    }
    // Blocks are numbered from 0, so a last block of 4 needs 5 blocks in the file. The sum is
    // formed in 64 bits because the header may hold the largest 32-bit number.
    if (static_cast<int64_t>(t.last_block) + 1 > t.blocks_in_file)
        p.add("index file: header's last block " + std::to_string(t.last_block) +
              " lies beyond the end of the file (" + std::to_string(t.blocks_in_file) + " blocks)");
    else if (static_cast<int64_t>(t.last_block) + 1 < t.blocks_in_file)
        p.add("index file: " + std::to_string(t.blocks_in_file - 1 - t.last_block) +
              " blocks lie beyond the header's last block " + std::to_string(t.last_block));
    // One mark for each block that block_at accepts, plus the header block, which is marked as
    // used so that it cannot show up as lost.
    t.mark.assign(
        static_cast<size_t>(std::max(std::min(t.last_block, t.blocks_in_file - 1), 0)) + 1, 0);
    t.mark[0] = 1;

    if (t.root == 0) {
        if (t.height != 0 || t.first_leaf != 0 || t.last_leaf != 0)
            p.add("index file: empty tree with height " + std::to_string(t.height) +
                  ", first leaf " + std::to_string(t.first_leaf) + ", last leaf " +
                  std::to_string(t.last_leaf));
    } else if (t.height < 1 || t.height > kMaxHeight) {
        p.add("index file: tree height " + std::to_string(t.height) + " impossible");
    } else {
        // The height was limited just above, so a damaged header cannot demand a huge table here.
        t.levels.assign(static_cast<size_t>(t.height), {});
        Entry min, max;
        walk(t, t.root, 1, min, max, p);
        for (size_t lv = 0; lv < t.levels.size(); ++lv) {
            const auto &ns = t.levels[lv];
            for (size_t k = 0; k < ns.size(); ++k) {
                // Not null: walk lists a block only after block_at has accepted it.
                const uint8_t *nb = block_at(t, ns[k]);
                int32_t prev = le::get_i32(nb + kNodePrev), next = le::get_i32(nb + kNodeNext);
                // On a level holding blocks 3, 7, 5 in this order, block 7 must name 3 on its left
                // and 5 on its right; the outer ends carry 0.
                int32_t want_prev = k == 0 ? 0 : ns[k - 1];
                int32_t want_next = k + 1 == ns.size() ? 0 : ns[k + 1];
                if (prev != want_prev)
                    p.add(blk(ns[k]) + ": left neighbour " + std::to_string(prev) + ", expected " +
                          std::to_string(want_prev));
                if (next != want_next)
                    p.add(blk(ns[k]) + ": right neighbour " + std::to_string(next) + ", expected " +
                          std::to_string(want_next));
            }
        }
        // The last level lists the leaves left to right, and the header must name its two ends.
        const auto &leaves = t.levels.back();
        int32_t want_first = leaves.empty() ? 0 : leaves.front();
        int32_t want_last = leaves.empty() ? 0 : leaves.back();
        if (t.first_leaf != want_first)
            p.add("index file: header's first leaf " + std::to_string(t.first_leaf) +
                  ", expected " + std::to_string(want_first));
        if (t.last_leaf != want_last)
            p.add("index file: header's last leaf " + std::to_string(t.last_leaf) + ", expected " +
                  std::to_string(want_last));
    }

    // Free chain: a stack through the prev field of blocks whose first field is 0.
    for (int32_t n = t.free_head; n != 0;) {
        const uint8_t *fb = block_at(t, n);
        if (!fb) {
            p.add("index file: free chain reaches block " + std::to_string(n) +
                  ", which is not in the file");
            break;
        }
        // Every block passed is marked 2 and meeting a marked one ends the loop, so a chain
        // running in a circle cannot hold the check. This needs the tree walk to be finished, as
        // mark 1 identifies blocks the tree uses.
        if (t.mark[static_cast<size_t>(n)] == 2) {
            p.add("index file: free chain runs into a loop at block " + std::to_string(n));
            break;
        }
        if (t.mark[static_cast<size_t>(n)] == 1) {
            p.add(blk(n) + ": on the free chain and in the tree");
            break;
        }
        // A wrong marker is reported but the chain is still followed, so the blocks behind it are
        // not counted as lost.
        if (le::get_i32(fb + kNodeFirst) != 0)
            p.add(blk(n) + ": on the free chain but not marked free");
        t.mark[static_cast<size_t>(n)] = 2;
        ++t.free_blocks;
        n = le::get_i32(fb + kNodePrev);
    }
    std::vector<int32_t> lost;
    // Blocks below a node that walk rejected stay unseen and are listed here as well, so one
    // damaged node can bring a long list of lost blocks.
    for (size_t n = 1; n < t.mark.size(); ++n)
        if (t.mark[n] == 0)
            lost.push_back(static_cast<int32_t>(n));
    if (!lost.empty()) {
        std::string list;
        for (size_t i = 0; i < lost.size() && i < 8; ++i)
            list += (i ? ", " : "") + std::to_string(lost[i]);
        if (lost.size() > 8)
            list += ", ...";
        p.add("index file: " + std::to_string(lost.size()) +
              " blocks neither in the tree nor on the free chain (" + list + ")");
    }
}

// ---------------------------------------------------------------------------------------------
// Directory, index keys, free-space keys

int compare_entries(const Schema &s, const Entry &a, const Entry &b) {
    int c = compare_keys(s, a.key, a.len, b.key, b.len);
    // Entries with equal keys are ordered by value, so duplicates of a key follow each other by
    // ascending record address.
    return c != 0 ? c : three_way(a.value, b.value);
}

// Collects the directory entries from the leaves and resolves their key fields against the data
// file's header. This must precede check_order and check_entries, whose comparisons look up the
// key parts through by_tag.
void build_schema(const IndexFile &t, const DataFile &d, Schema &s, Problems &p) {
    s.header = d.header_ok ? &d.header : nullptr;
    std::set<int32_t> numbers;
    for (const auto &[e, block] : t.leaf_entries) {
        if (e.len < 1 || e.key[0] != ISAM_TAG_DIRECTORY)
            continue;
        IsamDirEntry de;
        if (!isam_decode_direntry(e.key, static_cast<size_t>(e.len), de)) {
            p.add("index file: directory entry " + quoted(e.key, static_cast<size_t>(e.len)) +
                  " is damaged");
            continue;
        }
        IndexDef ix;
        ix.name = de.name;
        ix.number = e.value;
        ix.unique = isam_count_unique(de.name) != 0;
        ix.usable = true;
        std::string what = "index file: index '" + de.name + "'";
        if (e.value < 0 || e.value > 253) {
            p.add(what + " has number " + std::to_string(e.value) + ", outside 0 to 253");
            // The number is also the tag byte of the index's keys. An index with an impossible or
            // repeated number stays in the list but gets no tag; of two with the same number the
            // first met keeps it.
            ix.usable = false;
        } else if (!numbers.insert(e.value).second) {
            p.add(what + " has number " + std::to_string(e.value) + " of another index");
            ix.usable = false;
        }
        for (const auto &other : s.indexes)
            if (isam_names_equal(other.name, de.name))
                p.add(what + " appears twice in the directory");
        // Index number 0 may come without key fields. It is also left out of by_tag below, and
        // check_entries expects no keys for it.
        if (ix.number != 0 && de.field_refs.empty()) {
            p.add(what + " names no key field");
            ix.usable = false;
        }
        for (const auto &ref : de.field_refs) {
            IsamFieldRef fr;
            if (!isam_parse_fieldref(ref, fr)) {
                p.add(what + ": key field reference '" + ref + "' is malformed");
                ix.usable = false;
                continue;
            }
            int found = -1;
            if (s.header)
                for (size_t f = 0; f < s.header->fields.size(); ++f)
                    if (isam_names_equal(s.header->fields[f].name, fr.field)) {
                        found = static_cast<int>(f);
                        break;
                    }
            // Without a usable data header no name can be resolved. The index then becomes
            // unusable, but its field is not reported as missing.
            if (found < 0) {
                if (s.header)
                    p.add(what + ": key field '" + fr.field + "' is not a field of the data file");
                ix.usable = false;
                continue;
            }
            ix.parts.push_back({found, fr.start, fr.length});
        }
        s.indexes.push_back(std::move(ix));
    }
    if (t.root != 0 && s.indexes.empty())
        p.add("index file: no directory of indexes");
    // The pointers are taken after the list is complete, because adding to the vector could move
    // its elements. The schema must not be copied or its list extended after this.
    for (auto &ix : s.indexes)
        if (ix.usable && ix.number != 0)
            s.by_tag[ix.number & 0xFF] = &ix;
}

// Tests three things with the comparator: key sharing inside each node, the order of all leaf
// entries, and the separators against the subtrees beside them. It relies on the lists that walk
// gathered and on a finished schema.
void check_order(const IndexFile &t, const Schema &s, Problems &p) {
    for (const auto &node : t.nodes) {
        for (size_t i = 1; i < node.entries.size(); ++i) {
            const Entry &a = node.entries[i - 1], &b = node.entries[i];
            // Within a node, neighbours share a key copy exactly when their keys are equal. Equal
            // is what the comparator says: "SMITH" and "smith" in a string field that ignores case
            // must share one copy.
            bool shared = a.key_off == b.key_off;
            bool equal = compare_keys(s, a.key, a.len, b.key, b.len) == 0;
            if (shared && !equal)
                p.add(blk(node.block) + ": entries " + std::to_string(i - 1) + " and " +
                      std::to_string(i) + " share a key copy but their keys differ");
            else if (!shared && equal)
                p.add(blk(node.block) + ": entries " + std::to_string(i - 1) + " and " +
                      std::to_string(i) + " hold equal keys in two copies");
        }
    }
    // The comparison runs across leaf boundaries and is strict: key A with values 100 and 200 is
    // in order, while 200 before 100, or the same pair twice, is reported.
    for (size_t i = 1; i < t.leaf_entries.size(); ++i) {
        const auto &[a, ablock] = t.leaf_entries[i - 1];
        const auto &[b, bblock] = t.leaf_entries[i];
        if (compare_entries(s, a, b) >= 0)
            p.add(blk(bblock) + ": entry " + quoted(b.key, static_cast<size_t>(b.len)) + " = " +
                  std::to_string(b.value) + " is not above the entry before it " +
                  quoted(a.key, static_cast<size_t>(a.len)) + " = " + std::to_string(a.value));
    }
    auto entry_text = [](const Entry &e) {
        return quoted(e.key, static_cast<size_t>(e.len)) + " = " + std::to_string(e.value);
    };
    for (const auto &sp : t.separators) {
        // The two sides differ in strictness: the separator may equal the smallest entry on its
        // right or lie below it, but must be greater than everything on its left. Separator 8 with
        // 9 on its right passes; with 8 on its left it fails.
        if (compare_entries(s, sp.sep, sp.right_min) > 0)
            p.add(blk(sp.node) + ": separator " + std::to_string(sp.index) + " " +
                  entry_text(sp.sep) + " lies above its subtree's smallest entry " +
                  entry_text(sp.right_min));
        if (sp.have_left && compare_entries(s, sp.left_max, sp.sep) >= 0)
            p.add(blk(sp.node) + ": separator " + std::to_string(sp.index) + " " +
                  entry_text(sp.sep) + " does not lie above the entries left of it, up to " +
                  entry_text(sp.left_max));
    }
}

std::string record_text(const DataFile &d, const Record &r) {
    // A damaged record may have no readable first field, so it is named by its address alone.
    if (!r.ok || r.fields.empty())
        return "record at " + std::to_string(r.address);
    const FieldValue &v = r.fields[0];
    return "record at " + std::to_string(r.address) + " (" +
           quoted(d.bytes.data() + v.offset,
                  is_string(d.header.fields[0].type) ? v.size - 1 : v.size) +
           ")";
}

// The live records in address order, for the lookups of every index key: flat arrays, since a
// large database has a million records and keys.
struct RecordList {
    std::vector<int32_t> addresses;
    std::vector<const Record *> records;

    explicit RecordList(const DataFile &d) {
        addresses.reserve(d.records.size());
        records.reserve(d.records.size());
        for (const auto &[addr, r] : d.records) {
            addresses.push_back(addr);
            records.push_back(&r);
        }
    }
    // The position of the record at addr, or -1 when no live record starts there.
    std::ptrdiff_t find(int32_t addr) const {
        auto at = std::lower_bound(addresses.begin(), addresses.end(), addr);
        return at == addresses.end() || *at != addr ? -1 : at - addresses.begin();
    }
};

// What the index file's keys say, gathered in one pass over its leaves.
struct KeyTally {
    // Per tag, the number of keys that point to each record (by its position in the
    // RecordList; empty until a key of the tag points to a record).
    std::vector<std::vector<int>> keys_of = std::vector<std::vector<int>>(256);
    // The free-space keys, each as (offset, size).
    std::vector<std::pair<int32_t, uint16_t>> by_pos, by_size;
    const Entry *last_of[256] = {}; // per tag: the key before, for the duplicate test
};

// A free-space key that cannot be decoded: it lacks the length of its kind (want).
void bad_free_key(const Entry &e, int want, Problems &p) {
    p.add("index file: free-space key " + quoted(e.key, static_cast<size_t>(e.len)) +
          " has length " + std::to_string(e.len) + ", not " + std::to_string(want));
}

// A free-space key by position: offset in the key, size as its value.
void note_free_by_pos(const Entry &e, KeyTally &k, Problems &p) {
    int32_t off;
    if (e.len != 5 || !isam_decode_free_by_pos(e.key, 5, off))
        return bad_free_key(e, 5, p);
    k.by_pos.emplace_back(off, static_cast<uint16_t>(e.value));
    if (e.value < 1 || e.value > ISAM_MAX_SLOT)
        p.add("index file: free slot at " + std::to_string(off) + " has size " +
              std::to_string(e.value));
}

// A free-space key by size: size in the key, offset as its value.
void note_free_by_size(const Entry &e, KeyTally &k, Problems &p) {
    uint16_t size;
    if (e.len != 3 || !isam_decode_free_by_size(e.key, 3, size))
        return bad_free_key(e, 3, p);
    k.by_size.emplace_back(e.value, size);
}

// A key of index ix: counted for the index, tested against the key before it when the index
// is unique, and (with a readable data file) it must point to a live record, whose key it is.
void check_index_key(const Entry &e, IndexDef &ix, const DataFile &d, const Schema &s,
                     const RecordList &rl, KeyTally &k, Problems &p) {
    const uint8_t tag = e.key[0];
    const std::string key = quoted(e.key, static_cast<size_t>(e.len));
    ix.keys++;
    const Entry *before = k.last_of[tag];
    if (ix.unique && before && compare_keys(s, before->key, before->len, e.key, e.len) == 0)
        p.add("index file: index '" + ix.name + "' refuses duplicates but holds key " + key +
              " twice");
    k.last_of[tag] = &e;
    if (!d.header_ok)
        return;
    const std::ptrdiff_t r = rl.find(e.value);
    if (r < 0) {
        std::string where = d.free_slots.count(e.value) ? "a free slot"
                            : d.slot_starts.empty() || e.value < d.header.first_record()
                                ? "no slot"
                                : "no slot start";
        p.add("index '" + ix.name + "': key " + key + " points to " + std::to_string(e.value) +
              ", " + where);
        return;
    }
    std::vector<int> &counts = k.keys_of[tag];
    if (counts.empty())
        counts.assign(rl.records.size(), 0);
    ++counts[static_cast<size_t>(r)];
    const Record &rec = *rl.records[static_cast<size_t>(r)];
    if (!rec.ok)
        return;
    Bytes want = build_key(ix, d.header, d.bytes, rec);
    bool match = static_cast<int>(want.size()) == e.len &&
                 compare_keys(s, want.data(), static_cast<int>(want.size()), e.key, e.len) == 0;
    // Equal by the comparator, not byte for byte: the stored copy of a key may be one that an
    // equal key of another record (differing in case, say) shared and left behind.
    if (!match)
        p.add("index '" + ix.name + "': key " + key + " does not match its " + record_text(d, rec) +
              ", whose key is " + quoted(want.data(), want.size()));
}

// One pass over the leaf entries in tree order: each key by the kind its tag gives.
void tally_keys(const IndexFile &t, const DataFile &d, Schema &s, const RecordList &rl, KeyTally &k,
                Problems &p) {
    for (const auto &[e, block] : t.leaf_entries) {
        if (e.len < 1) {
            p.add(blk(block) + ": entry with an empty key");
            continue;
        }
        const uint8_t tag = e.key[0];
        if (tag == ISAM_TAG_DIRECTORY)
            continue;
        if (tag == ISAM_TAG_FREE_BY_POS) {
            note_free_by_pos(e, k, p);
        } else if (tag == ISAM_TAG_FREE_BY_SIZE) {
            note_free_by_size(e, k, p);
        } else if (IndexDef *ix = s.by_tag[tag]) {
            check_index_key(e, *ix, d, s, rl, k, p);
        } else {
            p.add("index file: key " + quoted(e.key, static_cast<size_t>(e.len)) + " carries tag " +
                  std::to_string(tag) + " of no usable index");
        }
    }
}

// Every live record has exactly one key in each usable index.
void check_keys_per_record(const DataFile &d, const Schema &s, const RecordList &rl,
                           const KeyTally &k, Problems &p) {
    for (const auto &ix : s.indexes) {
        if (!ix.usable || ix.number == 0)
            continue;
        const std::vector<int> &counts = k.keys_of[static_cast<size_t>(ix.number & 0xFF)];
        for (size_t i = 0; i < rl.records.size(); ++i) {
            const Record &r = *rl.records[i];
            int n = counts.empty() ? 0 : counts[i];
            if (n == 0)
                p.add("index '" + ix.name + "': " + record_text(d, r) + " has no key");
            else if (n > 1)
                p.add("index '" + ix.name + "': " + record_text(d, r) + " has " +
                      std::to_string(n) + " keys");
        }
    }
}

// Both kinds of free-space key describe the same slots, each slot once. Sorts both lists.
void check_free_key_pairs(KeyTally &k, Problems &p) {
    auto &by_pos = k.by_pos, &by_size = k.by_size;
    std::sort(by_pos.begin(), by_pos.end());
    std::sort(by_size.begin(), by_size.end());
    for (size_t i = 1; i < by_pos.size(); ++i)
        if (by_pos[i].first == by_pos[i - 1].first)
            p.add("index file: two free-space keys for the slot at " +
                  std::to_string(by_pos[i].first));
    std::vector<std::pair<int32_t, uint16_t>> only_pos, only_size;
    std::set_difference(by_pos.begin(), by_pos.end(), by_size.begin(), by_size.end(),
                        std::back_inserter(only_pos));
    std::set_difference(by_size.begin(), by_size.end(), by_pos.begin(), by_pos.end(),
                        std::back_inserter(only_size));
    for (const auto &[off, size] : only_pos)
        p.add("index file: free slot at " + std::to_string(off) + " of size " +
              std::to_string(size) + " has a by-position key but no by-size key");
    for (const auto &[off, size] : only_size)
        p.add("index file: free slot at " + std::to_string(off) + " of size " +
              std::to_string(size) + " has a by-size key but no by-position key");
}

// The free-space keys (by position, sorted) name exactly the data file's free slots, with
// their sizes.
void check_free_slots(const DataFile &d, const KeyTally &k, Problems &p) {
    std::set<int32_t> keyed;
    for (const auto &[off, size] : k.by_pos) {
        keyed.insert(off);
        auto it = d.free_slots.find(off);
        if (it != d.free_slots.end()) {
            if (it->second != size)
                p.add("data file: free slot at " + std::to_string(off) + " has size " +
                      std::to_string(it->second) + ", its free-space keys say " +
                      std::to_string(size));
            continue;
        }
        auto rec = d.records.find(off);
        if (rec != d.records.end()) {
            p.add("data file: free-space keys name the slot at " + std::to_string(off) +
                  ", which holds a live " + record_text(d, rec->second));
            continue;
        }
        auto after = d.slot_starts.upper_bound(off);
        std::string inside = after == d.slot_starts.begin()
                                 ? "before the first slot"
                                 : "inside the slot at " + std::to_string(*std::prev(after));
        p.add("data file: free-space keys name a slot at " + std::to_string(off) + ", which lies " +
              inside);
    }
    for (const auto &[off, size] : d.free_slots)
        if (!keyed.count(off))
            p.add("data file: free slot at " + std::to_string(off) + " of size " +
                  std::to_string(size) + " has no free-space keys");
}

// Index keys: each must point to a live record and equal the key rebuilt from it, and each
// record has its keys. Free-space keys: both kinds describe the same slots, exactly the free
// slots of the data file. What needs the data file is skipped when its header is unusable.
void check_entries(const IndexFile &t, const DataFile &d, Schema &s, Problems &p) {
    const RecordList records(d);
    KeyTally k;
    tally_keys(t, d, s, records, k, p);
    if (d.header_ok)
        check_keys_per_record(d, s, records, k, p);
    check_free_key_pairs(k, p);
    if (d.header_ok)
        check_free_slots(d, k, p);
}

} // namespace

std::vector<std::string> isam_check_files(const std::string &data_path,
                                          const std::string &index_path, IsamCheckStats *stats,
                                          size_t limit) {
    // Loads both files, checks each on its own, and then checks them against each other. The later
    // passes run whatever the earlier ones found: a file that failed leaves empty lists, so the
    // other is still examined as far as possible.
    Problems p(limit);
    DataFile d;
    IndexFile t;
    auto load = [&](const std::string &what, const std::string &path, Bytes &bytes) {
        ReadResult r = read_file(path, bytes);
        if (r == ReadResult::unreadable)
            p.add(what + " " + path + " cannot be read");
        else if (r == ReadResult::too_large)
            p.add(what + " " + path + " is larger than the " + std::to_string(kMaxFileBytes >> 20) +
                  " MiB the checker reads");
        // A failed read may leave the buffer sized but only partly filled, so it is emptied. The
        // load message is then the one line about that file itself, as its own check is skipped.
        if (r != ReadResult::ok)
            bytes.clear();
        return r == ReadResult::ok;
    };
    d.readable = load("data file", data_path, d.bytes);
    t.readable = load("index file", index_path, t.bytes);
    if (d.readable)
        check_data(d, p);
    if (t.readable)
        check_index_structure(t, p);

    Schema s;
    // The order matters: the schema supplies the comparator for the two checks after it, and
    // check_entries adds the key counts to the schema that the statistics read below.
    build_schema(t, d, s, p);
    check_order(t, s, p);
    check_entries(t, d, s, p);

    if (stats) {
        *stats = IsamCheckStats{};
        stats->data_bytes = static_cast<int64_t>(d.bytes.size());
        stats->index_bytes = static_cast<int64_t>(t.bytes.size());
        stats->records = static_cast<int32_t>(d.records.size());
        stats->free_slots = static_cast<int32_t>(d.free_slots.size());
        for (const auto &[off, size] : d.free_slots)
            stats->free_bytes += size;
        stats->block_size = t.B;
        stats->height = t.height;
        stats->last_block = t.last_block;
        stats->free_blocks = t.free_blocks;
        stats->entries = static_cast<int32_t>(t.leaf_entries.size());
        // Fill is the average share of a block in use: leaves using 400 and 240 bytes of 512 give
        // 640 / 2 / 512 = 0.625.
        double leaf_used = 0, internal_used = 0;
        for (const auto &n : t.nodes) {
            if (n.leaf) {
                ++stats->leaves;
                leaf_used += n.used;
            } else {
                ++stats->internals;
                internal_used += n.used;
            }
        }
        // Without nodes of a kind its fill keeps the start value, which avoids dividing by zero.
        // Once a node has been counted, the block size has passed its test and cannot be 0.
        if (stats->leaves)
            stats->leaf_fill = leaf_used / stats->leaves / t.B;
        if (stats->internals)
            stats->internal_fill = internal_used / stats->internals / t.B;
        // Unusable indexes are listed too, with a key count of 0.
        for (const auto &ix : s.indexes)
            stats->indexes.push_back({ix.name, ix.number, ix.keys});
    }
    return p.take();
}

bool isam_check_filenames(const std::string &base_name, std::string &data_path,
                          std::string &index_path) {
    // Returns false as soon as one name cannot be built; the second path is then not set, so
    // callers must test the result before using either.
    return isam_detail::build_filename(base_name.c_str(), ".DB", data_path) &&
           isam_detail::build_filename(base_name.c_str(), ".IDX", index_path);
}

bool isam_check_filenames(const std::string &base_name, std::string &data_path,
                          std::string &index_path, std::string &journal_path) {
    return isam_check_filenames(base_name, data_path, index_path) &&
           isam_detail::build_filename(base_name.c_str(), ".JNL", journal_path);
}

std::vector<std::string> isam_check_name(const std::string &base_name, IsamCheckStats *stats,
                                         size_t limit) {
    std::string data_path, index_path, journal_path;
    if (!isam_check_filenames(base_name, data_path, index_path, journal_path))
        return {"cannot build file names from '" + base_name + "'"};
    // As a reader: what a crash left is played back first, and no writer commits meanwhile.
    // Files that cannot be opened so are checked as they stand.
    platform::FileGroup *group = nullptr;
    try {
        // An exception here leaves group null and is dropped on purpose, so that files which
        // cannot be opened this way still get their report.
        group = platform::file_group_open({data_path, index_path}, journal_path, false);
    } catch (...) {
    }
    // Must run before the group is closed, as the group is what keeps writers from committing
    // between the reading of the two files.
    std::vector<std::string> problems = isam_check_files(data_path, index_path, stats, limit);
    platform::file_group_close(group);
    return problems;
}

std::vector<std::string> isam_check(IsamDatabase *db, IsamCheckStats *stats, size_t limit) {
    if (!isam_detail::database_is_open(db))
        return {"not an open database"};
    if (!db->index_in_use)
        return {std::string("index file not in use: ") + isam_errtext(ISAM_ECORRUPT)};
    // What is checked is what is on disk, so the open database is written out first.
    if (isam_flush(db) != ISAM_OK)
        return {std::string("cannot flush the database: ") + isam_errtext(isam_errno)};
    // Reads the files anew by their paths instead of using the open database's blocks, which is
    // why the flush above has to succeed first.
    std::vector<std::string> problems =
        isam_check_files(db->data_path, db->index_path, stats, limit);
    // The B-tree layer's own checker, through the pool and with the library's comparator; only
    // on a tree whose structure passed above.
    if (problems.empty() && db->directory) {
        isam_detail::set_current(db);
        // Separators are checked as lower bounds: deletion never refreshes one when the
        // smallest entry below it goes.
        for (auto &line : cbt_check_list(db->directory, false))
            problems.push_back("tree checker: " + line);
    }
    return problems;
}
