// The record choice list at scale, as the Delete command shows it: the time from the command's
// key to the list drawn and waiting, and of the moves in it (End, Home, PgDn, a letter, Enter
// to the question), on the memory display, with the resident memory the command added.
//
//   bench_choice                              N = 100000, 1000000 and 3000000, 5 rounds each
//   bench_choice --sizes 10000,200000 --rounds 3
//
// Each database is made once per size in a temporary directory, outside the timing: N items of
// one to twelve random letters, added in index order. A round runs the Delete command with the
// keys End, Home, PgDn, 'q', End, Enter and answers the question with n (nothing is deleted);
// a mark is taken each time the command waits for a key, so each figure is the time one key
// took until the screen was drawn and the next key was awaited. Figures are the medians of the
// rounds, in milliseconds; "memory" is the largest resident memory a round added (KiB).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "item_db.h"
#include "menus/menus.h"
#include "resident.h"
#include "term/keyboard.h"
#include "win/screen_internal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The keys of one round after the command's own key, and the names of their figures.
const uint16_t ROUND_KEYS[] = {K_END, K_HOME, K_PGDN, 'q', K_END, K_ENTER, 'n'};
const char *const FIGURES[] = {"open", "End", "Home", "PgDn", "letter", "End", "Enter"};
constexpr size_t FIGURE_COUNT = std::size(FIGURES);

// One to twelve letters of either case; sorted as the index sorts them (a-z as capitals).
std::vector<std::string> make_items(long n) {
    std::mt19937 rng(20270104);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::string> items(static_cast<size_t>(n));
    for (std::string &s : items)
        for (size_t len = 1 + rng() % 12; len > 0; --len)
            s += letters[rng() % 52];
    const auto folded = [](std::string s) {
        for (char &c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    std::sort(items.begin(), items.end(),
              [&](const std::string &a, const std::string &b) { return folded(a) < folded(b); });
    return items;
}

// Makes the database "quorvale" of n items in the current directory and opens it as main_db.
bool make_database(long n) {
    if (!make_item_database("quorvale"))
        return false;
    main_db = isam_open("quorvale");
    item_index = main_db != nullptr ? isam_index(main_db, "item") : nullptr;
    if (item_index == nullptr)
        return false;
    for (const std::string &s : make_items(n)) {
        const void *values[] = {s.c_str()};
        if (isam_add(main_db, nullptr, values) != 1)
            return false;
    }
    return isam_flush(main_db) == 1;
}

// The times at which the command waited for a key.
std::vector<Clock::time_point> marks;
void mark(int32_t, int32_t) {
    marks.push_back(Clock::now());
}

struct Screen {
    platform::MemoryDisplay display{80, 25};
    platform::ScriptedKeyboard keys;
    Screen() {
        screen_reset_for_tests();
        platform::set_display(&display);
        platform::set_keyboard(&keys);
        app_set_window_defaults();
        k_idlehook(mark);
        // The main menu's screen stays behind the list, as in the program.
        Window *keeper = w_open(1, 1, 1, 1);
        if (keeper != nullptr)
            w_off(keeper);
    }
    ~Screen() {
        k_idlehook(nullptr);
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        platform::set_keyboard(nullptr);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the rounds on the open database of n items; prints one row of medians.
bool measure(long n, int rounds) {
    std::vector<std::vector<double>> ms(FIGURE_COUNT);
    long memory_kib = 0;
    for (int r = 0; r < rounds; ++r) {
        Screen screen;
        for (uint16_t k : ROUND_KEYS)
            screen.keys.push({0, k}); // the 0 makes the key layer call the idle hook first
        marks.clear();
        bench::ResidentPeak peak;
        const Clock::time_point start = Clock::now();
        cmd_delete();
        bench::resident_checkpoint();
        memory_kib = std::max(memory_kib, peak.added_kib());
        if (marks.size() != FIGURE_COUNT || screen.keys.remaining() != 0) {
            std::fprintf(stderr, "the command read %zu keys of %zu\n", marks.size(), FIGURE_COUNT);
            return false;
        }
        for (size_t i = 0; i < FIGURE_COUNT; ++i)
            ms[i].push_back(
                std::chrono::duration<double, std::milli>(marks[i] - (i ? marks[i - 1] : start))
                    .count());
    }
    std::printf("%9ld", n);
    for (const auto &v : ms)
        std::printf(" %8.3f", median(v));
    std::printf(" %9ld\n", memory_kib);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<long> sizes = {100000, 1000000, 3000000};
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const char *p = argv[++i]; *p != '\0';) {
                char *end = nullptr;
                sizes.push_back(std::strtol(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p != '\0')
                    break;
            }
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: %s [--sizes N,N,...] [--rounds R]\n", argv[0]);
            return a == "--help" ? 0 : 1;
        }
    }
    if (rounds < 1 || sizes.empty() ||
        std::any_of(sizes.begin(), sizes.end(), [](long n) { return n < 1; })) {
        std::fprintf(stderr, "--sizes and --rounds need numbers of at least 1\n");
        return 1;
    }
    if (isaminit(5, 512) != 1)
        return 1;
    const fs::path home = fs::current_path();
    std::printf("milliseconds from the key until the next key is awaited (medians of %d)\n",
                rounds);
    std::printf("%9s", "items");
    for (const char *f : FIGURES)
        std::printf(" %8s", f);
    std::printf(" %9s\n", "KiB added");
    bool ok = true;
    for (long n : sizes) {
        std::string dir = (fs::temp_directory_path() / "bench-choice-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        fs::current_path(dir);
        ok = make_database(n) && measure(n, rounds);
        if (!ok)
            std::fprintf(stderr, "N = %ld failed: %s\n", n, isam_errtext(isam_errno));
        if (main_db != nullptr)
            isam_close(main_db);
        main_db = nullptr;
        item_index = nullptr;
        fs::current_path(home);
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ok)
            break;
    }
    return ok ? 0 : 1;
}
