// The field editor: the library-wide editing keys, termination list and insert mode, and
// field_edit, which edits one field in place on its window key by key.

#include "forms/forms_internal.h"
#include "menus/menus.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::array<uint16_t, EDIT_KEY_COUNT> START_KEYS = {
    K_RIGHT,     K_LEFT,      K_DOWN,       K_UP,        K_BACKSPACE, K_DEL,  K_INS,
    K_CTRL_PGUP, K_CTRL_PGDN, K_CTRL_RIGHT, K_CTRL_LEFT, K_END,       K_HOME, K_TAB,
    K_SHIFT_TAB, K_CTRL_HOME, K_CTRL_END,   K_ENTER,     0,           0};
std::array<uint16_t, EDIT_KEY_COUNT> edit_keys = START_KEYS;

constexpr uint16_t START_TERM_KEYS[] = {K_ESC, 0};
const uint16_t *term_keys = START_TERM_KEYS;
constexpr int MAX_TERM_KEYS = 101;

bool insert_mode = false;

// The insert-mode cursor: a large block, in scan lines of the monochrome and colour modes.
constexpr int MONO_MODE = 7;
constexpr int INSERT_MONO_START = 5, INSERT_MONO_END = 12;
constexpr int INSERT_COLOUR_START = 3, INSERT_COLOUR_END = 7;

constexpr char BELL = '\a';

// The editing actions in the order in which a key is matched against their slots.
constexpr int ACTION_ORDER[] = {
    EK_ACCEPT,     EK_RIGHT,     EK_LEFT,       EK_NEXT_FIELD,  EK_PREV_FIELD, EK_FIRST_FIELD,
    EK_LAST_FIELD, EK_TAB,       EK_BACKTAB,    EK_CLEAR_FIELD, EK_CLEAR_END,  EK_WORD_RIGHT,
    EK_WORD_LEFT,  EK_LAST_SLOT, EK_FIRST_SLOT, EK_DELETE_LEFT, EK_DELETE,     EK_INSERT,
};

uint16_t key_of(int id) {
    return edit_keys[static_cast<std::size_t>(id - EK_RIGHT)];
}

// Whether key is set in the slot (a slot holding 0 matches nothing).
bool is_key(int id, uint16_t key) {
    return key != 0 && key_of(id) == key;
}

bool is_term_key(uint16_t key) {
    for (int i = 0; i <= MAX_TERM_KEYS && term_keys && term_keys[i]; ++i)
        if (term_keys[i] == key)
            return true;
    return false;
}

// Editing state of one call of field_edit.
class Editor {
  public:
    Editor(Window *win, int col, int row, Field *f)
        : win_(win), col_(col), row_(row), f_(f), n_(f->slots) {}

    void set_up(uint16_t entry_key);
    int run(uint16_t *key);

  private:
    // Mask position of slot i, and the number of slots before mask position p.
    int pos_of(int slot) const {
        for (int p = 0, i = 0; p < f_->mask_len; ++p)
            if (forms::is_slot(f_, p) && i++ == slot)
                return p;
        return f_->mask_len - 1;
    }
    int slots_before(int p) const {
        int count = 0;
        for (int q = 0; q < p && q < f_->mask_len; ++q)
            count += forms::is_slot(f_, q);
        return count;
    }
    char &slot_char(int p) { return f_->buffer[slots_before(p)]; }
    bool slot_at(int p) const { return p >= 0 && p < f_->mask_len && forms::is_slot(f_, p); }
    int mask_x(int p) const { return col_ + f_->label_len + p; }

    void redraw() { forms::draw_field(win_, col_, row_, f_, false); }
    void place_window_cursor();
    void go_to(int slot);
    void move_by(int step, uint16_t key);
    // The fill character of deletions.
    char deletion_fill() const;

