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
// The rules of the page cache's counts, checked after every change of them in the sanitizer
// build (PageCache::counts_hold):
//   1. Each frame below used_ is either held (a file owns it) or on the free list, once; the
//      frames from used_ on are untouched, and used_ stays within the capacity.
//   2. The table has exactly one entry per held frame, found by probing from its key's home,
//      naming that frame and its key, with a length of at most one page; it is at most half
//      full.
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

// Where a cached page is: the hash table's entry for it. key 0 marks an empty entry.
struct Slot {
    uint64_t key = 0;
    uint32_t frame = 0;
    uint32_t length = 0; // bytes of the page that lie within the file
};

// A frame's owner, for replacing and dropping it.
struct Frame {
    Image *file = nullptr; // null: the frame is free
    uint64_t key = 0;
    uint32_t next_free = 0;
};

// The table's key of a page: the file's number above the page number. Pages outside the range
// of the page number are not cached.
constexpr int kPageBits = 36;
constexpr int64_t kMostPages = int64_t{1} << kPageBits;
constexpr uint32_t kMostIds = uint32_t{1} << (64 - kPageBits);
uint64_t page_key(const Image &file, int64_t page) {
    return (uint64_t{file.id} << kPageBits) | static_cast<uint64_t>(page);
}

// Fixed-size pages of open files. Invariant: a file's cached page holds exactly what the file
// holds there, length = min(page size, file size - page start) > 0, and a file with cached
// pages has its size known. The table is open-addressed (linear probing, at most half full), so
// that a lookup usually reads one cache line; frames, data and table are allocated once, when
// the first page is taken after the limits were set, and the frames are used in order before
// any is replaced.
class PageCache {
  public:
    // Drops every page and sets the bounds in bytes (whole pages).
    void configure(FileCacheLimits limits) {
        for (size_t f = 0; f < used_; ++f)
            if (frames_[f].file != nullptr)
                frames_[f].file->pages = 0;
        frames_ = {};
        table_ = {};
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
        QV_INVARIANT(counts_hold(nullptr));
    }

