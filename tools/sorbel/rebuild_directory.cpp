// sorbel rebuild: the directory of indexes, from an old index file or from the command line.
// The old file may be damaged in any way, so it is read block by block with every offset
// checked, never through the B-tree layer.

#include "tools/sorbel/rebuild.h"

#include "btree/cbt_layout.h"

#include <fstream>
#include <set>

namespace sorbel::rebuild_detail {

namespace {

using namespace cbt_layout;
// Recovers index definitions from an index file that may be damaged or from command line text, and
// judges whether a set of them fits a data file. read_directory checks the file header first and,
// when it holds up, follows the tree to the leaves with directory entries; a failure on that way
// falls back to a pass over the blocks in file order. Both ways share BlockFile for bounded reads,
// leaf_entries for checking a block's layout and add_entry for collecting without repeats.
// parse_index and directory_problems touch no file and work only from their arguments.
constexpr int library_block = 512; // the block size of every index file the library opens
constexpr int max_height = 64;     // far above any tree a 32-bit block number can address
// The limit directory_problems sets for an encoded entry. It follows library_block, not the block
// size found in an old file.
constexpr int max_key =
    library_block - kMinBlockSize;   // the longest key a node of the library's block size holds
// Bounds what a damaged file can make the collection grow to. add_entry compares with the entries
// collected so far, so this limits time as well as memory.
constexpr size_t max_entries = 4096; // far more directory entries than index numbers

// An index file read one block at a time.
class BlockFile {
  public:
    // Opening at the end lets tellg give the size at once. A failed open leaves size_ at -1, which
    // exists() takes as no file.
    explicit BlockFile(const std::string &path) : in_(path, std::ios::binary | std::ios::ate) {
        if (in_)
            size_ = static_cast<int64_t>(in_.tellg());
    }
    bool exists() const { return size_ >= 0; }
    int64_t size() const { return size_; }
    // Reads n bytes at offset; false when they are not all in the file.
    bool read(int64_t offset, size_t n, std::vector<uint8_t> &out) {
        // Tested before the resize, so out keeps its contents when the range is refused. In a file
        // of 1300 bytes, 512 bytes at 512 end at 1024 and are read; 512 bytes at 1024 would end at
        // 1536 and are refused.
        if (offset < 0 || offset + static_cast<int64_t>(n) > size_)
            return false;
        out.resize(n);
        // A failed read leaves the stream's fail bit set, and seekg would then have no effect.
        in_.clear();
        in_.seekg(offset);
        return static_cast<bool>(
            in_.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(n)));
    }

  private:
    std::ifstream in_;
    int64_t size_ = -1;
};

struct LeafEntry {
    std::vector<uint8_t> key;
    int32_t value = 0;
};

// The entries of a leaf block, or false when the block is no well-formed leaf.
bool leaf_entries(const std::vector<uint8_t> &b, std::vector<LeafEntry> &out) {
    out.clear();
    const auto size = static_cast<int>(b.size());
    if (le::get_i32(b.data() + kNodeFirst) != -1)
        return false;
    const int count = le::get_i16(b.data() + kNodeCount);
    const int key_start = le::get_u16(b.data() + kNodeKeyStart);
    const int entries_end = kNodeHeader + kLeafEntry * count;
    // The entry table grows up from the node header and the keys lie between key_start and the end
    // of the block, so the two must not overlap.
    if (count < 0 || entries_end > size || key_start < entries_end || key_start > size)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t *e = b.data() + kNodeHeader + kLeafEntry * i;
        const int off = le::get_u16(e + kEntryKeyOff), len = le::get_i16(e + kEntryKeyLen);
        // A key must lie wholly in the key area: in a block of 512 bytes, a key at 505 may have 7
        // bytes but not 8. On false, out may already hold the entries before the bad one, so it
        // counts only when the result is true.
        if (len < 0 || off < key_start || off + len > size)
            return false;
        out.push_back({{b.begin() + off, b.begin() + off + len}, le::get_i32(e + kEntryValue)});
    }
    return true;
}

bool is_directory_key(const std::vector<uint8_t> &key) {
    return !key.empty() && key[0] == ISAM_TAG_DIRECTORY;
}

