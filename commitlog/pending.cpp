// Pending pages of a commit group: the pages a transaction changed, held in memory and spilled
// to the log past the bound, and the reads and writes of held files, which find each page where
// it is: pending (held or spilled), committed (its latest record in the log), or on the disk.
//
// Rules of the pending pages:
//   P1. A page is pending from its first changing write to the end of its transaction; a write
//       that changes no byte of a page leaves it where it is and takes no memory.
//   P2. The held pages take file_group_pending() bytes: at most the bound after every read and
//       every successful write (a write passes it by one page at most before it spills).
//   P3. A spill appends whole pages (up to their file's end) to the log past the last commit,
//       never to the files, and without a sync: only a commit record makes them count.
//   P4. Reads never move a page: only writes bring a spilled page back into memory.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "commitlog/group_internal.h"
#include "fault/invariant.h"
#include "storage/file.h"

namespace platform::file_detail {

namespace {

// The bytes of a page that a record holds: the record's from the log, the disk's after them.
bool logged_page(const Member &m, int64_t page, const Spilled &s, uint8_t *out) {
    return disk_bytes(m, page, static_cast<int64_t>(s.length), kPage, out) &&
           read_in_pieces(m.group->log_fd, s.at, out, s.length);
}

// A free place among m's held pages, made when there is none. Throws std::bad_alloc.
int32_t take_held(Member &m) {
    if (m.free_held.empty()) {
        m.free_held.reserve(m.held.size() + 1); // so that giving it back never allocates
        m.held.emplace_back();
        return static_cast<int32_t>(m.held.size() - 1);
    }
    const int32_t i = m.free_held.back();
    m.free_held.pop_back();
    return i;
}

void give_back_held(Member &m, int32_t i) {
    m.held[static_cast<size_t>(i)].number = -1;
    m.free_held.push_back(i); // room reserved by take_held
}

// Rule P2: the pending bytes are the held pages' own.
[[maybe_unused]] bool pending_bytes_match(const FileGroup &g) {
    int64_t held = 0;
    for (const auto &m : g.members)
        held += static_cast<int64_t>(m->held.size() - m->free_held.size()) * kPage;
    return held == g.pending;
}

// Notes the checksum of the record that begins at `record` in the log, in log order.
void note_sum(FileGroup &g, int64_t record, uint64_t sum) {
    if (g.sums.empty() || g.sums.back().first < record) {
        g.sums.emplace_back(record, sum);
        return;
    }
    const auto it =
        std::lower_bound(g.sums.begin(), g.sums.end(), std::make_pair(record, uint64_t{0}));
    if (it != g.sums.end() && it->first == record)
        it->second = sum;
    else
        g.sums.insert(it, {record, sum});
}

// A held page chosen to spill, with what the spill needs of it.
struct Placed {
    uint64_t used;
    Member *m;
    int64_t page;
    int32_t held;
    Spilled where;
    int64_t record; // where its record begins in the log; -1 for none
    uint64_t sum;
    int64_t earlier; // where its earlier record's body is in the log; -1 for none
    uint32_t earlier_length;
    bool changed;   // as the page has them: the loop below then reads a page only to
    bool unchanged; // copy its bytes (lo >= hi: as the committed state holds it)
};

// A spill writes out the pages longest unused, a sixteenth of the bound but at least a run's
// worth (half the bound at most): a transaction larger than the bound keeps almost the whole
// bound of its pages in memory (fewer loads back from the log), and each spill is still a long
// sorted run of writes.
constexpr int64_t kSpillShare = 16;
int64_t spill_share(int64_t bound) {
    return std::max(bound / kSpillShare, std::min(bound / 2, kMaxRun));
}

// The held pages longest unused, all but the bound less its spill share. Throws std::bad_alloc.
std::vector<Placed> choose_spilled(FileGroup &g) {
    // The held pages, not the whole index: that holds every page spilled before as well.
    size_t held = 0;
    for (const auto &m : g.members)
        held += m->held.size() - m->free_held.size();
    const auto keep = static_cast<size_t>((spill_bound() - spill_share(spill_bound())) / kPage);
    if (held <= keep)
        return {};
    const size_t out = held - keep;
    // The newest use among the pages that go: found from the uses alone (8 bytes a page), so
    // that choosing costs little memory beside the bound. Every use has a clock tick of its own.
    uint64_t newest = 0;
    {
        std::vector<uint64_t> uses;
        uses.reserve(held);
        for (const auto &m : g.members)
            for (const Page &page : m->held)
                if (page.number >= 0)
                    uses.push_back(page.used);
        const auto nth = uses.begin() + static_cast<std::ptrdiff_t>(out - 1);
        std::nth_element(uses.begin(), nth, uses.end());
        newest = *nth;
    }
    std::vector<Placed> placed;
    placed.reserve(out);
    for (auto &m : g.members)
        for (size_t i = 0; i < m->held.size() && placed.size() < out; ++i)
            if (const Page &page = m->held[i]; page.number >= 0 && page.used <= newest)
                placed.push_back({page.used,
                                  m.get(),
                                  page.number,
                                  static_cast<int32_t>(i),
                                  {},
                                  -1,
                                  0,
                                  page.logged.at,
                                  page.logged.length,
                                  page.changed,
                                  page.lo >= page.hi});
    // Records to write over go in log order, so that those that adjoin (pages spilled together
    // before often spill together again) go in one write; new records go in file order, so that
    // neighbouring pages, often read one after the other, lie side by side in the log.
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        const auto ea = static_cast<uint64_t>(a.earlier), eb = static_cast<uint64_t>(b.earlier);
        if (ea != eb)
            return ea < eb; // -1 last
        if (a.m->index != b.m->index)
            return a.m->index < b.m->index;
        return a.page < b.page;
    });
    return placed;
}

