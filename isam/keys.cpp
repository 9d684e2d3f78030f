// Building index keys from field values, and the comparator that orders every entry of an
// index file's tree: directory (tag 0) first, index keys by their parts, free-space keys last.
#include <cmath>
#include <cstring>

#include "isam/internal.h"

namespace isam_detail {

namespace {

const IsamDatabase *cached_db = nullptr;
int cached_tag = -1;
const IsamIndex *cached_index = nullptr;

// The common case of the cached index: one key part that is a whole string field. Its keys then
// compare as that one string after the tag, so the comparator goes straight to the string loop.
// tag is -1 when the cached index is not of that kind (or nothing is cached); it is never 0,
// 0xFE or 0xFF, whose keys the comparator decides before it looks at the cache.
struct StringShortcut {
    const IsamDatabase *db = nullptr;
    int tag = -1;
    bool fold = false; // code 0: a to z folded to upper case
};
StringShortcut shortcut;

const IsamIndex *index_for_tag(const IsamDatabase *db, uint8_t tag) {
    if (db == nullptr)
        return nullptr;
    if (db == cached_db && tag == cached_tag)
        return cached_index;
    const IsamIndex *found = nullptr;
    for (const auto &i : db->indexes)
        if (i->number == tag) {
            found = i.get();
            break;
        }
    cached_db = db;
    cached_tag = tag;
    cached_index = found;
    shortcut = {};
    if (found != nullptr && found->key_count() == 1) {
        const uint8_t type = db->field_types[static_cast<size_t>(found->key_fields[0])];
        if (type == ISAM_STRING || type == ISAM_CSTRING)
            shortcut = {db, tag, type == ISAM_STRING};
    }
    return found;
}

// a to z folded to upper case, as a table: the comparison folds the bytes where two keys differ
// without a branch (whether such a byte is a small letter is as good as random).
struct FoldTable {
    uint8_t to[256];
    constexpr FoldTable() : to{} {
        for (int c = 0; c < 256; ++c)
            to[c] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : static_cast<uint8_t>(c);
    }
};
constexpr FoldTable fold_table{};

inline int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

template <typename T> int cmp(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating-point order made total: NaN sorts after every number and equals another NaN.
template <typename T> int cmp_float(T a, T b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return cmp(a, b);
}

// Plain byte order for keys whose definitions are unknown (only a damaged file holds them).
int compare_bytes(const uint8_t *a, int alen, const uint8_t *b, int blen) {
    const int n = alen < blen ? alen : blen;
    if (n > 0) {
        const int c = std::memcmp(a, b, static_cast<size_t>(n));
        if (c != 0)
            return sign(c);
    }
    return cmp(alen, blen);
}

// Compares one string part; size receives the bytes of a's part (length + 1) when the parts
// are equal. Bytes past the end of a key read as zero. Equal bytes need no folding: the loop
// over the bytes that both keys hold folds only where they differ.
template <bool fold_case>
inline int compare_string(const uint8_t *a, int ra, const uint8_t *b, int rb, int *size) {
    const int both = ra < rb ? ra : rb;
    int i = 0;
    for (; i < both; ++i) {
        uint8_t ca = a[i], cb = b[i];
        if (ca == cb) {
            if (ca == 0) {
                if (size != nullptr)
                    *size = i + 1;
                return 0;
            }
            continue;
        }
        if constexpr (fold_case) {
            ca = fold_table.to[ca];
            cb = fold_table.to[cb];
            if (ca == cb)
                continue;
        }
        return ca < cb ? -1 : 1;
    }
    for (;; ++i) {
        uint8_t ca = i < ra ? a[i] : 0;
        uint8_t cb = i < rb ? b[i] : 0;
        if constexpr (fold_case) {
            ca = fold_table.to[ca];
            cb = fold_table.to[cb];
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0) {
            if (size != nullptr)
                *size = i + 1;
            return 0;
        }
    }
}

int compare_index_key(const IsamDatabase *db, const IsamIndex *ix, const uint8_t *a, int alen,
                      const uint8_t *b, int blen) {
    int pa = 1, pb = 1;
    const int parts = ix->key_count();
    for (int part = 0; part < parts; ++part) {
        const int f = ix->key_fields[static_cast<size_t>(part)];
        const uint8_t type = db->field_types[static_cast<size_t>(f)];
        const int ra = alen - pa, rb = blen - pb;
        int size = 0, r = 0;
        if (type == ISAM_STRING || type == ISAM_CSTRING) {
            r = type == ISAM_STRING ? compare_string<true>(a + pa, ra, b + pb, rb, &size)
                                    : compare_string<false>(a + pa, ra, b + pb, rb, &size);
        } else {
            size = isam_field_width(type, db->binary_length(f));
            if (ra < size || rb < size) // truncated part: only a damaged file has one
                return compare_bytes(a + pa, ra, b + pb, rb);
            const uint8_t *x = a + pa, *y = b + pb;
            switch (type) {
            case ISAM_INT16:
                r = cmp(le::get_i16(x), le::get_i16(y));
                break;
            case ISAM_UINT16:
                r = cmp(le::get_u16(x), le::get_u16(y));
                break;
            case ISAM_INT32:
                r = cmp(le::get_i32(x), le::get_i32(y));
                break;
            case ISAM_FLOAT: {
                float fx, fy;
                const uint32_t ux = le::get_u32(x), uy = le::get_u32(y);
                std::memcpy(&fx, &ux, 4);
                std::memcpy(&fy, &uy, 4);
                r = cmp_float(fx, fy);
                break;
            }
            case ISAM_DOUBLE: {
                const uint64_t ux = le::get_u64(x), uy = le::get_u64(y);
                double dx, dy;
                std::memcpy(&dx, &ux, 8);
                std::memcpy(&dy, &uy, 8);
                r = cmp_float(dx, dy);
                break;
            }
            default:
                r = sign(std::memcmp(x, y, static_cast<size_t>(size)));
                break;
            }
        }
        if (r != 0)
            return r;
        if (part == parts - 1)
            return 0;
        pa += size;
        pb += size;
        const bool a_ends = pa >= alen, b_ends = pb >= blen;
        if (a_ends)
            return b_ends ? 0 : -1;
        if (b_ends)
            return 1;
    }
    return 0;
}

// Keys of the directory and of the indexes, whose tag they share; both hold more than the tag.
[[gnu::noinline]] int compare_tagged(const uint8_t *a, int alen, const uint8_t *b, int blen) {
    if (a[0] == ISAM_TAG_DIRECTORY)
        return compare_string<true>(a + 1, alen - 1, b + 1, blen - 1, nullptr);
    const IsamDatabase *db = current_database;
    const IsamIndex *ix = index_for_tag(db, a[0]);
    if (ix == nullptr || ix->key_count() == 0)
        return compare_bytes(a + 1, alen - 1, b + 1, blen - 1);
    return compare_index_key(db, ix, a, alen, b, blen);
}

} // namespace

int compare_general(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    if (alen > 1 && blen > 1) {
        const uint8_t tag = a[0];
        if (tag != b[0])
            return tag < b[0] ? -1 : 1;
        // The free-space keys are the ones compared most often (every freed and taken slot).
        if (tag == ISAM_TAG_FREE_BY_POS) {
            if (alen < 5 || blen < 5)
                return compare_bytes(a + 1, alen - 1, b + 1, blen - 1);
            return cmp(le::get_i32(a + 1), le::get_i32(b + 1));
        }
        if (tag == ISAM_TAG_FREE_BY_SIZE) {
            if (alen < 3 || blen < 3)
                return compare_bytes(a + 1, alen - 1, b + 1, blen - 1);
            return cmp(le::get_i16(a + 1), le::get_i16(b + 1));
        }
        return compare_tagged(a, alen, b, blen);
    }
    if (alen <= 0 || blen <= 0) // no tag at all: cannot come from this layer
        return cmp(alen > 0 ? 1 : 0, blen > 0 ? 1 : 0);
    if (a[0] != b[0])
        return a[0] < b[0] ? -1 : 1;
    // The tag alone sorts before every longer key with that tag.
    return alen == blen ? 0 : (alen == 1 ? -1 : 1);
}

void forget_cached_index() {
    forget_entry();
    cached_db = nullptr;
    cached_tag = -1;
    cached_index = nullptr;
    shortcut = {};
}

} // namespace isam_detail

using namespace isam_detail;

int isam_compare(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    // Two keys of the index whose one part is a whole string, as in nearly every search: the
    // same string loop that the general comparison reaches, without the steps on the way to it.
    if (alen > 1 && blen > 1 && a[0] == b[0] && a[0] == shortcut.tag &&
        current_database == shortcut.db)
        return shortcut.fold ? compare_string<true>(a + 1, alen - 1, b + 1, blen - 1, nullptr)
                             : compare_string<false>(a + 1, alen - 1, b + 1, blen - 1, nullptr);
    return compare_general(a, alen, b, blen);
}

int isam_buildkey(IsamIndex *index, const void *const *values, bool by_field, uint8_t *buffer,
                  int size) {
    if (size < 1) {
        isam_errno = ISAM_EKEYLONG;
        return ISAM_FAIL;
    }
    const IsamDatabase *db = index->database;
    buffer[0] = static_cast<uint8_t>(index->number & 0xFF);
    int len = 1;
    for (int part = 0; part < index->key_count(); ++part) {
        const int f = index->key_fields[static_cast<size_t>(part)];
        const void *p = values[by_field ? f : part];
        if (p == nullptr)
            break;
        const uint8_t type = db->field_types[static_cast<size_t>(f)];
        const uint8_t *src = static_cast<const uint8_t *>(p);
        size_t n = 0;      // bytes copied from the value
        bool zero = false; // a terminating zero byte follows
        if (type == ISAM_STRING || type == ISAM_CSTRING) {
            const size_t slen = std::strlen(static_cast<const char *>(p));
            zero = true;
            n = slen;
            if (!index->key_parts.empty() && index->key_parts[static_cast<size_t>(part)].length) {
                const IsamKeyPart kp = index->key_parts[static_cast<size_t>(part)];
                const size_t start = static_cast<size_t>(kp.start);
                if (start >= slen) {
                    n = 0;
                } else {
                    src += start;
                    n = slen - start;
                    if (n > static_cast<size_t>(kp.length))
                        n = static_cast<size_t>(kp.length);
                }
            }
        } else {
            n = static_cast<size_t>(field_size(db, f, p));
        }
        const size_t need = n + (zero ? 1 : 0);
        if (need > static_cast<size_t>(size - len)) {
            isam_errno = ISAM_EKEYLONG;
            return ISAM_FAIL;
        }
        std::memcpy(buffer + len, src, n);
        len += static_cast<int>(n);
        if (zero)
            buffer[len++] = 0;
    }
    return len;
}