    // The table entry of the page (marked as used), or null.
    Slot *lookup(const Image &file, int64_t page) {
        if (!allocated_ || page < 0 || page >= kMostPages)
            return nullptr;
        const uint64_t key = page_key(file, page);
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            Slot &s = table_[i];
            if (s.key == key) {
                referenced_[s.frame] = 1;
                return &s;
            }
            if (s.key == 0)
                return nullptr;
        }
    }

    // An entry for the page, which must not be cached, with length 0 and a frame whose bytes
    // the caller fills. Null when the bounds or the memory allow no page of this file.
    Slot *take(Image &file, int64_t page) {
        if (per_file_ == 0 || page < 0 || page >= kMostPages || !allocate())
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
        const uint64_t key = page_key(file, page);
        frames_[f].file = &file;
        frames_[f].key = key;
        // Unmarked: a page read once is the first to go, so that a run of reads of fresh pages
        // does not push out the pages used again and again (the tree's upper levels).
        referenced_[f] = 0;
        ++file.pages;
        size_t i = home(key);
        while (table_[i].key != 0)
            i = (i + 1) & mask_;
        table_[i] = Slot{key, f, 0};
        QV_INVARIANT(counts_hold(&file, evicted));
        return &table_[i];
    }

    uint8_t *data(const Slot &s) { return data_.get() + size_t{s.frame} * kPage; }

    // Frees a taken page.
    void drop(const Slot &s) {
        [[maybe_unused]] const Image *owner = frames_[s.frame].file;
        release(s.frame);
        QV_INVARIANT(counts_hold(owner));
    }

    // Drops the file's pages that reach beyond byte `keep_below` (all of them for 0).
    void drop_file(Image &file, int64_t keep_below = 0) {
        for (uint32_t f = 0; f < used_ && file.pages > 0; ++f) {
            const Frame &fr = frames_[f];
            const auto page = static_cast<int64_t>(fr.key & (kMostPages - 1));
            if (fr.file == &file && (page + 1) * file_cache_page_size > keep_below)
                release(f);
        }
        QV_INVARIANT(counts_hold(&file));
    }

    int64_t bytes_held() const {
        int64_t n = 0;
        for (uint32_t f = 0; f < used_; ++f)
            n += frames_[f].file != nullptr ? file_cache_page_size : 0;
        return n;
    }

  private:
    // Whether the rules of the counts hold (see the list above). The files given, whose counts
    // have just changed, are recounted from the frames; those of the other files were checked
    // when they changed. Reads every frame and table entry, and allocates nothing.
    bool counts_hold(const Image *changed, const Image *also = nullptr) const {
        // Plain pointers: the sanitizer build is unoptimised, and this runs on every miss.
        const Frame *frames = frames_.data();
        const Slot *table = table_.data();
        const size_t frame_count = frames_.size(), slots = table_.size();
        // 1: the frames in use, held or free.
        int64_t held = 0, of_changed = 0, of_also = 0;
        for (uint32_t f = 0; f < used_; ++f) {
            const Image *owner = frames[f].file;
            held += owner != nullptr ? 1 : 0;
            of_changed += owner != nullptr && owner == changed ? 1 : 0;
            of_also += owner != nullptr && owner == also ? 1 : 0;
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
        // 2: the table, one entry per held frame.
        int64_t entries = 0;
        for (size_t i = 0; i < slots; ++i)
            entries += table[i].key != 0 ? 1 : 0;
        if (entries != held || 2 * static_cast<size_t>(entries) > slots)
            return false;
        for (uint32_t f = 0; f < used_; ++f) {
            const Frame &fr = frames[f];
            if (fr.file == nullptr)
                continue;
            size_t i = home(fr.key);
            while (table[i].key != fr.key && table[i].key != 0)
                i = (i + 1) & mask_;
            if (table[i].key != fr.key || table[i].frame != f || table[i].length > kPage)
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

    size_t home(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask_;
    }

    bool allocate() {
        if (allocated_)
            return true;
        if (capacity_ == 0)
            return false;
        size_t slots = 2;
        while (slots < 2 * size_t{capacity_})
            slots *= 2;
        try {
            // The data area is left uninitialised: its memory is touched as frames are used.
            data_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{capacity_} * kPage);
            frames_.assign(capacity_, Frame{});
            referenced_.assign(capacity_, 0);
            table_.assign(slots, Slot{});
        } catch (const std::bad_alloc &) {
            data_.reset();
            frames_ = {};
            referenced_ = {};
            table_ = {};
            capacity_ = per_file_ = 0;
            return false;
        }
        mask_ = slots - 1;
        allocated_ = true;
        return true;
    }

    // Removes a used frame's entry from the table and the frame from its file's count; the
    // frame is left without an owner. The entries after it move back where their probe allows,
    // so that no search stops early at the hole.
    void unlink(uint32_t f) {
        Frame &fr = frames_[f];
        size_t i = home(fr.key);
        while (table_[i].key != fr.key)
            i = (i + 1) & mask_;
        for (size_t j = (i + 1) & mask_; table_[j].key != 0; j = (j + 1) & mask_) {
            const size_t k = home(table_[j].key);
            // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                table_[i] = table_[j];
                i = j;
            }
        }
        table_[i] = Slot{};
        --fr.file->pages;
        fr.file = nullptr;
        fr.key = 0;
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
    std::unique_ptr<uint8_t[]> data_;
    std::vector<Slot> table_;
    size_t mask_ = 0;
    uint32_t capacity_ = 0, per_file_ = 0, used_ = 0, hand_ = 0;
    uint32_t free_ = kNoFrame; // frames dropped since they were first used
    bool allocated_ = false;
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

// A number for a new image. When the numbers run out, every page is dropped and the open
// files are numbered afresh.
uint32_t new_id() {
    Cache &c = cache();
    if (c.next_id >= kMostIds) {
        page_cache().configure(c.limits);
        c.next_id = 1;
        for (const auto &p : c.images)
            p->id = c.next_id++;
    }
    return c.next_id++;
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
            im->id = new_id();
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
    if (const Slot *hit = pc.lookup(im, page)) {
        length = hit->length;
        return pc.data(*hit);
    }
    Slot *s = pc.take(im, page);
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
        if (Slot *s = pc.lookup(im, last)) {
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
        Slot *s = pc.lookup(im, page);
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
    const Slot *hit = pc.lookup(im, page);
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
