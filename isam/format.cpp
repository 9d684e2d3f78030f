// Data file header, directory entries and free-space keys: encoding and decoding.
#include <cstring>

#include "isam/format.h"

namespace {

// Translates between the stored bytes and the structs, in memory only. A header runs from
// isam_decode_header through isam_parse_definitions to isam_parse_fielddef, one call per
// definition, and the sizes found there add up to min_record. Directory and free-space keys have
// an encoder and a decoder each, which must stay mirror images. Failure shows as false or an empty
// vector and leaves isam_errno alone, so callers set it.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decimal digits from s at i; at most 32767 (larger values saturate). Advances i.
int32_t parse_decimal(std::string_view s, size_t &i, bool &any) {
    int32_t v = 0;
    any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        any = true;
        v = v * 10 + (s[i] - '0');
        // One more digit after saturation gives at most 327689, which fits, and is cut back to
        // 32768. The digits are still consumed, so i ends behind the whole number and callers can
        // test what follows.
        if (v > 32767)
            v = 32768; // keeps saturating without overflow
        ++i;
    }
    return v;
}

} // namespace

IsamFieldDef isam_parse_fielddef(std::string_view definition) {
    IsamFieldDef def;
    def.name.assign(definition);
    const size_t comma = definition.find(',');
    if (comma == std::string_view::npos) {
        def.type = ISAM_STRING;
        // The shortest string is its zero byte alone, hence 1.
        def.counted = 1;
        return def;
    }
    const char letter = comma + 1 < definition.size() ? definition[comma + 1] : '\0';
    switch (fold(letter)) {
    case 'S':
        def.type = ISAM_STRING;
        def.counted = 1;
        break;
    case 'C':
        def.type = ISAM_CSTRING;
        def.counted = 1;
        break;
    case 'I':
        def.type = ISAM_INT16;
        def.counted = isam_field_width(def.type, 0);
        break;
    case 'U':
        def.type = ISAM_UINT16;
        def.counted = isam_field_width(def.type, 0);
        break;
    case 'L':
        def.type = ISAM_INT32;
        def.counted = isam_field_width(def.type, 0);
        break;
    case 'F':
        def.type = ISAM_FLOAT;
        def.counted = isam_field_width(def.type, 0);
        break;
    case 'D':
        def.type = ISAM_DOUBLE;
        def.counted = isam_field_width(def.type, 0);
        break;
    case 'B': {
        def.type = ISAM_BINARY;
        // The colon is optional: "photo,B:16" and "photo,B16" both give length 16. Missing digits
        // or 0 give 1, and larger numbers are cut to 32767, so the length is always in 1 to 32767.
        size_t i = comma + 2;
        if (i < definition.size() && definition[i] == ':')
            ++i;
        bool any = false;
        int32_t n = parse_decimal(definition, i, any);
        if (n == 0)
            n = 1;
        if (n > 32767)
            n = 32767;
        def.length = static_cast<int16_t>(n);
        def.counted = def.length;
        break;
    }
    // A comma with an unknown letter, or with nothing behind it, still means a string but counts 0
    // bytes, while a definition without a comma counts 1.
    default:
        def.type = ISAM_STRING;
        def.counted = 0;
        break;
    }
    return def;
}

bool isam_parse_definitions(const uint8_t *text, uint16_t text_length, int16_t field_count,
                            IsamHeader &out) {
    out = IsamHeader{};
    out.text_length = text_length;
    out.field_count = field_count;
    if (field_count < 0)
        return false;
    int32_t total = 2;
    size_t pos = 0;
    bool table = false;
    out.fields.reserve(static_cast<size_t>(field_count));
    for (int16_t f = 0; f < field_count; ++f) {
        if (pos >= text_length)
            return false;
        const void *zero = std::memchr(text + pos, 0, text_length - pos);
        if (zero == nullptr)
            return false;
        const size_t end = static_cast<size_t>(static_cast<const uint8_t *>(zero) - text);
        IsamFieldDef def = isam_parse_fielddef(
            std::string_view(reinterpret_cast<const char *>(text + pos), end - pos));
        // The first binary field of 2 bytes or more starts the table and fills in 1 for the fields
        // before it; later fields then append one entry each. "a", "b,B:4", "c,I" give 1, 4, 1.
        // This needs fields.size() from before the current field is stored.
        if (def.type == ISAM_BINARY && def.length >= 2 && !table) {
            table = true;
            out.binary_lengths.assign(out.fields.size(), 1);
        }
        if (table)
            out.binary_lengths.push_back(def.type == ISAM_BINARY ? def.length : 1);
        if (!table && def.type == ISAM_BINARY)
            def.length = 1;
        total += def.counted;
        out.fields.push_back(std::move(def));
        pos = end + 1;
    }
    out.min_record = static_cast<int16_t>(total > ISAM_MAX_SLOT ? ISAM_MAX_SLOT : total);
    // Text left behind the last definition is accepted, and first_record still skips it because it
    // is computed from text_length.
    return true;
}

bool isam_decode_header(const uint8_t *bytes, size_t size, IsamHeader &out) {
    if (size < 4)
        return false;
    const uint16_t h = le::get_u16(bytes);
    const int16_t n = le::get_i16(bytes + 2);
    // The subtraction cannot wrap, since sizes below 4 have already returned. Extra bytes behind
    // the header are allowed.
    if (size - 4 < h)
        return false;
    return isam_parse_definitions(bytes + 4, h, n, out);
}

