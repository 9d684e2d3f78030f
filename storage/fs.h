#ifndef QV_STORAGE_FS_H
#define QV_STORAGE_FS_H

// File-system operations on names rather than on open files: renaming, hard links, removal,
// committing a directory's entries to the disk, the current directory and the limits on names,
// and the identity of an open file. For the database layer, which builds absolute file names and
// tells two names of one file apart, and for the database tool, which replaces a file by a new
// one so that an interruption leaves either the old file or the new one, never a mix.
//
// Every call returns false on failure with errno set by the failing system call.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The longest path name the system takes, its terminating zero included, and the longest name
// of one directory entry.
constexpr size_t max_path_length = PATH_MAX;
constexpr size_t max_name_length = NAME_MAX;

// The absolute name of the current directory. False when it cannot be had (errno from the
// system, ERANGE when it is longer than max_path_length) or when the system gives a name that
// is not absolute (the directory is unreachable from the root: errno ENOENT); out is then left
// as it was.
bool current_directory(std::string &out);

// The device and inode of an open file: two descriptors with equal identities reach one file,
// whatever names they were opened by.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
// Fills out for the descriptor fd; false (out left as it was) when the system cannot tell.
bool file_identity(int fd, FileIdentity &out);

// True when the standard error stream is a terminal (progress lines are then worth drawing).
bool error_output_is_terminal();

// Renames from to to, atomically replacing to when it exists (both in one file system).
bool rename_file(const char *from, const char *to);
// Makes to a second name of the file from; fails when to exists.
bool link_file(const char *from, const char *to);
// Removes the name path; false (errno ENOENT) when there is none.
bool remove_file(const char *path);
// Whether the name path exists (a link counts as itself, not as what it points to).
bool name_exists(const char *path);
// Whether this process may write to path, a file or a folder (errno: EACCES for want of
// permission, EROFS on a file system mounted read-only, ENOENT when there is no such name).
bool name_writable(const char *path);
// This process's identifier, for names of temporary files that no other process takes.
long process_id();
// Whether a process with identifier pid (> 0) exists now (one of another user's counts).
bool process_exists(long pid);
// Commits the entries of the directory dir (creations, renames, removals) to the disk.
bool sync_directory(const char *dir);

} // namespace platform

#endif
