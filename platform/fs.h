#ifndef QV_PLATFORM_FS_H
#define QV_PLATFORM_FS_H

// File-system operations on names rather than on open files: renaming, hard links, removal and
// committing a directory's entries to the disk. For the database tool, which replaces a file by
// a new one so that an interruption leaves either the old file or the new one, never a mix.
//
// Every call returns false on failure with errno set by the failing system call.

namespace platform {

// Renames from to to, atomically replacing to when it exists (both in one file system).
bool rename_file(const char *from, const char *to);
// Makes to a second name of the file from; fails when to exists.
bool link_file(const char *from, const char *to);
// Removes the name path; false (errno ENOENT) when there is none.
bool remove_file(const char *path);
// Whether the name path exists (a link counts as itself, not as what it points to).
bool name_exists(const char *path);
// This process's identifier, for names of temporary files that no other process takes.
long process_id();
// Commits the entries of the directory dir (creations, renames, removals) to the disk.
bool sync_directory(const char *dir);

} // namespace platform

#endif
