// Field records: creation and freeing, the registry check, the structure check and the
// settings operations.

#include "forms/forms_internal.h"

#include <cstring>

namespace forms {

// Creates field records and changes their settings, with the registry deciding whether a handle
// may be used at all. f_create builds a record in full before handing it out, and the setters pass
// their handle through check_field before they touch the record. Settings that decide what an
// empty slot holds are stored first and followed by clear_slots, which discards the field's
// contents; the other settings leave the buffer alone. Failures set an error code through
// win_seterror and leave the old setting in place.
bool check_field(const Field *field) {
    if (field && registry_has(REGISTRY_FIELD, field))
        return true;
    win_seterror(WERR_BAD_FIELD);
    return false;
}

bool check_form_window(const Window *win) {
    // The open test has to come first, because the field list is read through win only once the
    // window is known to be open.
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return false;
    }
    if (!win->fields) {
        win_seterror(WERR_NO_FIELDS);
        return false;
    }
    return true;
}

bool check_structure(const Field *field) {
    // strlen stops at the first zero, so a zero stored in a slot shows up as a short text: with 5
    // slots and a zero in slot 2 the length is 2 and the check fails. The field must already have
    // passed check_field, since it is dereferenced here.
    if (std::strlen(field->buffer.get()) == static_cast<std::size_t>(field->slots))
        return true;
    win_seterror(WERR_FIELD_DESTROYED);
    return false;
}

namespace {

// A heap copy of text (null: empty) through the library's allocator; null when memory runs
// out.
std::unique_ptr<char[]> copy_text(const char *text, std::size_t len) {
    std::unique_ptr<char[]> copy(win_new_text(len + 1));
    if (copy) {
        // With a null text len is 0, and memcpy must not be given a null pointer even for zero
        // bytes.
        if (len)
            std::memcpy(copy.get(), text, len);
        copy[len] = '\0';
    }
    return copy;
}

} // namespace

} // namespace forms

using namespace forms;