    void action(int id, uint16_t key);
    void word_right(uint16_t key);
    void word_left(uint16_t key);
    void offer(uint16_t key);
    void click(uint16_t key);
    bool literal_jump(uint16_t key);
    void refuse();
    void type(char c, uint16_t key);

    Window *win_;
    int col_, row_;
    Field *f_;
    int n_;
    int cur_ = 0;      // slot of the cursor, 0 to n - 1
    int ra_slot_ = -1; // the right-aligned slot, or -1
    bool ra_on_ = false;
    bool touched_ = false;
    int result_ = 0;
};

void Editor::place_window_cursor() {
    Window_Layout &l = *win_->layout;
    l.cursor_col = static_cast<uint16_t>(std::clamp(mask_x(pos_of(cur_)), 0, l.width - 1));
    l.cursor_row = static_cast<uint16_t>(std::clamp(row_, 0, l.height - 1));
}

void Editor::go_to(int slot) {
    cur_ = std::clamp(slot, 0, n_ - 1);
    if (cur_ != ra_slot_)
        ra_on_ = false;
}

void Editor::move_by(int step, uint16_t key) {
    if (step > 0) {
        if (cur_ == n_ - 1) {
            if (f_->stay_at_end == 0 || is_key(EK_RIGHT, key))
                result_ = FR_NEXT;
        } else {
            go_to(cur_ + step);
        }
    } else if (step < 0) {
        if (cur_ == 0)
            result_ = FR_PREV;
        else
            go_to(cur_ + step);
    }
}

char Editor::deletion_fill() const {
    if (f_->fill)
        return static_cast<char>(f_->fill);
    if (f_->picture)
        return static_cast<char>(
            forms::picture_default(static_cast<uint8_t>(f_->picture[pos_of(n_ - 1)])));
    return static_cast<char>(forms::class_default(f_->range));
}

void Editor::set_up(uint16_t entry_key) {
    // Bring the whole field into view: its last mask character, then its first.
    Window_Layout &l = *win_->layout;
    l.cursor_row = static_cast<uint16_t>(std::clamp(row_, 0, l.height - 1));
    l.cursor_col = static_cast<uint16_t>(std::clamp(mask_x(f_->mask_len - 1), 0, l.width - 1));
    int moved = view_follow(&l);
    l.cursor_col = static_cast<uint16_t>(std::clamp(mask_x(0), 0, l.width - 1));
    moved |= view_follow(&l);
    if (moved) {
        refresh_window(win_);
        hook_window_event(win_, WEV_VIEWSCROLL, WPH_REPORT, 0, 0, 0, 0);
    }

    int mode = f_->justify & JUSTIFY_MODE_MASK;
    int low = f_->justify & 0xFF;
    if (mode == JUSTIFY_BEFORE) {
        // The last slot before the first occurrence of the character that has a slot before it.
        ra_slot_ = n_ - 1;
        for (int p = 0; p < f_->mask_len; ++p) {
            if (static_cast<uint8_t>(f_->mask[p]) == low && slots_before(p) > 0) {
                ra_slot_ = slots_before(p) - 1;
                break;
            }
        }
    } else if (mode == JUSTIFY_RIGHT) {
        ra_slot_ = n_ - 1;
    }
    if (is_key(EK_LEFT, entry_key) || is_key(EK_WORD_LEFT, entry_key) || mode == JUSTIFY_RIGHT)
        cur_ = n_ - 1;
    else if (mode == JUSTIFY_BEFORE)
        cur_ = ra_slot_;
    else if (mode == JUSTIFY_AT)
        cur_ = std::min(slots_before(low), n_ - 1);
    else
        cur_ = 0;
    if (forms::start_slot >= 0)
        cur_ = std::min(forms::start_slot, n_ - 1);
    forms::start_slot = -1;
    ra_on_ = cur_ == ra_slot_;
    touched_ = false;
    place_window_cursor();
    field_show_cursor(win_, f_);
}

