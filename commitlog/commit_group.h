#ifndef QV_COMMITLOG_COMMIT_GROUP_H
#define QV_COMMITLOG_COMMIT_GROUP_H

// The commit log room's API. Commit groups: a set of files that change together, committed
// through a write-ahead redo log, with one writer and any number of readers across processes.
// The room sits on the file service's seam (storage/disk.h); the block pool and the ISAM layer
// sit on it.
//
// A group holds existing files (a database's data and index files). While a file is held, every
// write through the file service to it stays in the group (in memory, in pages of
// file_group_page_size bytes, spilled to the log past file_group_limit) and every read sees it.
// file_group_commit appends the changed pages and a commit record to the log NAME.JNL beside the
// files and syncs the log once: that sync is the commit. The files themselves change only at a
// checkpoint, which copies the committed pages from the log into them.
//
// Rules (the log's format is in log.h):
//   R1. A file is overwritten in place only at a checkpoint, and only after the log holds, synced,
//       every commit up to the checkpoint's target and a checkpoint marker naming that target.
//   R2. The log's chain is ended (its header wiped) only after the files are synced at a
//       checkpoint; the log file goes only then too.
//   R3. Nothing past the last commit record is ever part of a commit: a record that does not
//       check ends the chain, and a commit record counts only with the digest of its records.
//   R4. Between checkpoints the files are exactly as the chain's header fingerprints them; a log
//       whose header does not match the files (another database's, an older one, one beside files
//       made anew) is never played: a writer sets it aside as NAME.JNL.foreign, a reader ignores
//       it, and both say so (file_group_notice).
//   R5. A log with a checkpoint marker that its complete commits do not reach cannot make the
//       files whole: the open refuses it with EBADMSG and changes nothing.
//   R6. A checkpoint runs only while no reader holds the reader lock, and never waits for one;
//       a reader takes the lock shared before it looks at the log and keeps it while open, so
//       that the files and the log it read stay as they were (its snapshot). Commits never wait.
//   R7. After a failure that leaves what the log holds unknown, the group is unusable: every
//       read, write and commit fails with ESTALE, close writes nothing, and descriptors of its
//       files that stay open are fenced (their writes fail with EIO).
//
// States of a group (file_group_state) and what callers see in each:
//   usable       reads see the last commit and the pending changes; writes and commits work.
//                Entered at file_group_open; stays after a commit that failed before the log
//                could hold any of it (ENOSPC, EFBIG, ENOMEM: the changes stay pending and a
//                later commit may take them), or whose log records were wiped again.
//   must_reopen  every access fails with ESTALE; file_group_close only frees. Entered when a
//                log write or sync fails and the log could not be put back to its last commit
//                (the outcome of that commit is unknown), when a spill fails part-way, or when a
//                checkpoint cannot end its chain. The next open recovers the last complete commit.
// The outcome of the last commit call is file_group_last_commit: committed, not_committed (the
// files and the log stand at the commit before), or unknown (the log may hold it whole: the next
// open decides).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// As small as the index file's blocks: a block changed or spilled costs its own bytes, not
// those of its neighbours.
constexpr int64_t file_group_page_size = 512;

struct FileGroup;

enum class FileGroupState { usable, must_reopen };
enum class CommitOutcome { committed, not_committed, unknown };

// Opens a group over the files at paths (those that do not exist are left out, except the
// first) with the log at journal_path. for_changes: take the writer lock; when the first file
// cannot be opened for writing the group is read-only instead (file_group_writable). A log left
// by a crash is taken as the files' newest state: a writer goes on from its last complete commit
// and puts it into the files when no reader is present; a reader reads through it.
// Null with errno: ENOENT (the first file is missing), EACCES and other open errors (of the
// files or of the log), EAGAIN (another process holds the writer lock, or a checkpoint held the
// reader lock longer than the wait), EINVAL (the log is not a regular file), EBADMSG (the log is
// damaged where the files need it, rule R5), EIO (the log cannot be read).
FileGroup *file_group_open(const std::vector<std::string> &paths, const std::string &journal_path,
                           bool for_changes);
// True when the group was opened for changes and holds the writer lock.
bool file_group_writable(const FileGroup *group);
// Commits every pending change with one sync of the log. True (also when there was nothing to
// commit), or false with errno: ENOSPC, EFBIG and the like when the files' growth or the log's
// room cannot be had (nothing written; the changes stay and a later commit may succeed), EIO and
// other errors of a log write or sync (file_group_last_commit says whether the commit may stand;
// the group may be unusable then), ESTALE (the group is unusable), EROFS (a read-only group has
// changes to commit). A checkpoint that follows a commit and fails does not fail the commit.
bool file_group_commit(FileGroup *group);
// Drops the pending changes, puts the committed ones into the files and removes the log when no
// reader is present (else the log stays, complete, for the readers and the next writer),
// releases the locks and frees the group. Null is ignored. False with errno when the checkpoint
// failed (the log stays for the next open). An unusable group writes nothing.
bool file_group_close(FileGroup *group);
// The group's state; must_reopen for null.
FileGroupState file_group_state(const FileGroup *group);
// The outcome of the group's last file_group_commit (committed before any).
CommitOutcome file_group_last_commit(const FileGroup *group);
// What the last file_group_open of this process found worth telling (a log set aside or ignored,
// a damaged log, a log that is not a regular file), naming the log; empty when nothing.
const std::string &file_group_notice();
// True when a group of this process holds the file at path.
bool file_group_holds(const std::string &path);
// The most pending bytes a group keeps in memory before spilling to the log (default 4 MiB).
int64_t file_group_limit();
void file_group_set_limit(int64_t bytes);
// Bytes of pending pages the group holds in memory now (whole pages; 0 for null): at most the
// limit after every read and every successful write; for tests and measurements.
int64_t file_group_pending(const FileGroup *group);
// The log's checkpoint size: once the log has passed it, a commit is followed by a checkpoint
// (default 1 MiB). For tests that must cross a checkpoint.
int64_t file_group_log_region();
void file_group_set_log_region(int64_t bytes);
// How long a reader waits for a running checkpoint before EAGAIN, in milliseconds (default
// 10,000).
void file_group_set_wait(int milliseconds);

} // namespace platform

#endif
