// Reading and writing a field's contents.

#include "forms/forms_internal.h"

#include <cstring>

namespace {

// Copies n characters of text and a terminating zero into dest, cut to size bytes.
void copy_out(char *dest, std::size_t size, const char *text, std::size_t n) {
    // With no room even for the terminator nothing is written; this also keeps size - 1 below from
    // wrapping round.
    if (!dest || size == 0)
        return;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

} // namespace

using namespace forms;

// The result is the full length even when dest received less, so a result of size or more means
// the copy was cut.
int f_getbuffer(Field *field, char *dest, std::size_t size) {
    WinApiScope api(FID_F_GETBUFFER);
    if (!check_field(field))
        return -1;
    std::size_t len = std::strlen(field->buffer.get());
    copy_out(dest, size, field->buffer.get(), len);
    return static_cast<int>(len);
}

// Merges slot characters into the mask's literals. Mask "__/__" holding "1225" with size 4 gives
// "12/" and returns 6, the size a full copy needs, whatever dest is.
int f_getmasked(Field *field, char *dest, std::size_t size) {
    WinApiScope api(FID_F_GETMASKED);
    if (!check_field(field) || !check_structure(field))
        return -1;
    if (dest && size) {
        std::size_t n = 0;
        for (int p = 0, slot = 0; p < field->mask_len && n + 1 < size; ++p, ++n)
            dest[n] = is_slot(field, p) ? field->buffer[slot++] : field->mask[p];
        dest[n] = '\0';
    }
    return field->mask_len + 1;
}

// Trailing spaces are left out of the copy but stay in the buffer. "AB  " with size 2 gives "A"
// and returns 1, the count copied.
int f_getstring(Field *field, char *dest, std::size_t size) {
    WinApiScope api(FID_F_GETSTRING);
    if (!check_field(field))
        return -1;
    std::size_t len = std::strlen(field->buffer.get());
    while (len > 0 && field->buffer[len - 1] == ' ')
        --len;
    if (!dest || size == 0)
        return 0;
    if (len > size - 1)
        len = size - 1;
    copy_out(dest, size, field->buffer.get(), len);
    return static_cast<int>(len);
}

// Fills slots in order without skipping literals: "12/25" in four slots stores "12/2". A null
// source blanks the field.
int f_setbuffer(Field *field, const char *source) {
    WinApiScope api(FID_F_SETBUFFER);
    if (!check_field(field))
        return -1;
    int n = 0;
    for (; source && n < field->slots && source[n]; ++n)
        field->buffer[n] = source[n];
    for (int i = n; i < field->slots; ++i)
        field->buffer[i] = ' ';
    // Rewriting every slot and the terminator makes the length match slots again, as
    // check_structure requires.
    field->buffer[field->slots] = '\0';
    return n;
}
