#ifndef QV_STORAGE_FILE_INTERNAL_H
#define QV_STORAGE_FILE_INTERNAL_H

// Shared state of the file service's source files: what is known of each open file, and the
// overlay through which a layer above takes over a file it holds. Not part of the API.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

#include "storage/disk.h"
#include "storage/file.h"

namespace platform::file_detail {

// What is known of one open file, shared by all of its registered descriptors: its size, and
// how many of its pages the page cache holds. For a file under an overlay, the size and the
// cached pages describe the file as it is on the disk; the overlay holds what it has not yet
// put there.
struct Image {
    dev_t device = 0;
    ino_t inode = 0;
    int descriptors = 0;     // registered descriptors on this file
    bool size_known = false; // size is the file's size
    int64_t size = 0;
    int64_t pages = 0; // pages of this file held by the page cache
    // The page cache's map of the file: for each page number, 1 + the frame holding the page,
    // or 0 when none does; as long as the highest page cached needs.
    std::vector<uint32_t> frame_of;
    FileOverlay *overlay = nullptr; // the layer holding the file, null when none
    bool fenced = false;            // writes fail (disk::fence) until the last descriptor goes
    // Whether a write takes in the pages it makes known whole (see image_written). A commit
    // group's log turns it on only while it spills: what a commit writes there is read again
    // only after a crash, and would push the pages in use out of the cache.
    bool cache_writes = true;
    bool cached = true; // the page cache may keep pages of the file (File::set_page_cache)
    // Once the crash simulation has struck, the whole file as this process believes it to be
    // (the disk takes no more changes); reads come from here until the file is closed.
    bool crash_view = false;
    std::vector<uint8_t> believed;
};

struct Cache {
    std::vector<Image *> by_fd;        // registered descriptors; null where none
    std::vector<uint8_t> read_only_fd; // per registered descriptor: opened for reading only
    std::vector<std::unique_ptr<Image>> images;
    FileCacheLimits limits{file_cache_default_limit, file_cache_default_limit};
    long system_reads = 0;
};

// Never destroyed: files may still be closed by exit handlers after static destruction began.
Cache &cache();
Image *image_of(int fd);
// Registers a descriptor just opened (truncated: by a create that emptied the file); forgets
// one about to be closed. The last descriptor of a file drops its cached pages.
void register_fd(int fd, bool truncated, bool read_only = false);
// Whether a registered descriptor was opened for reading only.
bool fd_read_only(int fd);
void unregister_fd(int fd);
// Drops the file's cached pages (and, with size too, what is known of the size).
void forget_image(Image &im, bool size_too);

// Reads what the disk holds (through the page cache); false with errno on an error or at the
// end of the file, with what lies before the end delivered.
bool disk_read(int fd, int64_t offset, void *buf, size_t n);
// System-level changes of a file, through the crash simulation hook. Exact; false with errno.
bool system_write(int fd, int64_t offset, const void *buf, size_t n);
bool system_sync(int fd);
bool system_truncate(int fd, int64_t size);
bool system_unlink(const char *path);
// Whether the crash simulation is armed or has struck (changes must then stay in one order).
bool crash_armed();
// Reads exactly n bytes at offset from the system, counted; false on an error or the end.
bool system_read(int fd, int64_t offset, unsigned char *p, size_t n);

// The crash simulation's side of the system-level changes (crash_sim.cpp). How many of n bytes a
// write may put on the disk (all, half at the crash, none after); whether a sync, truncation or
// removal is carried out; what the power cut must know of a write and of a sync.
size_t crash_allows_write(size_t n);
bool crash_allows_change();
void crash_before_write(int fd, int64_t offset, size_t n);
void crash_synced(int fd);
// Reads and writes of a file's view once the crash has struck.
bool crash_view_read(const Image &im, int64_t offset, unsigned char *p, size_t n);
void crash_view_written(Image &im, int64_t offset, const void *buf, size_t n);
// Takes the views of every open file, as the disk holds it at the crash.
void take_crash_views();

// Takes a successful write of n > 0 bytes at offset into the cached pages and the size.
void image_written(Image &im, int64_t offset, const void *buf, size_t n);

} // namespace platform::file_detail

#endif