void Editor::word_right(uint16_t key) {
    int s = 1;
    int p = pos_of(cur_) + 1;
    while (slot_at(p) && slot_char(p) != ' ') {
        ++p;
        ++s;
    }
    if (slot_at(p)) { // a space stopped the walk: go on to the start of the next word
        int remembered = s;
        while (slot_at(p) && slot_char(p) == ' ') {
            ++p;
            ++s;
        }
        if (p >= f_->mask_len && f_->buffer[cur_] != ' ')
            s = remembered; // only spaces follow: stop on the first of them
    }
    move_by(s, key);
}

void Editor::word_left(uint16_t key) {
    int s = -1;
    if (cur_ > 0) {
        int q = pos_of(cur_) - 1;
        while (q > 0 && slot_at(q) && slot_char(q) == ' ') {
            --q;
            --s;
        }
        if (slot_at(q)) {
            while (slot_at(q - 1) && slot_char(q - 1) != ' ') {
                --q;
                --s;
            }
        } else if (s < -1) {
            ++s; // stopped on a literal: the slot after it
        }
    }
    move_by(s, key);
}

void Editor::action(int id, uint16_t key) {
    char *buf = f_->buffer.get();
    switch (id) {
    case EK_ACCEPT:
    case EK_NEXT_FIELD:
        result_ = FR_NEXT;
        return;
    case EK_PREV_FIELD:
        result_ = FR_PREV;
        return;
    case EK_FIRST_FIELD:
        result_ = FR_FIRST;
        return;
    case EK_LAST_FIELD:
        result_ = FR_LAST;
        return;
    case EK_TAB:
        result_ = FR_TAB;
        return;
    case EK_BACKTAB:
        result_ = FR_BACKTAB;
        return;
    default:
        break;
    }
    touched_ = true;
    switch (id) {
    case EK_RIGHT:
        move_by(1, key);
        break;
    case EK_LEFT:
        move_by(-1, key);
        break;
    case EK_LAST_SLOT:
        go_to(n_ - 1);
        break;
    case EK_FIRST_SLOT:
        go_to(0);
        break;
    case EK_CLEAR_FIELD:
        forms::clear_slots(f_, 0, n_ - 1);
        redraw();
        break;
    case EK_CLEAR_END:
        forms::clear_slots(f_, cur_, n_ - 1);
        redraw();
        break;
    case EK_WORD_RIGHT:
        word_right(key);
        break;
    case EK_WORD_LEFT:
        word_left(key);
        break;
    case EK_DELETE_LEFT:
    case EK_DELETE:
        if (ra_on_) {
            // Right-aligned: what stands before the cursor closes up onto it.
            std::copy_backward(buf, buf + cur_, buf + cur_ + 1);
            buf[0] = deletion_fill();
        } else if (id == EK_DELETE) {
            std::copy(buf + cur_ + 1, buf + n_, buf + cur_);
            buf[n_ - 1] = deletion_fill();
        } else if (cur_ > 0) {
            std::copy(buf + cur_, buf + n_, buf + cur_ - 1);
            buf[n_ - 1] = deletion_fill();
            go_to(cur_ - 1);
        }
        redraw();
        break;
    case EK_INSERT:
        insert_mode = !insert_mode;
        field_show_cursor(win_, f_);
        break;
    default:
        break;
    }
}

