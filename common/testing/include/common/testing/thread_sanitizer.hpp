#pragma once
// Tests of one thread that build values of hundreds of megabytes (the size
// limits of strings, arrays and expressions) show ThreadSanitizer nothing,
// while its shadow memory makes each cost gigabytes and, on a busy machine,
// minutes. That build skips them; every other build runs them.
//
//   TEST(Value, ConcatenationPastTheLimit) {
//       VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER();
//       ...

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER() \
    GTEST_SKIP() << "one thread and hundreds of megabytes: the other builds run it"
#else
#define VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif
