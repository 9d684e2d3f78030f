// The progress line of long commands.

#include "tools/sorbel/progress.h"

#include "storage/fs.h"

#include <iostream>

namespace sorbel {

// The delay counts from construction, so a command that ends sooner shows no progress line.
Progress::Progress(std::ostream &err, bool shown, std::string label, int64_t total,
                   std::string unit, std::chrono::milliseconds delay)
    : err_(err), shown_(shown), label_(std::move(label)), unit_(std::move(unit)), total_(total),
      start_(std::chrono::steady_clock::now()), delay_(delay) {}

// The address is compared, so any stream other than std::cerr itself gives false, even when
// standard error is a terminal.
bool Progress::terminal(const std::ostream &err) {
    return &err == &std::cerr && platform::error_output_is_terminal();
}

void Progress::draw(const std::string &suffix) {
    std::string text = "\r\033[Ksorbel: " + label_ + ": ";
    // 50 of 200 shows "25 %"; without a positive total, the plain count and its unit are shown.
    if (total_ > 0) {
        // Whole percent, never 100 before the end: the last percent is the end itself.
        int64_t percent = done_ >= total_ ? 100 : done_ * 100 / total_;
        if (percent == 100 && done_ < total_)
            percent = 99;
        text += std::to_string(percent) + " %";
    } else {
        text += std::to_string(done_) + " " + unit_;
    }
    if (!suffix.empty())
        text += ", " + suffix;
    err_ << text << std::flush;
    // drawn_ remembers that a line was ever shown, while on_line_ says that one is on the screen
    // now; clear() resets only the second.
    drawn_ = on_line_ = true;
}

void Progress::at(int64_t done) {
    done_ = done;
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws wait 200 ms while the line is visible. After clear() the next call draws at once.
    if (now - start_ < delay_ || (on_line_ && now - last_ < std::chrono::milliseconds(200)))
        return;
    last_ = now;
    draw({});
}

void Progress::stage(const std::string &text) {
    if (!shown_ || !drawn_)
        return;
    if (total_ > 0)
        done_ = total_;
    draw(text);
}

void Progress::clear() {
    if (on_line_)
        err_ << "\r\033[K" << std::flush;
    on_line_ = false;
}

void Progress::finish() {
    // Tests drawn_ and not on_line_, so a line that a message cleared is drawn once more as
    // finished.
    if (!drawn_)
        return;
    if (total_ > 0)
        done_ = total_;
    draw({});
    err_ << "\n" << std::flush;
    drawn_ = on_line_ = false;
}

} // namespace sorbel
