// sorbel list, export, import and delete: the records of a database through its index "item".

#include "isam/isam.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/messages.h"
#include "tools/sorbel/progress.h"
#include "tools/sorbel/records.h"
#include "tools/sorbel/sorbel.h"

#include <istream>
#include <ostream>

namespace sorbel {

namespace {

// The refused lines of an import shown one by one; the rest are only counted.
constexpr size_t shown_refusals = 10;

// The result keeps the database's field order, so position i here matches position i in a record.
// The name is the part of the definition before its first comma, or all of it when there is none.
std::vector<FieldInfo> fields_of(const IsamDatabase *db) {
    std::vector<FieldInfo> fields;
    for (int16_t i = 0; i < db->field_count; ++i) {
        FieldInfo f;
        const std::string &def = db->field_names[static_cast<size_t>(i)];
        f.name = def.substr(0, def.find(','));
        f.type = db->field_types[static_cast<size_t>(i)];
        f.width = isam_field_width(f.type, db->binary_length(i));
        fields.push_back(std::move(f));
    }
    return fields;
}

// Walks the index "item" from its first record, calling each(fields) for every record; false
// after a message when the walk or a read fails.
template <typename Each> bool walk(Database &d, std::ostream &err, Each each) {
    // Taken once for the whole walk. With a bound of 513, the 513th record still passes and the
    // 514th ends the walk as a circle.
    const uintmax_t bound = entry_bound(d.db());
    uintmax_t n = 0;
    // Both vectors are reused for each record, so the pointers given to each() hold only during
    // that call; whatever must last has to be copied there.
    std::vector<char> buffer;
    std::vector<char *> fields;
    int r = isam_first(d.db(), d.index());
    for (; r == ISAM_OK; r = isam_next(d.db(), d.index())) {
        if (++n > bound)
            return say(err, Said::damaged, d.shown_index(), "its index runs in a circle");
        if (!read_record(d.db(), d.index(), buffer, fields))
            return say(err, Said::unreadable, d.shown_data(), Database::failure());
        each(fields.data());
    }
    // Only ISAM_EOF is a normal end; any other result means that a step of the walk failed.
    if (r != ISAM_EOF)
        return say(err, Said::unreadable, d.shown_index(), Database::failure());
    return true;
}

} // namespace

int list(const std::string &name, std::ostream &out, std::ostream &err) {
    Database d;
    if (!d.open(name, err, Database::for_reading))
        return exit_failure;
    // Items are written as the walk goes, so a failure later on leaves the earlier ones in the
    // output; the exit code tells that the list is not whole.
    if (!walk(d, err, [&](const char *const *fields) { out << to_utf8(fields[0]) << "\n"; }))
        return exit_failure;
    return d.close(&err) ? exit_ok : exit_failure;
}

int export_records(const std::string &name, Format format, std::ostream &out, std::ostream &err) {
    Database d;
    if (!d.open(name, err, Database::for_reading))
        return exit_failure;
    RecordWriter writer(out, format, fields_of(d.db()));
    writer.begin();
    if (!walk(d, err, [&](const char *const *fields) { writer.record(fields); }))
        return exit_failure;
    // Reached only after a full walk: a failed export returns without end(), so its output stays
    // unfinished.
    writer.end();
    // Buffered output may fail only when it is flushed, so the stream is tested after this and not
    // before.
    out.flush();
    if (!out) {
        err << "sorbel: cannot write the standard output\n";
        return exit_failure;
    }
    return d.close(&err) ? exit_ok : exit_failure;
}

int import(const std::string &name, std::istream &in, const std::string &source, std::ostream &out,
           std::ostream &err, Format format, int64_t size) {
    // One commit: each valid record is added as it is read (the changes wait in memory, or spill
    // to the log), and a refused record or any failure drops them all.
    Database d;
    // sound() needs an open database, and it runs before the first record is added. On every early
    // return below, the destructor of d discards the records added so far.
    if (!d.open(name, err) || !sound(d, err))
        return exit_failure;
    const std::vector<FieldInfo> fields = fields_of(d.db());
    std::unique_ptr<RecordReader> reader = make_reader(in, format, fields);
    Progress progress(err, Progress::terminal(err), "importing " + source, size, "bytes");
    ReadRecord record;
    // bytes owns the converted text and values points into it, so both live outside the loop. The
    // extra element of values stays null and ends the list.
    std::vector<std::string> bytes(fields.size());
    std::vector<const void *> values(fields.size() + 1, nullptr);
    size_t refused = 0, added = 0;
    // Counts every refusal but prints only the first ten. The progress line has no line feed, so
    // it is cleared before a message is written.
    const auto refuse = [&](size_t line, const std::string &why) {
        if (++refused <= shown_refusals) {
            progress.clear();
            err << "sorbel: " << source << ":" << line << ": " << why << "\n";
        }
    };
    while (reader->next(record)) {
        progress.at(reader->consumed());
        if (!record.refused.empty()) {
            refuse(record.line, record.refused);
            continue;
        }
        std::string why;
        bool valid = true;
        // Stops at the first invalid field, so a line gets one message. The pointer is taken after
        // field_bytes has filled the string, because filling it may move its storage.
        for (size_t i = 0; i < fields.size() && valid; ++i) {
            valid = field_bytes(fields[i], record.fields[i], bytes[i], why);
            values[i] = bytes[i].data();
        }
        if (!valid) {
            refuse(record.line, why);
            continue;
        }
        if (refused > 0)
            continue; // nothing is added once a line was refused
        if (isam_add(d.db(), nullptr, values.data()) != ISAM_OK) {
            progress.clear();
            err << "sorbel: adding the record of " << source << ":" << record.line
                << " failed: " << Database::failure() << "; nothing was added\n";
            return exit_failure;
        }
        ++added;
    }
    // next() also ends the loop when the input breaks off, so its end alone does not mean success.
    // The fatal error is looked at first, then a failed read, then the refusals; only the first
    // that applies is reported here.
    if (!reader->fatal().empty()) {
        progress.clear();
        const std::string where = source + ":" + std::to_string(reader->fatal_line());
        if (reader->fatal_not_text())
            say(err, Said::not_text, where, reader->fatal());
        else
            say(err, Said::not_format, where,
                std::string(format == Format::csv ? "csv" : "json") + ": " + reader->fatal());
        return exit_failure;
    }
    if (reader->bad()) {
        progress.clear();
        say(err, Said::unreadable, source);
        err << "sorbel: nothing was added\n";
        return exit_failure;
    }
    // With 14 refusals, ten were shown, so this writes "4 more lines refused" and then the total
    // of 14. With exactly ten, only the total follows.
    if (refused > 0) {
        progress.clear();
        if (refused > shown_refusals)
            err << "sorbel: " << source << ": "
                << counted(static_cast<int64_t>(refused - shown_refusals), "more line",
                           "more lines")
                << " refused\n";
        err << "sorbel: " << counted(static_cast<int64_t>(refused), "line", "lines")
            << " refused; nothing was added\n";
        return exit_failure;
    }
    progress.stage("committing");
    // This is the commit. The finished progress line and the "added" message come after it, so
    // neither appears when it fails.
    if (!d.close(&err))
        return exit_failure;
    progress.finish();
    out << "added " << counted(static_cast<int64_t>(added), "item", "items") << "\n";
    return exit_ok;
}

// The item is converted and checked before the database is opened, so a bad argument never touches
// the files.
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
    if (!d.open(name, err) || !sound(d, err))
        return exit_failure;
    // The key is a list of values ended by null, here with the first field alone.
    const void *values[] = {text->c_str(), nullptr};
    int r = isam_find(d.db(), d.index(), values);
    // A failed search is told apart from one that found nothing: the first blames the index file,
    // the second only says that there is no such item.
    if (r == ISAM_FAIL) {
        say(err, Said::unreadable, d.shown_index(), Database::failure());
        return exit_failure;
    }
    if (r != ISAM_FOUND) {
        err << "sorbel: no item '" << item << "' in " << d.shown_data() << "\n";
        return exit_failure;
    }
    std::vector<char> buffer;
    std::vector<char *> fields;
    if (!read_record(d.db(), d.index(), buffer, fields)) {
        say(err, Said::unreadable, d.shown_data(), Database::failure());
        return exit_failure;
    }
    // Copied out of the read buffer before the delete, so the messages show the item as the record
    // holds it and not as it was typed.
    const std::string stored = fields[0];
    if (isam_delete(d.db(), d.index()) != ISAM_OK) {
        err << "sorbel: deleting '" << to_utf8(stored) << "' failed: " << Database::failure()
            << "\n";
        return exit_failure;
    }
    // The deletion is reported only once the commit has succeeded.
    if (!d.close(&err))
        return exit_failure;
    out << "deleted '" << to_utf8(stored) << "'\n";
    return exit_ok;
}

} // namespace sorbel
