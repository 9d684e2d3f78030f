// A first program on the ISAM library: opens a database made with `sorbel create NAME` (one
// string field and the index "item" over it), adds three items, finds one, steps through them
// in key order, changes one, deletes one, commits, and shows how a failure is told.
//
//   first_isam [NAME]        (NAME defaults to "notes": the files notes.DB and notes.IDX)
//
// It prints what it does and ends with status 0, or 1 after the first unexpected result.

#include "isam/isam.h"

#include <cstdio>
#include <cstring>

namespace {

// Tells the failure of the call named what, with the library's own text, and gives status 1.
int failed(const char *what) {
    std::fprintf(stderr, "%s failed: %s\n", what, isam_errtext(isam_errno));
    return 1;
}

// Reads the item under the index's current record into text (13 bytes: 12 characters and the
// zero byte).
int read_item(IsamDb *db, IsamIndex *index, char *text) {
    void *fields[] = {text};
    const int16_t limits[] = {13};
    return isam_readfields(db, index, fields, limits);
}

} // namespace

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : "notes";

    // Open the database for changes; the library starts itself on the first open.
    IsamDb *db = isam_open(name);
    if (db == nullptr)
        return failed("isam_open");
    IsamIndex *items = isam_index(db, "item");
    if (items == nullptr)
        return failed("isam_index");

    // Add: one pointer per field, each to the value as the record holds it (a string with its
    // zero byte). The index given stands on the new record afterwards.
    for (const char *fruit : {"cherry", "apple", "banana"}) {
        const void *values[] = {fruit};
        if (isam_add(db, items, values) != ISAM_OK)
            return failed("isam_add");
    }

    // Find: strings compare without regard to case; 2 found, 3 not found (on the next greater
    // key, or after the last record).
    const void *key[] = {"BANANA"};
    char text[13];
    if (isam_find(db, items, key) != ISAM_FOUND || read_item(db, items, text) != ISAM_OK)
        return failed("isam_find");
    std::printf("found: %s\n", text);

    // Step: from the first record on in key order, until -3 (after the last).
    std::printf("items:");
    int step = isam_first(db, items);
    for (; step == ISAM_OK; step = isam_next(db, items)) {
        if (read_item(db, items, text) != ISAM_OK)
            return failed("isam_readfields");
        std::printf(" %s", text);
    }
    std::printf("\n");
    if (step != ISAM_EOF)
        return failed("isam_next");

    // Update the current record: find it, then give the new values.
    const void *old_key[] = {"apple"};
    const void *new_values[] = {"apricot"};
    if (isam_find(db, items, old_key) != ISAM_FOUND ||
        isam_update(db, items, new_values) != ISAM_OK)
        return failed("isam_update");

    // Delete the current record.
    const void *gone[] = {"cherry"};
    if (isam_find(db, items, gone) != ISAM_FOUND || isam_delete(db, items) != ISAM_OK)
        return failed("isam_delete");

    // Commit: every change since the last commit reaches both files together, or none does.
    if (isam_flush(db) != ISAM_OK)
        return failed("isam_flush");

    // A failure: the result says so (null or -1) and isam_errno says why.
    if (isam_index(db, "colour") == nullptr && isam_errno == ISAM_EUNKNOWNINDEX)
        std::printf("no index colour: %s\n", isam_errtext(isam_errno));

    // What is left, from the last record backwards: first after the last record, then back
    // until -2 (before the first).
    while (isam_next(db, items) == ISAM_OK) {
    }
    std::printf("now:");
    for (step = isam_prev(db, items); step == ISAM_OK; step = isam_prev(db, items)) {
        if (read_item(db, items, text) != ISAM_OK)
            return failed("isam_readfields");
        std::printf(" %s", text);
    }
    std::printf("\n");

    // Close: commits what is still pending and frees the handle and its indexes.
    if (isam_close(db) != ISAM_OK)
        return failed("isam_close");
    return 0;
}
