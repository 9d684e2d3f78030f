// The program quorvale; command-line arguments are ignored.
#include "app/app.h"

int main() {
    return app_run();
}
