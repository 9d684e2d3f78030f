#ifndef QV_FORMS_FORMS_H
#define QV_FORMS_FORMS_H

// Data-entry fields: the field record and its settings, attaching fields to windows, reading
// and writing a field's contents, picture templates, the field editor with its library-wide
// editing keys, termination list and insert mode, and running a window's fields as a form.
//
// A field is a label followed on the same row by a mask; every underscore of the mask is a
// slot that holds one character of the buffer, every other mask character is shown as it is.
// Characters are code page 437 bytes: 0x80-0xFF are characters like any other.
//
// Every public operation stores its function identifier in win_funcid and reports failure
// through win_seterror (win/errors.h): 0 or a value on success, -1 (null for a field) on
// failure. A field handle is valid exactly while it is in the field registry (error
// WERR_BAD_FIELD).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "win/win.h"

struct Field;

// Before and after functions: a result of 1 asks for the field to be redrawn.
using FieldCall = int16_t (*)(Field *field);
// Validate function, with a typed character or the key that leaves the field. Result bits:
// FIELD_VALID_REDRAW redraw, FIELD_VALID_ACCEPT keep the typed character, FIELD_VALID_STAY
// stay in the field instead of leaving it.
using FieldValidate = int16_t (*)(Field *field, uint16_t key);
constexpr int FIELD_VALID_REDRAW = 1;
constexpr int FIELD_VALID_ACCEPT = 2;
constexpr int FIELD_VALID_STAY = 4;

// Character class bits of a field's range.
enum FieldRange : int {
    RANGE_ALL = 0,       // every character
    RANGE_PRINTABLE = 1, // 0x20-0x7E
    RANGE_LETTERS = 2,   // A-Z, a-z
    RANGE_DIGITS = 4,    // 0-9
    RANGE_SPACE = 8,     // the space
    RANGE_SIGNS = 16,    // '+' and '-'
    RANGE_POINT = 32,    // '.'
};

// Justify modes (f_justify): where the cursor starts and how typing fills the field.
constexpr int JUSTIFY_LEFT = 0;
constexpr int JUSTIFY_RIGHT = 0x1000;  // right-aligned entry on the last slot
constexpr int JUSTIFY_BEFORE = 0x2000; // right-aligned entry up to a literal character
constexpr int JUSTIFY_AT = 0x3000;     // start on the first slot at a mask position
constexpr int JUSTIFY_MODE_MASK = 0x3000;

// What a field shows in its slots (f_echo): blanks, the buffer's characters, or any other
// character 2-255 in every slot.
constexpr int FIELD_ECHO_BLANK = 0;
constexpr int FIELD_ECHO_TEXT = 1;

struct Field {
    uint8_t protect = 0;           // 1: skipped by forms, never edited
    uint8_t echo = 1;              // FIELD_ECHO_BLANK, FIELD_ECHO_TEXT, or 2-255 that character
    uint8_t range = 1;             // character class bits (FieldRange)
    uint8_t fill = 0;              // fill character of cleared slots; 0: picture or class default
    uint8_t stay_at_end = 0;       // 0: typing into the last slot leaves the field
    uint8_t start_clear = 0;       // the first character typed into an untouched field clears it
    uint16_t justify = 0;          // JUSTIFY_* mode plus a character or count in the low byte
    std::unique_ptr<char[]> label; // never null; may be empty
    uint8_t label_attr = 0;
    std::unique_ptr<char[]> mask; // never null; holds at least one slot
    uint8_t field_attr = 0;
    std::unique_ptr<char[]> picture; // as long as the mask, or null
    // The data: one character per slot and a terminating zero; the storage always has
    // slots + 1 bytes, so a character 0 written into it only shortens the text (error
    // WERR_FIELD_DESTROYED).
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<char[]> help_id; // handed to the help handler; null when none
    FieldCall before = nullptr;
    FieldCall after = nullptr;
    uint8_t validate_each = 0; // 0: validate on leaving; else per typed character
    FieldValidate validate = nullptr;

    int slots = 0;    // number of slots in the mask
    int mask_len = 0; // characters in the mask
    int label_len = 0;
};

