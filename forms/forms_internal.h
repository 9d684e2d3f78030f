#ifndef QV_FORMS_FORMS_INTERNAL_H
#define QV_FORMS_FORMS_INTERNAL_H

// Pieces shared by the field, attachment, editor and form code: validation, clearing slots,
// the picture table and character classes, drawing.

#include "forms/forms.h"
#include "win/extension.h"

#include <cstdint>

namespace forms {

// Whether field is a live field (in the registry); sets error WERR_BAD_FIELD when it is not.
bool check_field(const Field *field);
// Whether win is an open window with at least one field; sets WERR_NOT_OPEN or WERR_NO_FIELDS
// when it is not.
bool check_form_window(const Window *win);
// Whether the buffer's text is exactly as long as the mask has slots; sets error
// WERR_FIELD_DESTROYED when not.
bool check_structure(const Field *field);

// Whether mask position p is a slot.
inline bool is_slot(const Field *f, int p) {
    return f->mask[p] == '_';
}

// The class default of a range: the character a cleared slot gets without fill or picture.
uint8_t class_default(int range);
// The default character of a picture character (space for one not in the table).
uint8_t picture_default(uint8_t pc);
// The character a cleared slot at mask position p gets: the fill character, else the default
// of its picture character, else the class default.
uint8_t cleared_char(const Field *f, int p);
// The working fill character: the fill character, else the class default.
uint8_t working_fill(const Field *f);
// Clears the slots first to last (slot numbers from 0).
void clear_slots(Field *f, int first, int last);

// Checks a typed character for the slot at mask position p: the character to store (possibly
// changed by the picture), or -1 when the slot refuses it.
int accept_char(const Field *f, int p, uint16_t key);

// Draws field on win: the label at (col, row) when with_label is set, then the display text.
void draw_field(Window *win, int col, int row, const Field *f, bool with_label);

// The mouse in a form: while f_batch runs a field, form_window is its window. A click in
// another editable field of it ends the edit with click_target set (to the field's
// attachment, click_slot to the slot clicked on), and f_batch goes on there; the next edit
// then starts at start_slot (-1: where it would start).
extern Window *form_window;
extern FieldAttachment *click_target;
extern int click_slot;
extern int start_slot;

// Makes sure the window layer releases field lists through this layer.
void install_window_hook();

} // namespace forms

// Makes win the cursor window with the shape for the insert mode in force, or hides the
// cursor when field's echo is FIELD_ECHO_BLANK.
void field_show_cursor(Window *win, const Field *field);

#endif
