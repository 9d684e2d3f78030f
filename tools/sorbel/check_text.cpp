// The wording of sorbel check: counts in their number, the summary of a sound database, and the
// checker's problem texts with their keys decoded from the checker's byte-by-byte form.

#include "tools/sorbel/check_text.h"

#include "isam/format.h"
#include "tools/sorbel/sorbel.h"

#include <cctype>
#include <optional>

namespace sorbel {

namespace {

// Nouns the checker counts, with their singular.
struct Noun {
    std::string_view many, one;
};
constexpr Noun kNouns[] = {{"problems", "problem"}, {"blocks", "block"}, {"entries", "entry"},
                           {"keys", "key"},         {"bytes", "byte"},   {"records", "record"}};

bool word_before(std::string_view text, size_t at, std::string_view word) {
    return at >= word.size() + 1 &&
           text.substr(at - word.size() - 1, word.size() + 1) == std::string(word) + " ";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of a quoted text in the checker's form: printable ASCII as it is, any other byte
// (and the backslash) as \xNN. Nothing when the text is not of that form.
std::optional<std::string> unescape(std::string_view q) {
    std::string out;
    for (size_t i = 0; i < q.size(); ++i) {
        if (q[i] != '\\') {
            out += q[i];
            continue;
        }
        if (i + 3 >= q.size() || q[i + 1] != 'x')
            return std::nullopt;
        const int hi = hex_digit(q[i + 2]), lo = hex_digit(q[i + 3]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    return out;
}

// One quoted text of a problem as sorbel shows it, or nothing to keep the checker's form. A
// key starts with its index's tag and a string key ends with its zero byte: the item text is
// what lies between. A free-space key is binary, and so is any text with control bytes left.
std::optional<std::string> shown(std::string_view quoted, bool is_key) {
    std::optional<std::string> bytes = unescape(quoted);
    if (!bytes || bytes->empty())
        return std::nullopt;
    std::string_view text = *bytes;
    if (is_key) {
        const auto tag = static_cast<uint8_t>(text.front());
        if (tag == ISAM_TAG_FREE_BY_POS || tag == ISAM_TAG_FREE_BY_SIZE)
            return std::nullopt;
        text.remove_prefix(1);
        if (!text.empty() && text.back() == '\0')
            text.remove_suffix(1);
    }
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F)
            return std::nullopt;
    }
    return to_utf8(text);
}

// Decodes the quoted keys and record texts of a problem text. A quotation opens after a space
// or a parenthesis and closes at the next quote followed by a space, a parenthesis, a comma, a
// colon, a full stop or the end; keys are the quotations after "key", "entry" or "is", record
// texts those in parentheses. Names stay as they are.
std::string decode_quotations(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('\'', i);
        if (open == std::string_view::npos)
            break;
        const bool starts = open == 0 || text[open - 1] == ' ' || text[open - 1] == '(';
        size_t close = std::string_view::npos;
        for (size_t k = open + 1; starts && k < text.size(); ++k) {
            if (text[k] != '\'')
                continue;
            const char next = k + 1 < text.size() ? text[k + 1] : ' ';
            if (next == ' ' || next == ')' || next == ',' || next == ':' || next == '.') {
                close = k;
                break;
            }
        }
        if (close == std::string_view::npos) {
            out.append(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        const bool is_key = word_before(text, open, "key") || word_before(text, open, "entry") ||
                            word_before(text, open, "is");
        const bool is_record = open > 0 && text[open - 1] == '(';
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        std::optional<std::string> s;
        if (is_key || is_record)
            s = shown(inner, is_key);
        out.append(text.substr(i, open + 1 - i));
        out.append(s ? *s : std::string(inner));
        out += '\'';
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

// "1 blocks" becomes "1 block", "1 more problems" "1 more problem".
std::string singular_counts(const std::string &text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const bool number_one = text[i] == '1' &&
                                (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(') &&
                                i + 1 < text.size() && text[i + 1] == ' ';
        if (number_one) {
            size_t w = i + 2;
            std::string more;
            if (text.compare(w, 5, "more ") == 0) {
                more = "more ";
                w += 5;
            }
            bool replaced = false;
            for (const Noun &n : kNouns) {
                const size_t end = w + n.many.size();
                if (text.compare(w, n.many.size(), n.many) == 0 &&
                    (end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end])))) {
                    out += "1 " + more + std::string(n.one);
                    i = end;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text[i++];
    }
    return out;
}

} // namespace

std::string check_summary(const std::string &name, const IsamCheckStats &st) {
    int64_t index_entries = 0;
    for (const auto &ix : st.indexes)
        index_entries += ix.keys;
    return name + ": no problems (" + counted(st.records, "record", "records") + ", " +
           counted(index_entries, "index entry", "index entries") + ", " +
           free_slots(st.free_slots) + ")";
}

std::string plain_problem(std::string_view text) {
    return singular_counts(decode_quotations(text));
}

} // namespace sorbel
