// What the window library sends to the display: cells written into display memory and, through
// the terminal display on a counting output stream, the bytes that reach the terminal.
//
//   bench_windows [--benchmark_filter=...]
//
// Cases (each over a full-screen window of text on an 80 x 25 screen):
//   OpenCloseBox   - opening and closing a 71 x 4 box with border and shadow;
//   PrintCovered   - printing 1,000 lines into a scrolling window that another window covers;
//   PrintUncovered - the same into a window that nothing covers.
// Arguments: write mode (0 direct, 2 through the mirror) and save-under (0 or 1).
// Counters per iteration: cells (display cells written), bytes (terminal output), presents,
// repaints (full-screen repaints).

#include <benchmark/benchmark.h>

#include "term/terminal.h"
#include "win/screen_internal.h"
#include "win/win.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes the terminal display has sent so far: the size of its output file.
FILE *terminal_out = nullptr;
uint64_t terminal_bytes() {
    if (!terminal_out)
        return 0;
    std::fflush(terminal_out);
    struct stat st;
    if (fstat(fileno(terminal_out), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// The terminal display writing to a temporary file, or a memory display when the terminal
// display cannot be opened (no terminal description); bytes then stay 0.
struct BenchDisplay {
    std::unique_ptr<platform::TerminalDisplay> terminal;
    std::unique_ptr<platform::MemoryDisplay> memory;
    FILE *out = nullptr;
    int in_fd = -1;

    BenchDisplay() {
        in_fd = open("/dev/null", O_RDONLY);
        out = std::tmpfile();
        terminal_out = out;
        if (in_fd >= 0 && out)
            terminal = platform::TerminalDisplay::open_stream(in_fd, out, "xterm-256color", 80, 25);
        if (terminal) {
            platform::set_display(terminal.get());
        } else {
            memory = std::make_unique<platform::MemoryDisplay>(80, 25);
            platform::set_display(memory.get());
        }
    }
    ~BenchDisplay() {
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        terminal.reset();
        terminal_out = nullptr;
        if (out)
            fclose(out);
        if (in_fd >= 0)
            close(in_fd);
    }
};

// A full-screen window of text behind everything.
Window *open_background() {
    sys_change(SYSBORDER, BORDER_NONE);
    sys_change(SYSSHADOW, SHADOW_NONE);
    Window *bg = w_open(0, 0, 80, 25);
    for (int r = 0; r < 25; ++r) {
        char line[81];
        for (int c = 0; c < 80; ++c)
            line[c] = static_cast<char>('A' + (r + c) % 26);
        line[80] = '\0';
        w_putsat(bg, 0, r, line);
    }
    return bg;
}

struct Snapshot {
    uint64_t cells, bytes, presents, repaints;
    static Snapshot now() {
        return {screen_stats.cells_written, terminal_bytes(), screen_stats.presents,
                screen_stats.repaints};
    }
};

void report(benchmark::State &state, const Snapshot &before, double per) {
    Snapshot after = Snapshot::now();
    auto avg = [&](uint64_t a, uint64_t b) { return double(a - b) / per; };
    state.counters["cells"] = avg(after.cells, before.cells);
    state.counters["bytes"] = avg(after.bytes, before.bytes);
    state.counters["presents"] = avg(after.presents, before.presents);
    state.counters["repaints"] = avg(after.repaints, before.repaints);
}

void setup_modes(benchmark::State &state) {
    sys_change(SYSWRTMODE, static_cast<int16_t>(state.range(0)));
    sys_change(SYSSAVEWIN, static_cast<int16_t>(state.range(1)));
}

void BM_OpenCloseBox(benchmark::State &state) {
    int16_t saved[DEFAULT_COUNT];
    defaults_save(saved);
    {
        BenchDisplay bd;
        setup_modes(state);
        open_background();
        sys_change(SYSBORDER, BORDER_SINGLE);
        sys_change(SYSSHADOW, SHADOW_ON);
        sys_change(SYSSHDATTR, 0x08);
        std::fflush(bd.out);
        Snapshot before = Snapshot::now();
        for (auto _ : state) {
            Window *box = w_open(4, 10, 71, 4);
            w_umessage(box, "Saving");
            w_puts_centered(box, 1, "Please wait");
            w_close(box);
        }
        std::fflush(bd.out);
        report(state, before, double(state.iterations()));
        state.SetLabel(bd.terminal ? "terminal" : "memory display");
    }
    defaults_restore(saved);
}

void print_lines(benchmark::State &state, bool covered) {
    int16_t saved[DEFAULT_COUNT];
    defaults_save(saved);
    {
        BenchDisplay bd;
        setup_modes(state);
        open_background();
        sys_change(SYSBORDER, BORDER_SINGLE);
        sys_change(SYSSCROLL, 1);
        Window *w = w_open(5, 3, 40, 10);
        if (covered)
            w_open(30, 6, 30, 6); // covers the right part of w's viewport
        else
            w_open(50, 15, 20, 5); // elsewhere
        std::fflush(bd.out);
        Snapshot before = Snapshot::now();
        for (auto _ : state) {
            for (int i = 0; i < 1000; ++i)
                w_printf(w, "line %d of the window's output\n", i);
        }
        std::fflush(bd.out);
        report(state, before, double(state.iterations()));
        state.SetLabel(bd.terminal ? "terminal, per 1000 lines" : "memory display, per 1000 lines");
    }
    defaults_restore(saved);
}

void BM_PrintCovered(benchmark::State &state) {
    print_lines(state, true);
}
void BM_PrintUncovered(benchmark::State &state) {
    print_lines(state, false);
}

void modes(benchmark::internal::Benchmark *b) {
    b->ArgNames({"wrtmode", "saveunder"});
    for (int mode : {0, 2})
        for (int save : {0, 1})
            b->Args({mode, save});
}

} // namespace

BENCHMARK(BM_OpenCloseBox)->Apply(modes);
BENCHMARK(BM_PrintCovered)->Apply(modes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintUncovered)->Apply(modes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