// An entry of a window's field list (Window::fields): the field's label at (col, row).
struct FieldAttachment {
    int16_t col = 0;
    int16_t row = 0;
    Field *field = nullptr;
    FieldAttachment *prev = nullptr;
    FieldAttachment *next = nullptr;
};

// ---- Fields: creation, freeing, settings ------------------------------------------------

// A new field with copies of label (null: none) and mask, every slot cleared, settings from
// the defaults. Null without an error code when the mask has no underscore; null with error
// WERR_NEAR_HEAP when memory runs out.
Field *f_create(const char *label, const char *mask);
// Removes the field from every window's field list and from the registry and frees it. 0, or
// -1 with error WERR_BAD_FIELD.
int f_free(Field *field);

// Settings: 0, or -1 with error WERR_BAD_FIELD (and the further errors named).
int f_echo(Field *field, int value);
// fill = ch and every slot becomes ch; ch 0 sets no fill character and clears the slots to
// the picture's or the class's defaults.
int f_fillchar(Field *field, int ch);
// protect = value, which must be 0 or 1 (else error WERR_ENABLE_DISABLE).
int f_protect(Field *field, int value);
// range = bits, then every slot is cleared.
int f_range(Field *field, int bits);
// range = bits; the buffer stays.
int f_range_keep(Field *field, int bits);
// stay_at_end = value.
int f_return(Field *field, int value);
// validate = fn, validate_each = mode.
int f_validate(Field *field, FieldValidate fn, int mode);
// Stores a copy of picture, which must be exactly as long as the mask (error WERR_PICTURE_LENGTH;
// error WERR_NEAR_HEAP), and clears every slot.
int f_picture(Field *field, const char *picture);
// Replaces the help identifier that the field editor hands to the help handler with a copy of
// help_id (null clears it): 0, or -1 with error WERR_BAD_FIELD or WERR_NEAR_HEAP (the old one
// is kept then).
int f_help(Field *field, const char *help_id);
// start_clear = value; returns the previous value (or -1 with error WERR_BAD_FIELD).
int f_startclear(Field *field, int value);
// justify = mode + (value's low byte) for JUSTIFY_BEFORE and JUSTIFY_AT, else mode.
int f_justify(Field *field, int mode, int value);
// before and after functions (null: none). Error WERR_FIELD_DESTROYED when the buffer does not
// match the mask.
int f_calls(Field *field, FieldCall before, FieldCall after);
// label_attr and field_attr. Error WERR_FIELD_DESTROYED as f_calls.
int f_colors(Field *field, int label_attr, int field_attr);

// ---- Attaching fields to windows and drawing them ---------------------------------------

// Attaches field at the end of win's field list, its label at (col, row); nothing is drawn.
// A field may be attached to several windows, and more than once to one. 0; -1 with error, in
// the order checked, WERR_BAD_FIELD, WERR_NOT_OPEN, WERR_FIELD_DESTROYED (the buffer does not
// match the mask), WERR_OUTSIDE_WINDOW (col or row negative, or row below the buffer),
// WERR_FIELD_SPANS_LINES (col + label + mask greater than the buffer width - 1) or
// WERR_NEAR_HEAP; the list is unchanged then.
int f_append(Window *win, int col, int row, Field *field);
// Attaches field directly after the first attachment of after. Errors as f_append
// (WERR_BAD_FIELD and WERR_FIELD_DESTROYED also for after), and WERR_FIELD_NOT_ASSIGNED when
// after is not attached to win.
int f_insert(Window *win, int col, int row, Field *field, Field *after);
// Removes the first attachment of field from win's list; the field stays. Errors WERR_BAD_FIELD,
// WERR_NOT_OPEN, WERR_FIELD_NOT_ASSIGNED.
int f_delete(Window *win, Field *field);
// Draws with labels every attachment of field, or every attachment when field is null.
// Errors WERR_NOT_OPEN; WERR_NO_FIELDS when win has no fields.
int f_paint(Window *win, Field *field);
// Draws field with its label at (col, row) of win, attached or not; what falls outside the
// buffer is left out. Errors WERR_NOT_OPEN, WERR_BAD_FIELD.
int f_draw(Window *win, int col, int row, Field *field);

