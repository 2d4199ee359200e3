// make_sample: writes the sample message area (a dozen invented *.msg files, made from the table
// in sample_area.cpp) into a directory.
#include <cstdio>
#include <exception>

#include "support/sample_area.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT_DIR\n");
    return 2;
  }
  try {
    sample::write_sample_area(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
