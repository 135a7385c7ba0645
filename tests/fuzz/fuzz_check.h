#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: say which, then stop the run so the fuzzer keeps the
// input.
#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
