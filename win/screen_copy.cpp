// Cells to and from the display: the copy of the write modes, fills, suspension of output and
// handing the display memory to the real output.

#include "win/window_internal.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

bool display_dirty = false;

// Cells of display memory starting at p (0 when p is not in it).
std::size_t display_cells_from(const Cell *p) {
    platform::Display *d = platform::display();
    const Cell *base = the_screen.display;
    if (!d || !base || !p)
        return 0;
    std::size_t total = std::size_t(d->columns()) * d->rows();
    std::less<const Cell *> less;
    if (less(p, base) || !less(p, base + total))
        return 0;
    return total - std::size_t(p - base);
}

// Reads n display cells at src into dest: from the mirror where there is one.
void read_display(Cell *dest, const Cell *src, std::size_t n) {
    std::size_t off = std::size_t(src - the_screen.display);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = off + i;
        dest[i] =
            (the_driver.mirror && k < the_driver.mirror_cells) ? the_driver.mirror[k] : src[i];
    }
    screen_stats.cells_read += n;
}

// Writes n cells from src to the display at dest. With a mirror, cells that the display
// already shows are not written again.
void write_display(Cell *dest, const Cell *src, std::size_t n) {
    if (n == 0)
        return;
    if (!the_driver.mirror || the_driver.write_mode == 0) {
        std::memmove(static_cast<void *>(dest), src, n * sizeof(Cell));
        screen_stats.cells_written += n;
        display_dirty = true;
        return;
    }
    std::size_t off = std::size_t(dest - the_screen.display);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = off + i;
        if (k < the_driver.mirror_cells) {
            if (the_driver.mirror[k] == src[i])
                continue;
            the_driver.mirror[k] = src[i];
        }
        dest[i] = src[i];
        ++screen_stats.cells_written;
        display_dirty = true;
    }
}

} // namespace

bool screen_is_display(const Cell *p) {
    return display_cells_from(p) != 0;
}

void screen_touch() {
    display_dirty = true;
}

void screen_present() {
    platform::Display *d = platform::display();
    if (!display_dirty || !d)
        return;
    display_dirty = false;
    ++screen_stats.presents;
    d->present();
}

void screen_flush() {
    screen_present();
}

void screen_copy(Cell *dest, const Cell *src, std::size_t n) {
    std::size_t dest_room = display_cells_from(dest);
    std::size_t src_room = display_cells_from(src);
    if (dest_room == 0 && src_room == 0) {
        if (n)
            std::memmove(static_cast<void *>(dest), src, n * sizeof(Cell));
        return;
    }
    if (!the_screen.output_on)
        return;
    ++screen_stats.display_copies;
    // Never reach past the end of display memory.
    if (dest_room && n > dest_room)
        n = dest_room;
    if (src_room && n > src_room)
        n = src_room;
    if (src_room && dest_room) {
        // Display to display through a small buffer, chunk by chunk from the end when dest lies
        // after src, so that an overlapping copy reads every cell before it is overwritten.
        constexpr std::size_t kChunk = 256;
        Cell tmp[kChunk];
        const bool backwards = std::less<const Cell *>()(src, dest);
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = std::min(kChunk, n - done);
            const std::size_t at = backwards ? n - done - k : done;
            read_display(tmp, src + at, k);
            write_display(dest + at, tmp, k);
            done += k;
        }
    } else if (src_room) {
        read_display(dest, src, n);
    } else {
        write_display(dest, src, n);
    }
}

void screen_fill(Cell *dest, std::size_t n, uint8_t ch, uint8_t attr) {
    const Cell cell{ch, attr};
    std::size_t room = display_cells_from(dest);
    if (room == 0) {
        for (std::size_t i = 0; i < n; ++i)
            dest[i] = cell;
        return;
    }
    if (n > room)
        n = room;
    constexpr std::size_t block_cells = 128;
    Cell block[block_cells];
    for (auto &c : block)
        c = cell;
    while (n >= block_cells) {
        hook_screen_copy(dest, block, block_cells);
        dest += block_cells;
        n -= block_cells;
    }
    if (n)
        hook_screen_copy(dest, block, n);
}

int screen_output(int on) {
    int before = the_screen.output_on ? 1 : 0;
    if (!on) {
        the_screen.output_on = false;
    } else if (!before) {
        the_screen.output_on = true;
        if (the_screen.initialised) {
            repaint_screen();
            update_cursor();
        }
    }
    return before;
}

Cell screen_read_cell(const Cell *area, int x, int y) {
    const Cell *p = area + std::size_t(y) * the_screen.columns + x;
    if (!screen_is_display(p))
        return *p;
    Cell c;
    hook_screen_copy(&c, p, 1);
    return c;
}

void screen_write_cell(Cell *area, int x, int y, Cell c) {
    Cell *p = area + std::size_t(y) * the_screen.columns + x;
    if (screen_is_display(p))
        hook_screen_copy(p, &c, 1);
    else
        *p = c;
}
