#ifndef QV_STORAGE_FILE_H
#define QV_STORAGE_FILE_H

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
// file_cache_page_size bytes, found through a map of each file by page number (4 bytes a page,
// up to the highest page cached; pages from 8 GiB into a file on are not cached), replaced by
// the CLOCK rule (an approximation of least recently used) when the cache is full. Memory is
// taken as pages are cached, so a file smaller than the limits costs only its own size.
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
// each; the ISAM layer sets its own, see isam_set_memory). Changing the limits drops every
// cached page. A limit below one page keeps no page of any file (total) or of each file
// (per_file). Pages are as small as the index file's blocks:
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

// Crash simulation for tests (crash_sim.cpp), beneath the counted calls: the system-level changes
// of files (writes, syncs, truncations, removals, the log's included) are counted, and from the
// n-th one from now on the disk takes nothing more: that write reaches it torn (its first half),
// every later change is dropped while the process carries on as if it had been made. n <= 0
// disarms. file_crash_reset disarms and forgets that a crash happened.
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
