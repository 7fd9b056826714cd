// Invariants the code relies on but the compiler cannot see. Builds with
// FX_DEBUG_CHECKS (the sanitizer build) check them and abort with the
// message on a broken one; other builds compile them to nothing.
#pragma once

#if defined(FX_DEBUG_CHECKS)

#include <cstdio>
#include <cstdlib>

#define FX_DEBUG_CHECK(cond, message)                                                        \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: broken invariant: %s\n", __FILE__, __LINE__, message); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
// A statement that only keeps what the checks read.
#define FX_DEBUG_ONLY(...) __VA_ARGS__

#else

// Not evaluated; names it uses count as used.
#define FX_DEBUG_CHECK(cond, message) \
    do {                              \
        (void)sizeof(!(cond));        \
    } while (0)
#define FX_DEBUG_ONLY(...)

#endif
