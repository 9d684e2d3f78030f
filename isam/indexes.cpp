// Looking up indexes by name and the enquiries on their definitions.
#include <string>

#include "isam/internal.h"

using namespace isam_detail;

namespace {

// Buffers owned by isam_indexnames and isam_keydesc, reused by the next call.
std::vector<std::string> name_texts;
std::vector<const char *> name_array;
std::vector<std::string> desc_texts;
std::vector<const char *> desc_array;

// Swapping with empty temporaries gives the memory back, whereas clear() would keep the capacity.
void free_buffer(std::vector<std::string> &texts, std::vector<const char *> &array) {
    std::vector<std::string>().swap(texts);
    std::vector<const char *>().swap(array);
}

// The array holds pointers into the strings of texts, so texts must be complete before this call
// and stay unchanged while the caller uses the result.
const char *const *publish(std::vector<std::string> &texts, std::vector<const char *> &array) {
    array.clear();
    for (const auto &t : texts)
        array.push_back(t.c_str());
    array.push_back(nullptr);
    return array.data();
}

// Validates db and index and the key part number.
bool valid_part(IsamDatabase *db, IsamIndex *index, int part) {
    if (!begin(db, index))
        return false;
    // Parts count from 0: with two key parts, 0 and 1 pass, while 2 and -1 give ISAM_EKEYNO.
    if (part < 0 || part >= index->key_count()) {
        isam_errno = ISAM_EKEYNO;
        return false;
    }
    return true;
}

} // namespace

IsamIndex *isam_index(IsamDatabase *db, const char *name) {
    if (!begin(db))
        return nullptr;
    if (name != nullptr)
        for (const auto &ix : db->indexes)
            if (isam_names_equal(ix->name, name))
                return ix.get();
    // A null name ends here too. When the index file failed to load, the list lacks its indexes,
    // so a miss doesn't prove that the name is unknown.
    isam_errno = db->index_in_use ? ISAM_EUNKNOWNINDEX : ISAM_ECORRUPT;
    return nullptr;
}

const char *const *isam_indexnames(IsamDatabase *db) {
    isam_errno = ISAM_ENONE;
    // Null is the request to free the buffers, so it must be caught before begin checks the
    // handle.
    if (db == nullptr) {
        free_buffer(name_texts, name_array);
        return nullptr;
    }
    if (!begin(db))
        return nullptr;
    try {
        // From here on the array returned by the previous call is invalid, as its strings are
        // destroyed.
        name_texts.clear();
        for (const auto &ix : db->indexes)
            name_texts.push_back(ix->name);
        return publish(name_texts, name_array);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return nullptr;
    }
}

const char *const *isam_keydesc(IsamDatabase *db, IsamIndex *index) {
    isam_errno = ISAM_ENONE;
    // Both handles must be null to free the buffers; a single null goes on to the handle check.
    if (db == nullptr && index == nullptr) {
        free_buffer(desc_texts, desc_array);
        return nullptr;
    }
    if (!begin(db, index))
        return nullptr;
    try {
        desc_texts.clear();
        for (int i = 0; i < index->key_count(); ++i) {
            std::string d = db->field_names[static_cast<size_t>(index->key_fields[i])];
            // The empty test must come first, since key_parts has no elements when no part is
            // partial. Length 0 means the whole field, which is shown without a suffix.
            if (!index->key_parts.empty() && index->key_parts[i].length != 0) {
                const IsamKeyPart kp = index->key_parts[static_cast<size_t>(i)];
                d += ':';
                // A zero start is left out: for field NAME, start 0 and length 10 give "NAME:10",
                // start 5 gives "NAME:5,10".
                if (kp.start != 0)
                    d += std::to_string(kp.start) + ",";
                d += std::to_string(kp.length);
            }
            desc_texts.push_back(std::move(d));
        }
        return publish(desc_texts, desc_array);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return nullptr;
    }
}

int isam_keycount(IsamDatabase *db, IsamIndex *index) {
    if (!begin(db, index))
        return ISAM_FAIL;
    return index->key_count();
}

int isam_keyfield(IsamDatabase *db, IsamIndex *index, int part) {
    if (!valid_part(db, index, part))
        return ISAM_FAIL;
    return index->key_fields[static_cast<size_t>(part)];
}

int isam_keystart(IsamDatabase *db, IsamIndex *index, int part) {
    if (!valid_part(db, index, part))
        return ISAM_FAIL;
    // A start of 0 also occurs for a partial part at the field's beginning; only isam_keylength
    // tells the two apart.
    return index->key_parts.empty() ? 0 : index->key_parts[static_cast<size_t>(part)].start;
}

int isam_keylength(IsamDatabase *db, IsamIndex *index, int part) {
    if (!valid_part(db, index, part))
        return ISAM_FAIL;
    return index->key_parts.empty() ? 0 : index->key_parts[static_cast<size_t>(part)].length;
}