// Writes the records of the chosen pages: over their earlier records where the length is the
// same (nothing past the last commit record was synced), else appended. touched: whether the
// log may have taken part of them.
bool write_spilled(FileGroup &g, std::vector<Placed> &placed, bool &touched) {
    std::vector<uint8_t> buf, again;
    int64_t again_at = 0;
    const auto flush_buf = [&] { return write_out(g, buf, touched); };
    const auto flush_again = [&] {
        if (again.empty())
            return true;
        touched = true;
        const bool r = disk::write(g.log_fd, again_at, again.data(), again.size());
        again.clear();
        return r;
    };
    if (!begin_records(g, buf))
        return false;
    for (Placed &e : placed) {
        const Spilled logged{e.earlier, e.earlier_length};
        if (logged.at >= 0 && !e.changed) {
            e.where = logged; // its record holds it as it is
            e.record = e.where.at - static_cast<int64_t>(kRecordHead);
            continue;
        }
        if (e.unchanged)
            continue; // as the committed state holds it: nothing to keep
        const Page &page = e.m->held[static_cast<size_t>(e.held)];
        // The whole page (up to the file's end): a read of it then takes one transfer.
        const int64_t offset = e.page * kPage;
        const auto len = static_cast<uint32_t>(std::min(kPage, e.m->size_ - offset));
        if (logged.at >= 0 && logged.length == len) {
            const int64_t record = logged.at - static_cast<int64_t>(kRecordHead);
            if (!again.empty() &&
                (again_at + static_cast<int64_t>(again.size()) != record ||
                 static_cast<int64_t>(again.size()) >= kMaxRun) &&
                !flush_again())
                return false;
            if (again.empty())
                again_at = record;
            e.sum = add_record(g.salt, g.chain, again, e.m->index, offset, page.bytes, len);
            e.where = logged;
        } else {
            if (static_cast<int64_t>(buf.size()) >= kMaxRun && !flush_buf())
                return false;
            const auto start = static_cast<int64_t>(buf.size());
            e.sum = add_record(g.salt, g.chain, buf, e.m->index, offset, page.bytes, len);
            e.where = {g.log_end + start + static_cast<int64_t>(kRecordHead), len};
        }
        e.record = e.where.at - static_cast<int64_t>(kRecordHead);
    }
    return flush_buf() && flush_again();
}

