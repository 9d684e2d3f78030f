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
// Fault injection for tests: file_fault_arm(op, n) makes the n-th call of op from now on fail
// (one shot); 0 disarms. The counters are process-global and cost one increment per call.
//
// Read cache: every file opened or created through File keeps, while it is open, an in-memory
// image of its contents, shared by all descriptors of the same file (device and inode). The
// first read loads the whole file; later reads are copied from the image. Writes still go to
// the file at once and in the same order; the image takes a write only after it succeeded, and
// any failed write drops the image (the file may hold part of it). The file's size is tracked
// the same way, so file_size needs no system call either. An image is dropped when the last of
// its descriptors is closed or released; a file larger than the per-file limit, or one that
// would take the images of all open files past the overall limit, is read from the disk as
// before. Fault injection, errors and short reads behave exactly as without the cache: a read
// served from memory still counts as a read call and can be made to fail. The cache assumes
// that nothing outside this file service changes a file while it is open here.

#include <cstddef>
#include <cstdint>

namespace platform {

enum class FileOp {
    open_rw, // the read-write attempt of File::open (a failure then falls back to read-only)
    read,    // file_read_exact / File::read_at
    write,   // file_write_exact / File::write_at
    commit,  // file_sync / File::commit
};

// The n-th call of op from now fails (n = 1: the very next one); n <= 0 disarms op.
void file_fault_arm(FileOp op, long nth);
// Disarms every operation.
void file_fault_reset();
// Number of calls of op made so far in this process (failed ones included).
long file_op_count(FileOp op);

// Read cache limits in bytes: the largest file whose image is kept, and the most that the images
// of all open files may take together. A per-file limit of 0 keeps no image loaded from then on.
struct FileCacheLimits {
    int64_t per_file;
    int64_t total;
};
FileCacheLimits file_cache_limits();
void file_cache_set_limits(FileCacheLimits limits);
// Number of read system calls made so far (loads of images and uncached reads); for tests and
// measurements.
long file_system_reads();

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

    bool read_at(int64_t offset, void *buf, size_t n) const;
    bool write_at(int64_t offset, const void *buf, size_t n) const;
    int64_t size() const;
    // Flushes to the disk (fsync).
    bool commit() const;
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
