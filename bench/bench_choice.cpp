// The record choice list at scale: building the list of all items from the database and
// opening it, the opening alone, and End to the last line, on the memory display.
//
//   bench_choice [--benchmark_filter=...]
//
// Cases, each at 10,000, 100,000 and 1,000,000 items (the database is made once per size in a
// temporary directory, outside the timing):
//   BuildAndOpen - isam_first, choice_build over every record, choice_run drawn and left with Esc;
//   Open         - choice_run of a built list, left with Esc;
//   EndToLast    - choice_run, End, Esc.
// Counter per_item: the time per item of the list.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "menus/menus.h"
#include "term/keyboard.h"
#include "win/screen_internal.h"

namespace {

// The text of item i (at most 7 digits): "n0000001" for 1.
void item_name(int64_t i, char *item) {
    std::snprintf(item, ITEM_SIZE, "n%07d", static_cast<int>(i % 10000000));
}

// A database of n items "n0000001" ... in a temporary directory, made on first use and
// current while the benchmark runs.
struct BenchDatabase {
    std::filesystem::path dir;
    explicit BenchDatabase(int64_t n) {
        std::string t = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr)
            std::abort();
        dir = t;
        std::filesystem::current_path(dir);
        std::FILE *f = std::fopen("quorvale.DB", "wb");
        // The data file's header: its length word, then the field "item".
        std::fwrite("\5\0\1\0item\0", 1, 9, f);
        std::fclose(f);
        make_index();
        main_db = isam_open("quorvale");
        item_index = isam_index(main_db, "item");
        char item[ITEM_SIZE];
        for (int64_t i = 1; i <= n; ++i) {
            item_name(i, item);
            const void *values[1] = {item};
            if (isam_add(main_db, nullptr, values) != 1)
                std::abort();
        }
        isam_flush(main_db);
    }
    ~BenchDatabase() {
        if (main_db != nullptr)
            isam_close(main_db);
        main_db = nullptr;
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    // An index file of one leaf holding the directory entry of the index "item" over field 1.
    static void make_index() {
        unsigned char img[1024] = {};
        const unsigned char header[] = {0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                        0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2};
        std::copy(std::begin(header), std::end(header), img);
        const char key[] = "\0item\0item"; // tag 0, name, field name, and its zero end
        const int len = 11, ks = 512 - len;
        const unsigned char leaf[] = {0xFF,
                                      0xFF,
                                      0xFF,
                                      0xFF,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      1,
                                      0,
                                      uint8_t(ks),
                                      uint8_t(ks >> 8),
                                      uint8_t(ks),
                                      uint8_t(ks >> 8),
                                      uint8_t(len),
                                      0,
                                      1,
                                      0,
                                      0,
                                      0};
        std::copy(std::begin(leaf), std::end(leaf), img + 512);
        std::copy(key, key + len, img + 512 + ks);
        std::FILE *f = std::fopen("quorvale.IDX", "wb");
        std::fwrite(img, 1, sizeof img, f);
        std::fclose(f);
    }
};

BenchDatabase &database(int64_t n) {
    static std::map<int64_t, std::unique_ptr<BenchDatabase>> made;
    auto &db = made[n];
    if (!db) {
        if (main_db != nullptr)
            isam_close(main_db);
        db = std::make_unique<BenchDatabase>(n);
    }
    return *db;
}

struct Screen {
    platform::MemoryDisplay display{80, 25};
    platform::ScriptedKeyboard keys;
    Screen() {
        screen_reset_for_tests();
        platform::set_display(&display);
        platform::set_keyboard(&keys);
        app_set_window_defaults();
    }
    ~Screen() {
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        platform::set_keyboard(nullptr);
    }
};

void per_item(benchmark::State &state, int64_t n) {
    state.counters["per_item"] =
        benchmark::Counter(double(n) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BuildAndOpen(benchmark::State &state) {
    const int64_t n = state.range(0);
    database(n);
    Screen screen;
    for (auto _ : state) {
        screen.keys.push(K_ESC);
        isam_first(main_db, item_index);
        ChoiceList *list = choice_build();
        if (list == nullptr || list->count != n || choice_run(list, 1) != 0)
            state.SkipWithError("list not built");
        choice_free(list);
    }
    per_item(state, n);
}

// A built list of n lines, run with the given keys.
void run_list(benchmark::State &state, std::initializer_list<uint16_t> keys) {
    const int64_t n = state.range(0);
    ChoiceList *list = choice_create(33, 5, 13, 15);
    char item[ITEM_SIZE];
    for (int64_t i = 1; i <= n; ++i) {
        item_name(i, item);
        choice_add(list, item);
    }
    Screen screen;
    for (auto _ : state) {
        screen.keys.push(keys);
        if (choice_run(list, 1) != 0)
            state.SkipWithError("list did not run");
    }
    choice_free(list);
    per_item(state, n);
}

void Open(benchmark::State &state) {
    run_list(state, {K_ESC});
}
void EndToLast(benchmark::State &state) {
    run_list(state, {K_END, K_ESC});
}

BENCHMARK(BuildAndOpen)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Open)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(EndToLast)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
