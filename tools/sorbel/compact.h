#ifndef QV_SORBEL_COMPACT_H
#define QV_SORBEL_COMPACT_H

// sorbel compact: both files of a database written anew with the same records, the data file
// without free slots and the index file as a fresh import of the records in index order makes
// it. The new pair is made under work names beside the database and checked; then three
// renames, each followed by a commit of the folder's entries, put it in place:
//   1. the old index file goes aside (NAME.IDX -> .NAME~compact.IDX.old);
//   2. the new data file takes the data file's name;
//   3. the new index file takes the index file's name.
// Before step 1 the old pair is the database, after step 3 the new one. Between them the index
// file is missing, so that no program opens a data file with the other pair's index: the
// program refuses the database, and sorbel names `sorbel compact`, which finishes the switch
// (after step 2) or undoes it (after step 1); sorbel rebuild mends it as well.

#include <ostream>
#include <string>

namespace sorbel::compact_detail {

// The names that one compaction of a database uses.
struct Names {
    std::string shown;                 // the database's name as given
    std::string data, index, journal;  // the database's files
    std::string work_base;             // the base name of the new pair while it is made
    std::string work_data, work_index; // the new pair
    std::string work_journal;          // the new pair's log while it is filled
    std::string aside_index;           // the old index file during the switch
};

// The names for the database NAME; false when they cannot be built.
bool names_for(const std::string &name, Names &out);

// Whether a compaction of the database with this data file stopped in its switch, with the
// index file set aside.
bool interrupted(const std::string &data_path);

// The number of steps of the switch.
constexpr int switch_steps = 3;

// Finishes or undoes what an interrupted compaction left (a switch stopped half-way, work
// files), saying what it did on out. False after a message when the database cannot be put
// right this way.
bool recover(const Names &names, std::ostream &out, std::ostream &err);

// sorbel compact, taking only the first `steps` steps of the switch: fewer than switch_steps
// stop there as a crash would (for tests).
int compact(const std::string &name, std::ostream &out, std::ostream &err, int steps);

} // namespace sorbel::compact_detail

#endif
