// The runs of tarnwick and of less the whole-program figures share, and their screen checks.
#include "runs.h"

#include <cstdlib>
#include <stdexcept>

#include "support/paths.h"

namespace bench {

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::string tarnwick_binary() {
  const char* other = std::getenv("TARNWICK_BENCH_BINARY");
  // A variable that is set but empty counts as unset, so the result is then support::kBinary.
  return other && *other ? other : support::kBinary;
}

e2e::Options in_dir(const std::string& dir) {
  e2e::Options o;
  o.dir = dir;
  o.binary = tarnwick_binary();
  return o;
}

e2e::Options less_on(const std::string& wrapper) {
  e2e::Options o;
  o.binary = wrapper;
  o.env.push_back("LESSHISTFILE=-");  // nothing written to a home directory
  return o;
}

e2e::Session& started(e2e::Session& s, const std::string& first_row_text,
                      std::chrono::milliseconds timeout) {
  require(s.wait_row(1, first_row_text, timeout),
          "the program never showed \"" + first_row_text + "\"" + screen_dump(s));
  // Row 1 can match while the rows below it are still being drawn, so callers get the session only
  // after the output has settled.
  s.settle(std::chrono::milliseconds(200));
  return s;
}

bool shows_lines(const e2e::Session& s, const std::vector<std::string>& lines, int first, int top,
                 int n) {
  // With first 2, top 7 and n 3, rows 7 to 9 are compared with lines[2] to lines[4]. Too short a
  // lines makes at() throw once the loop gets there.
  for (int i = 0; i < n; ++i)
    if (s.row(top + i) != lines.at(static_cast<std::size_t>(first + i))) return false;
  return true;
}

void wait_lines(e2e::Session& s, const std::vector<std::string>& lines, int first, int top, int n,
                std::chrono::milliseconds timeout) {
  require(s.wait_for(
              [&] {
                // Rows between the two ends go unchecked; shows_lines compares them all. The
                // indexing is unchecked, so first + n - 1 must stay below lines.size(): with 256
                // lines and 17 rows, first is at most 239.
                return s.row(top) == lines[static_cast<std::size_t>(first)] &&
                       s.row(top + n - 1) == lines[static_cast<std::size_t>(first + n - 1)];
              },
              timeout),
          "the screen never showed line " + std::to_string(first) + " at row " +
              std::to_string(top) + screen_dump(s));
}

double text_bytes(const e2e::Session& s, int first, int last) {
  double n = 0;
  // Both end rows count, row breaks do not, and first above last gives 0.
  for (int y = first; y <= last; ++y) n += static_cast<double>(s.row(y).size());
  return n;
}

std::string screen_dump(const e2e::Session& s) {
  return "; the screen:\n" + s.screen_text();
}

}  // namespace bench
