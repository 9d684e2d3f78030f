// The redo log's format: checksums, the header, the checkpoint marker and the records, and the
// scan that finds what a log proves (the layout is in log.h).
#include "commitlog/log.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "storage/le.h"

namespace platform::file_detail {

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'R', 'E', 'D', 'O', 'L', '2'};
constexpr char kMarkerMagic[8] = {'Q', 'V', 'C', 'H', 'K', 'P', 'T', '2'};

// Hashing the salt and chain number ahead of the record makes a leftover record of an earlier
// chain fail its check, though neither value is stored in the record. Writer (add_record) and
// reader (read_record) must pass the same bytes: head and body, without the checksum.
uint64_t record_checksum(uint32_t salt, uint64_t chain, const uint8_t *record, size_t n) {
    uint8_t s[12];
    le::put_u32(s, salt);
    le::put_u64(s + 4, chain);
    return fnv1a(fnv1a(kFnvStart, s, sizeof s), record, n);
}

// Reads n bytes at offset: 1 when all came, 0 at the file's end, -1 with errno on an error.
int read_span(int fd, int64_t offset, uint8_t *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread may return fewer bytes than asked, so the loop resumes after those that came.
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset) + done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // Bytes already read stay in p, but the span counts as cut short.
        if (r == 0)
            return 0;
        done += static_cast<size_t>(r);
    }
    return 1;
}

// False with error 0 means there is no valid header, and false with error set means the read
// failed; scan_log tells the two apart by error alone. s.head may be partly filled on false, so it
// counts only once has_chain is true.
bool read_head(int fd, size_t members, LogScan &s, int &error) {
    error = 0;
    std::vector<uint8_t> h(header_size(members));
    const int r = read_span(fd, 0, h.data(), h.size());
    if (r < 0)
        error = errno;
    // The member count is compared before the checksum because it fixes where the checksum lies:
    // for 2 members, at 24 + 32 = 56.
    if (r <= 0 || std::memcmp(h.data(), kMagic, 8) != 0 || le::get_u32(h.data() + 8) != members)
        return false;
    const size_t body = h.size() - kChecksumSize;
    if (fnv1a(kFnvStart, h.data(), body) != le::get_u64(h.data() + body))
        return false;
    ChainHead &c = s.head;
    c.salt = le::get_u32(h.data() + 12);
    c.chain = le::get_u64(h.data() + 16);
    for (size_t i = 0; i < members; ++i) {
        const auto size = static_cast<int64_t>(le::get_u64(h.data() + 24 + 16 * i));
        if (size < -1 || size > static_cast<int64_t>(kMaxOffset))
            return false;
        c.sizes.push_back(size);
        c.fingerprints.push_back(le::get_u64(h.data() + 32 + 16 * i));
    }
    return true;
}

// The marker's target when the marker checks and belongs to the chain; -1 otherwise.
int64_t read_marker(int fd, const ChainHead &c, int &error) {
    error = 0;
    uint8_t m[kMarkerSize];
    const int r = read_span(fd, kMarkerAt, m, sizeof m);
    if (r < 0)
        error = errno;
    // Salt and chain number must match the header's, so a marker left by an earlier chain is
    // ignored.
    if (r <= 0 || std::memcmp(m, kMarkerMagic, 8) != 0 || le::get_u32(m + 8) != c.salt ||
        le::get_u64(m + 12) != c.chain ||
        fnv1a(kFnvStart, m, kMarkerSize - kChecksumSize) != le::get_u64(m + 28))
        return -1;
    const auto target = static_cast<int64_t>(le::get_u64(m + 20));
    return target >= kRecordsAt && target <= static_cast<int64_t>(kMaxOffset) ? target : -1;
}

// read_record fills the fields as it goes, so they hold a proven record only after it returns 1.
struct Record {
    uint32_t member = 0;
    int64_t offset = 0;
    uint32_t length = 0;
    uint64_t sum = 0; // its checksum
    int64_t next = 0; // where the record after it begins
};

