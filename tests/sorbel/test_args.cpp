// Command-line parsing of the sorbel tool.

#include "tools/sorbel/sorbel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A lone argument after import or delete is the operand, and the name falls back to quorvale; with
// two, the first is the name. So {"delete", "pear"} gives quorvale and pear, while {"delete",
// "shop", "pear"} gives shop and pear. After "--" a word with a leading dash is an ordinary
// argument. A help request replaces the verb and drops the command's own arguments: {"import",
// "shop", "x.txt", "--help"} yields verb help, name quorvale and operand import.
TEST(SorbelArgs, Commands) {
    struct Case {
        std::vector<std::string> args;
        std::string verb, name, operand;
    } cases[] = {
        {{}, "usage", "quorvale", ""},
        {{"create"}, "create", "quorvale", ""},
        {{"create", "shop"}, "create", "shop", ""},
        {{"check", "dir/shop"}, "check", "dir/shop", ""},
        {{"list"}, "list", "quorvale", ""},
        {{"stats", "x"}, "stats", "x", ""},
        {{"import", "items.txt"}, "import", "quorvale", "items.txt"},
        {{"import", "shop", "-"}, "import", "shop", "-"},
        {{"delete", "pear"}, "delete", "quorvale", "pear"},
        {{"delete", "shop", "pear"}, "delete", "shop", "pear"},
        {{"delete", "--", "-pear"}, "delete", "quorvale", "-pear"},
        {{"--help"}, "help", "quorvale", ""},
        {{"help"}, "help", "quorvale", ""},
        // A command's help: after it, or named to help.
        {{"list", "-h"}, "help", "quorvale", "list"},
        {{"import", "shop", "x.txt", "--help"}, "help", "quorvale", "import"},
        {{"help", "compact"}, "help", "quorvale", "compact"},
        {{"help", "help"}, "help", "quorvale", ""},
        {{"list", "--version"}, "version", "quorvale", ""},
        {{"export", "shop"}, "export", "shop", ""},
        {{"compact"}, "compact", "quorvale", ""},
        {{"rebuild"}, "rebuild", "quorvale", ""},
        {{"rebuild", "shop"}, "rebuild", "shop", ""},
    };
    for (const auto &c : cases) {
        std::string error;
        auto cmd = sorbel::parse_args(c.args, error);
        // ASSERT leaves the test at the first row that fails to parse, because the lines below
        // dereference cmd.
        ASSERT_TRUE(cmd.has_value()) << testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(cmd->verb, c.verb) << testing::PrintToString(c.args);
        EXPECT_EQ(cmd->name, c.name) << testing::PrintToString(c.args);
        EXPECT_EQ(cmd->operand, c.operand) << testing::PrintToString(c.args);
    }
}

// A refused command line gives an empty optional and one message, compared here in full. The
// message carries no "sorbel: " prefix; that shows up only in the output of run. An option tied to
// one command is refused even when no command is given, as the row with --index alone shows.
TEST(SorbelArgs, Misuse) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"list", "a", "b"}, "too many arguments for 'list'"},
        {{"import"}, "'import' takes [NAME] FILE"},
        {{"delete", "a", "b", "c"}, "'delete' takes [NAME] ITEM"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"create", ""}, "the database name is empty"},
        {{"rebuild", "a", "b"}, "too many arguments for 'rebuild'"},
        {{"rebuild", "--index"}, "'--index' needs NAME=FIELD[+FIELD...]"},
        {{"check", "--free-unreadable"}, "'--free-unreadable' belongs to 'rebuild'"},
        {{"--index=item=item"}, "'--index' belongs to 'rebuild'"},
        {{"help", "bogus"}, "unknown command 'bogus'"},
        {{"help", "list", "check"}, "'help' takes one COMMAND"},
        {{"list", "--format", "csv"}, "'--format' belongs to 'export' and 'import'"},
        {{"export", "--format=xml"}, "'--format' takes text, csv or json, not 'xml'"},
        {{"export", "--format"}, "'--format' needs text, csv or json"},
        {{"compact", "a", "b"}, "too many arguments for 'compact'"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so a message left by an earlier row cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(sorbel::parse_args(c.args, error).has_value())
            << testing::PrintToString(c.args);
        EXPECT_EQ(error, c.message) << testing::PrintToString(c.args);
    }
}

