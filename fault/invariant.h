#ifndef QV_FAULT_INVARIANT_H
#define QV_FAULT_INVARIANT_H

// Invariants checked where they change, in the sanitizer build only: QV_INVARIANT(expr) with
// QV_INVARIANTS defined (the sanitizer build defines it) evaluates expr and, when it is false,
// prints the file, the line and the expression on standard error and aborts; in every other
// build it compiles to nothing and expr is not evaluated, so a check may cost what it likes.

#ifdef QV_INVARIANTS
#include <cstdio>
#include <cstdlib>
#define QV_INVARIANT(expr)                                                                         \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #expr);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
#else
#define QV_INVARIANT(expr)                                                                         \
    do {                                                                                           \
    } while (false)
#endif

#endif
