// The record formats of export and import: field values as text, and the text, csv and json
// writers and readers.

#include "tools/sorbel/records.h"

#include "isam/format.h"
#include "tools/sorbel/sorbel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace sorbel {

namespace {

// Both string types take one path in field_bytes: conversion to code page 437 with a closing NUL.
// The other types go through its switch.
bool is_text(const FieldInfo &f) {
    return f.type == ISAM_STRING || f.type == ISAM_CSTRING;
}

// Gives 0 to 15 for a digit of either case and -1 for anything else, so callers test for a
// negative result before they combine digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A whole decimal integer within [low, high]; false when text is anything else.
bool parse_integer(std::string_view text, int64_t low, int64_t high, int64_t &out) {
    // strtoll needs a NUL-terminated string, which a string_view does not promise, hence the copy.
    const std::string s(text);
    // Twenty characters hold a sign and the 19 digits of the largest int64_t. Longer text is
    // refused even when it is only padded with zeros.
    if (s.empty() || s.size() > 20)
        return false;
    char *end = nullptr;
    // strtoll reports overflow through errno alone and does not reset it on success, so an old
    // value would look like a failure here.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size() || v < low || v > high)
        return false;
    out = v;
    return true;
}

// strtod skips leading white space by itself, so that is refused first; the end pointer then
// refuses anything left after the number, an embedded NUL included. The forms strtod knows beyond
// plain decimals, such as "inf" and "nan", are accepted. out may have been written even when the
// result is false.
bool parse_real(std::string_view text, double &out) {
    const std::string s(text);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// %g drops trailing zeros and turns to an exponent for very large or small values, so 0.5 stays
// "0.5" at any precision asked for here. The buffer has ample room for the 9 or 17 digits that
// field_text wants.
std::string real_text(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// "1 line" of a count; the reason of a refusal for a wrong number of fields.
std::string fields_wanted(size_t got, size_t want) {
    return std::to_string(got) + (got == 1 ? " field" : " fields") + ", " + std::to_string(want) +
           " expected";
}

} // namespace

// The match is exact, case included: "CSV" gives nullopt.
std::optional<Format> parse_format(std::string_view text) {
    if (text == "text")
        return Format::text;
    if (text == "csv")
        return Format::csv;
    if (text == "json")
        return Format::json;
    return std::nullopt;
}

// This is a range test on the type codes, so it depends on the order of IsamFieldType: a type
// placed between ISAM_INT16 and ISAM_DOUBLE counts as a number, and JsonReader then accepts bare
// numbers for it.
bool field_is_number(const FieldInfo &f) {
    return f.type >= ISAM_INT16 && f.type <= ISAM_DOUBLE;
}

// The inverse of field_bytes: a change to the encoding or the text of a type has to be made in
// both, or exported records no longer import.
std::string field_text(const FieldInfo &f, const char *p) {
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    switch (f.type) {
    case ISAM_INT16:
        return std::to_string(le::get_i16(b));
    case ISAM_UINT16:
        return std::to_string(le::get_u16(b));
    case ISAM_INT32:
        return std::to_string(le::get_i32(b));
    case ISAM_FLOAT: {
        const uint32_t bits = le::get_u32(b);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        // Nine significant digits are enough for any float to come back as the same bits when read
        // again; a double needs 17.
        return real_text(v, 9);
    }
    case ISAM_DOUBLE: {
        // The value is put together from two 32-bit halves, the low one first, matching the order
        // in which field_bytes stores them.
        const uint64_t bits = le::get_u32(b) | uint64_t{le::get_u32(b + 4)} << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return real_text(v, 17);
    }
    case ISAM_BINARY: {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (int16_t i = 0; i < f.width; ++i) {
            // The high half of the byte comes first: 0xAF gives "af".
            out += digits[b[i] >> 4];
            out += digits[b[i] & 15];
        }
        return out;
    }
    default:
        // No length is passed for text: a text value in record encoding ends with the NUL that
        // field_bytes appends.
        return to_utf8(p);
    }
}

// Each accepted case returns from inside the switch; a break means the text is no value of the
// type and leads to the shared message at the bottom. bytes is empty after every refusal, so a
// caller can't pick up half a value.
bool field_bytes(const FieldInfo &f, std::string_view text, std::string &bytes, std::string &why) {
    bytes.clear();
    const std::string what = "field '" + f.name + "': ";
    if (is_text(f)) {
        auto cp = to_cp437(text, &why);
        if (!cp)
            return false;
        // The limit is applied after the conversion, where one character is one byte. Counting the
        // UTF-8 input instead would refuse text with accented letters too early.
        if (cp->size() > max_item) {
            why = std::to_string(cp->size()) + " characters, at most " + std::to_string(max_item) +
                  " allowed";
            return false;
        }
        bytes = *cp;
        bytes += '\0';
        return true;
    }
    uint8_t b[8] = {};
    int64_t v = 0;
    double d = 0;
    switch (f.type) {
    case ISAM_INT16:
        // The range check has to come before the cast, which would otherwise wrap silently: 40000
        // is refused here but is a value of ISAM_UINT16.
        if (!parse_integer(text, INT16_MIN, INT16_MAX, v))
            break;
        le::put_i16(b, static_cast<int16_t>(v));
        bytes.assign(reinterpret_cast<char *>(b), 2);
        return true;
    case ISAM_UINT16:
        if (!parse_integer(text, 0, UINT16_MAX, v))
            break;
        le::put_u16(b, static_cast<uint16_t>(v));
        bytes.assign(reinterpret_cast<char *>(b), 2);
        return true;
    case ISAM_INT32:
        if (!parse_integer(text, INT32_MIN, INT32_MAX, v))
            break;
        le::put_i32(b, static_cast<int32_t>(v));
        bytes.assign(reinterpret_cast<char *>(b), 4);
        return true;
    case ISAM_FLOAT: {
        if (!parse_real(text, d))
            break;
        const auto fv = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &fv, sizeof bits);
        le::put_u32(b, bits);
        bytes.assign(reinterpret_cast<char *>(b), 4);
        return true;
    }
    case ISAM_DOUBLE: {
        if (!parse_real(text, d))
            break;
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        le::put_u32(b, static_cast<uint32_t>(bits));
        le::put_u32(b + 4, static_cast<uint32_t>(bits >> 32));
        bytes.assign(reinterpret_cast<char *>(b), 8);
        return true;
    }
    case ISAM_BINARY:
        // The exact length is required, so a width of 3 takes 6 digits. It also makes the length
        // even, which keeps text[i + 1] inside the text in the loop below.
        if (text.size() != 2 * static_cast<size_t>(f.width))
            break;
        for (size_t i = 0; i < text.size(); i += 2) {
            const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
            if (hi < 0 || lo < 0) {
                // Digits before the bad one have already been added, so they are dropped again to
                // keep bytes empty on refusal.
                bytes.clear();
                why = what + "'" + std::string(text) + "' is not " + std::to_string(f.width) +
                      " bytes in hexadecimal digits";
                return false;
            }
            bytes += static_cast<char>(hi * 16 + lo);
        }
        return true;
    default:
        break;
    }
    why = what + "'" + std::string(text) + "' is not " +
          (f.type == ISAM_BINARY ? std::to_string(f.width) + " bytes in hexadecimal digits"
           : f.type == ISAM_FLOAT || f.type == ISAM_DOUBLE ? std::string("a number")
                                                           : std::string("an integer in range"));
    return false;
}

// ---- Writers ----

namespace {

// The value a"b, for example, becomes "a""b" with the outer quotes included. Spaces at either end
// are quoted so that they stand out as part of the value; CsvReader itself keeps them either way.
std::string csv_quoted(const std::string &v) {
    // An empty value is quoted too: a line with nothing on it is no record when read back.
    const bool quote = v.empty() || v.find_first_of(",\"\r\n") != std::string::npos ||
                       (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!quote)
        return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string json_string(const std::string &v) {
    std::string out = "\"";
    for (char c : v) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass the test for control characters below. The cast keeps them above 0x7F, so they are
        // copied as they are.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

RecordWriter::RecordWriter(std::ostream &out, Format format, std::vector<FieldInfo> fields)
    : out_(out), format_(format), fields_(std::move(fields)) {}

// Call this once before the first record. Text has no opening, so nothing is written for it.
void RecordWriter::begin() {
    if (format_ == Format::csv) {
        for (size_t i = 0; i < fields_.size(); ++i)
            out_ << (i ? "," : "") << csv_quoted(fields_[i].name);
        out_ << "\r\n";
    } else if (format_ == Format::json) {
        out_ << "[";
    }
}

// values must hold one pointer for each entry of fields_, in the same order. Only field_text looks
// at the bytes behind them.
void RecordWriter::record(const char *const *values) {
    switch (format_) {
    case Format::text:
        for (size_t i = 0; i < fields_.size(); ++i)
            out_ << (i ? "\t" : "") << field_text(fields_[i], values[i]);
        out_ << "\n";
        break;
    case Format::csv:
        for (size_t i = 0; i < fields_.size(); ++i)
            out_ << (i ? "," : "") << csv_quoted(field_text(fields_[i], values[i]));
        out_ << "\r\n";
        break;
    case Format::json:
        // The separator goes in front of a record, not after it, because the writer doesn't know
        // which record is the last. first_ decides whether a comma is needed.
        out_ << (first_ ? "\n{" : ",\n{");
        for (size_t i = 0; i < fields_.size(); ++i) {
            const std::string v = field_text(fields_[i], values[i]);
            // A float or double can hold an infinity or a NaN, whose text has letters that JSON
            // numbers don't allow. Such a value is written as a string, which JsonReader accepts
            // for a number field.
            const bool number = field_is_number(fields_[i]) &&
                                v.find_first_not_of("0123456789+-.eE") == std::string::npos;
            out_ << (i ? "," : "") << json_string(fields_[i].name) << ":"
                 << (number ? v : json_string(v));
        }
        out_ << "}";
        break;
    }
    first_ = false;
}

// With no records the array closes right behind its bracket, giving "[]"; otherwise the closing
// bracket gets a line of its own.
void RecordWriter::end() {
    if (format_ == Format::json)
        out_ << (first_ ? "]\n" : "\n]\n");
}

// ---- Readers ----

bool valid_utf8(std::string_view text, size_t &bad_at) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80)
            continue;
        // The sequence is checked by the conversion, which knows every malformed form.
        size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        std::string why;
        // The length check comes first, so a sequence cut off by the end of the text is bad
        // without being converted. A failed conversion counts only when its reason begins with
        // "malformed": a well-formed character that is refused for another reason is still valid
        // UTF-8. This ties the function to the wording of to_cp437.
        if (n == 0 || i + n > text.size() ||
            (!to_cp437(text.substr(i, n), &why) && why.rfind("malformed", 0) == 0)) {
            bad_at = i + 1;
            return false;
        }
        // The loop adds the last step itself: for the two bytes C3 A9, n is 2 and i moves on by
        // one here and one there.
        i += n - 1;
    }
    return true;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What makes a piece of input no text: a NUL byte or malformed UTF-8; empty when it is text.
std::string not_text(std::string_view piece) {
    // RecordReader::fatal_not_text recognises these reasons by how they begin, "a NUL byte" and
    // "malformed UTF-8", so the wording here and the test there must change together.
    const size_t nul = piece.find('\0');
    if (nul != std::string_view::npos)
        return "a NUL byte at byte " + std::to_string(nul + 1) + " of the line";
    size_t bad = 0;
    if (!valid_utf8(piece, bad))
        return "malformed UTF-8 at byte " + std::to_string(bad) + " of the line";
    return {};
}

class TextReader : public RecordReader {
  public:
    using RecordReader::RecordReader;
    bool next(ReadRecord &r) override {
        std::string line;
        while (std::getline(in_, line)) {
            // getline drops the line feed, which is counted back in unless the input ended without
            // one: "ab" with a line feed counts 3 bytes, a last line "ab" without one counts 2.
            // This is done before the line is trimmed, so consumed_ stays a count of input bytes.
            consumed_ += static_cast<int64_t>(line.size()) + (in_.eof() ? 0 : 1);
            // Blank lines are counted too, so that r.line and the line of a fatal error match what
            // an editor shows.
            ++number_;
            if (number_ == 1 && line.rfind(kByteOrderMark, 0) == 0)
                line.erase(0, kByteOrderMark.size());
            if (const std::string why = not_text(line); !why.empty())
                return fail(why, number_);
            // The carriage return goes before the spaces, otherwise the spaces of a line ended by
            // CR LF would be hidden behind it and stay.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            if (line.empty())
                continue;
            r = ReadRecord{};
            r.line = number_;
            size_t at = 0;
            for (;;) {
                // A database with one field has nothing to separate, so a tab there belongs to the
                // value. With more fields, a tab at the end of the line gives an empty last field.
                const size_t tab = fields_.size() > 1 ? line.find('\t', at) : std::string::npos;
                r.fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
                if (tab == std::string::npos)
                    break;
                at = tab + 1;
            }
            // A wrong number of fields refuses this record alone: next still returns true, so the
            // caller must look at r.refused before using the fields.
            if (r.fields.size() != fields_.size())
                r.refused = fields_wanted(r.fields.size(), fields_.size());
            return true;
        }
        return false;
    }