// Appends the pages held in memory longest unused to the log, until the bound less its spill
// share (spill_share) is left, and lets go of them: reads find them through the members' indexes
// (rule P3). False with errno; the pages stay held unless the log may have taken part of them (the
// group is unusable then: the transaction cannot be completed).
bool spill(FileGroup &g) {
    if (!open_log(g) || !checkpoint_if_full(g))
        return false;
    std::vector<Placed> placed;
    bool touched = false;
    bool ok = true;
    // Spilled pages are read again soon: they are taken into the cache as they go out.
    disk::set_cache_writes(g.log_fd, true);
    try {
        placed = choose_spilled(g);
        ok = write_spilled(g, placed, touched);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        ok = false;
    }
    disk::set_cache_writes(g.log_fd, false);
    if (!ok) {
        if (touched)
            make_unusable(g); // what the log holds of them is unknown
        return false;
    }
    g.spilled = g.spilled || !placed.empty();
    try {
        for (const Placed &e : placed) {
            if (e.record >= 0) {
                Pending &entry = *e.m->pending.find(e.page);
                entry.at = e.where.at;
                entry.length = e.where.length;
                entry.held = -1;
                if (e.changed)
                    note_sum(g, e.record, e.sum);
            } else {
                e.m->pending.erase(e.page); // the committed state holds it
            }
            give_back_held(*e.m, e.held);
            g.pending -= kPage;
        }
    } catch (const std::bad_alloc &) {
        make_unusable(g);
        errno = ENOMEM;
        return false;
    }
    QV_INVARIANT(pending_bytes_match(g));
    return true;
}

// How many leading (trailing) bytes of a and b agree, of n.
size_t common_prefix(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n && std::memcmp(a + i, b + i, 8) == 0)
        i += 8;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}
size_t common_suffix(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n && std::memcmp(a + n - i - 8, b + n - i - 8, 8) == 0)
        i += 8;
    while (i < n && a[n - i - 1] == b[n - i - 1])
        ++i;
    return i;
}

// The bytes of page p of m as the transaction left them so far when it is not held in memory:
// its spilled record (e: its pending entry, null when it has none), else the committed state.
bool load_page(const Member &m, int64_t p, const Pending *e, uint8_t *out) {
    return e != nullptr ? logged_page(m, p, e->logged(), out) : committed_page(m, p, out);
}

// Holds page p of m in memory with the bytes that load_page gave. Null with errno.
Page *hold_loaded(Member &m, int64_t p, const uint8_t *bytes) {
    FileGroup &g = *m.group;
    int32_t place = -1;
    Pending *e = nullptr;
    try {
        place = take_held(m);
        e = m.pending.find(p);
        if (e == nullptr)
            e = &m.pending.add(p);
    } catch (const std::bad_alloc &) {
        if (place >= 0)
            give_back_held(m, place);
        errno = ENOMEM;
        return nullptr;
    }
    e->held = place;
    Page &page = m.held[static_cast<size_t>(place)];
    std::memcpy(page.bytes, bytes, static_cast<size_t>(kPage));
    page.number = p;
    page.lo = static_cast<int32_t>(kPage);
    page.hi = 0;
    page.changed = false;
    page.logged = e->logged();
    if (e->at >= 0) {
        // Back from the log, as its record holds it: logged again if it changes before the
        // commit.
        page.lo = 0;
        page.hi = static_cast<int32_t>(e->length);
    }
    page.used = ++g.clock;
    g.pending += kPage;
    return &page;
}

// Fails an access to a group that cannot take it (rule R7).
bool refused(const FileGroup &g) {
    if (g.state == FileGroupState::usable)
        return false;
    errno = ESTALE;
    return true;
}

