#ifndef QV_SORBEL_SORBEL_H
#define QV_SORBEL_SORBEL_H

// sorbel: the tool that creates, checks, lists, fills and inspects a Quorvale database, the pair
// NAME.DB and NAME.IDX. Item text is code page 437 in the files and UTF-8 everywhere else.
// Every command writes its results to `out` and its messages to `err` and returns the process
// exit status: exit_ok on success, exit_failure on any failure or problem found.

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
constexpr int exit_failure = 1; // any failure, misuse, or a problem found

// Text conversion. to_cp437 fails (nullopt, reason in *why) on malformed UTF-8, on characters
// code page 437 does not have, and on control characters and NUL, which an item cannot hold.
std::optional<std::string> to_cp437(std::string_view utf8, std::string *why = nullptr);
std::string to_utf8(std::string_view cp437);

// Validates one line of an import file and converts it: nullopt with the reason when refused.
// Trailing spaces and a carriage return are dropped first; a line left blank gives "".
std::optional<std::string> import_item(std::string_view line, std::string *why);

// The commands; name is the base name of the database.
int create(const std::string &name, std::ostream &out, std::ostream &err);
int check(const std::string &name, std::ostream &out, std::ostream &err);
int list(const std::string &name, std::ostream &out, std::ostream &err);
// Adds one item per line of `in` (source names it in messages); all or nothing.
int import(const std::string &name, std::istream &in, const std::string &source, std::ostream &out,
           std::ostream &err);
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

// A parsed command line.
struct Command {
    std::string verb; // create, check, list, import, delete, stats, rebuild, help
    std::string name = default_name;
    std::string operand; // import: FILE; delete: ITEM
    RebuildOptions rebuild;
};

// Parses the arguments after the program name; nullopt with a message on misuse.
std::optional<Command> parse_args(const std::vector<std::string> &args, std::string &error);

void usage(std::ostream &os);

// Parses and runs a command line (argv[0] is the program name).
int run(int argc, char **argv, std::ostream &out, std::ostream &err);

} // namespace sorbel

#endif