// Options may stand before the command or between its arguments, and a value may follow as the
// next word or after an equals sign. Only the first equals sign separates the option from its
// value: "--index=short,U=item:0,2+qty,I" keeps "short,U=item:0,2+qty,I". Repeated --index values
// are collected in the order given, as unsplit text.
TEST(SorbelArgs, RebuildOptions) {
    std::string error;
    auto cmd = sorbel::parse_args({"--free-unreadable", "rebuild", "--index", "item=item", "shop",
                                   "--index=short,U=item:0,2+qty,I"},
                                  error);
    ASSERT_TRUE(cmd.has_value()) << error;
    EXPECT_EQ(cmd->verb, "rebuild");
    EXPECT_EQ(cmd->name, "shop");
    EXPECT_TRUE(cmd->rebuild.free_unreadable);
    EXPECT_EQ(cmd->rebuild.indexes,
              (std::vector<std::string>{"item=item", "short,U=item:0,2+qty,I"}));
    // A second parse must start from the defaults, with nothing carried over from the first.
    cmd = sorbel::parse_args({"rebuild"}, error);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_FALSE(cmd->rebuild.free_unreadable);
    EXPECT_TRUE(cmd->rebuild.indexes.empty());
}

TEST(SorbelArgs, FormatOption) {
    struct Case {
        std::vector<std::string> args;
        sorbel::Format format;
    } cases[] = {
        {{"export", "--format", "csv"}, sorbel::Format::csv},
        {{"--format=json", "import", "x"}, sorbel::Format::json},
        {{"export", "--format=text"}, sorbel::Format::text},
    };
    for (const auto &c : cases) {
        std::string error;
        auto cmd = sorbel::parse_args(c.args, error);
        ASSERT_TRUE(cmd.has_value()) << error;
        ASSERT_TRUE(cmd->format.has_value());
        EXPECT_EQ(*cmd->format, c.format) << testing::PrintToString(c.args);
    }
    std::string error;
    // Without the option the format stays unset rather than becoming text, so a caller can tell a
    // missing option from an explicit --format=text.
    EXPECT_FALSE(sorbel::parse_args({"export"}, error)->format.has_value());
}

// Exit statuses and streams of the conventions: sorbel alone, help, version, misuse.
TEST(SorbelArgs, RunFollowsTheConventions) {
    // In these rows status 0 goes with text on out alone and status 2 with text on err alone.
    // Plain sorbel prints its usage as misuse, to err with status 2, whereas --help succeeds and
    // writes to out.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has; // "" : that stream stays empty
    } cases[] = {
        {{}, 2, "", "Usage: sorbel COMMAND"},
        {{"--version"}, 0, "sorbel (Quorvale) ", ""},
        {{"--help"}, 0, "  compact [NAME]\n", ""},
        {{"help", "export"}, 0, "Usage: sorbel export [NAME] [--format text|csv|json]", ""},
        {{"bogus"}, 2, "", "sorbel: unknown command 'bogus'\nTry 'sorbel --help'.\n"},
        {{"list", "a", "b"}, 2, "", "too many arguments"},
    };
    for (const auto &c : cases) {
        // The argument list is built as main would receive it, with the program name first and
        // counted in argc.
        std::vector<std::string> words = {"sorbel"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The pointers are taken only once words is complete, since adding a string could move the
        // others and leave the pointers dangling. They point into words, which therefore has to
        // outlive the call to run.
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        std::ostringstream out, err;
        EXPECT_EQ(sorbel::run(static_cast<int>(argv.size()), argv.data(), out, err), c.status)
            << testing::PrintToString(c.args);
        // Both streams get the same test: an empty expectation demands an empty stream, and any
        // other text need only occur somewhere in it.
        for (const auto &[stream, has] : {std::pair{out.str(), c.out_has}, {err.str(), c.err_has}})
            if (has.empty())
                EXPECT_EQ(stream, "") << testing::PrintToString(c.args);
            else
                EXPECT_NE(stream.find(has), std::string::npos)
                    << testing::PrintToString(c.args) << ": " << stream;
    }
    // A command's help is that command's alone.
    std::ostringstream one;
    ASSERT_TRUE(sorbel::command_usage("list", one));
    EXPECT_EQ(one.str().find("import"), std::string::npos) << one.str();
}

} // namespace
