#ifndef QV_SORBEL_MESSAGES_H
#define QV_SORBEL_MESSAGES_H

// Every message sorbel writes about a file, in one place: one wording for each thing that can
// be wrong with a file, so that every command says it alike. A message names the file as the
// user would ("quorvale.DB", "dir/shop.IDX") and ends with the system's reason where there is
// one. Messages go to standard error with the prefix "sorbel: ".

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace sorbel {

// What a message says of its file.
enum class Said {
    missing,     // "F: missing (No such file or directory)"
    unreadable,  // "F: cannot be read (REASON)"
    unwritable,  // "F: cannot be written (REASON)"
    damaged,     // "F: damaged (DETAIL); run sorbel check"
    in_use,      // "F: in use: another process has the database open for changes"
    log_held,    // "F: readers still hold its log; try again when they have finished"
    interrupted, // "F: missing: a compaction was interrupted; run sorbel compact to finish it"
    not_text,    // "F:LINE: not a text file (DETAIL); nothing was added"
    not_format,  // "F:LINE: not valid input (FORMAT: DETAIL); nothing was added"
};

// The message of what about file, with reason (the system's text, or a detail) when not empty.
std::string said(Said what, std::string_view file, std::string_view reason = {});

// Writes "sorbel: " and the message, and a line feed, to err; returns false (for `return`).
bool say(std::ostream &err, Said what, std::string_view file, std::string_view reason = {});

// The message for a file that could not be opened with errno error: missing for ENOENT (and
// ENOTDIR), else unreadable with the system's text.
std::string said_open_failed(std::string_view file, int error);

// A count with its noun: "1 free slot", "3 free slots". The free space of a data file is
// always counted in free slots (a slot has two keys in the index file, which are not counted).
std::string counted(int64_t n, std::string_view one, std::string_view many);
std::string free_slots(int64_t n);

// The name of a database file as the user gave it: the folder part of name (as typed) with the
// file part of the absolute path the library built.
std::string shown_path(const std::string &name, const std::string &absolute_path);

} // namespace sorbel

#endif
