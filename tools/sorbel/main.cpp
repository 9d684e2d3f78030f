// sorbel: creates and maintains Quorvale databases; see sorbel --help.

#include "tools/sorbel/sorbel.h"

#include <iostream>

int main(int argc, char **argv) {
    return sorbel::run(argc, argv, std::cout, std::cerr);
}
