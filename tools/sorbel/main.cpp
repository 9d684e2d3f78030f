// sorbel: creates and maintains Quorvale databases; see sorbel --help.

#include "term/signals.h"
#include "tools/sorbel/sorbel.h"

#include <iostream>

int main(int argc, char **argv) {
    platform::signals_ignore_file_size(); // a full file reports EFBIG instead of a silent end
    return sorbel::run(argc, argv, std::cout, std::cerr);
}
