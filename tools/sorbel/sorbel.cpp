// Command line of the sorbel tool: parsing, help texts and dispatch.

#include "tools/sorbel/sorbel.h"

#include "tools/sorbel/messages.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>

#ifndef QV_VERSION
#error "QV_VERSION (the project's version) must be defined"
#endif

namespace sorbel {

namespace {

// One command's help: its synopsis and what it does. The whole help lists them all.
struct CommandHelp {
    // The views point at string literals, so they stay valid for the whole run and nothing owns
    // them.
    std::string_view name, synopsis, text;
};

// One row here makes a word a valid command: parse_args accepts what find_command finds, and both
// the long and the short help list the rows in this order. A new row also needs its own branch in
// run, because run hands a verb that matches none of its branches to run_import. "usage" and
// "version" have no row, so typing them as words is refused as an unknown command.
constexpr CommandHelp kCommands[] = {
    {"create", "create [NAME]",
     "create an empty database with the field \"item\" and the index \"item\"; never "
     "overwrites a file"},
    {"check", "check [NAME]",
     "verify both files; every problem found is printed, then how many were found"},
    {"list", "list [NAME]", "print the items in index order, one per line"},
    {"export", "export [NAME] [--format text|csv|json]",
     "write every record, every field, in index order, to standard output in the "
     "format given (text by default); import reads it back"},
    {"import", "import [NAME] FILE [--format text|csv|json]",
     "add the records of FILE (\"-\": standard input), in the format given (by "
     "default csv for a FILE ending in .csv, json for .json, else text); nothing "
     "is added unless every record is valid: the first 10 refused are named with "
     "their line, then how many more; a file that is not text, or not of the "
     "format, is refused at once"},
    {"delete", "delete [NAME] ITEM", "delete the item (letters compared ignoring case)"},
    {"stats", "stats [NAME]", "print figures about the records and the index tree"},
    {"rebuild", "rebuild [NAME] [--index NAME=FIELD[+FIELD...]]... [--free-unreadable]",
     "write a new index file from the data file, with the old index file's "
     "indexes (else \"item\", or those of --index; FIELD: F, F:LENGTH or "
     "F:START,LENGTH; \",U\" in NAME: unique), keeping the old one as NAME.IDX.old; "
     "parts of the data file that cannot be read are listed, and made free space "
     "only with --free-unreadable"},
    {"compact", "compact [NAME]",
     "write both files anew with the same records, the data file without free "
     "slots and the index file as a fresh import makes it, to give back the space "
     "of deleted items; the old files stay until the new ones pass the checker, "
     "and the sizes before and after are printed; a compaction that was "
     "interrupted is finished (or undone) by the next"},
    {"help", "help [COMMAND]", "show this text, or the help of COMMAND"},
};

// Broken into lines by hand and printed as it stands; wrapped breaks only at spaces and would
// miscount text that holds newlines.
constexpr std::string_view kFormats =
    "Formats (UTF-8; the code page 437 characters as their Unicode equivalents):\n"
    "  text  one record per line, ended by LF; fields separated by a tab; read\n"
    "        back, blank lines are skipped and trailing spaces dropped\n"
    "  csv   RFC 4180: a first line with the field names, then one record per\n"
    "        line ended by CR LF, fields separated by commas; a field that is\n"
    "        empty or holds a comma, a double quote, CR, LF or a space at either\n"
    "        end is enclosed in double quotes, each double quote in it doubled\n"
    "  json  an array of one object per record, one per line, its members the\n"
    "        fields by name: text as strings (\\\" \\\\ and \\u00XX escaped), numbers\n"
    "        as numbers, binary fields as strings of hexadecimal digits\n";

constexpr std::string_view kNotes =
    "Items are at most 12 characters of code page 437, given and shown as UTF-8.\n"
    "Readers (list, export, check, stats) work beside a program that has the\n"
    "database open for changes, and never write: the log that a crashed writer\n"
    "left (NAME.JNL) they read through, unchanged; the next writer (the program,\n"
    "import, delete, rebuild, compact) plays it into the files and removes it.\n"
    "Exit status: 0 success, 1 failure or a problem found, 2 misuse.\n";

// Exact match, case included. The pointer leads into the static table, so callers may keep it;
// null means no such command.
const CommandHelp *find_command(std::string_view name) {
    for (const CommandHelp &c : kCommands)
        if (c.name == name)
            return &c;
    return nullptr;
}

// A command's text, in lines of at most 79 columns (an 80-column terminal never wraps them),
// each after indent.
void wrapped(std::ostream &os, std::string_view text, std::string_view indent) {
    // The width counts the indent too. Words are never cut: one that is wider than the room gets a
    // line of its own.
    constexpr size_t width = 79;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no space after it and ends with the text; at then moves past the size,
        // which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(at, end - at);
        // The 1 is the space before the word. With an indent of 6 and 66 characters collected, a
        // word of 6 still fits (6+66+1+6 = 79), while one of 7 starts a new line.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            os << indent << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        at = end + 1;
    }
    // The loop writes a line only when the next word overflows it, so the last one is still
    // waiting here.
    os << indent << line << "\n";
}

// Asked in two places that must agree: whether a command's help shows the formats, and whether
// --format may stand with the verb.
bool takes_format(std::string_view verb) {
    return verb == "export" || verb == "import";
}

// Takes --format at args[i]: the arguments taken (0: not it), -1 after a message.
int format_option_at(const std::vector<std::string> &args, size_t i, Command &cmd,
                     std::string &error) {
    const std::string &a = args[i];
    std::string value;
    int taken;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test; 9
    // is the length of "--format=".
    if (a.rfind("--format=", 0) == 0) {
        value = a.substr(9);
        taken = 1;
    } else if (a == "--format") {
        // Checked before args[i + 1] is read, which would otherwise be past the end when --format
        // is the last argument.
        if (i + 1 == args.size()) {
            error = "'--format' needs text, csv or json";
            return -1;
        }
        // The next argument is the value whatever it looks like, so in "--format --help" the
        // second word goes to parse_format and does not ask for help.
        value = args[i + 1];
        taken = 2;
    } else {
        return 0;
    }
    // Given twice, the later valid format replaces the earlier one.
    cmd.format = parse_format(value);
    if (!cmd.format) {
        error = "'--format' takes text, csv or json, not '" + value + "'";
        return -1;
    }
    return taken;
}

} // namespace