// Reads and checks the record at pos into rec: 1, 0 at the chain's end (a record that does not
// check, or the file's end), -1 with errno on a read error.
int read_record(int fd, const LogScan &s, size_t members, int64_t pos, std::vector<uint8_t> &rec,
                Record &r) {
    // The head comes first because it gives the body's length.
    int got = read_span(fd, pos, rec.data(), kRecordHead);
    if (got <= 0)
        return got;
    r.member = le::get_u32(rec.data());
    r.offset = static_cast<int64_t>(le::get_u64(rec.data() + 4));
    r.length = le::get_u32(rec.data() + 12);
    const bool commit = r.member == kCommitMember;
    // These limits apply before the checksum can be tested, and they keep the second read inside
    // rec: a body is at most 512 bytes, or 8 * 16 + 8 = 136 in a commit record of kMaxMembers
    // files.
    if (commit
            ? (r.length != 8 * members + 8 || r.offset != 0)
            : (r.member >= members || r.offset < 0 || r.offset % kLogPage != 0 || r.length == 0 ||
               r.length > kLogPage || static_cast<uint64_t>(r.offset) > kMaxOffset))
        return 0;
    got = read_span(fd, pos + static_cast<int64_t>(kRecordHead), rec.data() + kRecordHead,
                    r.length + kChecksumSize);
    if (got <= 0)
        return got;
    const size_t body = kRecordHead + r.length;
    r.sum = le::get_u64(rec.data() + body);
    if (record_checksum(s.head.salt, s.head.chain, rec.data(), body) != r.sum)
        return 0;
    // The comparison is unsigned, so a negative size is refused too: unlike the header, a commit
    // record cannot hold -1.
    for (size_t i = 0; commit && i < members; ++i)
        if (le::get_u64(rec.data() + kRecordHead + 8 * i) > kMaxOffset)
            return 0;
    // Records are packed without alignment: a full page's record at 1024 ends at 1024 + 16 + 512 +
    // 8 = 1560.
    r.next = pos + static_cast<int64_t>(body + kChecksumSize);
    return 1;
}

// A page record waiting for its commit record; at is where its body begins in the log, past the
// record's head.
struct Seen {
    uint32_t member;
    int64_t page;
    int64_t at;
    uint32_t length;
};

} // namespace

// Words restart with each call, so hashing in two calls can differ from hashing the joined bytes:
// the 12 bytes of record_checksum take one word and then four single bytes. Any change here makes
// existing logs fail their checks.
uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
    constexpr uint64_t kPrime = 1099511628211ull;
    for (; n >= 8; p += 8, n -= 8)
        h = (h ^ le::get_u64(p)) * kPrime;
    for (; n > 0; ++p, --n)
        h = (h ^ *p) * kPrime;
    return h;
}

uint64_t fold(uint64_t digest, uint64_t sum) {
    uint8_t b[8];
    le::put_u64(b, sum);
    return fnv1a(digest, b, sizeof b);
}

// With kMaxMembers files this is 24 + 256 + 8 = 288 bytes, which ends before the marker at 512.
size_t header_size(size_t members) {
    return 24 + 16 * members + kChecksumSize;
}

// The same size and salt give the same pages in the same order, so a fingerprint can be computed
// again later. Pages may repeat: 1000 bytes make 2 pages, and all ten entries are then 0 or 1.
std::vector<int64_t> fingerprint_pages(int64_t size, uint32_t salt) {
    std::vector<int64_t> pages;
    if (size <= 0)
        return pages;
    const int64_t count = (size + kLogPage - 1) / kLogPage;
    pages.push_back(0);
    pages.push_back(count - 1);
    // The bit set above the 32-bit salt keeps the start nonzero even for salt 0.
    uint64_t x = salt | (uint64_t{1} << 40);
    for (int k = 0; k < 8; ++k) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the shift drops them.
        pages.push_back(static_cast<int64_t>((x >> 17) % static_cast<uint64_t>(count)));
    }
    return pages;
}

// The layout must stay in step with read_head. head.fingerprints needs an entry for each of
// head.sizes.
std::vector<uint8_t> encode_header(const ChainHead &head) {
    const size_t members = head.sizes.size();
    std::vector<uint8_t> h(header_size(members));
    std::memcpy(h.data(), kMagic, sizeof kMagic);
    le::put_u32(h.data() + 8, static_cast<uint32_t>(members));
    le::put_u32(h.data() + 12, head.salt);
    le::put_u64(h.data() + 16, head.chain);
    for (size_t i = 0; i < members; ++i) {
        le::put_u64(h.data() + 24 + 16 * i, static_cast<uint64_t>(head.sizes[i]));
        le::put_u64(h.data() + 32 + 16 * i, head.fingerprints[i]);
    }
    const size_t body = h.size() - kChecksumSize;
    le::put_u64(h.data() + body, fnv1a(kFnvStart, h.data(), body));
    return h;
}