// A group that may not change its files takes a write that changes no byte as done (an
// unchanged database is closed untouched) and refuses any other with EROFS.
bool write_without_change(Member &m, int64_t offset, const uint8_t *in, size_t n) {
    // Never destroyed: the database library's exit handler may still write here after the
    // program's static objects are gone.
    static auto *now = new std::vector<uint8_t>;
    try {
        now->resize(n);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    if (offset + static_cast<int64_t>(n) <= m.size_ && member_read(m, offset, now->data(), n) &&
        std::memcmp(now->data(), in, n) == 0)
        return true;
    errno = EROFS;
    return false;
}

// The held page p that a write of [from, to) (src, its first same_to bytes within the file)
// goes into: the one in memory, or the page loaded from where it is now and held. Null when the
// write leaves the page as it is (rule P1: it stays where it is); ok false with errno when the
// page could not be had. Pages held before this one spill first: pending bytes pass the bound by
// one page at most; a failed spill keeps what the write changed so far pending.
Page *page_for_write(Member &m, int64_t p, int64_t offset, int64_t from, int64_t to,
                     const uint8_t *src, size_t same_to, bool &ok) {
    FileGroup &g = *m.group;
    static auto *scratch = new std::vector<uint8_t>(static_cast<size_t>(kPage));
    const Pending *e = m.pending.find(p);
    if (e != nullptr && e->held >= 0)
        return &held_page(m, *e);
    const int64_t at = p * kPage;
    const auto len = static_cast<size_t>(to - from);
    if (!load_page(m, p, e, scratch->data())) {
        ok = false;
        return nullptr;
    }
    if (same_to == len && std::memcmp(scratch->data() + (from - at), src, len) == 0)
        return nullptr;
    if (g.pending > spill_bound()) {
        if (at > offset) // [offset, this page) is written
            m.size_ = std::max(m.size_, at);
        // A spill leaves this page as it is (not held, so not spilled by it).
        if (!spill(g)) {
            ok = false;
            return nullptr;
        }
    }
    Page *page = hold_loaded(m, p, scratch->data());
    ok = page != nullptr;
    return page;
}

// Takes len bytes at within of the page and widens its changed range by the bytes that differ,
// and every byte that grows the file (those past same_to).
void take_bytes(FileGroup &g, Page &page, int64_t within, const uint8_t *src, size_t len,
                size_t same_to) {
    page.used = ++g.clock;
    uint8_t *dst = page.bytes + within;
    const size_t lo = common_prefix(src, dst, same_to);
    size_t hi = len;
    if (lo == len)
        hi = lo; // nothing changes in this page
    else if (same_to == len)
        hi = len - common_suffix(src + lo, dst + lo, len - lo);
    if (lo < hi) {
        page.changed = true;
        page.lo = std::min(page.lo, static_cast<int32_t>(within + static_cast<int64_t>(lo)));
        page.hi = std::max(page.hi, static_cast<int32_t>(within + static_cast<int64_t>(hi)));
    }
    std::memcpy(dst, src, len);
}

} // namespace

bool read_in_pieces(int fd, int64_t offset, uint8_t *out, size_t n) {
    // The page cache serves the pieces it holds without a system call (it sends a read of a
    // whole page straight to the file).
    while (n > 0) {
        const auto k = static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(n), file_cache_page_size - offset % file_cache_page_size));
        if (!disk::read(fd, offset, out, k))
            return false;
        offset += static_cast<int64_t>(k);
        out += k;
        n -= k;
    }
    return true;
}

bool disk_bytes(const Member &m, int64_t page, int64_t from, int64_t to, uint8_t *out) {
    const int64_t at = page * kPage;
    const int64_t on_disk = std::clamp<int64_t>(m.disk_size - at, from, to);
    std::memset(out + on_disk, 0, static_cast<size_t>(to - on_disk));
    return on_disk == from ||
           disk::read(m.fd, at + from, out + from, static_cast<size_t>(on_disk - from));
}

bool committed_page(const Member &m, int64_t p, uint8_t *out) {
    const Pending *c = m.committed.find(p);
    return c != nullptr ? logged_page(m, p, c->logged(), out) : disk_bytes(m, p, 0, kPage, out);
}

// A transaction of this many pages or more leaves enough freed heap behind (its index and held
// pages) to be worth giving back to the system when it ends: smaller ones reuse it.
constexpr size_t kTrimAfterPages = 4096;

void drop_pending(FileGroup &g) {
    size_t pages = 0;
    for (auto &m : g.members) {
        pages += m->pending.size();
        m->pending.clear();
        m->held.clear();
        m->free_held.clear();
        m->size_ = m->committed_size;
    }
    g.pending = 0;
    g.spilled = false;
    g.sums.clear();
    if (pages >= kTrimAfterPages)
        give_back_free_memory();
}

