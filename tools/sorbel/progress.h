#ifndef QV_SORBEL_PROGRESS_H
#define QV_SORBEL_PROGRESS_H

// A progress line on standard error while a long command runs: the share done when the total
// is known ("sorbel: importing items.txt: 42 %"), else the count so far ("... 1200 lines"). It
// appears only on a terminal and only once the work has run for a while, is redrawn at most five
// times a second, and ends at 100 % on a line of its own.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace sorbel {

class Progress {
  public:
    // shown: whether to draw at all (standard error is a terminal); label: what is being done;
    // total: the amount of the whole work (0: unknown); unit: what the count counts, shown when
    // the total is unknown; delay: how long the work runs before the line appears.
    Progress(std::ostream &err, bool shown, std::string label, int64_t total, std::string unit,
             std::chrono::milliseconds delay = std::chrono::milliseconds(500));
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress() { finish(); }

    // Whether standard error, as err, is a terminal: err must be std::cerr for that.
    static bool terminal(const std::ostream &err);

    // The amount done so far; draws when due.
    void at(int64_t done);
    // Draws now what is being done after the count ("committing"), once the work is all done.
    void stage(const std::string &text);
    // Takes the line away before a message is written (the next at() draws it again).
    void clear();
    // Ends the line at 100 % when it was drawn; nothing otherwise.
    void finish();

  private:
    void draw(const std::string &suffix);

    std::ostream &err_;
    bool shown_;
    std::string label_, unit_;
    int64_t total_, done_ = 0;
    bool drawn_ = false, on_line_ = false;
    std::chrono::steady_clock::time_point start_, last_{};
    std::chrono::milliseconds delay_;
};

} // namespace sorbel

#endif