  private:
    size_t number_ = 0;
};

class CsvReader : public RecordReader {
  public:
    using RecordReader::RecordReader;
    bool next(ReadRecord &r) override {
        if (!header_done_) {
            // Set before the row is read, so the header is tried once. Empty input ends here with
            // false and no fatal error.
            header_done_ = true;
            ReadRecord h;
            if (!row(h))
                return false;
            // The header must have the same names in the same order as fields_, since later rows
            // are matched by position alone.
            bool same = h.fields.size() == fields_.size();
            for (size_t i = 0; same && i < fields_.size(); ++i)
                same = isam_names_equal(h.fields[i], fields_[i].name);
            if (!same) {
                std::string names;
                for (const auto &f : fields_)
                    names += (names.empty() ? "" : ",") + f.name;
                // The line is given as 1 because row has already moved line_ past the header.
                return RecordReader::fail("the first line must name the fields: " + names, 1);
            }
        }
        for (;;) {
            if (!row(r))
                return false;
            // A line with nothing on it is no record (an empty value of a one-field database
            // is written as "" and is one).
            if (r.fields.size() == 1 && r.fields[0].empty() && !quoted_)
                continue;
            if (r.fields.size() != fields_.size())
                r.refused = fields_wanted(r.fields.size(), fields_.size());
            return true;
        }
    }

