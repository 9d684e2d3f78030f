// sorbel create: a new, empty database. The data file's header defines the one string field
// "item" (compared ignoring case); the index file's tree holds nothing but the directory entry
// of the index "item" over that field, duplicates allowed.

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/messages.h"
#include "tools/sorbel/sorbel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

namespace sorbel {

std::string file_part(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

constexpr int16_t block_size = 512; // the block pool's size: the largest block it can read

// Removes the files it was given unless dismissed: nothing half-made stays behind.
class Cleanup {
  public:
    void add(const std::string &path) { paths_.push_back(path); }
    void dismiss() { paths_.clear(); }
    ~Cleanup() {
        for (const auto &p : paths_)
            platform::remove_file(p.c_str());
    }

  private:
    std::vector<std::string> paths_;
};

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Whether the index file is one that an interrupted create left alone: there is no data file,
// and it holds exactly the index that create makes (so nothing of value is replaced).
bool leftover_index(const std::string &index_path, const std::string &data_path,
                    const std::string &fresh_index) {
    return !platform::name_exists(data_path.c_str()) && errno == ENOENT &&
           file_bytes(index_path) == file_bytes(fresh_index);
}

// Removes the temporary files that a create stopped before its end (killed, or the machine
// gone) left beside path: path.<n>.new of a process n that no longer runs, or of this one (a
// number that came back cannot be a create still at work). Those of a live process are its own.
void remove_stale_temporaries(const std::string &path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string base = p.filename().string() + ".", tail = ".new";
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= base.size() + tail.size() || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string digits =
            name.substr(base.size(), name.size() - base.size() - tail.size());
        if (digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long pid = std::stol(digits);
        if (pid == platform::process_id() || !platform::process_exists(pid))
            stale.push_back(it->path());
    }
    for (const fs::path &s : stale)
        platform::remove_file(s.c_str());
}

bool fail(std::ostream &err, const std::string &what) {
    err << "sorbel: " << what << "\n";
    return false;
}

bool write_data_file(const platform::File &f, std::ostream &err, const std::string &path) {
    std::vector<uint8_t> header = isam_encode_header({item_index_name});
    if (header.empty())
        return fail(err, "cannot encode the data file header");
    if (!f.write_at(0, header.data(), header.size()) || !f.commit())
        return fail(err, "cannot write " + path + ": " + std::strerror(errno));
    return true;
}

} // namespace

bool write_index_file(const std::string &path, const std::vector<IndexDefinition> &directory,
                      std::ostream &err) {
    if (cbt_blocksize() == 0 && isaminit(5, block_size) != ISAM_OK)
        return fail(err,
                    std::string("cannot start the database library: ") + isam_errtext(isam_errno));
    if (cbt_create(path.c_str(), block_size) != 1)
        return fail(err, "cannot format " + path + ": " + std::strerror(errno));
    cbt_cursor *c = cbt_open(path.c_str(), isam_compare);
    if (!c)
        return fail(err,
                    "cannot open " + path + " (B-tree error " + std::to_string(cbt_errno) + ")");
    bool ok = true;
    for (const auto &d : directory) {
        std::vector<uint8_t> key = isam_encode_direntry(d.entry);
        ok = !key.empty() &&
             cbt_insert(c, key.data(), static_cast<int16_t>(key.size()), d.number, 0) == 1;
        if (!ok)
            break;
    }
    int16_t insert_error = cbt_errno;
    bool closed = cbt_close(c) == 1;
    if (!ok)
        return fail(err, "cannot write the index directory to " + path + " (B-tree error " +
                             std::to_string(insert_error) + ")");
    if (!closed)
        return fail(err, "cannot write " + path + ": " + std::strerror(errno));
    return true;
}

IndexDefinition default_index(const std::string &field) {
    return {{item_index_name, {field}}, item_index_number};
}

int create(const std::string &name, std::ostream &out, std::ostream &err) {
    std::string data_path, index_path, journal_path;
    if (!isam_check_filenames(name, data_path, index_path, journal_path)) {
        err << "sorbel: cannot build file names from '" << name << "'\n";
        return exit_failure;
    }
    // Files are named in messages as the user gave the database's name.
    const auto shown = [&](const std::string &path) { return shown_path(name, path); };
    auto exists_message = [&](const std::string &path) {
        err << "sorbel: cannot create " << shown(path) << ": file exists\n";
        return exit_failure;
    };
    // An existing database (or half of one) is never touched.
    if (platform::name_exists(data_path.c_str()))
        return exists_message(data_path);
    remove_stale_temporaries(data_path);
    remove_stale_temporaries(index_path);
    const bool index_exists = platform::name_exists(index_path.c_str());
    // Both files are made complete under names of their own, then given their names: data file
    // last, as it is what makes a database. An interrupted create leaves no database.
    const std::string suffix = "." + std::to_string(platform::process_id()) + ".new";
    const std::string data_temp = data_path + suffix, index_temp = index_path + suffix;
    Cleanup cleanup;
    platform::File data = platform::File::create(data_temp.c_str(), true);
    if (!data.is_open()) {
        err << "sorbel: cannot create " << shown(data_path) << ": " << std::strerror(errno) << "\n";
        return exit_failure;
    }
    cleanup.add(data_temp);
    if (!write_data_file(data, err, data_path))
        return exit_failure;
    if (!data.close()) {
        err << "sorbel: cannot close " << shown(data_path) << ": " << std::strerror(errno) << "\n";
        return exit_failure;
    }
    cleanup.add(index_temp);
    if (!write_index_file(index_temp, {default_index(item_index_name)}, err))
        return exit_failure;
    std::vector<std::string> problems = isam_check_files(data_temp, index_temp);
    if (!problems.empty()) {
        for (const auto &p : problems)
            err << "sorbel: new database: " << p << "\n";
        return exit_failure;
    }
    if (index_exists) {
        if (!leftover_index(index_path, data_path, index_temp))
            return exists_message(index_path);
        platform::remove_file(index_path.c_str());
    }
    // Without a data file, a log under the database's name is a crashed writer's of files that
    // are gone: it must never be taken for the new files' (they may be byte for byte what it
    // began on).
    if (platform::name_exists(journal_path.c_str())) {
        const std::string aside = journal_path + ".foreign";
        if (!platform::rename_file(journal_path.c_str(), aside.c_str())) {
            err << "sorbel: cannot set aside the old log " << shown(journal_path) << ": "
                << std::strerror(errno) << "\n";
            return exit_failure;
        }
        err << "sorbel: the log " << shown(journal_path)
            << " of an earlier database was set aside as " << shown(aside) << "\n";
    }
    // A publication that fails after the name was given (the folder's sync) leaves the name
    // ours: it goes with the rest.
    const auto publish = [&](const std::string &temp, const std::string &path) {
        if (platform::file_publish(temp.c_str(), path.c_str())) {
            cleanup.add(path);
            return true;
        }
        const int error = errno;
        if (error != EEXIST && !platform::name_exists(temp.c_str()))
            cleanup.add(path);
        if (error == EEXIST)
            exists_message(path);
        else
            err << "sorbel: cannot create " << shown(path) << ": " << std::strerror(error) << "\n";
        return false;
    };
    if (!publish(index_temp, index_path) || !publish(data_temp, data_path))
        return exit_failure;
    // What was made must be a database the library opens; else it goes.
    {
        Database db;
        if (!db.open(name, err, Database::for_reading) || !db.close(&err))
            return exit_failure;
    }
    cleanup.dismiss();
    out << "created " << file_part(data_path) << " and " << file_part(index_path) << "\n";
    return exit_ok;
}

} // namespace sorbel
