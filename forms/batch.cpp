// Running a window's fields as a form: f_batch.

#include "forms/forms_internal.h"

#include <algorithm>

namespace forms {
// The window whose form is being edited, set only around field_edit; Editor::click looks for
// another field to jump to only when this is its own window.
Window *form_window = nullptr;
FieldAttachment *click_target = nullptr;
int click_slot = 0;
// Entry slot for the next edit, -1 for none; the editor uses it once and puts it back to -1.
int start_slot = -1;
} // namespace forms

namespace {

bool editable(const FieldAttachment *a) {
    return a && a->field->protect == 0;
}

FieldAttachment *next_editable(FieldAttachment *a) {
    for (a = a->next; a && !editable(a); a = a->next) {
    }
    return a;
}

FieldAttachment *prev_editable(FieldAttachment *a) {
    for (a = a->prev; a && !editable(a); a = a->prev) {
    }
    return a;
}

FieldAttachment *first_editable(Window *win) {
    FieldAttachment *a = win->fields;
    return editable(a) ? a : a ? next_editable(a) : nullptr;
}

FieldAttachment *last_editable(Window *win) {
    FieldAttachment *a = win->fields;
    while (a && a->next)
        a = a->next;
    return editable(a) ? a : a ? prev_editable(a) : nullptr;
}

// The attachment that follows cur after the editor's code.
FieldAttachment *move_by_code(Window *win, FieldAttachment *cur, int code, uint16_t last_key) {
    // Bit 1 lets next and previous wrap round the form, bit 2 does the same for tab and backtab.
    int wrap = sys_default(SYSFLDWRAP);
    FieldAttachment *to = nullptr;
    switch (code) {
    case FR_NEXT:
        to = next_editable(cur);
        // Accepting a field or filling its last slot also gives FR_NEXT, so only the next-field
        // key itself wraps; otherwise the null result ends the form.
        if (!to && (wrap & 1) && last_key == f_editkey(EK_NEXT_FIELD))
            to = first_editable(win);
        return to;
    case FR_PREV:
        to = prev_editable(cur);
        if (!to && (wrap & 1))
            to = last_editable(win);
        return to;
    case FR_TAB:
        to = next_editable(cur);
        // Unlike FR_NEXT, a tab with nowhere to go stays on cur, so it never ends the form.
        if (!to)
            to = (wrap & 2) ? first_editable(win) : cur;
        return to;
    case FR_BACKTAB:
        to = prev_editable(cur);
        if (!to)
            to = (wrap & 2) ? last_editable(win) : cur;
        return to;
    case FR_LAST:
        return last_editable(win);
    case FR_FIRST:
        return first_editable(win);
    case FR_TERMINATE:
        return nullptr;
    default:
        return cur;
    }
}

// Whether a is still in win's list: field functions run user code that may detach fields
// or close the window.
bool still_attached(Window *win, const FieldAttachment *a) {
    if (!window_is_open(win))
        return false;
    for (const FieldAttachment *x = win->fields; x; x = x->next)
        if (x == a)
            return true;
    return false;
}

// Calls a before or after function and redraws the field when it asks.
void call_and_redraw(Window *win, FieldAttachment *a, FieldCall fn) {
    // The function may have freed a, so the list is searched by address before a is read.
    if (fn && fn(a->field) == 1 && still_attached(win, a))
        forms::draw_field(win, a->col, a->row, a->field, true);
}

} // namespace

int f_batch(Window *win, Field *start_field) {
    WinApiScope api(FID_F_BATCH);
    if (!forms::check_form_window(win))
        return -1;
    if (!start_field || !registry_has(REGISTRY_FIELD, start_field) || start_field->protect)
        start_field = win->fields->field;
    for (FieldAttachment *a = win->fields; a; a = a->next)
        forms::draw_field(win, a->col, a->row, a->field, true);
    Window *saved_cursor_window = the_screen.cursor_window;
    if (!win->layout->visible)
        window_show(win);

    FieldAttachment *cur = win->fields;
    for (FieldAttachment *a = win->fields; a; a = a->next)
        if (a->field == start_field) {
            // A field attached twice starts at its first attachment; one that is not in this
            // window leaves cur at the head of the list.
            cur = a;
            break;
        }
    uint16_t last_key = 0;
    while (cur) {
        Field *f = cur->field;
        call_and_redraw(win, cur, f->before);
        if (!still_attached(win, cur))
            break;
        int code = FR_NEXT;
        // A protected field can be current only as the first one: its before and after functions
        // run, then FR_NEXT moves on.
        if (!f->protect) {
            Window_Layout &l = *win->layout;
            // Skips leading literals: with mask "(99)", column 4 and a label of 6, first is 1 and
            // the cursor goes to column 11. The mask must hold a slot for this loop to end.
            int first = 0;
            while (!forms::is_slot(f, first))
                ++first;
            l.cursor_col = static_cast<uint16_t>(
                std::min<long>(long(cur->col) + f->label_len + first, l.width - 1));
            l.cursor_row = static_cast<uint16_t>(cur->row);
            field_show_cursor(win, f);
            // User functions called during the edit may run another form, so the outer value is
            // put back afterwards.
            Window *outer = forms::form_window;
            forms::form_window = win;
            forms::click_target = nullptr;
            // last_key goes in as the key that left the previous field, which lets the editor
            // start at the last slot after a leftward move.
            code = field_edit(win, cur->col, cur->row, f, &last_key);
            forms::form_window = outer;
        }
        // Taken before the after function runs, since a nested f_batch there would overwrite it.
        FieldAttachment *clicked = forms::click_target;
        forms::click_target = nullptr;
        call_and_redraw(win, cur, f->after);
        if (!still_attached(win, cur))
            break;
        if (clicked && still_attached(win, clicked) && editable(clicked)) {
            cur = clicked; // a click in another field: there, at the slot clicked on
            forms::start_slot = forms::click_slot;
        } else {
            cur = move_by_code(win, cur, code, last_key);
        }
    }
    // A click's slot is still pending if the before function ended the form ahead of the edit.
    forms::start_slot = -1;

    if (window_is_open(saved_cursor_window) || !saved_cursor_window)
        the_screen.cursor_window = saved_cursor_window;
    else
        the_screen.cursor_window = nullptr;
    update_cursor();
    return last_key;
}