// ---- Contents ---------------------------------------------------------------------------
// The copying operations write at most size bytes, the terminating zero included (nothing
// when size is 0).

// Copies the buffer; returns the buffer's length. Error WERR_BAD_FIELD.
int f_getbuffer(Field *field, char *dest, std::size_t size);
// Writes the mask with every slot replaced by its buffer character; returns the mask's length
// + 1. Errors WERR_BAD_FIELD, WERR_FIELD_DESTROYED.
int f_getmasked(Field *field, char *dest, std::size_t size);
// Copies the buffer without its trailing spaces; returns the length written. Error WERR_BAD_FIELD.
int f_getstring(Field *field, char *dest, std::size_t size);
// Copies at most one character of source per slot (null: none); the slots beyond become
// spaces. Returns the number of characters copied. Error WERR_BAD_FIELD.
int f_setbuffer(Field *field, const char *source);

// ---- The field editor -------------------------------------------------------------------

// Editing-key slot identifiers for f_editkeys.
enum EditKeySlot : int {
    EK_RIGHT = 0xF000,
    EK_LEFT = 0xF001,
    EK_NEXT_FIELD = 0xF002,
    EK_PREV_FIELD = 0xF003,
    EK_DELETE_LEFT = 0xF004,
    EK_DELETE = 0xF005,
    EK_INSERT = 0xF006,
    EK_FIRST_FIELD = 0xF007,
    EK_LAST_FIELD = 0xF008,
    EK_WORD_RIGHT = 0xF009,
    EK_WORD_LEFT = 0xF00A,
    EK_LAST_SLOT = 0xF00B,
    EK_FIRST_SLOT = 0xF00C,
    EK_TAB = 0xF00D,
    EK_BACKTAB = 0xF00E,
    EK_CLEAR_FIELD = 0xF00F,
    EK_CLEAR_END = 0xF010,
    EK_ACCEPT = 0xF011,
    EK_SPARE1 = 0xF012, // performs nothing
    EK_SPARE2 = 0xF013, // performs nothing
};
constexpr int EDIT_KEY_COUNT = 20;

// The editor's results: where form processing goes next.
enum FieldResult : int {
    FR_NEXT = 1,
    FR_PREV = -1,
    FR_LAST = 3,
    FR_FIRST = -3,
    FR_TAB = 6,
    FR_BACKTAB = -6,
    FR_TERMINATE = -2,
};

// Sets the key of an editing-key slot (0: the slot performs nothing). 0, or -1 with error
// WERR_BAD_COMMAND when id is not 0xF000-0xF013.
int f_editkeys(int id, uint16_t key);
// The key now set in an editing-key slot, 0 for an id outside the slots.
uint16_t f_editkey(int id);
// Makes list (zero-terminated, used in place, not copied; null: no keys) the termination
// list. 0, or -1 with error WERR_NOT_TERMINATED when it holds more than 101 keys before its 0; the
// list in force stays then.
int f_termkeys(const uint16_t *list);
// Insert mode (library-wide, toggled by the insert key): 1 on, 0 off.
int f_insertmode();

// Edits field in place on win, its label at (col, row), reading keys with k_getkey until the
// user leaves it: the buffer takes what is typed, checked by the field's validate function
// (its before and after functions are f_batch's to call), and win becomes the cursor window. key is
// the key with which the previous field was left on entry, and the key that ended the editing on
// return. Returns a FieldResult; FR_TERMINATE, with nothing done and no error code, when win is not
// open, field is not a live field or key is null. For fields that are not protected.
int field_edit(Window *win, int col, int row, Field *field, uint16_t *key);

// ---- Forms ------------------------------------------------------------------------------

// Runs win's attached fields as a form from start_field (null or protected: the first
// attachment) and returns the key with which the form was left (0 when no field was edited).
// -1 with error WERR_NOT_OPEN, or WERR_NO_FIELDS when win has no fields. The window stays open and
// visible.
int f_batch(Window *win, Field *start_field);

// Puts the editing keys, the termination list (Esc alone) and insert mode back to their
// start values (tests).
void forms_reset();

#endif