std::vector<uint8_t> encode_marker(uint32_t salt, uint64_t chain, int64_t target) {
    std::vector<uint8_t> m(kMarkerSize);
    std::memcpy(m.data(), kMarkerMagic, sizeof kMarkerMagic);
    le::put_u32(m.data() + 8, salt);
    le::put_u64(m.data() + 12, chain);
    le::put_u64(m.data() + 20, static_cast<uint64_t>(target));
    le::put_u64(m.data() + 28, fnv1a(kFnvStart, m.data(), kMarkerSize - kChecksumSize));
    return m;
}

// Nothing is range-checked here: a record outside the limits of read_record would end a later
// scan. body must not point into buf, which may reallocate as it grows.
uint64_t add_record(uint32_t salt, uint64_t chain, std::vector<uint8_t> &buf, uint32_t member,
                    int64_t offset, const uint8_t *body, size_t n) {
    // buf may already hold other records; the checksum covers only this one.
    const size_t start = buf.size();
    uint8_t head[kRecordHead];
    le::put_u32(head, member);
    le::put_u64(head + 4, static_cast<uint64_t>(offset));
    le::put_u32(head + 12, static_cast<uint32_t>(n));
    buf.insert(buf.end(), head, head + kRecordHead);
    buf.insert(buf.end(), body, body + n);
    const uint64_t sum = record_checksum(salt, chain, buf.data() + start, buf.size() - start);
    uint8_t b[8];
    le::put_u64(b, sum);
    buf.insert(buf.end(), b, b + 8);
    return sum;
}

bool log_read(int fd, int64_t offset, uint8_t *p, size_t n) {
    const int r = read_span(fd, offset, p, n);
    // Reaching the end sets no errno of its own, so one is supplied.
    if (r == 0)
        errno = EIO;
    return r > 0;
}

// Page records are gathered in transaction and reach s only when a commit record with the right
// digest follows. A torn or unfinished tail thus leaves pages, sizes and end as of the commit
// before it.
bool scan_log(int fd, size_t members, LogScan &s) {
    s = LogScan{};
    try {
        int error = 0;
        s.has_chain = read_head(fd, members, s, error);
        if (!s.has_chain) {
            errno = error;
            return error == 0;
        }
        s.marker_target = read_marker(fd, s.head, error);
        if (error != 0) {
            errno = error;
            return false;
        }
        s.pages.resize(members);
        s.sizes = s.head.sizes;
        // Sized for the largest record, 16 + 512 + 8 = 536 bytes, and reused for each one.
        std::vector<uint8_t> rec(kRecordHead + static_cast<size_t>(kLogPage) + kChecksumSize);
        std::vector<Seen> transaction; // the records since the last commit record
        uint64_t digest = kFnvStart;
        Record r;
        for (int64_t pos = kRecordsAt;; pos = r.next) {
            const int got = read_record(fd, s, members, pos, rec, r);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (r.member != kCommitMember) {
                digest = fold(digest, r.sum);
                transaction.push_back({r.member, r.offset / kLogPage,
                                       pos + static_cast<int64_t>(kRecordHead), r.length});
                continue;
            }
            // A record whose older version the disk kept does not match the commit's digest.
            const uint8_t *body = rec.data() + kRecordHead;
            if (le::get_u64(body + 8 * members) != digest)
                break;
            // Going in log order lets a later record of the same page replace the earlier one. p
            // is used at once, since the next add may move entries.
            for (const Seen &e : transaction) {
                Pending *p = s.pages[e.member].find(e.page);
                if (p == nullptr)
                    p = &s.pages[e.member].add(e.page);
                p->at = e.at;
                p->length = e.length;
            }
            transaction.clear();
            // Each transaction's digest starts afresh, and the commit record's own checksum is not
            // folded in.
            digest = kFnvStart;
            for (size_t i = 0; i < members; ++i)
                s.sizes[i] = static_cast<int64_t>(le::get_u64(body + 8 * i));
            s.end = r.next;
            ++s.commits;
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

} // namespace platform::file_detail
