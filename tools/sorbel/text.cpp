// Item text: UTF-8 on the command line and in files read or written by the tool, code page 437
// in the database.

#include "term/cp437.h"
#include "tools/sorbel/sorbel.h"

#include <cstdio>

namespace sorbel {

namespace {

// Decodes one UTF-8 sequence at s[i]; advances i. Returns false on a malformed sequence
// (overlong forms, surrogates and code points above U+10FFFF included).
bool next_utf8(std::string_view s, size_t &i, char32_t &c) {
    // char may be signed; as uint8_t, bytes from 80h up compare and shift as 128 to 255 and not as
    // negative numbers.
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    size_t n;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte with no lead before it, or F8h and above.
        return false;
    }
    // i + n is the index of the sequence's last byte, so this catches a sequence cut off by the
    // end of the text.
    if (i + n >= s.size())
        return false;
    for (size_t k = 1; k <= n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // C0 AF would decode to 2Fh, below min 80h: an overlong form, refused so that each character
    // has one spelling.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    // Moved only on success; after a failure i still marks the start of the bad sequence.
    i += n + 1;
    return true;
}

std::string code_point(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

} // namespace

// Six bits go into each byte after the first: 2502h becomes E2 94 82.
void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> to_cp437(std::string_view utf8, std::string *why) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t at = i;
        char32_t c;
        if (!next_utf8(utf8, i, c)) {
            // Counted in bytes from 1, not in characters.
            if (why)
                *why = "malformed UTF-8 at byte " + std::to_string(at + 1);
            return std::nullopt;
        }
        if (c < 0x20 || c == 0x7F) {
            if (why)
                *why = "control character " + code_point(c);
            return std::nullopt;
        }
        int b = unicode_to_cp437(c);
        // 0 is refused along with negative results, so a NUL byte never enters an item.
        if (b <= 0) {
            if (why) {
                std::string ch;
                append_utf8(ch, c);
                *why = "character " + ch + " (" + code_point(c) + ") is not in code page 437";
            }
            return std::nullopt;
        }
        // One byte per character, which lets import_item take the size as the number of
        // characters.
        out += static_cast<char>(b);
    }
    return out;
}

std::string to_utf8(std::string_view cp437) {
    std::string out;
    // Without the cast, a byte from 80h up could arrive as a negative number.
    for (char ch : cp437)
        append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(ch)));
    return out;
}

std::optional<std::string> import_item(std::string_view line, std::string *why) {
    // The carriage return goes first, as it hides the spaces before it: "abc  \r" becomes "abc".
    // One that is followed by a space stays and is refused as a control character.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    auto item = to_cp437(line, why);
    if (!item)
        return std::nullopt;
    // Measured after conversion: twelve é are 24 bytes of UTF-8 but 12 here, and fit.
    if (item->size() > max_item) {
        if (why)
            *why = std::to_string(item->size()) + " characters, at most " +
                   std::to_string(max_item) + " allowed";
        return std::nullopt;
    }
    return item;
}

} // namespace sorbel
