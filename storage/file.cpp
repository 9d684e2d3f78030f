// POSIX file service: open without creating, exact positioned transfers, commit, close, and
// the write-through page cache of open files.
#include "storage/file.h"
#include "fault/fault.h"
#include "fault/invariant.h"
#include "storage/file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

using namespace file_detail;

namespace {

disk::OverlayFinder overlay_finder = nullptr;

} // namespace

namespace file_detail {

bool system_unlink(const char *path) {
    if (!crash_allows_change())
        return true;
    return ::unlink(path) == 0;
}

Cache &cache() {
    static Cache *c = new Cache;
    return *c;
}

Image *image_of(int fd) {
    Cache &c = cache();
    if (fd < 0 || static_cast<size_t>(fd) >= c.by_fd.size())
        return nullptr;
    return c.by_fd[static_cast<size_t>(fd)];
}

namespace {

// ---- Page cache ----
//
// The rules of the page cache's counts, checked in the sanitizer build after every change of
// them while the cache holds a few thousand frames, and after every 16th change beyond that
// (each check reads every frame: a cache of the library's default size would otherwise spend
// most of a sanitizer run on it) (PageCache::counts_hold):
//   1. Each frame below used_ is either held (a file owns it) or on the free list, once; the
//      frames from used_ on are untouched, and used_ stays within the capacity.
//   2. Each held frame is named by its file's page map at its page, with a length of at most
//      one page; the maps name held frames only.
//   3. A file's page count is the number of frames it holds, and the counts of the open files
//      add up to the frames held.
//   4. The frames held take no more bytes than the total limit, and no file's pages more than
//      the per-file limit.

constexpr size_t kPage = static_cast<size_t>(file_cache_page_size);
constexpr uint32_t kNoFrame = UINT32_MAX;
// Reads longer than this go to the file in one transfer instead of through the pages.
constexpr size_t kDirectRead = 4 * kPage;
// The most frames the cache makes, whatever the limits say.
constexpr int64_t kMostFrames = int64_t{1} << 22;
// Pages from this number on (8 GiB into a file) are not cached: a file's page map takes 4 bytes
// for each page up to the highest one cached.
constexpr int64_t kMostPages = int64_t{1} << 24;

// The frames' bytes: anonymous memory, touched only as frames are used, in huge pages where the
// system gives them (a cached record is read from a random place in it: with 4 KiB pages
// nearly every such read would also miss the address translation cache).
class FrameMemory {
  public:
    FrameMemory() = default;
    ~FrameMemory() { reset(); }
    FrameMemory(const FrameMemory &) = delete;
    FrameMemory &operator=(const FrameMemory &) = delete;

    // Maps bytes (rounded up to whole huge pages); false without memory, nothing held then.
    bool allocate(size_t bytes) {
        reset();
        constexpr size_t kHuge = size_t{2} << 20;
        const size_t length = (bytes + kHuge - 1) / kHuge * kHuge;
        void *p =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
#ifdef MADV_HUGEPAGE
        ::madvise(p, length, MADV_HUGEPAGE); // advice only: 4 KiB pages serve as well
#endif
        bytes_ = static_cast<uint8_t *>(p);
        length_ = length;
        return true;
    }
    void reset() {
        if (bytes_ != nullptr)
            ::munmap(bytes_, length_);
        bytes_ = nullptr;
        length_ = 0;
    }
    uint8_t *get() const {
        return bytes_;
    }

