// Record slots of the data file: length words, field sizes, writing and reading records.
#include <algorithm>
#include <cstring>

#include "isam/internal.h"

namespace isam_detail {

int32_t field_size(const IsamDatabase *db, int f, const void *p) {
    const uint8_t type = db->field_types[static_cast<size_t>(f)];
    if (type == ISAM_STRING || type == ISAM_CSTRING)
        return static_cast<int32_t>(std::strlen(static_cast<const char *>(p)) + 1);
    return isam_field_width(type, db->binary_length(f));
}

int32_t stored_field_size(const IsamDatabase *db, int f, const uint8_t *p, size_t n) {
    const uint8_t type = db->field_types[static_cast<size_t>(f)];
    if (type == ISAM_STRING || type == ISAM_CSTRING)
        return stored_string_size(p, n);
    const int32_t size = field_size(db, f, p);
    return static_cast<size_t>(size) <= n ? size : -1;
}

bool read_whole_record(IsamDatabase *db, int32_t address, OldRecord &out) {
    if (!read_record(db, address, out))
        return false;
    for (int f = 0; f < db->field_count; ++f)
        if (out.fields[static_cast<size_t>(f)] == nullptr) {
            isam_errno = ISAM_EIO;
            return false;
        }
    return true;
}

bool read_length(IsamDatabase *db, int32_t address, int16_t &word) {
    uint8_t b[2];
    if (!db->data->read_at(address, b, 2)) {
        word = 0;
        isam_errno = ISAM_EIO;
        return false;
    }
    word = le::get_i16(b);
    return true;
}

bool read_head(IsamDatabase *db, int32_t address, uint8_t *head, size_t want, int16_t &word,
               size_t &got) {
    got = 0;
    const int64_t file_size = db->data->file.size();
    if (address < 0 || file_size < 0)
        return read_length(db, address, word);
    // Within the file the transfer succeeds exactly when the length word alone would.
    const int64_t take = std::min(static_cast<int64_t>(want), file_size - address);
    if (take < 2) { // an address at or past the end of the data file
        word = 0;
        isam_errno = ISAM_ECORRUPT;
        return false;
    }
    if (!db->data->read_at(address, head, static_cast<size_t>(take))) {
        word = 0;
        isam_errno = ISAM_EIO;
        return false;
    }
    word = le::get_i16(head);
    got = static_cast<size_t>(take) - 2;
    return true;
}

bool write_length(IsamDatabase *db, int32_t address, int16_t word) {
    uint8_t b[2];
    le::put_i16(b, word);
    if (!db->data->write_at(address, b, 2)) {
        isam_errno = ISAM_EIO;
        return false;
    }
    return true;
}

bool record_sizes(IsamDatabase *db, const void *const *values, RecordSizes &sizes, int32_t &total) {
    try {
        sizes.reset(static_cast<size_t>(db->field_count));
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    int64_t sum = 0;
    for (int f = 0; f < db->field_count; ++f) {
        const int32_t s = field_size(db, f, values[f]);
        sizes[static_cast<size_t>(f)] = s;
        sum += s;
    }
    // A record must fit a slot whose length word is a positive 16-bit number.
    if (sum > ISAM_MAX_SLOT) {
        isam_errno = ISAM_EFIELDLONG;
        return false;
    }
    total = static_cast<int32_t>(sum);
    return true;
}

bool write_record(IsamDatabase *db, int32_t address, int16_t word, const void *const *values,
                  const RecordSizes &sizes) {
    SmallBuffer<uint8_t, 256> bytes;
    size_t total = 2;
    for (size_t f = 0; f < sizes.size(); ++f)
        total += static_cast<size_t>(sizes[f]);
    // A record without bytes still fills the one byte of its slot.
    if (total == 2)
        total = 3;
    try {
        bytes.reset(total);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    le::put_i16(bytes.data(), word);
    size_t pos = 2;
    for (size_t f = 0; f < sizes.size(); ++f) {
        std::memcpy(bytes.data() + pos, values[f], static_cast<size_t>(sizes[f]));
        pos += static_cast<size_t>(sizes[f]);
    }
    if (pos < total)
        bytes[pos] = 0;
    if (!db->data->write_at(address, bytes.data(), bytes.size())) {
        isam_errno = ISAM_EIO;
        return false;
    }
    return true;
}

bool read_record(IsamDatabase *db, int32_t address, OldRecord &out) {
    uint8_t head[2 + 254];
    size_t got = 0;
    if (!read_head(db, address, head, sizeof head, out.slot, got))
        return false;
    if (out.slot <= 0) { // not a live record: it was deleted under this position
        isam_errno = ISAM_ENOCURRENT;
        return false;
    }
    const size_t slot = static_cast<size_t>(out.slot);
    // A record that runs past the end of the data file: the file was cut short, or the index
    // points at what is not a record.
    if (slot > got) {
        const int64_t file_size = db->data->file.size();
        if (file_size >= 0 && int64_t{address} + 2 + out.slot > file_size) {
            isam_errno = ISAM_ECORRUPT;
            return false;
        }
    }
    try {
        out.bytes.reset(slot);
        out.fields.reset(static_cast<size_t>(db->field_count) + 1);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    for (size_t f = 0; f < out.fields.size(); ++f)
        out.fields[f] = nullptr;
    if (slot <= got) {
        std::memcpy(out.bytes.data(), head + 2, slot);
    } else if (!db->data->read_at(int64_t{address} + 2, out.bytes.data(), slot)) {
        isam_errno = ISAM_EIO;
        return false;
    }
    size_t pos = 0;
    for (int f = 0; f < db->field_count; ++f) {
        const int32_t s = stored_field_size(db, f, out.bytes.data() + pos, slot - pos);
        if (s < 0)
            break;
        out.fields[static_cast<size_t>(f)] = out.bytes.data() + pos;
        pos += static_cast<size_t>(s);
    }
    return true;
}

} // namespace isam_detail