// The key must have passed is_directory_key. The leaf value is the index number; name and field
// references come from the key. Entries that agree only in part are both kept, such as one name
// under numbers 1 and 2, which leaves the conflict for directory_problems to report.
void add_entry(const LeafEntry &e, OldDirectory &dir) {
    IndexDefinition d;
    isam_decode_direntry(e.key.data(), e.key.size(), d.entry);
    d.number = e.value;
    for (const auto &x : dir.indexes)
        if (x.number == d.number && x.entry.name == d.entry.name &&
            x.entry.field_refs == d.entry.field_refs)
            return; // the same entry in a stale copy of a leaf
    dir.indexes.push_back(std::move(d));
}

// The directory through the tree: down the leftmost children to the first leaf, then along the
// leaf chain while the keys are directory entries. False with the reason when the way is
// broken.
bool through_tree(BlockFile &f, int block_size, int32_t root, int height, OldDirectory &dir,
                  std::string &why) {
    std::vector<uint8_t> b;
    int32_t n = root;
    auto read_block = [&](int32_t k) {
        // Block 0 holds the file header, so nodes start at 1. The product is formed in 64 bits
        // because a damaged block number can be large enough to overflow an int.
        if (k < 1 || !f.read(int64_t{k} * block_size, static_cast<size_t>(block_size), b)) {
            why = "block " + std::to_string(k) + " is not in the file";
            return false;
        }
        return true;
    };
    // The root is level 1: with height 1 it is itself the leaf and the loop does not run, with
    // height 3 two steps lead down.
    for (int level = 1; level < height; ++level) {
        if (!read_block(n))
            return false;
        const int32_t first = le::get_i32(b.data());
        if (first == -1 || first == 0) {
            why = "block " + std::to_string(n) + " is no internal node";
            return false;
        }
        n = first;
    }
    std::set<int32_t> seen;
    std::vector<LeafEntry> entries;
    while (n != 0) {
        // A damaged link can lead back to a leaf already visited, which would keep the loop
        // running for good.
        if (!seen.insert(n).second || dir.indexes.size() > max_entries) {
            why = "the leaf chain runs in a circle";
            return false;
        }
        if (!read_block(n))
            return false;
        if (!leaf_entries(b, entries)) {
            why = "block " + std::to_string(n) + " is no sound leaf";
            return false;
        }
        for (const auto &e : entries) {
            // Relies on directory entries standing together at the front of the chain. If the very
            // first key is another kind, the result is true with dir empty, which read_directory
            // tests for separately.
            if (!is_directory_key(e.key))
                return true;
            add_entry(e, dir);
        }
        n = le::get_i32(b.data() + 8);
    }
    return true;
}

// The directory entries of every sound leaf in the file.
void by_scanning(BlockFile &f, int block_size, OldDirectory &dir) {
    std::vector<uint8_t> b;
    std::vector<LeafEntry> entries;
    int64_t blocks = 0;
    // Ends at the first block that is not wholly in the file. With 1300 bytes and blocks of 512,
    // block 1 is read and block 2, ending at 1536, is not, so one block is counted.
    for (int64_t n = 1; f.read(n * block_size, static_cast<size_t>(block_size), b); ++n) {
        ++blocks;
        if (!leaf_entries(b, entries))
            continue;
        for (const auto &e : entries)
            if (is_directory_key(e.key) && dir.indexes.size() <= max_entries)
                add_entry(e, dir);
    }
    if (!dir.indexes.empty())
        dir.source =
            "found by scanning " + std::to_string(blocks) + " blocks of the old index file";
}

} // namespace

