// A window's field list: attaching, detaching and drawing fields, freeing fields, and the
// release of the list when the window is freed.
//
// The list belongs to the window, the fields do not: freeing a window releases its
// attachment records only, so a field attached to several windows outlives each of them.
// Freeing a field takes it out of every open window's list, so no list keeps a pointer to a
// freed field.

#include "forms/forms_internal.h"

namespace forms {

namespace {

void unlink(Window *win, FieldAttachment *a) {
    if (a->prev)
        a->prev->next = a->next;
    else
        win->fields = a->next;
    if (a->next)
        a->next->prev = a->prev;
    delete a;
}

void release_fields(Window *win) {
    for (FieldAttachment *a = win->fields; a;) {
        FieldAttachment *next = a->next;
        delete a;
        a = next;
    }
    win->fields = nullptr;
}

FieldAttachment *first_attachment(Window *win, const Field *field) {
    for (FieldAttachment *a = win->fields; a; a = a->next)
        if (a->field == field)
            return a;
    return nullptr;
}

void put_cells(Window *win, int col, int row, const char *text, int n, uint8_t attr) {
    for (int i = 0; i < n; ++i)
        put_cell(win, col + i, row, static_cast<uint8_t>(text[i]), attr);
}

// The checks shared by f_append and f_insert: a new attachment for field at (col, row), or
// null with the error set.
FieldAttachment *new_attachment(Window *win, int col, int row, Field *field) {
    if (!check_field(field))
        return nullptr;
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return nullptr;
    }
    if (!check_structure(field))
        return nullptr;
    const Window_Layout &l = *win->layout;
    // A field off the buffer would put the editing cursor outside it.
    if (col < 0 || row < 0 || row >= l.height) {
        win_seterror(WERR_OUTSIDE_WINDOW);
        return nullptr;
    }
    if (long(col) + field->label_len + field->mask_len > long(l.width) - 1) {
        win_seterror(WERR_FIELD_SPANS_LINES);
        return nullptr;
    }
    FieldAttachment *a = win_new<FieldAttachment>();
    if (!a) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    a->col = static_cast<int16_t>(col);
    a->row = static_cast<int16_t>(row);
    a->field = field;
    install_window_hook();
    return a;
}

} // namespace

void install_window_hook() {
    hook_free_fields = release_fields;
}

void draw_field(Window *win, int col, int row, const Field *f, bool with_label) {
    if (with_label)
        put_cells(win, col, row, f->label.get(), f->label_len, f->label_attr);
    int x = col + f->label_len;
    for (int p = 0, slot = 0; p < f->mask_len; ++p) {
        char c = f->mask[p];
        if (is_slot(f, p)) {
            c = f->echo == FIELD_ECHO_BLANK  ? ' '
                : f->echo == FIELD_ECHO_TEXT ? f->buffer[slot]
                                             : static_cast<char>(f->echo);
            ++slot;
        }
        put_cell(win, x + p, row, static_cast<uint8_t>(c), f->field_attr);
    }
}

} // namespace forms

using namespace forms;

int f_free(Field *field) {
    WinApiScope api(FID_F_FREE);
    if (!check_field(field))
        return -1;
    for (Window *w = the_screen.front; w; w = w->behind)
        while (FieldAttachment *a = first_attachment(w, field))
            unlink(w, a);
    registry_remove(REGISTRY_FIELD, field);
    delete field;
    return 0;
}

int f_append(Window *win, int col, int row, Field *field) {
    WinApiScope api(FID_F_APPEND);
    FieldAttachment *a = new_attachment(win, col, row, field);
    if (!a)
        return -1;
    FieldAttachment **link = &win->fields;
    FieldAttachment *last = nullptr;
    while (*link) {
        last = *link;
        link = &last->next;
    }
    a->prev = last;
    *link = a;
    return 0;
}

int f_insert(Window *win, int col, int row, Field *field, Field *after) {
    WinApiScope api(FID_F_INSERT);
    if (!check_field(field) || !check_field(after))
        return -1;
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (!check_structure(after))
        return -1;
    FieldAttachment *at = first_attachment(win, after);
    if (!at) {
        win_seterror(WERR_FIELD_NOT_ASSIGNED);
        return -1;
    }
    FieldAttachment *a = new_attachment(win, col, row, field);
    if (!a)
        return -1;
    a->prev = at;
    a->next = at->next;
    if (at->next)
        at->next->prev = a;
    at->next = a;
    return 0;
}

int f_delete(Window *win, Field *field) {
    WinApiScope api(FID_F_DELETE);
    if (!check_field(field))
        return -1;
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    FieldAttachment *a = first_attachment(win, field);
    if (!a) {
        win_seterror(WERR_FIELD_NOT_ASSIGNED);
        return -1;
    }
    unlink(win, a);
    return 0;
}

int f_paint(Window *win, Field *field) {
    WinApiScope api(FID_F_PAINT);
    if (!forms::check_form_window(win))
        return -1;
    for (FieldAttachment *a = win->fields; a; a = a->next)
        if (!field || a->field == field)
            draw_field(win, a->col, a->row, a->field, true);
    return 0;
}

int f_draw(Window *win, int col, int row, Field *field) {
    WinApiScope api(FID_F_DRAW);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (!check_field(field))
        return -1;
    // A field that starts at or past the buffer's right edge shows nothing; stopping here also
    // keeps the columns counted from col within range.
    if (col >= win->layout->width)
        return 0;
    draw_field(win, col, row, field, true);
    return 0;
}
