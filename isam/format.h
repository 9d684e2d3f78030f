#ifndef QV_ISAM_FORMAT_H
#define QV_ISAM_FORMAT_H

// The bytes that the ISAM layer owns: the data file's header with its field definitions, the
// record slots, and the entries it keeps in the index file's tree (directory of indexes, index
// keys, free-space keys). Everything here is pure: no file is touched, so the database tool can
// write files in exactly the format that isam_open reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/le.h"

// Field type codes, as decoded from the letter after the first "," of a field definition.
enum IsamFieldType : uint8_t {
    ISAM_STRING = 0,  // none, S or s: characters and a zero byte, compared ignoring case
    ISAM_CSTRING = 1, // C or c: compared with case
    ISAM_INT16 = 2,   // I or i
    ISAM_UINT16 = 3,  // U or u
    ISAM_INT32 = 4,   // L or l
    ISAM_FLOAT = 5,   // F or f: 32-bit
    ISAM_DOUBLE = 6,  // D or d: 64-bit
    ISAM_BINARY = 7,  // B or b: a fixed number of bytes
};

// Bytes a value of a field of this type takes in a record and in a key: 2 (I, U), 4 (L, F),
// 8 (D), binary_length for a binary field; 0 for the string types, whose values run to their
// zero byte.
constexpr int16_t isam_field_width(uint8_t type, int16_t binary_length) {
    switch (type) {
    case ISAM_INT16:
    case ISAM_UINT16:
        return 2;
    case ISAM_INT32:
    case ISAM_FLOAT:
        return 4;
    case ISAM_DOUBLE:
        return 8;
    case ISAM_BINARY:
        return binary_length;
    default:
        return 0;
    }
}

// Tags: the first byte of every key in the index file's tree.
constexpr uint8_t ISAM_TAG_DIRECTORY = 0x00;
constexpr uint8_t ISAM_TAG_FREE_BY_POS = 0xFE;
constexpr uint8_t ISAM_TAG_FREE_BY_SIZE = 0xFF;

// Largest slot data size a 16-bit length word can hold.
constexpr int32_t ISAM_MAX_SLOT = 32767;

// One field definition decoded from the header text.
struct IsamFieldDef {
    std::string name; // the whole definition text, type suffix included
    uint8_t type = ISAM_STRING;
    int16_t length = 1;  // binary fields: their byte count (1 without a length table)
    int16_t counted = 1; // size counted towards the minimum record
};

// The decoded header of a data file.
struct IsamHeader {
    uint16_t text_length = 0;            // H
    int16_t field_count = 0;             // N
    std::vector<IsamFieldDef> fields;    // N definitions, in field order
    std::vector<int16_t> binary_lengths; // empty unless some binary field is 2 bytes or more
    int16_t min_record = 3;              // 2 + the counted sizes, capped at 32767
    int32_t first_record() const { return static_cast<int32_t>(text_length) + 4; }
};

// Decodes one field definition (without its zero byte).
IsamFieldDef isam_parse_fielddef(std::string_view definition);

// Decodes the definition text of H bytes holding N definitions. Returns false when the text is
// damaged (N negative, or fewer than N zero-terminated definitions within the H bytes); nothing
// beyond the H bytes is read.
bool isam_parse_definitions(const uint8_t *text, uint16_t text_length, int16_t field_count,
                            IsamHeader &out);

// Decodes a whole header from the start of a data file (at least 4 bytes: H, N, then the text).
// Returns false when the bytes are too short or the text is damaged.
bool isam_decode_header(const uint8_t *bytes, size_t size, IsamHeader &out);

// Encodes the header of a data file with these field definitions: H, N and the definition text.
// Returns an empty vector when the text would not fit into H's 16 bits or a definition holds a
// zero byte. Records start right behind the returned bytes.
std::vector<uint8_t> isam_encode_header(const std::vector<std::string> &definitions);

// A directory entry of the index file's tree: key = tag 0, the index name, a zero byte, then one
// field reference per key part, each ended by a zero byte; value = the index number.
struct IsamDirEntry {
    std::string name;                    // may contain ",U" or ",u" (unique index)
    std::vector<std::string> field_refs; // "field", "field:length" or "field:start,length"
};

// Encodes a directory entry's key. Returns an empty vector when a text holds a zero byte.
std::vector<uint8_t> isam_encode_direntry(const IsamDirEntry &entry);

// Decodes a directory entry's key (tag byte included). Returns false when it is not one.
bool isam_decode_direntry(const uint8_t *key, size_t length, IsamDirEntry &out);

// A field reference split into its field name and its partial range (length 0: whole field).
struct IsamFieldRef {
    std::string field;
    int16_t start = 0;
    int16_t length = 0;
};

// Splits a field reference at its ":". Returns false for a malformed range (no digits, a length
// of 0, or numbers above 32767).
bool isam_parse_fieldref(std::string_view ref, IsamFieldRef &out);

// Free-space keys. Their numbers are stored most significant byte first, but the comparator
// reads them least significant byte first; both are part of the file format.
std::vector<uint8_t> isam_encode_free_by_size(uint16_t size); // 0xFF, 2 bytes
std::vector<uint8_t> isam_encode_free_by_pos(int32_t offset); // 0xFE, 4 bytes
void isam_fill_free_by_size(uint8_t out[3], uint16_t size);
void isam_fill_free_by_pos(uint8_t out[5], int32_t offset);
// Decode the number of a free-space key (tag included); false when too short or wrong tag.
bool isam_decode_free_by_size(const uint8_t *key, size_t length, uint16_t &size);
bool isam_decode_free_by_pos(const uint8_t *key, size_t length, int32_t &offset);

// Counts the occurrences of ",U" and ",u" in an index name (not 0: duplicate keys are refused).
uint8_t isam_count_unique(std::string_view name);

// Compares two names without regard to the case of the letters a to z.
bool isam_names_equal(std::string_view a, std::string_view b);

#endif