  private:
    // Every byte of the input is taken through here, which keeps consumed_ exact and lets row
    // recognise the very first byte by its count.
    int get() {
        const int c = in_.get();
        if (c != EOF)
            ++consumed_;
        return c;
    }
    bool fail(const std::string &why) { return RecordReader::fail(why, line_); }
    // One row of fields; false at the end of the input or on a fatal error.
    bool row(ReadRecord &r) {
        r = ReadRecord{};
        r.line = line_;
        // Tells next whether the row held a quoted field, which is how it keeps "" as an empty
        // value while skipping a line with nothing on it.
        quoted_ = false;
        int c = get();
        if (c == EOF)
            return false;
        // consumed_ is 1 only for the first byte of the whole input, so a byte order mark is
        // accepted nowhere else. If nothing follows the mark, the input counts as empty.
        if (consumed_ == 1 && c == 0xEF) {
            if (get() != 0xBB || get() != 0xBF)
                return fail("malformed UTF-8 at byte 1 of the line");
            c = get();
            if (c == EOF)
                return false;
        }
        std::string field;
        for (;;) {
            if (c == '"' && field.empty()) {
                quoted_ = true;
                for (;;) {
                    c = get();
                    if (c == EOF) {
                        line_ = r.line; // where the field began
                        return fail("a quoted field that never ends");
                    }
                    // A quote inside the field needs one more character to be understood. A second
                    // quote stands for one quote and is added below; anything else means the field
                    // has closed, and c already holds the character after it, which the checks
                    // below expect. From "a""b", the field is a"b and c ends as the comma.
                    if (c == '"') {
                        c = get();
                        if (c != '"')
                            break;
                    }
                    // A quoted field may span lines. Its line feeds are counted so that later
                    // records and errors get the right line, while r.line stays at the start of
                    // the record.
                    if (c == '\n')
                        ++line_;
                    field += static_cast<char>(c);
                }
                if (c != ',' && c != '\n' && c != '\r' && c != EOF)
                    return fail("text after the closing quote of a field");
            } else {
                while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                    if (c == '"')
                        return fail("a double quote inside a field that is not quoted");
                    field += static_cast<char>(c);
                    c = get();
                }
            }
            if (const std::string why = not_text(field); !why.empty())
                return fail(why);
            r.fields.push_back(std::move(field));
            // A moved-from string has no specified content, and the test for an opening quote
            // needs field to be empty.
            field.clear();
            if (c == ',') {
                // Going round again even at the end of the input is what gives a row ending in a
                // comma its empty last field.
                c = get();
                continue;
            }
            // CR LF ends a row, and so does a CR that is the last byte of the input. A CR followed
            // by anything else is an error.
            if (c == '\r') {
                c = get();
                if (c != '\n' && c != EOF)
                    return fail("a carriage return inside a field that is not quoted");
            }
            if (c == '\n')
                ++line_;
            return true;
        }
    }

