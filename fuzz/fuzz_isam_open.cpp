// Damaged databases: the whole-database checker on a data file and an index file taken from the
// input; then isam_open on them, a walk of every index (forwards to the end, backwards to the
// start, a few searches) with reads of the records met, the checker on the open database, and
// close.
//
// Input: a 32-bit little-endian length L, then L bytes of the data file, then the rest as the
// index file. L larger than what follows takes it all. An empty part means that file is absent.

#include "isam/isam.h"
#include "isam/isam_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStepBound = 3000; // a damaged leaf chain may run in a circle

std::string scratch_dir;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

// A private directory for the two files, removed at exit.
const std::string &scratch_base() {
    static const std::string base = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-isam-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        scratch_dir = tmpl;
        std::atexit(remove_scratch);
        return tmpl + "/f";
    }();
    return base;
}

void put_file(const std::string &path, const uint8_t *data, size_t size) {
    ::unlink(path.c_str());
    if (size == 0)
        return;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void read_current(IsamDatabase *db, IsamIndex *ix, std::vector<char> &buffer) {
    std::vector<char *> fields(static_cast<size_t>(std::max<int16_t>(db->field_count, 0)) + 1);
    isam_read(db, ix, fields.data(), buffer.data(), static_cast<int32_t>(buffer.size()));
    char small[5];
    isam_read(db, ix, fields.data(), small, sizeof small);
    int16_t length = 0;
    isam_reclen(db, ix, &length);
}

void walk(IsamDatabase *db, IsamIndex *ix, std::vector<char> &buffer) {
    int steps = 0;
    for (int r = isam_first(db, ix); r == 1 && steps < kStepBound; r = isam_next(db, ix), ++steps)
        read_current(db, ix, buffer);
    if (ix->number == 0)
        return; // the physical index steps forwards only
    steps = 0;
    for (int r = isam_prev(db, ix); r == 1 && steps < kStepBound; r = isam_prev(db, ix), ++steps)
        read_current(db, ix, buffer);

    // Searches: an empty prefix, and values that fit any field type (a string, or the leading
    // bytes of a number or binary field, which the zero padding covers).
    static std::vector<char> value(32768 + 8, 0);
    const char *probes[] = {"", "m", "\xff\xff", "a"};
    for (const char *p : probes) {
        std::memset(value.data(), 0, 16);
        std::memcpy(value.data(), p, std::strlen(p));
        std::vector<const void *> values(static_cast<size_t>(ix->key_count()) + 1, value.data());
        values.back() = nullptr;
        if (*p == '\0')
            values[0] = nullptr;
        if (isam_find(db, ix, values.data()) > 0)
            read_current(db, ix, buffer);
        isam_next(db, ix);
        isam_prev(db, ix);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t data_length = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                           static_cast<uint32_t>(data[2]) << 16 |
                           static_cast<uint32_t>(data[3]) << 24;
    size_t rest = size - 4;
    size_t dl = data_length < rest ? data_length : rest;
    const std::string &base = scratch_base();
    put_file(base + ".DB", data + 4, dl);
    put_file(base + ".IDX", data + 4 + dl, rest - dl);

    isam_check_files(base + ".DB", base + ".IDX", nullptr, 20);

    IsamDatabase *db = isam_open(base.c_str());
    if (!db)
        return 0;
    std::vector<char> buffer(ISAM_MAX_SLOT + 2);
    std::vector<IsamIndex *> indexes;
    for (const auto &ix : db->indexes)
        indexes.push_back(ix.get());
    for (IsamIndex *ix : indexes)
        walk(db, ix, buffer);
    isam_check(db, nullptr, 20);
    isam_close(db);
    return 0;
}
