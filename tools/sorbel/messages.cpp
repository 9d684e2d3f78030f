// The wording of sorbel's messages about files: the one table of them.

#include "tools/sorbel/messages.h"

#include <cerrno>
#include <cstring>

namespace sorbel {

namespace {

// One row of the table. An empty open means that the message takes no reason, and one that is
// passed in is left out. A new value of Said needs a row here, or its message is the file name
// alone.
struct Wording {
    Said what;
    std::string_view before_reason; // after "FILE"
    std::string_view open, close;   // around the reason, when there is one
    std::string_view after;         // at the end
};

// The table: each thing said one way, by every command.
constexpr Wording kWordings[] = {
    {Said::missing, ": missing", " (", ")", ""},
    {Said::unreadable, ": cannot be read", " (", ")", ""},
    {Said::unwritable, ": cannot be written", " (", ")", ""},
    {Said::damaged, ": damaged", " (", ")", "; run sorbel check"},
    {Said::in_use, ": in use: another process has the database open for changes", "", "", ""},
    {Said::log_held, ": readers still hold its log; try again when they have finished", "", "", ""},
    {Said::interrupted, ": missing: a compaction was interrupted; run sorbel compact to finish it",
     "", "", ""},
    {Said::not_text, ": not a text file", " (", ")", "; nothing was added"},
    {Said::not_format, ": not valid input", " (", ")", "; nothing was added"},
};

} // namespace

// Joins the parts in the order file, wording, bracketed reason, ending: damaged with "shop.IDX"
// and "bad key" gives "shop.IDX: damaged (bad key); run sorbel check". With an empty reason the
// brackets go too, but the ending stays.
std::string said(Said what, std::string_view file, std::string_view reason) {
    for (const Wording &w : kWordings) {
        if (w.what != what)
            continue;
        std::string text(file);
        text += w.before_reason;
        if (!reason.empty() && !w.open.empty()) {
            text += w.open;
            text += reason;
            text += w.close;
        }
        text += w.after;
        return text;
    }
    return std::string(file);
}

bool say(std::ostream &err, Said what, std::string_view file, std::string_view reason) {
    err << "sorbel: " << said(what, file, reason) << "\n";
    return false;
}

std::string said_open_failed(std::string_view file, int error) {
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist; it gets the
    // text of ENOENT to read like any other missing file.
    if (error == ENOENT || error == ENOTDIR)
        return said(Said::missing, file, std::strerror(ENOENT));
    return said(Said::unreadable, file, std::strerror(error));
}

// Only 1 takes the singular, so zero gives "0 lines".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string free_slots(int64_t n) {
    return counted(n, "free slot", "free slots");
}

// With the name "dir/shop" and the path "/home/dir/shop.DB" the result is "dir/shop.DB"; with the
// name "shop" it is "shop.DB".
std::string shown_path(const std::string &name, const std::string &absolute_path) {
    const size_t slash = name.rfind('/');
    const size_t file = absolute_path.rfind('/');
    const std::string part =
        file == std::string::npos ? absolute_path : absolute_path.substr(file + 1);
    return slash == std::string::npos ? part : name.substr(0, slash + 1) + part;
}

} // namespace sorbel
