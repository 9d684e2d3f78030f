// sorbel rebuild: the walk of a data file's slots and the free slots that cover what it could
// not read.

#include "tools/sorbel/rebuild.h"

#include <algorithm>

namespace sorbel::rebuild_detail {

namespace {

constexpr int64_t max_slot_bytes = 2 + ISAM_MAX_SLOT; // a slot with its length word
constexpr int64_t min_slot_bytes = 3;                 // a length word and one byte

} // namespace

bool scan_data(const std::vector<uint8_t> &bytes, DataScan &out, std::string &why) {
    out = DataScan{};
    if (!isam_decode_header(bytes.data(), bytes.size(), out.header)) {
        why = bytes.size() < 4 ? "the data file is too short for a header"
                               : "the data file's header is damaged";
        return false;
    }
    const auto end = static_cast<int64_t>(bytes.size());
    auto unreadable = [&](int64_t at, int64_t length, std::string text) {
        out.pieces.push_back({Piece::unreadable, at, length, std::move(text)});
    };
    int64_t off = out.header.first_record();
    while (off < end) {
        if (off + 2 > end) {
            unreadable(off, end - off, "a single byte where a length word should be");
            break;
        }
        const int16_t word = le::get_i16(bytes.data() + off);
        if (word == 0) {
            unreadable(off, end - off, "a length word of 0");
            break;
        }
        const int64_t size = word < 0 ? -int64_t{word} : word;
        if (off + 2 + size > end) {
            unreadable(off, end - off,
                       "a slot of " + std::to_string(size) + " bytes that runs past the end");
            break;
        }
        if (size > ISAM_MAX_SLOT)
            unreadable(off, 2 + size, "a free slot of size " + std::to_string(size));
        else
            out.pieces.push_back({word < 0 ? Piece::free_slot : Piece::record, off, 2 + size, {}});
        off += 2 + size;
    }
    return true;
}

std::vector<std::pair<int64_t, int32_t>> free_slots_for(int64_t offset, int64_t bytes) {
    std::vector<std::pair<int64_t, int32_t>> slots;
    while (bytes > 0) {
        int64_t take = std::min(bytes, max_slot_bytes);
        // Never leave a rest too short for a slot of its own.
        if (bytes - take > 0 && bytes - take < min_slot_bytes)
            take = bytes - min_slot_bytes;
        take = std::max(take, min_slot_bytes);
        slots.emplace_back(offset, static_cast<int32_t>(take - 2));
        offset += take;
        bytes -= take;
    }
    return slots;
}

} // namespace sorbel::rebuild_detail
