#ifndef QV_PLATFORM_FILE_H
#define QV_PLATFORM_FILE_H

// POSIX file service used by the block pool and by the ISAM layer's data file: open an existing
// file for reading and writing or else for reading only (never creating it), exact-size
// positioned transfers, size, commit (flush to the disk) and close. A separate call creates a
// new file, for the database tool and for tests.
//
// Every transfer is exact: a read or write that moves fewer bytes than asked is a failure
// (EINTR is retried). Failures leave errno set by the failing system call.
//
// Fault injection for tests: opens, reads, writes and commits are fault points of the kinds
// open_rw, read, write and commit of platform/fault.h.
//
// Page cache: reads of files opened or created through File are served from a bounded page
// cache, shared by all descriptors of the same file (device and inode): pages of
// file_cache_page_size bytes, found through a hash table whose size is fixed by the limits,
// replaced by the CLOCK rule (an approximation of least recently used) when the cache is full.
// A read that misses loads the pages it needs from the file; a read much larger than a page goes
// to the file directly. Writes still go to the file at once and in the same order; the cached
// pages they touch take a write only after it succeeded (and a page that the write makes known
// whole, one it covers or one past the old end, is taken in), and any failed write drops the
// file's pages (the file may hold part of it). The file's size is tracked the same way, so
// file_size needs no system call either. A file's pages are dropped when the last of its
// descriptors is closed or released. Fault injection, errors and short reads behave exactly as
// without the cache: a read served from memory still counts as a read call and can be made to
// fail. The cache assumes that nothing outside this file service changes a file while it is
// open here. Once a simulated crash (below) has struck, each file open at that moment is read
// from a copy of what the process believes it holds, until it is closed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Page cache limits in bytes, rounded down to whole pages: the most that the pages of one file
// may take, and the most that the pages of all open files may take together (by default 4 MiB
// each). Changing the limits drops every cached page. A limit below one page keeps no page of
// any file (total) or of each file (per_file). Pages are as small as the index file's blocks:
// a hot block then costs no more than its own bytes, and the records of the data file, read
// from random places in key order, are fetched a small page at a time.
constexpr int64_t file_cache_page_size = 512;
constexpr int64_t file_cache_default_limit = int64_t{4} << 20;
struct FileCacheLimits {
    int64_t per_file;
    int64_t total;
};
FileCacheLimits file_cache_limits();
void file_cache_set_limits(FileCacheLimits limits);
// Bytes of file pages held by the page cache now (whole pages); for tests and measurements.
int64_t file_cache_bytes();
// Number of read system calls made so far (loads of pages and uncached reads); for tests and
// measurements.
long file_system_reads();

// Crash simulation for tests, beneath the counted calls: the system-level changes of files
// (writes, syncs, truncations, removals, the log's included) are counted, and from the n-th
// one from now on the disk takes nothing more: that write reaches it torn (its first half), every
// later change is dropped while the process carries on as if it had been made. n <= 0 disarms.
// file_crash_reset disarms and forgets that a crash happened.
void file_crash_arm(long nth);
// The same as a power cut: the n-th change is lost whole, and when it comes, every page written
// since its file's last sync keeps its new bytes or gets back what the file held at that sync,
// and a file that grew since keeps its size or loses the growth (chosen by a generator seeded
// with seed). Removals and truncations count as synced at once.
void file_power_cut_arm(long nth, unsigned seed);
void file_crash_reset();
// True once the armed crash has happened.
bool file_crashed();
// Number of system-level changes of files made so far in this process.
long file_change_count();
// Number of syncs (fsync) made so far in this process; for measurements.
long file_system_syncs();

// ---- Commit groups -------------------------------------------------------------------------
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

// Gives the complete file at temp_path the name path, which must not exist yet (EEXIST then),
// removes the name temp_path and syncs the directory: path names either nothing or the whole
// file, whatever happens. False with errno.
bool file_publish(const char *temp_path, const char *path);

// Descriptor-level operations; the File methods below are built on them.
// Read or write exactly n bytes at byte offset; false on any error, a negative offset or a
// short transfer.
bool file_read_exact(int fd, int64_t offset, void *buf, size_t n);
bool file_write_exact(int fd, int64_t offset, const void *buf, size_t n);
// Commit written data to the disk (fsync).
bool file_sync(int fd);
// Size in bytes, -1 on failure.
int64_t file_size(int fd);

// Owning file handle; closes on destruction.
class File {
  public:
    File() noexcept = default;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;

    // Opens an existing file for reading and writing; when that fails, for reading only.
    // Never creates. Check is_open(); read_only() tells which open succeeded.
    static File open(const char *path);
    // Creates a file for reading and writing (mode 0644 before umask). exclusive: fail when it
    // exists; otherwise an existing file is truncated to 0 bytes.
    static File create(const char *path, bool exclusive = false);

    bool is_open() const { return fd_ >= 0; }
    bool read_only() const { return read_only_; }
    // The descriptor, -1 when not open. Stays owned by this object.
    int fd() const { return fd_; }

    // As file_read_exact, file_write_exact and file_size on this descriptor. Inline: the reads
    // of a record cost no extra call.
    bool read_at(int64_t offset, void *buf, size_t n) const {
        return file_read_exact(fd_, offset, buf, n);
    }
    bool write_at(int64_t offset, const void *buf, size_t n) const {
        return file_write_exact(fd_, offset, buf, n);
    }
    int64_t size() const { return file_size(fd_); }
    // Flushes to the disk (fsync).
    bool commit() const;
    // Whether the page cache keeps pages of this file (of every descriptor on it), on by
    // default. For a file whose reader keeps its own copies of what it reads (a block pool with
    // spares): its pages would only push other files' pages out. Turning it off drops the
    // file's pages; nothing else changes.
    void set_page_cache(bool on) const;
    // Closes now; false when close() reported an error (the descriptor is gone either way).
    // Closing a handle that is not open succeeds.
    bool close();
    // Gives up ownership and returns the descriptor (-1 when not open).
    int release();

  private:
    File(int fd, bool read_only) : fd_(fd), read_only_(read_only) {}
    int fd_ = -1;
    bool read_only_ = false;
};

} // namespace platform

#endif
