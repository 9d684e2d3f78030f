// Picture characters, character classes and the characters cleared slots get.

#include "forms/forms_internal.h"

#include <cstring>

namespace forms {

namespace {

// The picture characters and, at the same positions, their default characters.
constexpr char PICTURE_CHARS[] = "AX_9YN#!&LlUu*.";
// A default is found by position: '9' is the fourth picture character and the fourth default is
// '0'. A new picture character needs its default inserted at the same place.
constexpr char PICTURE_DEFAULTS[] = "A  0N   Aa A * ";
static_assert(sizeof PICTURE_CHARS == sizeof PICTURE_DEFAULTS);

// Letters and digits are ASCII only: bytes 0x80-0xFF are neither.
bool is_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
int to_upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
int to_lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// What a picture character makes of c: the character to store, or -1.
int picture_accepts(uint8_t pc, int c) {
    switch (pc) {
    case 'A':
        return is_letter(c) ? c : -1;
    case '9':
        return is_digit(c) ? c : -1;
    case 'Y':
        // strchr also finds the terminating zero of its string, so a typed 0 would pass as a match
        // without the second test.
        return std::strchr("YyNn", c) && c ? c : -1;
    case 'N':
        return is_letter(c) || is_digit(c) || c == ' ' ? c : -1;
    case '#':
        return is_digit(c) || c == ' ' || c == '+' || c == '-' ? c : -1;
    case '!':
    case 'u':
        return to_upper(c);
    case '&':
    case 'U':
        return is_letter(c) ? to_upper(c) : -1;
    case 'L':
        return is_letter(c) ? to_lower(c) : -1;
    case 'l':
        return to_lower(c);
    case '*':
        return c == ' ' ? '*' : c;
    case '.':
        return is_digit(c) || c == ' ' || c == '+' || c == '-' || c == '.' ? c : -1;
    default: // 'X', '_' and every character outside the table accept everything
        return c;
    }
}

bool class_accepts(int range, int c) {
    if (range == 0)
        return true;
    // The bits add up: RANGE_DIGITS | RANGE_SIGNS (20) takes '7' and '-' but refuses '.'.
    return ((range & RANGE_PRINTABLE) && c >= 0x20 && c <= 0x7E) ||
           ((range & RANGE_LETTERS) && is_letter(c)) || ((range & RANGE_DIGITS) && is_digit(c)) ||
           ((range & RANGE_SPACE) && c == ' ') ||
           ((range & RANGE_SIGNS) && (c == '+' || c == '-')) || ((range & RANGE_POINT) && c == '.');
}

} // namespace

uint8_t class_default(int range) {
    // The order of the tests settles mixed ranges: letters with digits (6) clear to '0', and
    // adding the space bit (14) clears to ' '.
    if (range == 0 || (range & (RANGE_PRINTABLE | RANGE_SPACE)))
        return ' ';
    if (range & RANGE_DIGITS)
        return '0';
    if (range & RANGE_LETTERS)
        return 'A';
    return ' ';
}

uint8_t picture_default(uint8_t pc) {
    // Character 0 is kept out of the search because strchr would match the table's own terminator.
    const char *at = pc ? std::strchr(PICTURE_CHARS, pc) : nullptr;
    return at ? static_cast<uint8_t>(PICTURE_DEFAULTS[at - PICTURE_CHARS]) : ' ';
}

uint8_t cleared_char(const Field *f, int p) {
    if (f->fill)
        return f->fill;
    if (f->picture)
        return picture_default(static_cast<uint8_t>(f->picture[p]));
    return class_default(f->range);
}

// Unlike cleared_char this takes no mask position and so ignores the picture.
uint8_t working_fill(const Field *f) {
    return f->fill ? f->fill : class_default(f->range);
}

void clear_slots(Field *f, int first, int last) {
    int slot = 0;
    // The picture is indexed by mask position, the buffer by slot number. With mask "(__) _",
    // clearing slots 1 to 2 visits mask positions 2 and 5 and writes buffer[1] and buffer[2].
    for (int p = 0; p < f->mask_len && slot <= last; ++p) {
        if (!is_slot(f, p))
            continue;
        if (slot >= first)
            f->buffer[slot] = static_cast<char>(cleared_char(f, p));
        ++slot;
    }
}

int accept_char(const Field *f, int p, uint16_t key) {
    if (key > 0xFF)
        return -1;
    // A picture replaces the range check altogether; the range counts for fields without one, and
    // then just while SYSFLDCHECK is not 0.
    if (f->picture)
        return picture_accepts(static_cast<uint8_t>(f->picture[p]), key);
    if (sys_default(SYSFLDCHECK) != 0 && !class_accepts(f->range, key))
        return -1;
    return key;
}

} // namespace forms