bool member_read(Member &m, int64_t offset, void *buf, size_t n) {
    FileGroup &g = *m.group;
    if (refused(g))
        return false;
    if (n == 0)
        return true;
    // Nothing pending or committed since the chain began and the bytes within the file as the
    // disk holds it: the disk's bytes are the answer, as the general path below would find.
    if (m.pending.size() == 0 && m.committed.size() == 0 &&
        static_cast<int64_t>(n) <= std::min(m.size_, m.disk_size) - offset)
        return disk::read(m.fd, offset, buf, n);
    if (offset >= m.size_) {
        errno = EIO;
        return false;
    }
    auto *out = static_cast<uint8_t *>(buf);
    const size_t avail =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m.size_ - offset));
    const int64_t end = offset + static_cast<int64_t>(avail);
    // Bytes [a, b) as the disk holds them, zeros past its end.
    const auto from_disk = [&](int64_t a, int64_t b) {
        const int64_t on_disk = std::clamp(m.disk_size, a, b);
        std::memset(out + (on_disk - offset), 0, static_cast<size_t>(b - on_disk));
        return on_disk == a ||
               disk::read(m.fd, a, out + (a - offset), static_cast<size_t>(on_disk - a));
    };
    // Each page from where it is now: memory, the log (a logged page stays there when it is
    // read, through the page cache, so a hot one costs no system call; rule P4) or the disk,
    // with the disk's pages that adjoin read in one transfer.
    int64_t run = -1; // where the pages to read from the disk begin; -1 for none
    for (int64_t p = offset / kPage; p * kPage < end; ++p) {
        const int64_t at = p * kPage;
        const int64_t from = std::max(at, offset);
        const int64_t to = std::min(at + kPage, end);
        const Pending *e = m.pending.find(p);
        if (e == nullptr)
            e = m.committed.find(p);
        if (e == nullptr) {
            if (run < 0)
                run = from;
            continue;
        }
        if (run >= 0 && !from_disk(run, from))
            return false;
        run = -1;
        if (e->held >= 0) {
            Page &page = held_page(m, *e);
            page.used = ++g.clock;
            std::memcpy(out + (from - offset), page.bytes + (from - at),
                        static_cast<size_t>(to - from));
            continue;
        }
        const int64_t hi = std::clamp(at + static_cast<int64_t>(e->length), from, to);
        if ((to > hi && !from_disk(hi, to)) ||
            (from < hi && !disk::read(g.log_fd, e->at + (from - at), out + (from - offset),
                                      static_cast<size_t>(hi - from))))
            return false;
    }
    if (run >= 0 && !from_disk(run, end))
        return false;
    if (avail < n) {
        errno = EIO;
        return false;
    }
    return true;
}

bool member_write(Member &m, int64_t offset, const void *buf, size_t n) {
    FileGroup &g = *m.group;
    if (refused(g))
        return false;
    if (n == 0)
        return true;
    const auto *in = static_cast<const uint8_t *>(buf);
    const int64_t end = offset + static_cast<int64_t>(n);
    if (!g.writable)
        return write_without_change(m, offset, in, n);
    try {
        for (int64_t p = offset / kPage; p * kPage < end; ++p) {
            const int64_t at = p * kPage;
            const int64_t from = std::max(at, offset);
            const int64_t to = std::min(at + kPage, end);
            const uint8_t *src = in + (from - offset);
            // Bytes at or past the pending end grow the file: they change it whatever they hold.
            const auto same_to =
                static_cast<size_t>(std::clamp<int64_t>(m.size_ - from, 0, to - from));
            bool ok = true;
            Page *page = page_for_write(m, p, offset, from, to, src, same_to, ok);
            if (!ok)
                return false;
            if (page != nullptr)
                take_bytes(g, *page, from - at, src, static_cast<size_t>(to - from), same_to);
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    m.size_ = std::max(m.size_, end);
    QV_INVARIANT(pending_bytes_match(g));
    if (g.pending > spill_bound())
        return spill(g);
    return true;
}

} // namespace platform::file_detail