void usage(std::ostream &os) {
    os << "Usage: sorbel COMMAND [NAME] [ARGUMENT] [OPTION]...\n"
          "\n"
          "Creates and maintains a Quorvale database, the files NAME.DB and NAME.IDX\n"
          "(NAME defaults to \"quorvale\", in the current directory).\n"
          "\n"
          "Commands:\n";
    for (const CommandHelp &c : kCommands) {
        os << "  " << c.synopsis << "\n";
        wrapped(os, c.text, "      ");
    }
    os << "\nOptions: --help, -h (also after a COMMAND: its help), --version\n\n"
       << kFormats << "\n"
       << kNotes;
}

// Writes nothing when the command is unknown, so a caller can still print its own message after
// false.
bool command_usage(const std::string &command, std::ostream &os) {
    const CommandHelp *c = find_command(command);
    if (!c)
        return false;
    os << "Usage: sorbel " << c->synopsis << "\n\n";
    wrapped(os, c->text, "");
    if (takes_format(c->name))
        os << "\n" << kFormats;
    os << "\nNAME defaults to \"quorvale\". Exit status: 0 success, 1 failure, 2 misuse.\n";
    return true;
}

void short_usage(std::ostream &os) {
    os << "Usage: sorbel COMMAND [NAME] [ARGUMENT] [OPTION]...\n"
          "Commands:";
    for (const CommandHelp &c : kCommands)
        os << " " << c.name;
    os << "\nTry 'sorbel --help' for more, or 'sorbel help COMMAND'.\n";
}

