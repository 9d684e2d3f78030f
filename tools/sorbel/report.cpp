// sorbel check and stats: both read the files directly through the whole-database checker.
// check then opens a sound database for reading, to run the B-tree layer's checker on it. Neither
// writes anything: a crashed writer's log is read through, and left for the next writer.

#include "isam/isam_check.h"
#include "storage/file.h"
#include "tools/sorbel/check_text.h"
#include "tools/sorbel/compact.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/messages.h"
#include "tools/sorbel/sorbel.h"

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace sorbel {

namespace {

// Turns the result of the whole-database checker into two reports: check lists problems and stats
// prints figures. Both start from problems_of, which fills an IsamCheckStats and adds the
// program's own demand for an item index. check goes on to open the database only when that first
// pass found nothing, while stats prints its figures despite problems as long as both files gave
// some bytes. Either one returns failure when a problem was found.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The problems of the database, including the absence of the index the program needs.
std::vector<std::string> problems_of(const std::string &name, IsamCheckStats &st) {
    std::vector<std::string> problems = isam_check_name(name, &st);
    // If either file gave no bytes, the list of indexes says nothing about a missing item index,
    // so that message is held back.
    bool readable = st.data_bytes > 0 && st.index_bytes > 0;
    bool has_item = false;
    for (const auto &ix : st.indexes)
        if (ix.name == item_index_name)
            has_item = true;
    if (readable && !has_item)
        problems.push_back(std::string("index file: no index named \"") + item_index_name + "\"");
    return problems;
}

// Both files of the database can be opened for reading: false after a message saying which
// cannot, and why (missing, unreadable, or left out by an interrupted compaction).
bool files_open(const std::string &name, std::ostream &err) {
    std::string data, index, journal;
    if (!isam_check_filenames(name, data, index, journal)) {
        err << "sorbel: cannot build file names from '" << name << "'\n";
        return false;
    }
    for (const std::string *path : {&data, &index}) {
        const platform::File f = platform::File::open(path->c_str());
        if (f.is_open())
            continue;
        const int error = errno;
        if (path == &index && error == ENOENT && compact_detail::interrupted(data))
            return say(err, Said::interrupted, shown_path(name, index));
        err << "sorbel: " << said_open_failed(shown_path(name, *path), error) << "\n";
        return false;
    }
    return true;
}

} // namespace

int check(const std::string &name, std::ostream &out, std::ostream &err) {
    if (!files_open(name, err))
        return exit_failure;
    IsamCheckStats st;
    std::vector<std::string> problems = problems_of(name, st);
    if (problems.empty()) {
        // Sound files: also open them as the program does and run the tree checker on them.
        Database d;
        std::ostringstream why;
        if (!d.open(name, why, Database::for_reading)) {
            const std::string text = why.str();
            problems.push_back(
                text.substr(text.find(' ') + 1, text.find('\n') - text.find(' ') - 1));
        } else {
            problems = isam_check(d.db(), &st);
        }
    }
    for (const auto &p : problems)
        out << plain_problem(p) << "\n";
    if (!problems.empty()) {
        out << name << ": " << counted(static_cast<int64_t>(problems.size()), "problem", "problems")
            << " found\n";
        return exit_failure;
    }
    out << check_summary(name, st) << "\n";
    return exit_ok;
}

int stats(const std::string &name, std::ostream &out, std::ostream &err) {
    if (!files_open(name, err))
        return exit_failure;
    IsamCheckStats st;
    std::vector<std::string> problems = problems_of(name, st);
    if (st.data_bytes == 0 || st.index_bytes == 0) {
        for (const auto &p : problems)
            err << "sorbel: " << p << "\n";
        return exit_failure;
    }
    auto per_record = [&](int64_t bytes) {
        return st.records > 0 ? fixed(static_cast<double>(bytes) / st.records, 1) + " per record"
                              : std::string("no records");
    };
    out << "records         " << st.records << "\n";
    out << "free slots      " << st.free_slots << " (" << st.free_bytes << " bytes)\n";
    out << "tree height     " << st.height << "\n";
    out << "block size      " << st.block_size << "\n";
    out << "blocks used     " << 1 + st.leaves + st.internals << " (header, " << st.internals
        << " internal, " << st.leaves << " leaf)\n";
    out << "blocks free     " << st.free_blocks << "\n";
    out << "leaf fill       "
        << (st.leaves ? fixed(100 * st.leaf_fill, 1) + " %" : std::string("-")) << "\n";
    out << "internal fill   "
        << (st.internals ? fixed(100 * st.internal_fill, 1) + " %" : std::string("-")) << "\n";
    out << "data file       " << st.data_bytes << " bytes, " << per_record(st.data_bytes) << "\n";
    out << "index file      " << st.index_bytes << " bytes, " << per_record(st.index_bytes) << "\n";
    for (const auto &ix : st.indexes)
        out << "index \"" << ix.name << "\": number " << ix.number << ", " << ix.keys
            << (ix.keys == 1 ? " key\n" : " keys\n");
    if (!problems.empty()) {
        err << "sorbel: " << name << ": "
            << counted(static_cast<int64_t>(problems.size()), "problem", "problems")
            << " found; run sorbel check\n";
        return exit_failure;
    }
    return exit_ok;
}

} // namespace sorbel
