// The fuzz targets' check: traps with the broken rule named on stderr, so a crash report says
// what went wrong and where.
#pragma once

#include <cstdio>

#define CHECK(cond)                                                           \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #cond); \
      __builtin_trap();                                                       \
    }                                                                         \
  } while (0)