bool Editor::literal_jump(uint16_t key) {
    if (key == 0 || key > 0xFF)
        return false;
    int here = pos_of(cur_);
    int literal = -1;
    for (int p = here + 1; p < f_->mask_len && literal < 0; ++p)
        if (!forms::is_slot(f_, p) && static_cast<uint8_t>(f_->mask[p]) == key)
            literal = p;
    if (literal < 0)
        return false;
    int after = slots_before(literal); // the first slot after the literal
    if (after >= n_)
        return false;
    int previous = -1; // the same literal before the cursor, or the mask's start
    for (int p = here - 1; p >= 0 && previous < 0; --p)
        if (!forms::is_slot(f_, p) && static_cast<uint8_t>(f_->mask[p]) == key)
            previous = p;
    int a = after - (ra_on_ ? cur_ + 1 : cur_);
    int b = cur_ - slots_before(previous + 1);
    // The b characters before the cursor move a slots right, to end before the literal; the
    // a slots they leave are cleared.
    char *buf = f_->buffer.get();
    std::copy_backward(buf + cur_ - b, buf + cur_, buf + cur_ + a);
    if (a > 0)
        forms::clear_slots(f_, cur_ - b, cur_ - b + a - 1);
    redraw();
    touched_ = true;
    go_to(after);
    return true;
}

void Editor::refuse() {
    if (sys_default(SYSFLDBEEP) == 1) {
        std::fputc(BELL, stdout);
        std::fflush(stdout);
    }
    if (sys_default(SYSFLDHELP) != 0 && help_handler())
        help_call(f_->help_id.get());
}

void Editor::type(char c, uint16_t key) {
    char *buf = f_->buffer.get();
    int step = 1;
    if (cur_ == ra_slot_) {
        ra_on_ = true;
        step = 0;
    }
    if (f_->start_clear && !touched_) {
        forms::clear_slots(f_, 0, n_ - 1);
        redraw();
    }
    touched_ = true;
    if (ra_on_) {
        // Right-aligned entry: the number moves left to make room at the cursor.
        std::copy(buf + 1, buf + cur_ + 1, buf);
        redraw();
        if (f_->stay_at_end == 0 &&
            static_cast<uint8_t>(buf[0]) != forms::working_fill(f_)) { // the part is full
            if (cur_ == n_ - 1)
                result_ = FR_NEXT;
            else
                step = 1;
        }
    } else if (insert_mode) {
        std::copy_backward(buf + cur_, buf + n_ - 1, buf + n_);
        redraw();
    }
    buf[cur_] = c;
    if (f_->echo != 0)
        put_cell(
            win_, mask_x(pos_of(cur_)), row_,
            static_cast<uint8_t>(f_->echo == FIELD_ECHO_TEXT ? c : static_cast<char>(f_->echo)),
            f_->field_attr);
    if (!result_)
        move_by(step, key);
}

// The slot at or after mask position p of field f (its last slot past the end).
int slot_from(const Field *f, int p) {
    int slots = 0, count = 0;
    for (int q = 0; q < f->mask_len; ++q) {
        const bool slot = forms::is_slot(f, q);
        slots += slot;
        if (q < p)
            count += slot;
    }
    return std::min(count, std::max(slots - 1, 0));
}

// A click of the left button: on this field's mask the cursor goes to that slot; on another
// editable field of the form run by f_batch the edit ends for f_batch to go there. A click
// anywhere else does nothing.
void Editor::click(uint16_t key) {
    int x = 0, y = 0;
    if (!k_mouse_click(key, &x, &y))
        return;
    const Window_Layout &l = *win_->layout;
    if (x < l.col || y < l.row || x >= l.col + l.view_width || y >= l.row + l.view_height)
        return;
    const int bx = x - l.col + l.view_col, by = y - l.row + l.view_row;
    if (by == row_ && bx >= mask_x(0) && bx < mask_x(f_->mask_len)) {
        go_to(slot_from(f_, bx - mask_x(0)));
        return;
    }
    if (forms::form_window != win_)
        return;
    for (FieldAttachment *a = win_->fields; a; a = a->next) {
        const Field *g = a->field;
        const int start = a->col + g->label_len;
        if (g->protect == 0 && a->row == by && bx >= start && bx < start + g->mask_len && g != f_) {
            forms::click_target = a;
            forms::click_slot = slot_from(g, bx - start);
            result_ = FR_NEXT;
            return;
        }
    }
}