  private:
    uint8_t *bytes_ = nullptr;
    size_t length_ = 0;
};

// A frame: its owner and page, for finding, replacing and dropping it, and the bytes of the page
// that lie within the file.
struct Frame {
    Image *file = nullptr; // null: the frame is free
    int64_t page = 0;
    uint32_t length = 0;
    uint32_t next_free = 0;
};

// Fixed-size pages of open files. Invariant: a file's cached page holds exactly what the file
// holds there, length = min(page size, file size - page start) > 0, and a file with cached
// pages has its size known. Each file finds its pages through a map of its own, indexed by page
// number (Image::frame_of, sized to the highest page cached), so that a lookup reads one word
// near the file's other entries instead of probing a shared table. Frames and data are allocated
// once, when the first page is taken after the limits were set (the data untouched until used),
// and the frames are used in order before any is replaced.
class PageCache {
  public:
    // Drops every page and sets the bounds in bytes (whole pages).
    void configure(FileCacheLimits limits) {
        for (size_t f = 0; f < used_; ++f)
            if (frames_[f].file != nullptr) {
                frames_[f].file->pages = 0;
                frames_[f].file->frame_of.clear();
            }
        frames_ = {};
        referenced_ = {};
        data_.reset();
        used_ = hand_ = 0;
        free_ = kNoFrame;
        const auto frames_for = [](int64_t bytes) {
            return bytes < 0 ? 0 : std::min(bytes / file_cache_page_size, kMostFrames);
        };
        capacity_ = static_cast<uint32_t>(frames_for(limits.total));
        per_file_ = std::min(static_cast<uint32_t>(frames_for(limits.per_file)), capacity_);
        allocated_ = false;
        QV_INVARIANT(!check_due() || counts_hold(nullptr));
    }

    // The frame of the page (marked as used), or null.
    Frame *lookup(const Image &file, int64_t page) {
        if (page < 0 || static_cast<uint64_t>(page) >= file.frame_of.size())
            return nullptr;
        const uint32_t f = file.frame_of[static_cast<size_t>(page)];
        if (f == 0)
            return nullptr;
        referenced_[f - 1] = 1;
        return &frames_[f - 1];
    }

    // A frame for the page, which must not be cached, with length 0 and bytes that the caller
    // fills. Null when the bounds or the memory allow no page of this file.
    Frame *take(Image &file, int64_t page) {
        if (per_file_ == 0 || page < 0 || page >= kMostPages || !allocate() ||
            !map_room(file, page))
            return nullptr;
        uint32_t f = kNoFrame;
        if (file.pages >= per_file_) {
            f = victim(&file);
        } else if (free_ != kNoFrame) {
            f = free_;
            free_ = frames_[f].next_free;
        } else if (used_ < capacity_) {
            f = used_++;
        } else {
            f = victim(nullptr);
        }
        if (f == kNoFrame)
            return nullptr;
        [[maybe_unused]] const Image *evicted = frames_[f].file;
        if (frames_[f].file != nullptr)
            unlink(f);
        frames_[f].file = &file;
        frames_[f].page = page;
        frames_[f].length = 0;
        // Unmarked: a page read once is the first to go, so that a run of reads of fresh pages
        // does not push out the pages used again and again (the tree's upper levels).
        referenced_[f] = 0;
        ++file.pages;
        file.frame_of[static_cast<size_t>(page)] = f + 1;
        QV_INVARIANT(!check_due() || counts_hold(&file, evicted));
        return &frames_[f];
    }

    uint8_t *data(const Frame &fr) {
        return data_.get() + static_cast<size_t>(&fr - frames_.data()) * kPage;
    }

    // Frees a taken page.
    void drop(const Frame &fr) {
        [[maybe_unused]] const Image *owner = fr.file;
        release(static_cast<uint32_t>(&fr - frames_.data()));
        QV_INVARIANT(!check_due() || counts_hold(owner));
    }

    // Drops the file's pages that reach beyond byte `keep_below` (all of them for 0).
    void drop_file(Image &file, int64_t keep_below = 0) {
        const int64_t first = std::max<int64_t>(0, keep_below / file_cache_page_size);
        for (size_t page = static_cast<size_t>(first);
             page < file.frame_of.size() && file.pages > 0; ++page)
            if (file.frame_of[page] != 0)
                release(file.frame_of[page] - 1);
        if (keep_below == 0)
            std::vector<uint32_t>().swap(file.frame_of);
        QV_INVARIANT(!check_due() || counts_hold(&file));
    }

    int64_t bytes_held() const {
        int64_t n = 0;
        for (uint32_t f = 0; f < used_; ++f)
            n += frames_[f].file != nullptr ? file_cache_page_size : 0;
        return n;
    }

  private:
    // Whether the counts are to be checked after this change (see the rules above).
    bool check_due() { return used_ <= 4096 || ++changes_ % 16 == 0; }

