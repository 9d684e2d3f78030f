#ifndef QV_SORBEL_SORBEL_H
#define QV_SORBEL_SORBEL_H

// sorbel: the tool that creates, checks, lists, exports, fills, compacts and inspects a Quorvale
// database, the pair NAME.DB and NAME.IDX. Item text is code page 437 in the files and UTF-8
// everywhere else. Every command writes its data to `out` and its messages to `err` (in the
// wording of messages.h) and returns the process exit status: exit_ok on success, exit_failure
// on any failure or problem found; a command line that is misused gives exit_misuse.

#include "tools/sorbel/records.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel {

constexpr const char *default_name = "quorvale";
constexpr size_t max_item = 12; // characters of an item

// Exit statuses of the commands.
constexpr int exit_ok = 0;      // done, and nothing wrong found
constexpr int exit_failure = 1; // any failure, or a problem found
constexpr int exit_misuse = 2;  // a command line that is not one of sorbel's

// Text conversion. to_cp437 fails (nullopt, reason in *why) on malformed UTF-8, on characters
// code page 437 does not have, and on control characters and NUL, which an item cannot hold.
std::optional<std::string> to_cp437(std::string_view utf8, std::string *why = nullptr);
std::string to_utf8(std::string_view cp437);
// Appends the UTF-8 form of the code point c (at most U+10FFFF) to out.
void append_utf8(std::string &out, char32_t c);

// Validates one line of an import file and converts it: nullopt with the reason when refused.
// Trailing spaces and a carriage return are dropped first; a line left blank gives "".
std::optional<std::string> import_item(std::string_view line, std::string *why);

// The commands; name is the base name of the database.
int create(const std::string &name, std::ostream &out, std::ostream &err);
int check(const std::string &name, std::ostream &out, std::ostream &err);
int list(const std::string &name, std::ostream &out, std::ostream &err);
// Writes every record, every field, in the order of the index "item", in format to out.
int export_records(const std::string &name, Format format, std::ostream &out, std::ostream &err);
// Adds the records of `in`, read in format (source names it in messages; size, when not 0, is
// its length in bytes, for the progress line); all or nothing. A refused record is named with
// its line and reason (the first few; then how many more), and reading goes on; input that is
// not text, or not of the format, ends it at once.
int import(const std::string &name, std::istream &in, const std::string &source, std::ostream &out,
           std::ostream &err, Format format = Format::text, int64_t size = 0);
int remove(const std::string &name, const std::string &item, std::ostream &out, std::ostream &err);
int stats(const std::string &name, std::ostream &out, std::ostream &err);

struct RebuildOptions {
    std::vector<std::string> indexes; // --index NAME=FIELD[+FIELD...], in the order given
    bool free_unreadable = false;     // --free-unreadable
};
// Takes the option of rebuild at args[i] (with its value) into options: the number of
// arguments taken, 0 when args[i] is none of them, -1 with a message when its value is missing.
int rebuild_option_at(const std::vector<std::string> &args, size_t i, RebuildOptions &options,
                      std::string &error);
// Writes a new index file for the database from its data file (see sorbel --help).
int rebuild(const std::string &name, const RebuildOptions &options, std::ostream &out,
            std::ostream &err);

// Writes both files anew with the same records, the data file without free slots, and switches
// them in once they pass the checker (see sorbel --help); holds the writer lock throughout.
int compact(const std::string &name, std::ostream &out, std::ostream &err);

// A parsed command line.
struct Command {
    // create, check, list, export, import, delete, stats, rebuild, compact; help, version, and
    // usage (no arguments at all)
    std::string verb;
    std::string name = default_name;
    std::string operand; // import: FILE; delete: ITEM; help: the command asked about, or empty
    RebuildOptions rebuild;
    std::optional<Format> format; // export, import: --format
};

// Parses the arguments after the program name; nullopt with a message on misuse.
std::optional<Command> parse_args(const std::vector<std::string> &args, std::string &error);

// The whole help; the help of one command (false when there is no such command); the short
// usage that sorbel alone prints.
void usage(std::ostream &os);
bool command_usage(const std::string &command, std::ostream &os);
void short_usage(std::ostream &os);

// Parses and runs a command line (argv[0] is the program name).
int run(int argc, char **argv, std::ostream &out, std::ostream &err);

} // namespace sorbel

#endif
