#ifndef QV_STORAGE_DISK_H
#define QV_STORAGE_DISK_H

// The file service's seam for the room above it (the commit log): a layer that holds files may
// take over the reads, writes and size of every descriptor of those files in this process (an
// overlay), and reaches the disk beneath them through the calls here, which keep the page cache
// and the crash simulation in step. Nothing in the file service calls the layer above except
// through the overlay and its finder.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// What a layer above puts over a file it holds: File reads, writes and file_size of every
// descriptor of the file in this process come here instead of the disk; file_sync does nothing.
class FileOverlay {
  public:
    virtual bool read(int64_t offset, void *buf, size_t n) = 0;
    virtual bool write(int64_t offset, const void *buf, size_t n) = 0;
    virtual int64_t size() const = 0;

  protected:
    ~FileOverlay() = default;
};

namespace disk {

// The layer above names the overlay of a file (device, inode) when a descriptor of it is
// registered; null when it holds none. One finder for the process.
using OverlayFinder = FileOverlay *(*)(dev_t device, ino_t inode);
void set_overlay_finder(OverlayFinder finder);
// Puts overlay over the file of the registered descriptor fd (null takes it off).
void set_overlay(int fd, FileOverlay *overlay);
// Fences the file of fd: until its last descriptor is closed, every write through the file
// service fails with EIO (an overlay that went away after a failure leaves nothing to write to).
void fence(int fd);

// Registers a descriptor just opened, or forgets one about to be closed (its file's cached
// pages go with the last one).
void register_fd(int fd, bool read_only);
void unregister_fd(int fd);
// Whether writes to fd are taken into the page cache (on by default).
void set_cache_writes(int fd, bool on);
// Drops the cached pages of fd's file (a log whose records are no longer read).
void drop_cached(int fd);

// What the disk holds, through the page cache; false with errno on an error or at the end of
// the file (what lies before the end is delivered).
bool read(int fd, int64_t offset, void *buf, size_t n);
// Changes of the disk, through the crash simulation: exact; false with errno. Each is a fault
// point of kind disk (fault/fault.h).
bool write(int fd, int64_t offset, const void *buf, size_t n);
bool sync(int fd);
bool truncate(int fd, int64_t size);
bool unlink(const char *path);
// Whether the crash simulation is armed or has struck: changes must then stay in one order.
bool crash_armed();

} // namespace disk
} // namespace platform

#endif
