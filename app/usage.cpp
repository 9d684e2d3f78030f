// The program's --help and --version: a short usage on standard output, before anything else.
#include <cstdio>
#include <cstring>

#include "app/app.h"

#ifndef QV_VERSION
#error "QV_VERSION (the project's version) must be defined"
#endif

namespace {

const char *const usage_text =
    "Keeps a list of short items (up to 12 characters each) in a database, on a\n"
    "full-screen text display: add, edit, delete, and print the list to output.txt.\n"
    "\n"
    "Usage: quorvale              start the program\n"
    "       quorvale --help       this text\n"
    "       quorvale --version    this text\n"
    "Other arguments are ignored.\n"
    "\n"
    "Files, in the current folder:\n"
    "  quorvale.DB, quorvale.IDX  the database (data file and index file); the\n"
    "                             program never creates them: `sorbel create` makes\n"
    "                             an empty one\n"
    "  output.txt                 the list written by Print\n"
    "\n"
    "In the program, F1 shows the keys; Q quits.\n";

} // namespace

// True means the text was printed and the request is done; false means nothing was printed.
bool app_usage(int argc, const char *const *argv) {
    // Only the first argument counts, and it must match in full and in case: `quorvale x --help`
    // returns false. The count and null tests come first because strcmp needs a real string.
    if (argc < 2 || argv[1] == nullptr ||
        (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "--version") != 0))
        return false;
    // Both options give the same output, a version line and then the usage.
    std::printf("quorvale %s\n%s", QV_VERSION, usage_text);
    // Pushes the text out of stdio's buffer before the caller acts on the result.
    std::fflush(stdout);
    return true;
}
