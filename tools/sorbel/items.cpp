// sorbel list, import and delete: the items of a database through its index "item".

#include "isam/isam.h"
#include "isam/isam_check.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/sorbel.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>

namespace sorbel {

namespace {

// Reads the first field of the current record of the index; false on failure.
bool read_item(const Database &d, std::string &item) {
    std::vector<char *> fields(static_cast<size_t>(d.db()->field_count) + 1);
    std::vector<char> buffer(ISAM_MAX_SLOT + 2);
    if (isam_read(d.db(), d.index(), fields.data(), buffer.data(),
                  static_cast<int32_t>(buffer.size())) != ISAM_OK ||
        !fields[0])
        return false;
    item.assign(fields[0]);
    return true;
}

// An upper bound on the entries of the index file: a guard against a damaged leaf chain that
// would make a walk go round for ever. The size is the file's as the database sees it, its
// commits in the log included.
uintmax_t entry_bound(const IsamDatabase *db) {
    const platform::File index = platform::File::open(db->index_path.c_str());
    const int64_t size = index.is_open() ? index.size() : -1;
    return size < 0 ? UINTMAX_MAX : static_cast<uintmax_t>(size) / 8 + 1;
}

// A database that the checker calls damaged is not changed: false after a message.
bool sound(Database &d, const std::string &name, std::ostream &err) {
    const std::vector<std::string> problems = isam_check(d.db(), nullptr, 1);
    if (problems.empty())
        return true;
    err << "sorbel: '" << name << "' is damaged (" << problems.front()
        << "); nothing was changed; run sorbel check\n";
    return false;
}

// The count of lines read, on standard error when it is a terminal and the import runs long.
class Progress {
  public:
    Progress(std::ostream &err, bool is_err_terminal) : err_(err), shown_(is_err_terminal) {}
    ~Progress() { done(); }
    void line(size_t number) {
        if (!shown_ || (number & 1023) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        err_ << "\rsorbel: " << number << " lines read" << std::flush;
        written_ = true;
    }
    void done() {
        if (written_)
            err_ << "\r\033[K" << std::flush; // the line goes before the result is written
        written_ = false;
    }

  private:
    std::ostream &err_;
    bool shown_;
    bool written_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

} // namespace

int list(const std::string &name, std::ostream &out, std::ostream &err) {
    Database d;
    if (!d.open(name, err, Database::for_reading))
        return exit_failure;
    uintmax_t bound = entry_bound(d.db()), n = 0;
    int r = isam_first(d.db(), d.index());
    for (; r == ISAM_OK; r = isam_next(d.db(), d.index())) {
        if (++n > bound) {
            err << "sorbel: the index of '" << name << "' runs in a circle; run sorbel check\n";
            return exit_failure;
        }
        std::string item;
        if (!read_item(d, item)) {
            err << "sorbel: cannot read a record: " << isam_errtext(isam_errno) << "\n";
            return exit_failure;
        }
        out << to_utf8(item) << "\n";
    }
    if (r != ISAM_EOF) {
        err << "sorbel: cannot step through the index: " << isam_errtext(isam_errno) << "\n";
        return exit_failure;
    }
    return d.close(&err) ? exit_ok : exit_failure;
}

int import(const std::string &name, std::istream &in, const std::string &source, std::ostream &out,
           std::ostream &err) {
    // One commit: each valid line is added as it is read (the changes wait in memory, or spill
    // to the files behind the journal), and a refused line or any failure drops them all.
    Database d;
    if (!d.open(name, err) || !sound(d, name, err))
        return exit_failure;
    Progress progress(err, &err == &std::cerr && platform::error_output_is_terminal());
    std::string line, why;
    size_t number = 0, refused = 0, added = 0;
    while (std::getline(in, line)) {
        ++number;
        progress.line(number);
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3); // a byte order mark that some editors write
        auto item = import_item(line, &why);
        if (!item) {
            progress.done();
            err << "sorbel: " << source << ":" << number << ": " << why << "\n";
            ++refused;
        } else if (!item->empty() && refused == 0) {
            const void *values[] = {item->c_str(), nullptr};
            if (isam_add(d.db(), nullptr, values) != ISAM_OK) {
                progress.done();
                err << "sorbel: adding item " << added + 1 << " ('" << to_utf8(*item)
                    << "') failed: " << Database::failure() << "; nothing was added\n";
                return exit_failure;
            }
            ++added;
        }
    }
    progress.done();
    if (in.bad()) {
        err << "sorbel: error reading " << source << "; nothing was added\n";
        return exit_failure;
    }
    if (refused > 0) {
        err << "sorbel: " << refused << (refused == 1 ? " line" : " lines")
            << " refused; nothing was added\n";
        return exit_failure;
    }
    if (!d.close(&err))
        return exit_failure;
    out << "added " << added << (added == 1 ? " item" : " items") << "\n";
    return exit_ok;
}

int remove(const std::string &name, const std::string &item, std::ostream &out, std::ostream &err) {
    std::string why;
    auto text = to_cp437(item, &why);
    if (!text) {
        err << "sorbel: '" << item << "': " << why << "\n";
        return exit_failure;
    }
    if (text->empty()) {
        err << "sorbel: an item cannot be empty\n";
        return exit_failure;
    }
    Database d;
    if (!d.open(name, err) || !sound(d, name, err))
        return exit_failure;
    const void *values[] = {text->c_str(), nullptr};
    int r = isam_find(d.db(), d.index(), values);
    if (r == ISAM_FAIL) {
        err << "sorbel: search failed: " << isam_errtext(isam_errno) << "\n";
        return exit_failure;
    }
    if (r != ISAM_FOUND) {
        err << "sorbel: no item '" << item << "' in '" << name << "'\n";
        return exit_failure;
    }
    std::string stored;
    if (!read_item(d, stored)) {
        err << "sorbel: cannot read the record: " << isam_errtext(isam_errno) << "\n";
        return exit_failure;
    }
    if (isam_delete(d.db(), d.index()) != ISAM_OK) {
        err << "sorbel: deleting '" << to_utf8(stored) << "' failed: " << isam_errtext(isam_errno)
            << "\n";
        return exit_failure;
    }
    if (!d.close(&err))
        return exit_failure;
    out << "deleted '" << to_utf8(stored) << "'\n";
    return exit_ok;
}

} // namespace sorbel