// Works in two stages. The loop separates options from plain words, wherever the options stand;
// after it the first word is the verb and the rest are checked against what that verb takes. The
// result is either a complete Command or nullopt with error set, and no database is touched.
std::optional<Command> parse_args(const std::vector<std::string> &args, std::string &error) {
    std::vector<std::string> words;
    Command cmd;
    // The first option seen that belongs to some commands only, and the first of them.
    std::string misplaced, owner;
    bool options = true, help = false, version = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Only the first "--" is dropped; everything after it is a plain word. So "delete --
        // --help" deletes the item "--help" and shows no help.
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && (a == "--help" || a == "-h")) {
            help = true;
            continue;
        }
        if (options && a == "--version") {
            version = true;
            continue;
        }
        if (options) {
            // The options of particular commands are read before the verb is known, since they may
            // come ahead of it, as in "--format=csv export". Whether they suit the verb is looked
            // at after the loop.
            int taken = rebuild_option_at(args, i, cmd.rebuild, error);
            const char *of = "rebuild";
            if (taken == 0) {
                taken = format_option_at(args, i, cmd, error);
                // Stands for export and import together; the messages below name both.
                of = "export";
            }
            if (taken < 0)
                return std::nullopt;
            if (taken > 0) {
                if (misplaced.empty()) {
                    // Cuts off an attached value for the message: "--format=csv" becomes
                    // "--format". Without a "=" find gives npos and the whole argument is kept.
                    misplaced = a.substr(0, a.find('='));
                    owner = of;
                }
                // One less than was taken, because the loop's own ++i steps over the last: with
                // --format at 2 and its value at 3, i becomes 3 here and 4 in the next round.
                i += static_cast<size_t>(taken) - 1;
                continue;
            }
        }
        // A lone "-" is no option but a word, since import takes it as standard input.
        if (options && a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
        words.push_back(a);
    }
    // Wins over a command or --help on the same line, but an option error met in the loop has
    // already returned. The braces fill Command by position (verb, name, operand, rebuild,
    // format), so a change in the order of its members must be followed here and in the returns
    // below.
    if (version)
        return Command{"version", default_name, "", {}, {}};
    if (words.empty() && !misplaced.empty()) {
        error = "'" + misplaced + "' belongs to " +
                (owner == "rebuild" ? "'rebuild'" : "'export' and 'import'");
        return std::nullopt;
    }
    // "help" gives the whole text and success; "usage" makes run print the short text as misuse.
    if (words.empty())
        return Command{help ? "help" : "usage", default_name, "", {}, {}};
    cmd.verb = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // The help flag counts wherever it stood, so "--help delete" and "delete --help" give the
    // same.
    if (cmd.verb == "help" || help) {
        // "help COMMAND" and "COMMAND --help" both ask for COMMAND's help.
        std::string about = cmd.verb == "help" ? (rest.empty() ? "" : rest[0]) : cmd.verb;
        if ((cmd.verb == "help" && rest.size() > 1) || (!about.empty() && !find_command(about))) {
            error =
                rest.size() > 1 ? "'help' takes one COMMAND" : "unknown command '" + about + "'";
            return std::nullopt;
        }
        // "help help" leaves the operand empty and so gets the whole text, just like "help" alone.
        return Command{"help", default_name, about == "help" ? "" : about, {}, {}};
    }
    if (!find_command(cmd.verb)) {
        error = "unknown command '" + cmd.verb + "'";
        return std::nullopt;
    }
    if (!misplaced.empty()) {
        const bool fits = owner == "rebuild" ? cmd.verb == "rebuild" : takes_format(cmd.verb);
        if (!fits) {
            error = "'" + misplaced + "' belongs to " +
                    (owner == "rebuild" ? "'rebuild'" : "'export' and 'import'");
            return std::nullopt;
        }
    }
    // These two need an operand, and it is the last word; NAME is the optional one before it.
    // "import items.csv" fills the default database, "import shop items.csv" the database shop.
    if (cmd.verb == "import" || cmd.verb == "delete") {
        if (rest.empty() || rest.size() > 2) {
            error = std::string("'") + cmd.verb + "' takes [NAME] " +
                    (cmd.verb == "import" ? "FILE" : "ITEM");
            return std::nullopt;
        }
        if (rest.size() == 2)
            cmd.name = rest[0];
        cmd.operand = rest.back();
    } else {
        if (rest.size() > 1) {
            error = "too many arguments for '" + cmd.verb + "'";
            return std::nullopt;
        }
        if (!rest.empty())
            cmd.name = rest[0];
    }
    // Happens only with an explicit empty argument, such as "" from a shell; a NAME left out keeps
    // the default.
    if (cmd.name.empty()) {
        error = "the database name is empty";
        return std::nullopt;
    }
    return cmd;
}

