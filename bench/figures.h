// One row of the benchmark table: a figure of tarnwick beside the baseline measured in the same
// run, and their ratio.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string what;      // what was measured
  double value = 0;      // tarnwick's figure
  std::string baseline;  // what it is set against; empty when it stands alone
  double base = 0;       // the baseline's figure, in the same unit
  std::string unit;      // "us", "ns", "bytes", "MiB", ...
};

// Prints the figures as one Markdown table.
void print_table(const std::vector<Figure>& figures);

// The figures of the in-process benchmarks (scan, load, drawing on the emulated screen).
struct Fixtures;
std::vector<Figure> micro_figures(const Fixtures& f, int argc, char** argv);
// The figures of whole-program runs in a pseudo-terminal (CPU, bytes and memory per key), with
// those of the two functions below.
std::vector<Figure> session_figures(const Fixtures& f);
// The bytes written for keys that arrive in one burst; throws when a burst ends on a screen
// other than the one its keys lead to.
std::vector<Figure> burst_figures(const Fixtures& f);
// The instructions per line step and for start-up and end under callgrind (valgrind in
// /usr/bin).
std::vector<Figure> instruction_figures(const Fixtures& f);
// The time from exec to the first byte the terminal gets, median of runs taken in turn with less.
std::vector<Figure> first_byte_figures(const Fixtures& f);

}  // namespace bench
