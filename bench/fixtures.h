// The inputs the benchmarks run on: message areas of many files, large message files, long
// messages of known lines, messages whose screens differ in every cell they can, and plain-text
// copies of them for the pager the figures compare with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bench {

inline constexpr std::size_t kHugeSize = 100u << 20;  // the 100 MB messages

// Every input, made once in temporary directories that go when this does.
struct Fixtures {
  support::TempDir files8192, files40000;  // N.msg for N = 1 to 8192 / 40,000, empty files
  support::TempDir long_area;              // 1.msg: 256 distinct lines of 78 characters
  support::TempDir pair_area;              // 1.msg as in long_area, 2.msg: 256 other such lines
  support::TempDir unlike_area;            // 1.msg to 7.msg: no two alike in any cell they can
  support::TempDir huge_text_area;         // 1.msg: 100 MB of printable text, CR every ~70 bytes
  support::TempDir huge_lf_area;           // 1.msg: 100 MB of LF, then one line
  support::TempDir plain;                  // text files and wrapper scripts for the pager
  std::string sample_dir;                  // the committed sample area
  std::vector<std::string> long_lines;     // the lines of long_area's message, as shown
  std::vector<std::string> pair_lines;     // the lines of pair_area's 2.msg
  // The lines of unlike_area's messages: unlike_lines[n - 1] for n.msg, 30 lines each.
  std::vector<std::vector<std::string>> unlike_lines;
};

// Plain-text copies in f.plain: long.txt (long_lines), pair2.txt (pair_lines), unlike1.txt to
// unlike7.txt (unlike_lines), huge.txt (the 100 MB text with LF line ends).

// Builds every input; takes a few seconds, most of it writing 200 MB.
void make_fixtures(Fixtures& f);

// Writes an executable shell script named name into f.plain whose body is command; returns its
// path.
std::string write_script(const Fixtures& f, const std::string& name, const std::string& command);

// Writes an executable script into f.plain that runs less on the file text_name of f.plain;
// returns its path.
std::string less_wrapper(const Fixtures& f, const std::string& text_name);
// The same for less on several files of f.plain, in that order (:n and :p step between them).
std::string less_wrapper(const Fixtures& f, const std::vector<std::string>& text_names);

}  // namespace bench
