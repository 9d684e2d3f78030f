#ifndef QV_BENCH_BDB_ITEMS_H
#define QV_BENCH_BDB_ITEMS_H

// Items in a Berkeley DB btree the way the ISAM index holds them: the characters and their zero
// byte, ordered ignoring the case of the letters a to z (as the index's string keys are), with
// duplicates allowed. Used by the peer benchmarks; Berkeley DB's public C API only.

#include <db.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

inline uint8_t fold_letter(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// Byte order with a to z folded to capitals; a key that is a prefix of the other sorts first.
// Returns exactly -1, 0 or +1.
inline int compare_items(const DBT *a, const DBT *b) {
    const auto *x = static_cast<const uint8_t *>(a->data);
    const auto *y = static_cast<const uint8_t *>(b->data);
    const uint32_t n = a->size < b->size ? a->size : b->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t cx = fold_letter(x[i]), cy = fold_letter(y[i]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return a->size == b->size ? 0 : (a->size < b->size ? -1 : 1);
}

// The comparator's form changed with version 6 (a location hint was added).
#if DB_VERSION_MAJOR >= 6
inline int item_order(DB *, const DBT *a, const DBT *b, size_t *) {
    return compare_items(a, b);
}
#else
inline int item_order(DB *, const DBT *a, const DBT *b) {
    return compare_items(a, b);
}
#endif

// A DBT over an item's characters and its zero byte; the string must outlive it.
inline DBT item_dbt(const std::string &item) {
    DBT d;
    std::memset(&d, 0, sizeof d);
    d.data = const_cast<char *>(item.c_str());
    d.size = static_cast<uint32_t>(item.size() + 1);
    return d;
}

// An empty DBT for Berkeley DB to point at its own copy of a key or record.
inline DBT empty_dbt() {
    DBT d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// Prints what failed with Berkeley DB's text for rc; returns whether rc is 0.
inline bool bdb_ok(int rc, const char *what) {
    if (rc != 0)
        std::fprintf(stderr, "Berkeley DB: %s failed: %s\n", what, db_strerror(rc));
    return rc == 0;
}

// Prepares db (not yet open) for the items: btree order above, duplicates allowed.
inline bool bdb_items_setup(DB *db) {
    return bdb_ok(db->set_bt_compare(db, item_order), "set_bt_compare") &&
           bdb_ok(db->set_flags(db, DB_DUP), "set_flags(DB_DUP)");
}

} // namespace bench

#endif
