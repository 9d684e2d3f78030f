#ifndef QV_COMMITLOG_COMMIT_GROUP_H
#define QV_COMMITLOG_COMMIT_GROUP_H

// Commit groups: a set of files that change together, committed through a redo log.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A commit group holds a set of existing files that change together. While a file is held,
// every write through this service to it stays in memory (in pages of file_group_page_size
// bytes, with the range of each page that changed) and reads see it; a write that changes no
// byte of a page leaves that page where it is and takes no memory; file_sync on it does nothing.
// file_group_commit then makes every change since the last commit reach all the files together
// or not at all, with one sync: a redo log beside them receives the new bytes of every changed
// range and a commit record with the files' final sizes, is synced, and only then are the
// ranges written into the files in place, without a sync of their own. Once the log has passed
// its region, the next transaction first syncs the files and starts the log afresh; a clean
// close syncs the files that were written and removes the log. A log left behind by a crash
// (valid, and no process holds the group for changes) is replayed when a group is opened,
// before anything is read: every complete commit in it reaches the files, which are synced.
//
// A group opened for changes holds the files' writer lock (an advisory lock on the first file)
// for as long as it is open: another process's attempt fails with EAGAIN. A group opened for
// reading only holds the reader lock, which makes a writer's commit wait for it, and it never
// writes (beyond replaying a log left by a crash) nor reads a live writer's log: a write that
// would change a byte fails with EROFS, one that leaves every byte as it is does nothing.
// Pending pages beyond file_group_limit bytes, those longest unused first, spill to the log
// whole (not to the files) without a sync; reads take them from there (through the page
// cache), and a write brings a page back into memory (spilling others when need be); the files
// only ever take committed bytes, under the exclusive lock that a commit takes. A write whose spill
// fails fails with errno (ENOSPC, EFBIG...), what it changed kept pending (a write over several
// pages spills between them when need be: then only its pages before the spill); when the log
// may hold part of the spill, the group is left unusable as after a failed commit.

// As small as the index file's blocks: a block changed or spilled costs its own bytes, not
// those of its neighbours.
constexpr int64_t file_group_page_size = 512;

struct FileGroup;

// Opens a group over the files at paths (those that do not exist are left out, except the
// first) with the log at journal_path. for_changes: take the writer lock; when the first
// file cannot be opened for writing the group is read-only instead (file_group_writable).
// Null with errno: ENOENT (the first file is missing), EACCES and other open errors, EAGAIN
// (another process holds the writer lock, or the reader lock could not be had in time), EIO,
// ENOSPC or EFBIG (a log left by a crash could not be replayed; it stays).
FileGroup *file_group_open(const std::vector<std::string> &paths, const std::string &journal_path,
                           bool for_changes);
// True when the group was opened for changes and holds the writer lock.
bool file_group_writable(const FileGroup *group);
// Commits every pending change. True (also when there was nothing to commit), or false with
// errno, the files as they were at the last commit: ENOSPC, EFBIG and the like when the files'
// growth or the log's write cannot be had (checked before the log is written; the pending
// changes stay and a later commit may succeed), EAGAIN (readers kept the files longer than the
// wait allows; nothing was written; the changes stay), EROFS (a read-only group has no changes
// to commit). When the log may hold part of a failed commit it is ended with a sync of the
// files; when that fails too, when some changes had spilled, or when an in-place write fails
// after the log's sync, the group is left unusable (EIO on every access until it is closed)
// and the next open replays the log (which may then hold the failed commit whole, when only
// the log's sync failed).
bool file_group_commit(FileGroup *group);
// Drops the pending changes (the files stay at the last commit), syncs the files written since
// their last sync and removes the log, releases the locks and frees the group. Null is ignored.
// False when the sync failed (the log is left for the next open to replay).
bool file_group_close(FileGroup *group);
// True when a group of this process holds the file at path.
bool file_group_holds(const std::string &path);
// The most pending bytes a group keeps in memory before spilling to the log (default 4 MiB).
int64_t file_group_limit();
void file_group_set_limit(int64_t bytes);
// Bytes of pending pages the group holds in memory now (whole pages; 0 for null): at most the
// limit after every read and every successful write; for tests and measurements.
int64_t file_group_pending(const FileGroup *group);
// The log's region: the log is laid out in zeros this long when it is made, and a chain that
// has passed it is ended at the next transaction (default 1 MiB). For tests that must cross a
// checkpoint; takes effect for logs made from then on and for the next checkpoint.
int64_t file_group_log_region();
void file_group_set_log_region(int64_t bytes);
// How long a lock is waited for before EAGAIN, in milliseconds (default 10,000).
void file_group_set_wait(int milliseconds);

} // namespace platform

#endif
