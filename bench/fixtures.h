// The inputs the benchmarks run on: message areas of many files, large message files, a long
// message of known lines, and plain-text copies of them for the pager the figures compare with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bench {

inline constexpr std::size_t kHugeSize = 100u << 20;  // the 100 MB messages

// Every input, made once in temporary directories that go when this does.
struct Fixtures {
  fake::TempDir files8192, files40000;  // N.msg for N = 1 to 8192 / 40,000, empty files
  fake::TempDir long_area;              // 1.msg: 256 distinct lines of 78 characters
  fake::TempDir huge_text_area;         // 1.msg: 100 MB of printable text, CR every ~70 bytes
  fake::TempDir huge_lf_area;           // 1.msg: 100 MB of LF, then one line
  fake::TempDir plain;                  // text files and wrapper scripts for the pager
  std::string sample_dir;               // the committed sample area
  std::vector<std::string> long_lines;  // the lines of long_area's message, as shown
};

// Builds every input; takes a few seconds, most of it writing 200 MB.
void make_fixtures(Fixtures& f);

// Writes an executable script into f.plain that runs less on the file text_name of f.plain;
// returns its path.
std::string less_wrapper(const Fixtures& f, const std::string& text_name);

}  // namespace bench
