// The program quorvale; --help and --version as the first argument print its usage, every other
// argument is ignored.
#include "app/app.h"

int main(int argc, char **argv) {
    if (app_usage(argc, argv))
        return 0;
    return app_run();
}