    // Whether the rules of the counts hold (see the list above). The files given, whose counts
    // have just changed, are recounted from the frames, and their maps checked; those of the
    // other files were checked when they changed. Allocates nothing.
    bool counts_hold(const Image *changed, const Image *also = nullptr) const {
        // Plain pointers: the sanitizer build is unoptimised, and this runs on every miss.
        const Frame *frames = frames_.data();
        const size_t frame_count = frames_.size();
        // 1: the frames in use, held or free.
        int64_t held = 0, of_changed = 0, of_also = 0;
        for (uint32_t f = 0; f < used_; ++f) {
            const Frame &fr = frames[f];
            const Image *owner = fr.file;
            held += owner != nullptr ? 1 : 0;
            of_changed += owner != nullptr && owner == changed ? 1 : 0;
            of_also += owner != nullptr && owner == also ? 1 : 0;
            // 2: named by its file's map.
            if (owner != nullptr &&
                (fr.page < 0 || static_cast<uint64_t>(fr.page) >= owner->frame_of.size() ||
                 owner->frame_of[static_cast<size_t>(fr.page)] != f + 1 || fr.length > kPage))
                return false;
        }
        int64_t free_frames = 0;
        for (uint32_t f = free_; f != kNoFrame; f = frames[f].next_free)
            if (f >= used_ || frames[f].file != nullptr || ++free_frames > int64_t{used_})
                return false;
        if (held + free_frames != int64_t{used_} || used_ > capacity_ ||
            (allocated_ && frame_count != capacity_))
            return false;
        for (size_t f = used_; f < frame_count; ++f)
            if (frames[f].file != nullptr)
                return false;
        // 2: the maps of the files that changed name their own held frames only.
        for (const Image *im : {changed, also}) {
            if (im == nullptr)
                continue;
            int64_t named = 0;
            for (size_t page = 0; page < im->frame_of.size(); ++page) {
                const uint32_t f = im->frame_of[page];
                if (f == 0)
                    continue;
                if (f > used_ || frames[f - 1].file != im ||
                    frames[f - 1].page != static_cast<int64_t>(page))
                    return false;
                ++named;
            }
            if (named != im->pages)
                return false;
        }
        // 3 and 4: the files' counts and the limits.
        if ((changed != nullptr && changed->pages != of_changed) ||
            (also != nullptr && also->pages != of_also))
            return false;
        const FileCacheLimits &limits = cache().limits;
        if (held * file_cache_page_size > std::max<int64_t>(limits.total, 0))
            return false;
        int64_t counted = 0;
        for (const auto &im : cache().images) {
            if (im->pages < 0 || im->pages > int64_t{per_file_} ||
                im->pages * file_cache_page_size > std::max<int64_t>(limits.per_file, 0))
                return false;
            counted += im->pages;
        }
        return counted == held;
    }

    bool allocate() {
        if (allocated_)
            return true;
        if (capacity_ == 0)
            return false;
        try {
            if (!data_.allocate(size_t{capacity_} * kPage))
                throw std::bad_alloc();
            frames_.assign(capacity_, Frame{});
            referenced_.assign(capacity_, 0);
        } catch (const std::bad_alloc &) {
            data_.reset();
            frames_ = {};
            referenced_ = {};
            capacity_ = per_file_ = 0;
            return false;
        }
        allocated_ = true;
        return true;
    }

