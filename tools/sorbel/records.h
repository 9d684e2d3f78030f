#ifndef QV_SORBEL_RECORDS_H
#define QV_SORBEL_RECORDS_H

// The record formats of sorbel export and import: text, csv and json, written and read back
// field by field. Text fields are UTF-8 outside the database (code page 437 inside), numbers
// decimal, binary fields hexadecimal digits.
//
//   text  one record per line, ended by a line feed; the fields of a record separated by a tab.
//         Read back: blank lines are skipped and trailing spaces dropped.
//   csv   RFC 4180: a first line with the field names, then one record per line, each line
//         ended by CR LF, fields separated by commas; a field that is empty or holds a comma,
//         a double quote, a CR, an LF or a space at either end is enclosed in double quotes,
//         with each double quote in it doubled. Read back: a line may also end with LF alone.
//   json  RFC 8259: an array holding one object per record, one per line; its members are the
//         fields by name in field order; text as a string (with \", \\ and \u00XX for control
//         characters, everything else as it is), numbers as numbers, binary fields as a string.
//         Read back: any white space, members in any order.
// A byte order mark at the start of an input is ignored.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel {

enum class Format { text, csv, json };

// The format named text ("text", "csv", "json"), or nullopt.
std::optional<Format> parse_format(std::string_view text);

// What the formats need to know of a database's fields.
struct FieldInfo {
    std::string name;  // the definition text up to its first ","
    uint8_t type = 0;  // IsamFieldType
    int16_t width = 0; // bytes of a value (isam_field_width), 0 for text
};

// The value of a field in record encoding, at p, as the formats write it.
std::string field_text(const FieldInfo &f, const char *p);
// Whether the field's values are written as numbers (unquoted in json).
bool field_is_number(const FieldInfo &f);
// The record encoding of a field's value written as text: false with the reason when it is no
// value of the field (a text field takes at most max_item characters of code page 437).
bool field_bytes(const FieldInfo &f, std::string_view text, std::string &bytes, std::string &why);

// Writes records in one format to out.
class RecordWriter {
  public:
    RecordWriter(std::ostream &out, Format format, std::vector<FieldInfo> fields);
    // Before the first record: the csv header line, the json array's start.
    void begin();
    // One record: a pointer to each field's value in record encoding.
    void record(const char *const *values);
    // After the last record.
    void end();

  private:
    std::ostream &out_;
    Format format_;
    std::vector<FieldInfo> fields_;
    bool first_ = true;
};

// One record read, or what kept it from being one.
struct ReadRecord {
    size_t line = 0;                 // the line it starts on, from 1
    std::vector<std::string> fields; // field texts in field order (UTF-8)
    std::string refused;             // not empty: why this record is refused (reading goes on)
};

// Reads records in one format. Input that is not text (a NUL byte, malformed UTF-8) or breaks
// the format's syntax ends the reading at once: next gives false with fatal() set.
class RecordReader {
  public:
    RecordReader(std::istream &in, std::vector<FieldInfo> fields)
        : in_(in), fields_(std::move(fields)) {}
    virtual ~RecordReader() = default;
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;
    // The next record into r: true; false at the end of the input or on a fatal error.
    virtual bool next(ReadRecord &r) = 0;
    // Not empty after a fatal error: what broke the reading.
    const std::string &fatal() const { return fatal_; }
    // Whether the fatal error was input that is not text (a NUL byte, malformed UTF-8) rather
    // than a break of the format's syntax.
    bool fatal_not_text() const {
        return fatal_.rfind("a NUL byte", 0) == 0 || fatal_.rfind("malformed UTF-8", 0) == 0;
    }
    size_t fatal_line() const { return fatal_line_; }
    // Bytes of the input taken so far.
    int64_t consumed() const { return consumed_; }
    // Whether the input broke down (a read error).
    bool bad() const { return in_.bad(); }

  protected:
    // Ends the reading with a fatal error at line; false, for the caller to return.
    bool fail(const std::string &why, size_t line) {
        fatal_ = why;
        fatal_line_ = line;
        return false;
    }

    std::istream &in_;
    std::vector<FieldInfo> fields_;
    int64_t consumed_ = 0;

  private:
    std::string fatal_;
    size_t fatal_line_ = 0;
};

std::unique_ptr<RecordReader> make_reader(std::istream &in, Format format,
                                          std::vector<FieldInfo> fields);

// Whether text is well-formed UTF-8; false with the 1-based byte position of the first bad
// sequence.
bool valid_utf8(std::string_view text, size_t &bad_at);

} // namespace sorbel

#endif
