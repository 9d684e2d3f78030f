// Bytes the terminal display sends (TERM=xterm-256color, 80 x 25) for a first full screen,
// a one-row change and a repaint that changes nothing; and the time present() takes.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "term/terminal.h"

namespace {

// The display writing into a temporary file whose growth is the bytes sent.
struct Counted {
    FILE *out = std::tmpfile();
    int null_in = ::open("/dev/null", O_RDONLY);
    std::unique_ptr<platform::TerminalDisplay> d;
    // d stays null when the temporary file or /dev/null cannot be opened, or when open_stream
    // yields no display.
    Counted() {
        if (out && null_in >= 0)
            d = platform::TerminalDisplay::open_stream(null_in, out, "xterm-256color", 80, 25);
    }
    // The display goes first because it was given both out and null_in, which must stay open until
    // its destructor has run.
    ~Counted() {
        d.reset();
        if (out)
            std::fclose(out);
        if (null_in >= 0)
            ::close(null_in);
    }
    // The flush moves bytes still in the stdio buffer into the file, so that its end offset counts
    // everything written. The figure is a running total; callers subtract two readings.
    long sent() {
        std::fflush(out);
        return static_cast<long>(lseek(fileno(out), 0, SEEK_END));
    }
};

// Text that reaches the right edge is cut off, not wrapped. The row is not checked, so it must lie
// on the screen.
void put_text(platform::Display &d, int col, int row, const char *text, uint8_t attr) {
    for (; *text && col < d.columns(); ++text, ++col)
        d.at(col, row) = {static_cast<uint8_t>(*text), attr};
}

// A screen like the application's: shaded background, menu bar, help line, a bordered window.
void typical_screen(platform::Display &d) {
    for (int i = 0; i < d.columns() * d.rows(); ++i)
        d.cells()[i] = {0xB0, 0x01};
    for (int x = 0; x < 80; ++x) {
        d.at(x, 0) = {' ', 0x1F};
        d.at(x, 24) = {' ', 0x1F};
    }
    put_text(d, 1, 0, " Add  Edit  Delete  Print  Quit ", 0x1F);
    d.at(2, 0).attr = 0x1E;
    put_text(d, 1, 24, "Add items to the list", 0x1F);
    for (int y = 5; y < 15; ++y)
        for (int x = 20; x < 60; ++x)
            d.at(x, y) = {' ', 0x1F};
    // The edges stop one cell short of the corners, which are set separately below.
    for (int x = 21; x < 59; ++x)
        d.at(x, 5) = d.at(x, 14) = {0xCD, 0x1F};
    for (int y = 6; y < 14; ++y)
        d.at(20, y) = d.at(59, y) = {0xBA, 0x1F};
    d.at(20, 5) = {0xC9, 0x1F};
    d.at(59, 5) = {0xBB, 0x1F};
    d.at(20, 14) = {0xC8, 0x1F};
    d.at(59, 14) = {0xBC, 0x1F};
    for (int y = 6; y < 14; ++y)
        put_text(d, 22, y, "item text   caf\x82  \xB1\xB2\xDB", 0x71);
}

void change_row(platform::Display &d, int row, int variant) {
    char text[81];
    std::snprintf(text, sizeof text, "row %d variant %d: the quick brown fox jumps over", row,
                  variant);
    put_text(d, 21, row, text, 0x1F);
}

void report_bytes() {
    Counted c;
    if (!c.d) {
        std::puts("terminal display could not be opened");
        return;
    }
    long start = c.sent();
    typical_screen(*c.d);
    c.d->present();
    long first = c.sent();
    change_row(*c.d, 10, 1);
    c.d->present();
    long row = c.sent();
    // This overwrites row 10 with the window's text, so change_row must put variant 1 back before
    // present(); the cells then equal those last presented.
    typical_screen(*c.d); // the same cells again, as a full repaint from the window list
    change_row(*c.d, 10, 1);
    c.d->present();
    long same = c.sent();
    c.d->redraw(); // after a resize: every cell sent again
    long redraw = c.sent();
    std::printf("bytes sent: open %ld, first full screen %ld, one-row change %ld, "
                "unchanged repaint %ld, forced redraw %ld\n",
                start, first - start, row - first, same - row, redraw - same);
}

void BM_PresentUnchanged(benchmark::State &state) {
    Counted c;
    typical_screen(*c.d);
    c.d->present();
    for (auto _ : state) {
        typical_screen(*c.d);
        c.d->present();
    }
}
BENCHMARK(BM_PresentUnchanged);

// Variants 0 and 1 alternate. The first pass replaces the window's text in row 10; after that only
// the digit at column 36 differs (21 plus the 15 characters of "row 10 variant ").
void BM_PresentOneRow(benchmark::State &state) {
    Counted c;
    typical_screen(*c.d);
    c.d->present();
    // Read after the first present(), so the full screen's bytes stay out of the average.
    long before = c.sent();
    int variant = 0;
    for (auto _ : state) {
        change_row(*c.d, 10, variant++ & 1);
        c.d->present();
    }
    state.counters["bytes_per_present"] = benchmark::Counter(
        static_cast<double>(c.sent() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PresentOneRow);

} // namespace

int main(int argc, char **argv) {
    // Runs before the arguments are parsed, so the byte counts are printed whatever filter is
    // given, and even if an unknown argument then ends the program with 1.
    report_bytes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