    // Makes the file's map reach the page: it grows by half again at least, so that a file
    // read or written from its start on costs few copies of its map. False without memory.
    static bool map_room(Image &file, int64_t page) {
        const auto need = static_cast<size_t>(page) + 1;
        if (need <= file.frame_of.size())
            return true;
        try {
            if (need > file.frame_of.capacity())
                file.frame_of.reserve(std::max(need, file.frame_of.capacity() * 3 / 2));
            file.frame_of.resize(need, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // Takes a used frame out of its file's map and count; the frame is left without an owner.
    void unlink(uint32_t f) {
        Frame &fr = frames_[f];
        fr.file->frame_of[static_cast<size_t>(fr.page)] = 0;
        --fr.file->pages;
        fr.file = nullptr;
        fr.page = 0;
        fr.length = 0;
    }

    void release(uint32_t f) {
        unlink(f);
        frames_[f].next_free = free_;
        free_ = f;
    }

    // The clock: the first used frame (of `only`, when given) not used since the hand last
    // passed it; frames passed over lose their mark. Two turns always find one, since the
    // frames are all used (or `only` holds some).
    uint32_t victim(const Image *only) {
        for (uint64_t n = 0; n < 2 * uint64_t{used_} + 1; ++n) {
            const uint32_t f = hand_;
            hand_ = hand_ + 1 < used_ ? hand_ + 1 : 0;
            const Frame &fr = frames_[f];
            if (fr.file == nullptr || (only != nullptr && fr.file != only))
                continue;
            if (referenced_[f] != 0) {
                referenced_[f] = 0;
                continue;
            }
            return f;
        }
        return kNoFrame;
    }

    std::vector<Frame> frames_;
    std::vector<uint8_t> referenced_; // per frame: used since the clock hand last passed
    FrameMemory data_;
    uint32_t capacity_ = 0, per_file_ = 0, used_ = 0, hand_ = 0;
    uint32_t free_ = kNoFrame; // frames dropped since they were first used
    bool allocated_ = false;
    uint64_t changes_ = 0; // changes of the counts while many frames are used (check_due)
};

// Never destroyed, like the cache's other state.
PageCache &page_cache() {
    static PageCache *p = [] {
        auto *c = new PageCache;
        c->configure(cache().limits);
        return c;
    }();
    return *p;
}

} // namespace

// A descriptor that is not a regular file, or whose file cannot be examined, stays uncached.
void register_fd(int fd, bool truncated, bool read_only) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // A descriptor number still registered was closed behind this service's back: forget it.
    if (image_of(fd) != nullptr)
        unregister_fd(fd);
    Cache &c = cache();
    Image *im = nullptr;
    for (const auto &p : c.images)
        if (p->device == st.st_dev && p->inode == st.st_ino)
            im = p.get();
    try {
        if (im == nullptr) {
            c.images.push_back(std::make_unique<Image>());
            im = c.images.back().get();
            im->device = st.st_dev;
            im->inode = st.st_ino;
        }
        if (static_cast<size_t>(fd) >= c.by_fd.size()) {
            c.by_fd.resize(static_cast<size_t>(fd) + 1, nullptr);
            c.read_only_fd.resize(c.by_fd.size(), 0);
        }
    } catch (const std::bad_alloc &) {
        if (im != nullptr && im->descriptors == 0)
            c.images.pop_back();
        return;
    }
    if (im->descriptors == 0 || truncated) {
        page_cache().drop_file(*im);
        im->size = static_cast<int64_t>(st.st_size);
        im->size_known = true;
    }
    ++im->descriptors;
    c.by_fd[static_cast<size_t>(fd)] = im;
    c.read_only_fd[static_cast<size_t>(fd)] = read_only ? 1 : 0;
    if (im->overlay == nullptr && overlay_finder != nullptr)
        im->overlay = overlay_finder(im->device, im->inode);
}

void unregister_fd(int fd) {
    Image *im = image_of(fd);
    if (im == nullptr)
        return;
    Cache &c = cache();
    c.by_fd[static_cast<size_t>(fd)] = nullptr;
    if (--im->descriptors > 0)
        return;
    page_cache().drop_file(*im);
    auto it = std::find_if(c.images.begin(), c.images.end(),
                           [im](const std::unique_ptr<Image> &p) { return p.get() == im; });
    if (it != c.images.end())
        c.images.erase(it);
}

bool fd_read_only(int fd) {
    const Cache &c = cache();
    return fd >= 0 && static_cast<size_t>(fd) < c.read_only_fd.size() &&
           c.read_only_fd[static_cast<size_t>(fd)] != 0;
}

void forget_image(Image &im, bool size_too) {
    page_cache().drop_file(im);
    if (size_too)
        im.size_known = false;
}

bool system_read(int fd, int64_t offset, unsigned char *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ++cache().system_reads;
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0) { // end of file: short read
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

namespace {

// Whether the file's size is known, finding it out if need be. errno is left as it was.
bool size_known(Image &im, int fd) {
    if (im.size_known)
        return true;
    const int saved = errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        errno = saved;
        return false;
    }
    im.size = static_cast<int64_t>(st.st_size);
    im.size_known = true;
    return true;
}

// The bytes of page `page` (which lies within the file) and their number, loaded on a miss.
// Null when the page cannot be held, or when the load failed: the file is then not what was
// known of it, and its pages and size are forgotten. errno is left as it was.
const uint8_t *page_of(Image &im, int fd, int64_t page, uint32_t &length) {
    PageCache &pc = page_cache();
    if (const Frame *hit = pc.lookup(im, page)) {
        length = hit->length;
        return pc.data(*hit);
    }
    Frame *s = pc.take(im, page);
    if (s == nullptr)
        return nullptr;
    const int64_t at = page * file_cache_page_size;
    length = static_cast<uint32_t>(std::min(file_cache_page_size, im.size - at));
    const int saved = errno;
    if (!system_read(fd, at, pc.data(*s), length)) {
        pc.drop(*s);
        forget_image(im, true);
        errno = saved;
        return nullptr;
    }
    s->length = length;
    return pc.data(*s);
}

} // namespace

void image_written(Image &im, int64_t offset, const void *buf, size_t n) {
    const int64_t end = offset + static_cast<int64_t>(n);
    if (im.crash_view) {
        crash_view_written(im, offset, buf, n);
        return;
    }
    if (!im.size_known)
        return; // then no page of the file is cached
    PageCache &pc = page_cache();
    if (im.pages > 0 && end > im.size && im.size % file_cache_page_size != 0) {
        // The old last page grows: what lies between the old end and the write reads as zeros,
        // as in the file.
        const int64_t last = im.size / file_cache_page_size;
        if (Frame *s = pc.lookup(im, last)) {
            const int64_t at = last * file_cache_page_size;
            const auto grown = static_cast<uint32_t>(std::min(file_cache_page_size, end - at));
            std::memset(pc.data(*s) + s->length, 0, grown - s->length);
            s->length = grown;
        }
    }
    const int64_t old_size = im.size;
    im.size = std::max(im.size, end);
    const auto *src = static_cast<const uint8_t *>(buf);
    for (int64_t page = offset / file_cache_page_size; page * file_cache_page_size < end; ++page) {
        const int64_t at = page * file_cache_page_size;
        Frame *s = pc.lookup(im, page);
        if (s == nullptr) {
            // A page that the write makes known whole is taken in: one it covers, or one that
            // begins at or after the old end (zeros before the write). The records just
            // appended and the blocks just written back are the likeliest to be read next.
            const bool covered = at >= offset && at + file_cache_page_size <= end;
            if ((!covered && at < old_size) || !im.cache_writes || !im.cached)
                continue;
            s = pc.take(im, page);
            if (s == nullptr)
                continue;
            s->length = static_cast<uint32_t>(std::min(file_cache_page_size, im.size - at));
            if (!covered)
                std::memset(pc.data(*s), 0, s->length);
        }
        const int64_t from = std::max(at, offset);
        const int64_t to = std::min(at + static_cast<int64_t>(s->length), end);
        if (to > from)
            std::memcpy(pc.data(*s) + (from - at), src + (from - offset),
                        static_cast<size_t>(to - from));
    }
}

namespace {

// The usual read: n > 0 bytes at offset >= 0 within the file and within one cached page, served
// with one lookup and one copy. False, with nothing changed, when the read is not that case.
inline bool cached_page_read(const Image &im, int64_t offset, unsigned char *p, size_t n) {
    if (!im.size_known || im.crash_view || !im.cached || n == 0 ||
        static_cast<int64_t>(n) > im.size - offset)
        return false;
    const int64_t page = offset / file_cache_page_size;
    const auto in_page = static_cast<size_t>(offset - page * file_cache_page_size);
    if (in_page + n > kPage)
        return false;
    PageCache &pc = page_cache();
    const Frame *hit = pc.lookup(im, page);
    if (hit == nullptr || hit->length < in_page + n)
        return false;
    std::memcpy(p, pc.data(*hit) + in_page, n);
    return true;
}

// disk_read's cases other than the usual one, with the descriptor's image looked up (null when
// it has none). Kept out of line so that the usual case costs no call.
[[gnu::noinline]] bool image_read_rest(Image *im, int fd, int64_t offset, unsigned char *p,
                                       size_t n) {
    if (im != nullptr && im->crash_view)
        return crash_view_read(*im, offset, p, n);
    if (im == nullptr || n > kDirectRead || !im->cached || !size_known(*im, fd))
        return system_read(fd, offset, p, n);
    if (n == 0)
        return true;
    if (offset >= im->size) {
        errno = EIO;
        return false;
    }
    // As from the disk: what lies before the end of the file is delivered, and a read that
    // runs past the end fails.
    const size_t avail =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), im->size - offset));
    size_t done = 0;
    while (done < avail) {
        const int64_t at = offset + static_cast<int64_t>(done);
        const int64_t page = at / file_cache_page_size;
        const auto in_page = static_cast<size_t>(at - page * file_cache_page_size);
        uint32_t length = 0;
        const uint8_t *bytes = page_of(*im, fd, page, length);
        if (bytes == nullptr || length <= in_page)
            return system_read(fd, at, p + done, n - done);
        const size_t k = std::min(avail - done, size_t{length} - in_page);
        std::memcpy(p + done, bytes + in_page, k);
        done += k;
    }
    if (avail < n) {
        errno = EIO;
        return false;
    }
    return true;
}

// disk_read with the descriptor's image already looked up.
inline bool image_read(Image *im, int fd, int64_t offset, unsigned char *p, size_t n) {
    if (im != nullptr && cached_page_read(*im, offset, p, n))
        return true;
    return image_read_rest(im, fd, offset, p, n);
}

} // namespace

