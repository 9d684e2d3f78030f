// Opening, flushing and closing cursors and the index files they share.
#include <new>

#include "btree/node.h"
#include "commitlog/commit_group.h"

namespace {

void discard_tree(cbt_tree *t) {
    hlist_remove(cbt_state.trees, t);
    platform::file_group_close(t->group); // drops what was not committed
    delete t;
}

void discard_cursor(cbt_cursor *c) {
    hlist_remove(cbt_state.cursors, c);
    delete c;
}

} // namespace

cbt_cursor *cbt_open(const char *path, cbt_compare_fn compare) {
    cbt_errno = CBT_OK;
    if (compare == nullptr)
        compare = cbt_compare_default;
    if (cbt_state.pool == nullptr) {
        cbt_errno = CBT_ENOINIT;
        return nullptr;
    }
    if (path == nullptr) {
        cbt_errno = CBT_EOPEN;
        return nullptr;
    }
    cbt_tree *t = cbt_state.trees;
    while (t != nullptr && t->path != path)
        t = t->link;
    bool created = false;
    if (t == nullptr) {
        t = new (std::nothrow) cbt_tree;
        if (t != nullptr) {
            try {
                t->path = path;
            } catch (const std::bad_alloc &) {
                delete t;
                t = nullptr;
            }
        }
        if (t == nullptr) {
            cbt_errno = CBT_ENOMEM;
            return nullptr;
        }
        hlist_add(cbt_state.trees, t);
        created = true;
    }
    auto *c = new (std::nothrow) cbt_cursor;
    if (c == nullptr) {
        if (created)
            discard_tree(t);
        cbt_errno = CBT_ENOMEM;
        return nullptr;
    }
    c->tree = t;
    c->compare = compare;
    hlist_add(cbt_state.cursors, c);
    if (t->open_count == 0) {
        // An index file that no layer above holds in a commit group commits on its own; the
        // group plays back what a crash left before the header is read.
        if (!platform::file_group_holds(path)) {
            t->group = platform::file_group_open({t->path}, t->path + "-journal", true);
            if (t->group == nullptr) {
                cbt_errno = CBT_EOPEN;
                discard_cursor(c);
                discard_tree(t);
                return nullptr;
            }
        }
        BFile *bf = bfile_open(path, cbt_state.pool);
        if (bf == nullptr) {
            cbt_errno = bfile_open_error();
            discard_cursor(c);
            discard_tree(t);
            return nullptr;
        }
        t->bfile = bf;
        if (tree_read_header(t) != 1) {
            int16_t e = cbt_errno;
            bfile_close(bf);
            discard_cursor(c);
            discard_tree(t);
            cbt_errno = e;
            return nullptr;
        }
    }
    ++t->open_count;
    return c;
}

int cbt_flush(cbt_cursor *cursor) {
    cbt_errno = CBT_OK;
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    // Nodes first, header last.
    if (bfile_flush(t->bfile) != 1)
        cbt_errno = CBT_EFLUSH;
    const int16_t first_error = cbt_errno;
    if (tree_write_header(t) == 1) {
        // Commit the header too, so that the file on the disk matches its nodes.
        if (file_commit(t->bfile->handle) != 1)
            cbt_errno = CBT_EFLUSH;
    }
    if (first_error != CBT_OK)
        cbt_errno = first_error;
    // A file of its own group: nodes and header reach the disk together or not at all.
    if (cbt_errno == CBT_OK && t->group != nullptr && !platform::file_group_commit(t->group))
        cbt_errno = CBT_EFLUSH;
    return cbt_errno == CBT_OK ? 1 : -1;
}

int cbt_close(cbt_cursor *cursor) {
    cbt_errno = CBT_OK;
    if (cbt_flush(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    discard_cursor(cursor);
    if (--t->open_count <= 0) {
        if (bfile_close(t->bfile) != 1)
            cbt_errno = CBT_ECLOSE;
        discard_tree(t);
    }
    return cbt_errno == CBT_OK ? 1 : -1;
}

int cbt_discard(cbt_cursor *cursor) {
    cbt_errno = CBT_OK;
    if (!hlist_has(cbt_state.cursors, cursor)) {
        cbt_errno = CBT_EBADCURSOR;
        return -1;
    }
    cbt_tree *t = cursor->tree;
    discard_cursor(cursor);
    if (--t->open_count <= 0) {
        // Written or not, the file goes: its buffers are emptied either way.
        bfile_close(t->bfile);
        discard_tree(t);
    }
    return 1;
}

int cbt_complete(cbt_cursor *cursor) {
    cbt_errno = CBT_OK;
    if (cursor_check(cursor) != 1)
        return -1;
    const cbt_tree *t = cursor->tree;
    const int64_t size = platform::file_size(t->bfile->handle);
    return size < 0 || size >= (int64_t{t->last_block} + 1) * t->block_size ? 1 : 0;
}
