#ifndef QV_ISAM_ISAM_CHECK_H
#define QV_ISAM_ISAM_CHECK_H

// Whole-database consistency check. The data file and the index file are read into memory and
// verified together: the B+-tree's structure (blocks, links, key areas, order, free chain), the
// directory of indexes against the data file's fields, every index key against the record it
// points to (the key is rebuilt from the record), every record in every index exactly once, and
// the free slots of the data file against both kinds of free-space key. Every read is bounds
// checked, so damaged files only produce problem texts.

#include <cstdint>
#include <string>
#include <vector>

// Figures gathered while checking (valid as far as the files could be read).
struct IsamCheckStats {
    int64_t data_bytes = 0;  // size of the data file
    int64_t index_bytes = 0; // size of the index file
    int32_t records = 0;     // live record slots in the data file
    int32_t free_slots = 0;  // free slots in the data file
    int64_t free_bytes = 0;  // their data sizes added up
    int32_t block_size = 0;  // of the index file
    int16_t height = 0;      // levels of the tree, from the header
    int32_t last_block = 0;  // from the header
    int32_t leaves = 0;      // leaf nodes reached from the root
    int32_t internals = 0;   // internal nodes reached from the root
    int32_t free_blocks = 0; // blocks on the free chain
    double leaf_fill = 0;    // average used bytes of a leaf, as a fraction of the block size
    double internal_fill = 0;
    int32_t entries = 0; // leaf entries of the tree
    struct Index {
        std::string name;
        int32_t number = 0;
        int32_t keys = 0;
    };
    std::vector<Index> indexes; // directory entries, in tree order
};

// Checks the pair of files; returns one text per problem found (empty: consistent). At most
// `limit` problems are listed; a final text then says how many more were found.
std::vector<std::string> isam_check_files(const std::string &data_path,
                                          const std::string &index_path,
                                          IsamCheckStats *stats = nullptr, size_t limit = 200);

// The names of the data file and the index file of a base name, as isam_open builds them.
bool isam_check_filenames(const std::string &base_name, std::string &data_path,
                          std::string &index_path);
// The same, with the name of the redo log beside them.
bool isam_check_filenames(const std::string &base_name, std::string &data_path,
                          std::string &index_path, std::string &journal_path);

// Checks the database of this base name (files NAME.DB and NAME.IDX); it should not be open.
std::vector<std::string> isam_check_name(const std::string &base_name,
                                         IsamCheckStats *stats = nullptr, size_t limit = 200);

// Checks an open database: it is flushed first, then its files are checked as above and, when
// they pass, the tree is also checked by the B-tree layer's checker through the database's own
// cursor (which also sees the cursors' positions).
struct IsamDatabase;
std::vector<std::string> isam_check(IsamDatabase *db, IsamCheckStats *stats = nullptr,
                                    size_t limit = 200);

#endif