bool disk_read(int fd, int64_t offset, void *buf, size_t n) {
    if (offset < 0) {
        errno = EINVAL;
        return false;
    }
    return image_read(image_of(fd), fd, offset, static_cast<unsigned char *>(buf), n);
}

bool system_write(int fd, int64_t offset, const void *buf, size_t n) {
    const auto *p = static_cast<const unsigned char *>(buf);
    crash_before_write(fd, offset, n);
    const size_t allowed = crash_allows_write(n);
    size_t done = 0;
    while (done < allowed) {
        ssize_t r = ::pwrite(fd, p + done, allowed - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (r == 0) {
            errno = EIO;
            break;
        }
        done += static_cast<size_t>(r);
    }
    Image *im = image_of(fd);
    if (done < allowed) {
        // The file may hold part of the data now: what is known of it is dropped.
        if (im != nullptr)
            forget_image(*im, true);
        return false;
    }
    // After a simulated crash the process goes on as if the write had reached the file.
    if (im != nullptr && n > 0)
        image_written(*im, offset, buf, n);
    return true;
}

bool system_sync(int fd) {
    if (!crash_allows_change())
        return true;
    crash_synced(fd);
    // The data and whatever metadata is needed to read it back (a new size); not the times.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool system_truncate(int fd, int64_t size) {
    if (crash_allows_change()) {
        int r;
        while ((r = ::ftruncate(fd, static_cast<off_t>(size))) != 0 && errno == EINTR) {
        }
        if (r != 0)
            return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr) {
        // Pages reaching past the smaller size go, the old last page among them: when the file
        // grows, its length would no longer mark where the file ends.
        page_cache().drop_file(*im, im->size_known ? std::min(im->size, size) : 0);
        im->size = size;
        im->size_known = true;
        if (im->crash_view)
            im->believed.resize(static_cast<size_t>(size));
    }
    return true;
}

} // namespace file_detail

