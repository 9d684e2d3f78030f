#ifndef QV_TERM_DISPLAY_H
#define QV_TERM_DISPLAY_H

// The display device beneath the screen layer: a grid of character cells (code page 437
// character, PC attribute byte) that the window library writes as if it were video memory,
// plus the hardware cursor. Changes reach the real output only at present(); the terminal
// display sends just the cells that differ from what the terminal already shows.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    friend bool operator==(const Cell &, const Cell &) = default;
};

enum class CursorShape { hidden, underline, block };

class Display {
  public:
    virtual ~Display() = default;

    // The size of the display memory in cells (set_size changes it).
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Screen sizes: the display opens at its home size (the size it stands for, 80 x 25 on a
    // terminal) and can take any size from 1 x 1 up to its room, the largest it can show now;
    // the home size is always taken (a display too small for it says so until it grows).
    int home_columns() const { return home_columns_; }
    int home_rows() const { return home_rows_; }
    virtual int room_columns() const { return home_columns_; }
    virtual int room_rows() const { return home_rows_; }
    // A size fits the room, or is one row taller than the room with the spare row inside it.
    bool can_show(int columns, int rows) const;
    // Gives the display memory columns x rows blank cells (space in 07h). False, with nothing
    // changed, when the display cannot show that size (see can_show).
    bool set_size(int columns, int rows);

    // The display memory: columns() * rows() cells, row after row.
    Cell *cells() { return cells_.data(); }
    const Cell *cells() const { return cells_.data(); }
    Cell &at(int col, int row) { return cells_[static_cast<size_t>(row) * columns_ + col]; }

    // The spare row: one screen row (from 0) that a program has drawn nothing needed in, and
    // that may be left out when the display has one row fewer than the screen. The display
    // then shows every other row, the rows below the spare one a line higher, and the cursor
    // moved with them (on the spare row itself it is not shown). -1, the default, names none;
    // a row outside the screen counts as none. Changing it shows the screen anew.
    void set_spare_row(int row);
    int spare_row() const { return spare_row_; }
    // Whether the spare row lies within a screen of rows rows.
    bool spare_within(int rows) const { return spare_row_ >= 0 && spare_row_ < rows; }

    // Hardware cursor: position in screen cells, and its shape (hidden switches it off).
    virtual void set_cursor(int col, int row) {
        cursor_col_ = col;
        cursor_row_ = row;
    }
    virtual void set_cursor_shape(CursorShape shape) { shape_ = shape; }
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }
    CursorShape cursor_shape() const { return shape_; }

    // Attribute bit 7: blink (true) or bright background (false).
    virtual void set_blink(bool on) { blink_ = on; }
    bool blink() const { return blink_; }

    // Make the display memory and cursor visible on the real output.
    virtual void present() {}

    // Sounds the bell: the BEL character on standard output unless the display has a better
    // way (the terminal display rings the terminal's bell, or flashes it when it has none).
    virtual void beep();

  protected:
    Display(int columns, int rows)
        : columns_(columns), rows_(rows), home_columns_(columns), home_rows_(rows),
          cells_(static_cast<size_t>(columns) * rows) {}
    // Called after set_size has given the display memory its new size.
    virtual void size_changed() {}

  private:
    int columns_;
    int rows_;
    int home_columns_;
    int home_rows_;
    std::vector<Cell> cells_;
    int cursor_col_ = 0;
    int cursor_row_ = 0;
    CursorShape shape_ = CursorShape::underline;
    bool blink_ = true;
    int spare_row_ = -1;
};

// An in-memory display for tests: nothing leaves the process; tests read cells() back. Its
// room is its home size until set_room gives it another.
class MemoryDisplay : public Display {
  public:
    explicit MemoryDisplay(int columns = 80, int rows = 25)
        : Display(columns, rows), room_columns_(columns), room_rows_(rows) {}
    void present() override { ++presents; }
    void beep() override { ++beeps; }
    int room_columns() const override { return room_columns_; }
    int room_rows() const override { return room_rows_; }
    void set_room(int columns, int rows) {
        room_columns_ = columns;
        room_rows_ = rows;
    }
    int presents = 0;
    int beeps = 0;

  private:
    int room_columns_;
    int room_rows_;
};

// The display in use by the window library. Null until one is installed; the screen layer
// opens the terminal display on first use when none has been installed.
Display *display();
void set_display(Display *d);

// Called by a display that has lost what it showed (the terminal was resized, or came back
// large enough): the screen layer installs a function that repaints the whole screen from
// its window list into the display memory and presents it. Without a hook the display
// redraws its display memory as it stands.
using RepaintHook = void (*)();
void set_repaint_hook(RepaintHook hook);
RepaintHook repaint_hook();

} // namespace platform

#endif
