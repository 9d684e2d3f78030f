// Command line of the sorbel tool: parsing, help text and dispatch.

#include "tools/sorbel/sorbel.h"

#include <fstream>
#include <iostream>

namespace sorbel {

// Turns the argument list into a Command and hands it to the function for its verb. parse_args
// first separates options from plain words, then reads the words as verb, database name and
// operand, and reports a mistake through its error text with an empty result. run prints that
// error or dispatches, and returns the exit status. For import it also chooses the input stream,
// so the import code sees only a stream and a label for it.
void usage(std::ostream &os) {
    os << "Usage: sorbel [COMMAND] [NAME] [ARGUMENT]\n"
          "\n"
          "Creates and maintains a Quorvale database, the files NAME.DB and NAME.IDX\n"
          "(NAME defaults to \"quorvale\", in the current directory).\n"
          "\n"
          "Commands:\n"
          "  create [NAME]         create an empty database with the field \"item\" and the\n"
          "                        index \"item\" (the default command); never overwrites\n"
          "  check [NAME]          verify both files and print every problem found\n"
          "  list [NAME]           print the items in index order, one per line\n"
          "  import [NAME] FILE    add one item per line of FILE (\"-\": standard input);\n"
          "                        blank lines are skipped, trailing spaces dropped; nothing\n"
          "                        is added unless every line is a valid item\n"
          "  delete [NAME] ITEM    delete the item (letters compared ignoring case)\n"
          "  stats [NAME]          print figures about the records and the index tree\n"
          "  rebuild [NAME] [--index NAME=FIELD[+FIELD...]]... [--free-unreadable]\n"
          "                        write a new index file from the data file, with the old\n"
          "                        index file's indexes (else \"item\", or those of --index;\n"
          "                        FIELD: F, F:LENGTH or F:START,LENGTH; \",U\" in NAME:\n"
          "                        unique), keeping the old one as NAME.IDX.old; parts of\n"
          "                        the data file that cannot be read are listed, and made\n"
          "                        free space only with --free-unreadable\n"
          "  help, --help, -h      show this text\n"
          "\n"
          "Items are at most 12 characters of code page 437, given and shown as UTF-8.\n"
          "Exit status: 0 on success, 1 on any error or problem found.\n";
}

std::optional<Command> parse_args(const std::vector<std::string> &args, std::string &error) {
    std::vector<std::string> words;
    Command cmd;
    // Options may come before the verb, so whether they belong to it can be told only after the
    // loop.
    std::string rebuild_option; // the first option of rebuild seen, for a misplaced one
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Later arguments are plain words, which lets "delete -- -x" name an item that starts with
        // a dash. Only the first "--" is dropped; a second one is a word.
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && (a == "--help" || a == "-h"))
            return Command{"help", default_name, "", {}};
        if (options) {
            // Negative means an error already described in error, 0 no option of rebuild, and a
            // positive result the number of arguments used up.
            const int taken = rebuild_option_at(args, i, cmd.rebuild, error);
            if (taken < 0)
                return std::nullopt;
            if (taken > 0) {
                rebuild_option = a.substr(0, a.find('='));
                // The loop adds one itself: an option that took 2 arguments moves i by 1 here and
                // by 1 there.
                i += static_cast<size_t>(taken) - 1;
                continue;
            }
        }
        // A lone "-" passes as a word, since import takes it for standard input.
        if (options && a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
        words.push_back(a);
    }
    // Without words the verb is create, so a rebuild option given alone is refused below, not run
    // as a rebuild.
    cmd.verb = words.empty() ? "create" : words[0];
    if (!rebuild_option.empty() && cmd.verb != "rebuild") {
        error = "'" + rebuild_option + "' belongs to 'rebuild'";
        return std::nullopt;
    }
    if (words.empty())
        return cmd;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (cmd.verb == "help")
        return cmd;
    if (cmd.verb == "create" || cmd.verb == "check" || cmd.verb == "list" || cmd.verb == "stats" ||
        cmd.verb == "rebuild") {
        if (rest.size() > 1) {
            error = "too many arguments for '" + cmd.verb + "'";
            return std::nullopt;
        }
        if (!rest.empty())
            cmd.name = rest[0];
    } else if (cmd.verb == "import" || cmd.verb == "delete") {
        // With one argument it is the operand and the name keeps its default; with two, the name
        // comes first. "import a.txt" reads a.txt into the default database, "import shop a.txt"
        // into shop.
        if (rest.empty() || rest.size() > 2) {
            error = std::string("'") + cmd.verb + "' takes [NAME] " +
                    (cmd.verb == "import" ? "FILE" : "ITEM");
            return std::nullopt;
        }
        if (rest.size() == 2)
            cmd.name = rest[0];
        cmd.operand = rest.back();
    } else {
        error = "unknown command '" + cmd.verb + "'";
        return std::nullopt;
    }
    // Catches an empty argument given explicitly, such as "check ''", before a file name is built
    // from it.
    if (cmd.name.empty()) {
        error = "the database name is empty";
        return std::nullopt;
    }
    return cmd;
}

int run(int argc, char **argv, std::ostream &out, std::ostream &err) {
    // argc can be 0, and skipping a program name that is not there would start the range behind
    // its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    auto cmd = parse_args(args, error);
    if (!cmd) {
        err << "sorbel: " << error << "\nTry 'sorbel --help'.\n";
        return exit_failure;
    }
    if (cmd->verb == "help") {
        usage(out);
        return exit_ok;
    }
    // parse_args lets no unknown verb through, so what is left after these tests is import. A verb
    // added there needs a branch here, or it would run as an import.
    if (cmd->verb == "create")
        return create(cmd->name, out, err);
    if (cmd->verb == "check")
        return check(cmd->name, out, err);
    if (cmd->verb == "list")
        return list(cmd->name, out, err);
    if (cmd->verb == "stats")
        return stats(cmd->name, out, err);
    if (cmd->verb == "rebuild")
        return rebuild(cmd->name, cmd->rebuild, out, err);
    if (cmd->verb == "delete")
        return remove(cmd->name, cmd->operand, out, err);
    // import
    if (cmd->operand == "-")
        return import(cmd->name, std::cin, "standard input", out, err);
    // Binary mode hands the bytes on unchanged, with no translation of line ends by the platform.
    std::ifstream in(cmd->operand, std::ios::binary);
    if (!in) {
        err << "sorbel: cannot open '" << cmd->operand << "'\n";
        return exit_failure;
    }
    return import(cmd->name, in, cmd->operand, out, err);
}

} // namespace sorbel
