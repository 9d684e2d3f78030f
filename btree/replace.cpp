// Replacement of one entry (old key, old value) by (new key, new value).
#include "btree/cbt.h"
#include "btree/node.h"

namespace {

const uint8_t no_key[1] = {0};

const uint8_t *key_ptr(const void *key) {
    return key != nullptr ? static_cast<const uint8_t *>(key) : no_key;
}

// Locates the entry (key, value): 1 with its leaf and index, 0 when it is absent, -1.
int locate(cbt_tree *t, cbt_compare_fn cmp, const cbt_item &x, int32_t *leaf, int *index) {
    cbt_path path;
    PinnedNode p;
    int r = tree_descend(t, cmp, x.key, x.key_len, x.value, &path, p);
    if (r <= 0)
        return r;
    int pos = 0;
    int found = node_search(p.node(), cmp, x.key, x.key_len, x.value, &pos) == 0;
    *leaf = p.block();
    *index = pos;
    if (p.release() != 1)
        return -1;
    return found ? 1 : 0;
}

int replace_entry(cbt_cursor *cursor, const void *old_key, int16_t old_len, int32_t old_value,
                  const void *new_key, int16_t new_len, int32_t new_value, int dup_ok) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    const cbt_compare_fn cmp = cursor->compare;
    if (new_len < 0 || new_len > t->block_size - kMinBlockSize ||
        (new_len > 0 && new_key == nullptr))
        return -1;
    if (old_len < 0 || (old_len > 0 && old_key == nullptr)) {
        cbt_errno = t->root == 0 ? CBT_EEMPTY : CBT_ENOENTRY;
        return -1;
    }
    cbt_item ox, nx;
    ox.key = key_ptr(old_key);
    ox.key_len = old_len;
    ox.value = old_value;
    nx.key = key_ptr(new_key);
    nx.key_len = new_len;
    nx.value = new_value;
    nx.dup_ok = dup_ok != 0 ? 1 : 0;
    const bool same_key = cbt_cmp_keys(cmp, ox.key, ox.key_len, nx.key, nx.key_len) == 0;

    // Old and new entry equal: the tree stays; a cursor on the entry steps past it.
    if (same_key && old_value == new_value) {
        if (cursor->state != CBT_ON_ENTRY)
            return 1;
        if (t->root == 0) {
            cbt_errno = CBT_EEMPTY;
            return -1;
        }
        int32_t leaf = 0;
        int index = 0;
        int r = locate(t, cmp, ox, &leaf, &index);
        if (r < 0)
            return -1;
        if (r == 0) {
            cbt_errno = CBT_ENOENTRY;
            return -1;
        }
        if (cursor->block == leaf && cursor->index == index) {
            int32_t v = 0;
            if (cbt_next(cursor, &v) == -1)
                return -1;
        }
        return 1;
    }

    if (t->root == 0) {
        cbt_errno = CBT_EEMPTY;
        return -1;
    }
    // The new entry's leaf position.
    cbt_path path;
    PinnedNode np;
    int r = tree_descend(t, cmp, nx.key, nx.key_len, nx.value, &path, np);
    if (r < 0)
        return -1;
    if (r == 0) {
        cbt_errno = CBT_EEMPTY;
        return -1;
    }
    const int32_t nb = np.block();
    Node n = np.node();
    int a = 0;
    if (node_search(n, cmp, nx.key, nx.key_len, nx.value, &a) == 0) {
        cbt_errno = CBT_EDUPENTRY;
        return -1;
    }
    if (!same_key && nx.dup_ok == 0 &&
        (cbt_key_equal(cmp, nx.key, nx.key_len, n, a) ||
         cbt_key_equal(cmp, nx.key, nx.key_len, n, a - 1))) {
        cbt_errno = CBT_EDUPKEY;
        return -1;
    }
    // An entry stands in one leaf only: found in the new entry's leaf, it needs no descent of
    // its own (the usual case of a free-space key that moves a few bytes on).
    int32_t ob = nb;
    int oi = 0;
    if (node_search(n, cmp, ox.key, ox.key_len, ox.value, &oi) != 0) {
        r = locate(t, cmp, ox, &ob, &oi);
        if (r < 0)
            return -1;
        if (r == 0) {
            cbt_errno = CBT_ENOENTRY;
            return -1;
        }
    }

    if (ob == nb) {
        if (!node_remove_entry(n, oi)) {
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        cursors_after_remove(t, nb, oi, n.count(), n.next());
        if (oi < a)
            --a;
        if (node_fits_at(n, cmp, a, nx)) {
            if (!node_insert_entry(n, cmp, a, nx)) {
                np.put();
                cbt_errno = CBT_EDAMAGED;
                return -1;
            }
            cursors_after_insert(t, nb, a);
            return np.put() == 1 ? 1 : -1;
        }
        if (np.put() != 1)
            return -1;
    } else {
        // Not held across the deletion, which may rebalance around this very leaf.
        if (np.release() != 1)
            return -1;
        if (cbt_delete(cursor, ox.key, ox.key_len, ox.value) != 1)
            return -1;
    }
    // The duplicate question was settled above; the entry it left room for goes in now.
    return cbt_insert(cursor, nx.key, nx.key_len, nx.value, 1);
}

} // namespace

int cbt_replace(cbt_cursor *cursor, const void *old_key, int16_t old_len, int32_t old_value,
                const void *new_key, int16_t new_len, int32_t new_value, int dup_ok) {
    return tree_change([&] {
        return replace_entry(cursor, old_key, old_len, old_value, new_key, new_len, new_value,
                             dup_ok);
    });
}