Field *f_create(const char *label, const char *mask) {
    WinApiScope api(FID_F_CREATE);
    if (!mask || !std::strchr(mask, '_'))
        return nullptr; // no slot: not a field, and not an error either
    Field *f = win_new<Field>();
    if (!f) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    std::size_t label_len = label ? std::strlen(label) : 0;
    std::size_t mask_len = std::strlen(mask);
    int slots = 0;
    // Counts the underscores: the mask "(__) __" gives 4 slots, a mask length of 7 and a buffer of
    // 5 bytes.
    for (const char *p = mask; *p; ++p)
        slots += *p == '_';
    f->label = copy_text(label, label_len);
    f->mask = copy_text(mask, mask_len);
    if (f->label && f->mask)
        f->buffer.reset(win_new_text(std::size_t(slots) + 1));
    // Registration comes last, after the three allocations have succeeded, so a failure can simply
    // delete the record without having to unregister it.
    if (!f->label || !f->mask || !f->buffer || !registry_add(REGISTRY_FIELD, f)) {
        delete f;
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    f->label_len = static_cast<int>(label_len);
    f->mask_len = static_cast<int>(mask_len);
    f->slots = slots;
    f->echo = 1;
    // The range must be set before clear_slots below: a new field has neither fill character nor
    // picture, so its slots take the default of this class.
    f->range = static_cast<uint8_t>(sys_default(SYSFLDRANGE));
    f->stay_at_end = static_cast<uint8_t>(sys_default(SYSFLDRETURN));
    f->label_attr = static_cast<uint8_t>(sys_default(SYSLBLATTR));
    f->field_attr = static_cast<uint8_t>(sys_default(SYSFLDATTR));
    // clear_slots is given only slots 0 to slots - 1, so the terminating zero is placed
    // separately.
    f->buffer[slots] = '\0';
    clear_slots(f, 0, slots - 1);
    install_window_hook();
    return f;
}

int f_echo(Field *field, int value) {
    WinApiScope api(FID_F_ECHO);
    if (!check_field(field))
        return -1;
    field->echo = static_cast<uint8_t>(value);
    return 0;
}

int f_fillchar(Field *field, int ch) {
    WinApiScope api(FID_F_FILLCHAR);
    if (!check_field(field))
        return -1;
    // Only the low byte is kept, so 256 counts as 0, meaning no fill character.
    field->fill = static_cast<uint8_t>(ch);
    // A fill of 0 would end the buffer's text: the slots take their defaults instead.
    clear_slots(field, 0, field->slots - 1);
    return 0;
}

int f_protect(Field *field, int value) {
    WinApiScope api(FID_F_PROTECT);
    if (!check_field(field))
        return -1;
    if (value != 0 && value != 1) {
        win_seterror(WERR_ENABLE_DISABLE);
        return -1;
    }
    field->protect = static_cast<uint8_t>(value);
    return 0;
}

int f_range(Field *field, int bits) {
    WinApiScope api(FID_F_RANGE);
    if (!check_field(field))
        return -1;
    field->range = static_cast<uint8_t>(bits);
    clear_slots(field, 0, field->slots - 1);
    return 0;
}

int f_range_keep(Field *field, int bits) {
    WinApiScope api(FID_F_RANGE);
    if (!check_field(field))
        return -1;
    // Characters already in the buffer are not checked against the new range.
    field->range = static_cast<uint8_t>(bits);
    return 0;
}

int f_return(Field *field, int value) {
    WinApiScope api(FID_F_RETURN);
    if (!check_field(field))
        return -1;
    field->stay_at_end = static_cast<uint8_t>(value);
    return 0;
}

int f_validate(Field *field, FieldValidate fn, int mode) {
    WinApiScope api(FID_F_VALIDATE);
    if (!check_field(field))
        return -1;
    field->validate = fn;
    field->validate_each = static_cast<uint8_t>(mode);
    return 0;
}

int f_picture(Field *field, const char *picture) {
    WinApiScope api(FID_F_PICTURE);
    if (!check_field(field))
        return -1;
    std::size_t len = picture ? std::strlen(picture) : 0;
    // The picture is matched to the mask position by position, literal characters included, so its
    // length is compared with mask_len and not with the number of slots.
    if (!picture || len != static_cast<std::size_t>(field->mask_len)) {
        win_seterror(WERR_PICTURE_LENGTH);
        return -1;
    }
    std::unique_ptr<char[]> copy = copy_text(picture, len);
    if (!copy) {
        win_seterror(WERR_NEAR_HEAP);
        return -1;
    }
    // The old picture is released only now that the copy exists. Clearing follows because the slot
    // defaults may come from the new picture.
    field->picture = std::move(copy);
    clear_slots(field, 0, field->slots - 1);
    return 0;
}

int f_help(Field *field, const char *help_id) {
    WinApiScope api(FID_F_HELP);
    if (!check_field(field))
        return -1;
    if (help_id == nullptr) {
        field->help_id.reset();
        return 0;
    }
    // Copying before replacing keeps the old identifier when memory runs out, and also lets
    // help_id point at the field's own current text.
    std::unique_ptr<char[]> copy = copy_text(help_id, std::strlen(help_id));
    if (!copy) {
        win_seterror(WERR_NEAR_HEAP);
        return -1;
    }
    field->help_id = std::move(copy);
    return 0;
}

int f_startclear(Field *field, int value) {
    WinApiScope api(FID_F_STARTCLEAR);
    if (!check_field(field))
        return -1;
    int previous = field->start_clear;
    field->start_clear = static_cast<uint8_t>(value);
    // The previous value is 0-255, so it cannot be confused with the -1 of a bad field.
    return previous;
}

int f_justify(Field *field, int mode, int value) {
    WinApiScope api(FID_F_JUSTIFY);
    if (!check_field(field))
        return -1;
    // Masking value to its low byte keeps it out of the mode bits: JUSTIFY_BEFORE with '.' gives
    // 0x2000 + 0x2E = 0x202E. Other modes ignore value.
    if (mode == JUSTIFY_BEFORE || mode == JUSTIFY_AT)
        mode += value & 0xFF;
    field->justify = static_cast<uint16_t>(mode);
    return 0;
}

int f_calls(Field *field, FieldCall before, FieldCall after) {
    WinApiScope api(FID_F_CALLS);
    // The order matters: check_structure reads the record, so it may run only after check_field
    // has accepted the handle.
    if (!check_field(field) || !check_structure(field))
        return -1;
    field->before = before;
    field->after = after;
    return 0;
}

int f_colors(Field *field, int label_attr, int field_attr) {
    WinApiScope api(FID_F_COLORS);
    if (!check_field(field) || !check_structure(field))
        return -1;
    field->label_attr = static_cast<uint8_t>(label_attr);
    field->field_attr = static_cast<uint8_t>(field_attr);
    return 0;
}