    bool header_done_ = false, quoted_ = false;
    size_t line_ = 1;
};

class JsonReader : public RecordReader {
  public:
    using RecordReader::RecordReader;
    bool next(ReadRecord &r) override {
        if (!started_) {
            started_ = true;
            // The whole input is held in memory and at_ is the position in it, so memory use grows
            // with the size of the file. consumed_ moves on only when an object or the array has
            // been read completely.
            text_.assign(std::istreambuf_iterator<char>(in_), {});
            if (text_.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
                at_ = kByteOrderMark.size();
            if (const size_t nul = text_.find('\0'); nul != std::string::npos) {
                // Nothing has been parsed yet, so the line is found by counting the line feeds in
                // front of the NUL.
                line_ = 1 + static_cast<size_t>(std::count(
                                text_.begin(), text_.begin() + static_cast<long>(nul), '\n'));
                return fail("a NUL byte");
            }
            space();
            if (!take('['))
                return fail("the input must be an array of objects, [ {...}, ... ]");
            space();
            if (take(']'))
                return finish();
        } else {
            // After the end of the array or a fatal error, further calls keep returning false
            // without reading on from the middle of the text.
            if (done_)
                return false;
            space();
            if (take(']'))
                return finish();
            if (!take(','))
                return fail("',' or ']' expected");
            space();
        }
        return object(r);
    }

  private:
    // Hides the two-argument version of the base class: it adds the current line and marks the
    // reader as done.
    bool fail(const std::string &why) {
        done_ = true;
        return RecordReader::fail(why, line_);
    }
    // Returns false in both cases; the caller tells a normal end from text after the array by
    // whether fatal() is empty.
    bool finish() {
        space();
        done_ = true;
        if (at_ != text_.size())
            return fail("text after the end of the array");
        consumed_ = static_cast<int64_t>(at_);
        return false;
    }
    // Line feeds are counted here alone. That is enough because string refuses a raw one and no
    // other token can contain one.
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            if (text_[at_] == '\n')
                ++line_;
            ++at_;
        }
    }
    // Moves on only when the character matches, so callers can try one alternative after another.
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Reads the highest digit first: 00e9 gives 0xE9. After a failure at_ may be past some of the
    // digits, which does no harm because the callers turn it into a fatal error.
    bool hex4(uint32_t &v) {
        if (at_ + 4 > text_.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(text_[at_++]);
            if (h < 0)
                return false;
            v = v << 4 | static_cast<uint32_t>(h);
        }
        return true;
    }
    bool string(std::string &out) {
        out.clear();
        if (!take('"'))
            return fail("a string expected");
        // Kept so that the raw bytes of the string can be checked as UTF-8 once its end is known.
        const size_t start = at_;
        for (;;) {
            if (at_ >= text_.size())
                return fail("a string that never ends");
            const char c = text_[at_++];
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("a control character inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return fail("a string that never ends");
            const char e = text_[at_++];
            uint32_t u = 0;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!hex4(u))
                    return fail("a \\u escape without four hexadecimal digits");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    uint32_t low = 0;
                    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("a lone surrogate in a \\u escape");
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return fail("a lone surrogate in a \\u escape");
                }
                // Text values end at a NUL, so one inside would cut the value short. The wording
                // differs from "a NUL byte" and therefore counts as a break of the syntax in
                // fatal_not_text.
                if (u == 0)
                    return fail("a NUL character (\\u0000)");
                append_utf8(out, u);
                break;
            default:
                return fail(std::string("an unknown escape \\") + e);
            }
        }
        size_t bad = 0;
        if (!valid_utf8(std::string_view(text_).substr(start, at_ - start), bad))
            return fail("malformed UTF-8 inside a string");
        return true;
    }
    // A number, true, false or null, as its text; false when there is none.
    bool scalar(std::string &out) {
        const size_t start = at_;
        // strchr also finds the terminating NUL of its list, so a NUL has to be excluded
        // separately. The list holds the letters of true, false and null as well as number
        // characters; what was gathered is judged below.
        while (at_ < text_.size() && std::strchr("+-.0123456789eEtruefalsn", text_[at_]) &&
               text_[at_] != '\0')
            ++at_;
        out = text_.substr(start, at_ - start);
        if (out == "true" || out == "false" || out == "null")
            return true;
        double d;
        // parse_real is wider than JSON, so a leading plus or point is refused here, and the
        // letters keep out words such as "nan". The number stays as text; whether it fits the
        // field is left to field_bytes.
        if (out.empty() || !parse_real(out, d) || out[0] == '+' || out[0] == '.' ||
            out.find_first_of("tuflsan") != std::string::npos)
            return fail("a value expected");
        return true;
    }
    bool object(ReadRecord &r) {
        r = ReadRecord{};
        r.line = line_;
        if (!take('{'))
            return fail("an object expected");
        std::vector<bool> given(fields_.size(), false);
        // Sized up front because members may come in any order; each value goes to the position of
        // its field.
        r.fields.assign(fields_.size(), {});
        space();
        if (!take('}')) {
            for (;;) {
                space();
                std::string key, value;
                if (!string(key))
                    return false;
                space();
                if (!take(':'))
                    return fail("':' expected");
                space();
                const bool text = at_ < text_.size() && text_[at_] == '"';
                if (text ? !string(value) : !scalar(value))
                    return false;
                size_t k = 0;
                while (k < fields_.size() && !isam_names_equal(key, fields_[k].name))
                    ++k;
                // Only the first reason is kept. Parsing goes on after a refusal, so that the
                // reader stands behind the object and the next call can continue with the next
                // one.
                if (r.refused.empty()) {
                    if (k == fields_.size())
                        r.refused = "no field '" + key + "'";
                    else if (given[k])
                        r.refused = "field '" + key + "' given twice";
                    else if (!text && (!field_is_number(fields_[k]) || value == "true" ||
                                       value == "false" || value == "null"))
                        r.refused = "field '" + key + "': " + value + " is not a value of it";
                }
                if (k < fields_.size()) {
                    given[k] = true;
                    r.fields[k] = value;
                }
                space();
                if (take('}'))
                    break;
                if (!take(','))
                    return fail("',' or '}' expected");
            }
        }
        // Names the first missing field, and only if nothing else was wrong with the object.
        for (size_t k = 0; k < fields_.size() && r.refused.empty(); ++k)
            if (!given[k])
                r.refused = "field '" + fields_[k].name + "' missing";
        consumed_ = static_cast<int64_t>(at_);
        return true;
    }

    std::string text_;
    size_t at_ = 0, line_ = 1;
    bool started_ = false, done_ = false;
};

} // namespace

// The reader keeps a reference to in, so the stream must outlive it. Anything other than csv and
// json gets the text reader.
std::unique_ptr<RecordReader> make_reader(std::istream &in, Format format,
                                          std::vector<FieldInfo> fields) {
    switch (format) {
    case Format::csv:
        return std::make_unique<CsvReader>(in, std::move(fields));
    case Format::json:
        return std::make_unique<JsonReader>(in, std::move(fields));
    default:
        return std::make_unique<TextReader>(in, std::move(fields));
    }
}

} // namespace sorbel