std::vector<uint8_t> isam_encode_header(const std::vector<std::string> &definitions) {
    size_t text = 0;
    for (const auto &d : definitions) {
        // An embedded zero would be decoded as the end of the definition and shift the ones after
        // it.
        if (d.find('\0') != std::string::npos)
            return {};
        text += d.size() + 1;
    }
    if (text > 0xFFFF || definitions.size() > 32767)
        return {};
    // "id,L" and "name" take 5 bytes each, so the result has 14. Even an empty list gives 4 bytes,
    // which keeps an empty vector unambiguous as failure.
    std::vector<uint8_t> out(4 + text);
    le::put_u16(out.data(), static_cast<uint16_t>(text));
    le::put_i16(out.data() + 2, static_cast<int16_t>(definitions.size()));
    size_t pos = 4;
    for (const auto &d : definitions) {
        std::memcpy(out.data() + pos, d.data(), d.size());
        pos += d.size();
        out[pos++] = 0;
    }
    return out;
}

std::vector<uint8_t> isam_encode_direntry(const IsamDirEntry &entry) {
    std::vector<uint8_t> out;
    out.push_back(ISAM_TAG_DIRECTORY);
    auto add = [&out](const std::string &s) {
        if (s.find('\0') != std::string::npos)
            return false;
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        return true;
    };
    if (!add(entry.name))
        return {};
    for (const auto &r : entry.field_refs)
        if (!add(r))
            return {};
    return out;
}

bool isam_decode_direntry(const uint8_t *key, size_t length, IsamDirEntry &out) {
    out = IsamDirEntry{};
    if (length < 1 || key[0] != ISAM_TAG_DIRECTORY)
        return false;
    size_t pos = 1;
    bool first = true;
    while (pos < length) {
        const void *zero = std::memchr(key + pos, 0, length - pos);
        // A last text without its zero byte runs to the end of the key and is accepted; pos then
        // passes length and ends the loop.
        const size_t end =
            zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - key) : length;
        std::string s(reinterpret_cast<const char *>(key + pos), end - pos);
        if (first)
            out.name = std::move(s);
        else
            out.field_refs.push_back(std::move(s));
        first = false;
        pos = end + 1;
    }
    return true;
}

bool isam_parse_fieldref(std::string_view ref, IsamFieldRef &out) {
    out = IsamFieldRef{};
    const size_t colon = ref.find(':');
    out.field.assign(ref.substr(0, colon));
    if (colon == std::string_view::npos)
        return true;
    size_t i = colon + 1;
    bool any = false;
    int32_t first = parse_decimal(ref, i, any);
    if (!any)
        return false;
    // A lone number is the length; a comma turns it into the start. "name:10" gives start 0,
    // length 10, and "name:4,10" gives start 4, length 10.
    int32_t start = 0, length = first;
    if (i < ref.size() && ref[i] == ',') {
        ++i;
        start = first;
        length = parse_decimal(ref, i, any);
        if (!any)
            return false;
    }
    // Rejects trailing characters and the saturated 32768. Length 0 is refused because it already
    // means the whole field.
    if (i != ref.size() || length == 0 || start > 32767 || length > 32767)
        return false;
    out.start = static_cast<int16_t>(start);
    out.length = static_cast<int16_t>(length);
    return true;
}

// Size 1000 is 0x03E8 and becomes FF 03 E8.
void isam_fill_free_by_size(uint8_t out[3], uint16_t size) {
    out[0] = ISAM_TAG_FREE_BY_SIZE;
    out[1] = static_cast<uint8_t>(size >> 8);
    out[2] = static_cast<uint8_t>(size);
}

void isam_fill_free_by_pos(uint8_t out[5], int32_t offset) {
    const uint32_t u = static_cast<uint32_t>(offset);
    out[0] = ISAM_TAG_FREE_BY_POS;
    out[1] = static_cast<uint8_t>(u >> 24);
    out[2] = static_cast<uint8_t>(u >> 16);
    out[3] = static_cast<uint8_t>(u >> 8);
    out[4] = static_cast<uint8_t>(u);
}

std::vector<uint8_t> isam_encode_free_by_size(uint16_t size) {
    std::vector<uint8_t> k(3);
    isam_fill_free_by_size(k.data(), size);
    return k;
}

std::vector<uint8_t> isam_encode_free_by_pos(int32_t offset) {
    std::vector<uint8_t> k(5);
    isam_fill_free_by_pos(k.data(), offset);
    return k;
}

bool isam_decode_free_by_size(const uint8_t *key, size_t length, uint16_t &size) {
    if (length < 3 || key[0] != ISAM_TAG_FREE_BY_SIZE)
        return false;
    size = static_cast<uint16_t>((key[1] << 8) | key[2]);
    return true;
}

// Longer keys pass, and offset is unchanged on failure. A set top bit yields a negative offset, so
// callers check the sign, as read_pos_entry does.
bool isam_decode_free_by_pos(const uint8_t *key, size_t length, int32_t &offset) {
    if (length < 5 || key[0] != ISAM_TAG_FREE_BY_POS)
        return false;
    offset = static_cast<int32_t>((static_cast<uint32_t>(key[1]) << 24) |
                                  (static_cast<uint32_t>(key[2]) << 16) |
                                  (static_cast<uint32_t>(key[3]) << 8) | key[4]);
    return true;
}

uint8_t isam_count_unique(std::string_view name) {
    unsigned n = 0;
    // Writing i + 1 on the left keeps an empty name from wrapping the unsigned size. Matches count
    // anywhere in the name, so "a,Unit,u" gives 2.
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == ',' && (name[i + 1] == 'U' || name[i + 1] == 'u'))
            ++n;
    return static_cast<uint8_t>(n > 255 ? 255 : n);
}

bool isam_names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}