namespace {

// The format of an import: the one given, else from the file's name.
Format import_format(const Command &cmd) {
    if (cmd.format)
        return *cmd.format;
    const auto ends = [&](std::string_view tail) {
        // The strict comparison means that a file called just ".csv" does not count as having the
        // ending. Case matters too: "A.CSV" is read as text unless --format says otherwise, and so
        // is "-".
        return cmd.operand.size() > tail.size() &&
               cmd.operand.compare(cmd.operand.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".csv") ? Format::csv : ends(".json") ? Format::json : Format::text;
}

// The size of a regular file (standard input included), or 0 when it has none (a pipe).
int64_t input_size(const std::string &path) {
    std::error_code ec;
    // The error_code overloads report failure through ec and do not throw, so a missing or
    // unreadable path simply gives 0, which import takes as size unknown.
    if (!std::filesystem::is_regular_file(path, ec))
        return 0;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

int run_import(const Command &cmd, std::ostream &out, std::ostream &err) {
    const Format format = import_format(cmd);
    // Tested before any file is opened, so a file really named "-" must be given as "./-". The
    // path /dev/stdin leads to whatever was redirected: a file gives its length, a pipe 0.
    if (cmd.operand == "-")
        return import(cmd.name, std::cin, "standard input", out, err, format,
                      input_size("/dev/stdin"));
    // Binary, so that the bytes, CR LF included, reach the format's reader unconverted.
    std::ifstream in(cmd.operand, std::ios::binary);
    if (!in) {
        err << "sorbel: " << said_open_failed(cmd.operand, errno) << "\n";
        return exit_failure;
    }
    return import(cmd.name, in, cmd.operand, out, err, format, input_size(cmd.operand));
}

} // namespace

int run(int argc, char **argv, std::ostream &out, std::ostream &err) {
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
    // of the range behind its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    auto cmd = parse_args(args, error);
    // Errors of the command line end here, before any command is called.
    if (!cmd) {
        err << "sorbel: " << error << "\nTry 'sorbel --help'.\n";
        return exit_misuse;
    }
    const std::string &v = cmd->verb;
    if (v == "usage") {
        // Goes to err, so a script that captures the output of a bare "sorbel" gets nothing
        // mistaken for data.
        short_usage(err);
        return exit_misuse;
    }
    if (v == "version") {
        out << "sorbel (Quorvale) " << QV_VERSION << "\n";
        return exit_ok;
    }
    if (v == "help") {
        // The result of command_usage can be ignored: parse_args has already looked the operand
        // up.
        if (cmd->operand.empty())
            usage(out);
        else
            command_usage(cmd->operand, out);
        return exit_ok;
    }
    if (v == "create")
        return create(cmd->name, out, err);
    if (v == "check")
        return check(cmd->name, out, err);
    if (v == "list")
        return list(cmd->name, out, err);
    // Export has no file name to judge by, so text stands in for a missing --format; import keeps
    // the optional and decides in import_format.
    if (v == "export")
        return export_records(cmd->name, cmd->format.value_or(Format::text), out, err);
    if (v == "stats")
        return stats(cmd->name, out, err);
    if (v == "rebuild")
        return rebuild(cmd->name, cmd->rebuild, out, err);
    if (v == "compact")
        return compact(cmd->name, out, err);
    if (v == "delete")
        return remove(cmd->name, cmd->operand, out, err);
    // Import is the one verb of kCommands left at this point, which holds only as long as each
    // other row has its branch above.
    return run_import(*cmd, out, err);
}

} // namespace sorbel
