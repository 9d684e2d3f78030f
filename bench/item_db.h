// The benchmarks' empty database of the program's kind: one string field, the index "item".
#ifndef QV_BENCH_ITEM_DB_H
#define QV_BENCH_ITEM_DB_H

#include <cstdint>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "storage/file.h"

// Writes base.DB (the header alone, replacing any file there) and base.IDX (a fresh index file
// whose directory names "item"). The pool must be set up (isaminit) first. False on any
// failure, with whatever was written left behind.
inline bool make_item_database(const std::string &base) {
    const std::vector<uint8_t> header = isam_encode_header({"item"});
    {
        platform::File f = platform::File::create((base + ".DB").c_str(), false);
        if (!f.is_open() || !f.write_at(0, header.data(), header.size()) || !f.close())
            return false;
    }
    const std::string idx = base + ".IDX";
    if (cbt_create(idx.c_str(), 512) != 1)
        return false;
    cbt_cursor *c = cbt_open(idx.c_str(), isam_compare);
    if (c == nullptr)
        return false;
    const std::vector<uint8_t> key = isam_encode_direntry({"item", {"item"}});
    const bool ok = cbt_insert(c, key.data(), static_cast<int16_t>(key.size()), 1, 0) == 1;
    return cbt_close(c) == 1 && ok;
}

#endif