FileCacheLimits file_cache_limits() {
    return cache().limits;
}

void file_cache_set_limits(FileCacheLimits limits) {
    cache().limits = limits;
    page_cache().configure(limits);
}

int64_t file_cache_bytes() {
    return page_cache().bytes_held();
}

long file_system_reads() {
    return cache().system_reads;
}

bool file_read_exact(int fd, int64_t offset, void *buf, size_t n) {
    if (fault_hit(FaultKind::read)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr && im->overlay != nullptr)
        return im->overlay->read(offset, buf, n);
    return image_read(im, fd, offset, static_cast<unsigned char *>(buf), n);
}

bool file_write_exact(int fd, int64_t offset, const void *buf, size_t n) {
    if (fault_hit(FaultKind::write)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr && im->fenced) {
        errno = EIO;
        return false;
    }
    if (im != nullptr && im->overlay != nullptr) {
        if (fd_read_only(fd)) { // as the system would refuse it
            errno = EBADF;
            return false;
        }
        return im->overlay->write(offset, buf, n);
    }
    return system_write(fd, offset, buf, n);
}

bool file_sync(int fd) {
    if (fault_hit(FaultKind::commit)) {
        errno = EIO;
        return false;
    }
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // A file under an overlay reaches the disk when its holder puts it there.
    Image *im = image_of(fd);
    if (im != nullptr && im->fenced) {
        errno = EIO;
        return false;
    }
    if (im != nullptr && im->overlay != nullptr)
        return true;
    return system_sync(fd);
}

