// Command-line parsing of the sorbel tool.

#include "tools/sorbel/sorbel.h"

#include <gtest/gtest.h>

namespace {

// With one argument after the verb, import and delete take it as the operand and keep the default
// name "quorvale", while create, check and stats take it as the name. So {"delete", "pear"}
// deletes pear from quorvale, and {"delete", "shop", "pear"} deletes it from shop. After "--" a
// leading dash no longer marks an option.
TEST(SorbelArgs, Commands) {
    struct Case {
        std::vector<std::string> args;
        std::string verb, name, operand;
    } cases[] = {
        {{}, "create", "quorvale", ""},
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
        {{"list", "-h"}, "help", "quorvale", ""},
        {{"help"}, "help", "quorvale", ""},
        {{"rebuild"}, "rebuild", "quorvale", ""},
        {{"rebuild", "shop"}, "rebuild", "shop", ""},
    };
    for (const auto &c : cases) {
        std::string error;
        auto cmd = sorbel::parse_args(c.args, error);
        // Stop here on failure, because the lines below dereference the optional.
        ASSERT_TRUE(cmd.has_value()) << testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(cmd->verb, c.verb) << testing::PrintToString(c.args);
        EXPECT_EQ(cmd->name, c.name) << testing::PrintToString(c.args);
        EXPECT_EQ(cmd->operand, c.operand) << testing::PrintToString(c.args);
    }
}

// The messages are compared whole, so a change of wording in the parser has to be repeated here.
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
    };
    for (const auto &c : cases) {
        // A fresh string per case, so a message left by the case before cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(sorbel::parse_args(c.args, error).has_value())
            << testing::PrintToString(c.args);
        EXPECT_EQ(error, c.message) << testing::PrintToString(c.args);
    }
}

// Options may stand before the verb or between its arguments, and --index takes its value from the
// next argument or after "=". Only the first "=" separates: "--index=short,U=item:0,2+qty,I" gives
// "short,U=item:0,2+qty,I". Repeated --index options are collected in the order given.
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
    // Parsing into the same variable again shows that the options of the first command do not
    // carry over.
    cmd = sorbel::parse_args({"rebuild"}, error);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_FALSE(cmd->rebuild.free_unreadable);
    EXPECT_TRUE(cmd->rebuild.indexes.empty());
}

} // namespace
