// The redo log's format: encoding its header, checkpoint marker and records, and scanning a log
// for what it proves. Internal to the commit groups.
//
// Log layout (NAME.JNL; little-endian integers). The log holds one chain of commits, begun when
// the files were last known synced:
//
//   Header (at offset 0; zeros up to offset 512)
//     0        8  magic "QVREDOL2"
//     8        4  u32 member count m (1..kMaxMembers)
//     12       4  u32 salt, random per chain
//     16       8  u64 chain number, one more than the chain before it
//     24     16m  per file: i64 size at the chain's start (-1: no such file), u64 fingerprint
//                 (a digest of its first and last page and eight pages the salt picks)
//     24+16m   8  u64 checksum of the bytes before it
//   Checkpoint marker (at offset 512; all zeros while no checkpoint of this chain has begun)
//     0        8  magic "QVCHKPT2"
//     8        4  u32 salt of the chain
//     12       8  u64 chain number
//     20       8  i64 target: the end of the last commit record that the files are taken to
//     28       8  u64 checksum of the bytes before it
//   Record (one after the other, from offset 1024)
//     0        4  u32 member index, or 0xffffffff for a commit record
//     4        8  i64 byte offset in the file: a page's start (0 in a commit record)
//     12       4  u32 length n of the body: 1..512, the page up to its file's end then
//                 (8m + 8 in a commit record)
//     16       n  the page's bytes; in a commit record each file's i64 final size, then the u64
//                 digest of the checksums of the records since the commit record before it,
//                 folded in log order
//     16+n     8  u64 checksum of the salt, the chain number and the record's bytes before it
//
// Checksums are FNV-1a over 64-bit little-endian words, then the bytes left over: a check against
// torn and stale bytes, not against an adversary. A page's bytes past its record's length read as
// zeros. The latest record of a page up to a commit record holds the page as of that commit.
#ifndef QV_COMMITLOG_LOG_H
#define QV_COMMITLOG_LOG_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "commitlog/page_index.h"

namespace platform::file_detail {

constexpr int64_t kLogPage = 512;
constexpr int64_t kMarkerAt = 512;
constexpr int64_t kRecordsAt = 1024;
constexpr size_t kMaxMembers = 16;
constexpr size_t kRecordHead = 16; // member, offset, length
constexpr size_t kChecksumSize = 8;
constexpr size_t kMarkerSize = 36;
constexpr uint32_t kCommitMember = 0xffffffffu;
// No offset or size in a log that checks goes beyond this: anything else is not one of ours.
constexpr uint64_t kMaxOffset = uint64_t{1} << 60;

uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n);
constexpr uint64_t kFnvStart = 1469598103934665603ull;
// The digest of a transaction's records: their checksums folded in log order.
uint64_t fold(uint64_t digest, uint64_t sum);

size_t header_size(size_t members);

// What a chain's header says.
struct ChainHead {
    uint32_t salt = 0;
    uint64_t chain = 0;
    std::vector<int64_t> sizes;         // each file's at the chain's start; -1: none
    std::vector<uint64_t> fingerprints; // see fingerprint_pages
};

// The pages of a file of size bytes that its fingerprint covers, for a chain's salt.
std::vector<int64_t> fingerprint_pages(int64_t size, uint32_t salt);

// Encodes the header (header_size(m) bytes) and the marker (kMarkerSize bytes).
std::vector<uint8_t> encode_header(const ChainHead &head);
std::vector<uint8_t> encode_marker(uint32_t salt, uint64_t chain, int64_t target);

// Appends one record to buf; returns its checksum.
uint64_t add_record(uint32_t salt, uint64_t chain, std::vector<uint8_t> &buf, uint32_t member,
                    int64_t offset, const uint8_t *body, size_t n);

// Reads exactly n bytes of fd at offset (no page cache: another process may be writing there);
// false with errno, EIO at the end.
bool log_read(int fd, int64_t offset, uint8_t *p, size_t n);

// What a log proves: its chain, whether a checkpoint of it began and up to where, and every page
// that its complete commits changed, at its latest committed version.
struct LogScan {
    bool has_chain = false; // the header checks
    ChainHead head;
    int64_t marker_target = -1;   // a checkpoint began toward this end; -1: none
    std::vector<PageIndex> pages; // per file: page -> its latest committed record's body
    std::vector<int64_t> sizes;   // at the last complete commit (the chain's start: none)
    int64_t end = kRecordsAt;     // the end of the last complete commit record
    int64_t commits = 0;          // complete commits
};

// Scans the log at fd for a group of members files. False with errno when the log cannot be
// read (a read error, not its end) or memory runs out; a log without a valid header gives true
// with has_chain false.
bool scan_log(int fd, size_t members, LogScan &scan);

} // namespace platform::file_detail

#endif