int64_t file_size(int fd) {
    Image *im = image_of(fd);
    if (im != nullptr && im->overlay != nullptr)
        return im->overlay->size();
    if (im != nullptr && im->size_known)
        return im->size;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    if (im != nullptr) {
        im->size = static_cast<int64_t>(st.st_size);
        im->size_known = true;
    }
    return static_cast<int64_t>(st.st_size);
}

File::~File() {
    close();
}

File::File(File &&other) noexcept : fd_(other.fd_), read_only_(other.read_only_) {
    other.fd_ = -1;
    other.read_only_ = false;
}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        read_only_ = other.read_only_;
        other.fd_ = -1;
        other.read_only_ = false;
    }
    return *this;
}

namespace {
int open_retry(const char *path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

File File::open(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return File();
    }
    int fd = -1;
    if (fault_hit(FaultKind::open_rw))
        errno = EACCES;
    else
        fd = open_retry(path, O_RDWR);
    bool read_only = false;
    if (fd < 0) {
        fd = open_retry(path, O_RDONLY);
        read_only = true;
    }
    if (fd < 0)
        return File();
    register_fd(fd, false, read_only);
    return File(fd, read_only);
}

File File::create(const char *path, bool exclusive) {
    if (path == nullptr) {
        errno = EINVAL;
        return File();
    }
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    int fd = open_retry(path, flags, 0644);
    if (fd < 0)
        return File();
    register_fd(fd, !exclusive);
    return File(fd, false);
}

bool File::commit() const {
    return file_sync(fd_);
}

void File::set_page_cache(bool on) const {
    Image *im = image_of(fd_);
    if (im == nullptr || im->cached == on)
        return;
    if (!on)
        page_cache().drop_file(*im);
    im->cached = on;
}

bool File::close() {
    if (fd_ < 0)
        return true;
    int fd = fd_;
    fd_ = -1;
    read_only_ = false;
    unregister_fd(fd);
    // A close interrupted by a signal has still released the descriptor on Linux: no retry.
    return ::close(fd) == 0;
}

int File::release() {
    unregister_fd(fd_);
    int fd = fd_;
    fd_ = -1;
    read_only_ = false;
    return fd;
}

bool file_publish(const char *temp_path, const char *path) {
    if (temp_path == nullptr || path == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (::link(temp_path, path) != 0)
        return false;
    ::unlink(temp_path);
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
    const int fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = system_sync(fd);
    ::close(fd);
    return ok;
}

namespace disk {

void set_overlay_finder(OverlayFinder finder) {
    overlay_finder = finder;
}

void set_overlay(int fd, FileOverlay *overlay) {
    if (Image *im = image_of(fd))
        im->overlay = overlay;
}

void fence(int fd) {
    if (Image *im = image_of(fd))
        im->fenced = true;
}

void register_fd(int fd, bool read_only) {
    file_detail::register_fd(fd, false, read_only);
}

void unregister_fd(int fd) {
    file_detail::unregister_fd(fd);
}

void set_cache_writes(int fd, bool on) {
    if (Image *im = image_of(fd))
        im->cache_writes = on;
}

void drop_cached(int fd) {
    if (Image *im = image_of(fd))
        forget_image(*im, false);
}

bool read(int fd, int64_t offset, void *buf, size_t n) {
    return disk_read(fd, offset, buf, n);
}

// The commit log's changes are fault points of kind disk.
bool disk_fault() {
    if (!fault_hit(FaultKind::disk))
        return false;
    errno = fault_disk_error();
    return true;
}

bool write(int fd, int64_t offset, const void *buf, size_t n) {
    return !disk_fault() && system_write(fd, offset, buf, n);
}

bool sync(int fd) {
    return !disk_fault() && system_sync(fd);
}

bool truncate(int fd, int64_t size) {
    return !disk_fault() && system_truncate(fd, size);
}

bool unlink(const char *path) {
    return !disk_fault() && system_unlink(path);
}

bool crash_armed() {
    return file_detail::crash_armed();
}

} // namespace disk

} // namespace platform