OldDirectory read_directory(const std::string &path) {
    OldDirectory dir;
    BlockFile f(path);
    if (!f.exists()) {
        dir.problems.push_back("there is no old index file");
        return dir;
    }
    std::vector<uint8_t> h;
    // Stays in force for the scan unless the header passes its checksum and gives a large enough
    // block size.
    int block_size = library_block;
    if (!f.read(0, kHeaderBytes, h)) {
        dir.problems.push_back("the old index file is too short for a header");
        return dir;
    }
    // The checksum is the exclusive or of the 16-bit words in front of it.
    uint16_t sum = 0;
    for (int off = 0; off < kHdrChecksum; off += 2)
        sum ^= le::get_u16(h.data() + off);
    const int stored_size = le::get_i16(h.data() + kHdrBlockSize);
    const int32_t root = le::get_i32(h.data() + kHdrRoot);
    const int height = le::get_i16(h.data() + kHdrHeight);
    std::string why;
    if (sum != le::get_u16(h.data() + kHdrChecksum)) {
        why = "its header's checksum is wrong";
    } else if (stored_size < kMinBlockSize) {
        why = "its header gives a block size of " + std::to_string(stored_size);
    } else {
        block_size = stored_size;
        // An empty tree under a sound header is taken at its word, without a scan for leftover
        // leaves.
        if (root == 0) {
            dir.problems.push_back("the old index file holds an empty tree");
            return dir;
        }
        if (height < 1 || height > max_height)
            why = "its header gives a tree height of " + std::to_string(height);
        else if (through_tree(f, block_size, root, height, dir, why) && !dir.indexes.empty()) {
            dir.source = "read from the old index file";
            return dir;
        } else if (why.empty())
            why = "its tree holds no directory";
    }
    // through_tree may have collected some entries before it failed. The scan starts afresh, and
    // the reason stays in problems even when the scan then finds a directory.
    dir.indexes.clear();
    dir.problems.push_back("the old index file's tree cannot be read: " + why);
    by_scanning(f, block_size, dir);
    if (dir.indexes.empty())
        dir.problems.push_back("no directory entries found in the old index file");
    return dir;
}

bool parse_index(const std::string &text, IsamDirEntry &out, std::string &why) {
    out = IsamDirEntry{};
    // The first '=' ends the name, so a name cannot contain one; an empty name is refused.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        why = "'" + text + "' is not NAME=FIELD[+FIELD...]";
        return false;
    }
    out.name = text.substr(0, eq);
    for (size_t at = eq + 1;;) {
        const size_t plus = text.find('+', at);
        // An empty reference, as in "A=", "A=F++G" or "A=F+", ends up here as an empty string and
        // is refused. "A=F+G:3" gives the references "F" and "G:3", stored as written once they
        // parse.
        std::string ref = text.substr(at, plus == std::string::npos ? plus : plus - at);
        IsamFieldRef parsed;
        if (ref.empty() || !isam_parse_fieldref(ref, parsed) || parsed.field.empty()) {
            why = "index '" + out.name + "': '" + ref + "' is not a field reference";
            return false;
        }
        out.field_refs.push_back(std::move(ref));
        if (plus == std::string::npos)
            return true;
        at = plus + 1;
    }
}

std::vector<std::string> directory_problems(const std::vector<IndexDefinition> &indexes,
                                            const IsamHeader &header) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < indexes.size(); ++i) {
        const IndexDefinition &d = indexes[i];
        const std::string what = "index '" + d.entry.name + "'";
        if (d.number < 0 || d.number > 253)
            problems.push_back(what + " has number " + std::to_string(d.number) +
                               ", outside 0 to 253");
        // Looking only at earlier indexes reports each clashing pair once, at the later one. A
        // shared name hides a shared number, and number 0 is exempt from the number test.
        for (size_t j = 0; j < i; ++j) {
            if (isam_names_equal(indexes[j].entry.name, d.entry.name))
                problems.push_back(what + " is defined twice");
            else if (d.number != 0 && indexes[j].number == d.number)
                problems.push_back(what + " has the number " + std::to_string(d.number) +
                                   " of index '" + indexes[j].entry.name + "'");
        }
        if (d.number != 0 && d.entry.field_refs.empty())
            problems.push_back(what + " names no key field");
        if (d.number != 0)
            for (const auto &ref : d.entry.field_refs) {
                IsamFieldRef fr;
                bool known = false;
                // A reference that does not parse leaves known false and gets the same message as
                // an unknown field.
                if (isam_parse_fieldref(ref, fr))
                    for (const auto &f : header.fields)
                        known = known || isam_names_equal(f.name, fr.field);
                if (!known)
                    problems.push_back(what + ": '" + ref + "' names no field of the data file");
            }
        const std::vector<uint8_t> key = isam_encode_direntry(d.entry);
        if (key.empty() || key.size() > static_cast<size_t>(max_key))
            problems.push_back(what + ": its directory entry cannot be stored");
    }
    return problems;
}

} // namespace sorbel::rebuild_detail
