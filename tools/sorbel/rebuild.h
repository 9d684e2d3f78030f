#ifndef QV_SORBEL_REBUILD_H
#define QV_SORBEL_REBUILD_H

// The pieces of sorbel rebuild that read damaged files: the walk of a data file's slots, the
// directory of indexes found in an old index file, and the index definitions of the command
// line. Nothing here writes a file.

#include "isam/format.h"
#include "tools/sorbel/database.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sorbel::rebuild_detail {

// A run of the data file behind its header, as the walk of the slots' length words finds it.
struct Piece {
    enum Kind { record, free_slot, unreadable };
    Kind kind = record;
    int64_t offset = 0; // file offset of the length word (unreadable: of the first byte)
    int64_t bytes = 0;  // length of the run, length word included
    std::string why;    // unreadable: what is wrong there
};

struct DataScan {
    IsamHeader header;
    std::vector<Piece> pieces; // in file order; together they cover the file behind the header
};

// Walks the slots of a data file held in bytes. A slot that runs past the end of the file, a
// length word of 0 and a lone byte at the end make the rest of the file unreadable, since no
// later slot start can be known; a free slot of size 32768 is one unreadable piece. Whether a
// live record's fields fit into its slot is not looked at here. False (why set) when the
// header cannot be decoded.
bool scan_data(const std::vector<uint8_t> &bytes, DataScan &out, std::string &why);

// The free slots that turn an unreadable piece into free space: (offset, data size) in file
// order, each at most the largest slot and at least 1 byte. A piece of 1 or 2 bytes (only at the
// end of a file) gets a slot of size 1 that reaches past it, so the file must grow to hold it.
std::vector<std::pair<int64_t, int32_t>> free_slots_for(int64_t offset, int64_t bytes);

// The directory of indexes of an old index file, read as far as it goes.
struct OldDirectory {
    std::vector<IndexDefinition> indexes; // empty: none found
    std::string source;                   // how it was found (empty when not found)
    std::vector<std::string> problems;    // what stood in the way
};

// Reads the directory entries of the index file at path: through the tree from its header when
// the header and the nodes down to the first leaf are sound, else by scanning every block for
// leaves that hold directory entries (an index file whose header is damaged still has them).
// Every read is bounds checked; a missing file gives an empty directory.
OldDirectory read_directory(const std::string &path);

// Parses an index definition of the command line, NAME=FIELD[+FIELD...], each FIELD a field
// reference as the directory stores it ("field", "field:length", "field:start,length"). False
// with the reason when malformed.
bool parse_index(const std::string &text, IsamDirEntry &out, std::string &why);

// What keeps a directory from serving the data file with this header: an index number outside
// 0 to 253 or used twice, a name used twice, a key field that is no field of the data file, a
// keyed index without key fields, an entry too long for the tree. Empty when it is usable.
std::vector<std::string> directory_problems(const std::vector<IndexDefinition> &indexes,
                                            const IsamHeader &header);

} // namespace sorbel::rebuild_detail

#endif