void Editor::offer(uint16_t key) {
    if (k_is_helpkey(key)) {
        help_call(f_->help_id.get());
        return;
    }
    // A key that stands ahead as a literal of the mask is a jump, never a character.
    if (literal_jump(key))
        return;
    int c = forms::accept_char(f_, pos_of(cur_), key);
    if (c < 0) {
        refuse();
        return;
    }
    if (f_->validate && f_->validate_each) {
        int verdict = f_->validate(f_, static_cast<uint16_t>(c));
        if (verdict & FIELD_VALID_REDRAW)
            redraw();
        if (!(verdict & FIELD_VALID_ACCEPT))
            return;
    }
    type(static_cast<char>(c), key);
}

int Editor::run(uint16_t *key_out) {
    uint16_t key = 0;
    while (!result_) {
        key = k_getkey();
        if (key == K_MOUSE) {
            click(key);
        } else if (is_term_key(key)) {
            result_ = FR_TERMINATE;
        } else {
            int id = 0;
            for (int a : ACTION_ORDER)
                if (is_key(a, key)) {
                    id = a;
                    break;
                }
            if (id)
                action(id, key);
            else
                offer(key);
        }
        place_window_cursor();
        update_cursor();
        if (result_ && f_->validate && !f_->validate_each) {
            int verdict = f_->validate(f_, key);
            if (verdict & FIELD_VALID_REDRAW)
                redraw();
            if (verdict & FIELD_VALID_STAY) {
                result_ = 0;
                forms::click_target = nullptr; // the field keeps the cursor
            }
        }
    }
    *key_out = key;
    return result_;
}

} // namespace

using namespace forms;

int f_editkeys(int id, uint16_t key) {
    WinApiScope api(FID_F_EDITKEYS);
    if (id < EK_RIGHT || id > EK_SPARE2) {
        win_seterror(WERR_BAD_COMMAND);
        return -1;
    }
    edit_keys[static_cast<std::size_t>(id - EK_RIGHT)] = key;
    return 0;
}

uint16_t f_editkey(int id) {
    return id < EK_RIGHT || id > EK_SPARE2 ? 0 : key_of(id);
}

int f_termkeys(const uint16_t *list) {
    WinApiScope api(FID_F_TERMKEYS);
    int count = 0;
    while (list && count <= MAX_TERM_KEYS && list[count])
        ++count;
    if (count > MAX_TERM_KEYS) {
        win_seterror(WERR_NOT_TERMINATED);
        return -1;
    }
    term_keys = list;
    return 0;
}

int f_insertmode() {
    return insert_mode ? 1 : 0;
}

void field_show_cursor(Window *win, const Field *field) {
    if (field->echo == FIELD_ECHO_BLANK) {
        the_screen.cursor_window = nullptr;
        hide_cursor();
        return;
    }
    the_screen.cursor_window = win;
    update_cursor();
    // update_cursor shows a hidden cursor in the window's own shape; the insert shape goes
    // on top of it, and only when the cursor is shown, so a hidden cursor stays hidden.
    if (the_screen.cursor_shown) {
        if (!insert_mode)
            set_cursor_shape(win->layout->cursor_start, win->layout->cursor_end);
        else if (the_screen.current_mode == MONO_MODE)
            set_cursor_shape(INSERT_MONO_START, INSERT_MONO_END);
        else
            set_cursor_shape(INSERT_COLOUR_START, INSERT_COLOUR_END);
    }
}

int field_edit(Window *win, int col, int row, Field *field, uint16_t *key) {
    if (!window_is_open(win) || !registry_has(REGISTRY_FIELD, field) || !key)
        return FR_TERMINATE; // nothing to edit: leave the form
    Editor editor(win, col, row, field);
    editor.set_up(*key);
    return editor.run(key);
}

void forms_reset() {
    edit_keys = START_KEYS;
    term_keys = START_TERM_KEYS;
    insert_mode = false;
}
