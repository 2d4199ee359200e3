// Instructions per line step and for start-up: tarnwick and less each run twice under callgrind
// in the pseudo-terminal, once quitting at the first screen and once after a number of line steps
// (each sent once the screen shows the last). The first run's total is what starting (from the
// exec, the dynamic linking included) and ending cost; the difference of the two totals over the
// steps is what one step costs, with the start and the end taken out.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "figures.h"
#include "fixtures.h"
#include "runs.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kSteps = 200;  // line steps in the longer run; the text has 239 (less: 232)
const std::string kValgrind = "/usr/bin/valgrind";

// The instructions a callgrind output file counts in all (its "totals:" or "summary:" line).
double callgrind_total(const std::string& path) {
  std::ifstream in(path);
  require(static_cast<bool>(in), "callgrind wrote no " + path);
  for (std::string line; std::getline(in, line);)
    for (const char* key : {"totals:", "summary:"})
      if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size()));
  throw std::runtime_error("no totals: or summary: line in " + path);
}

// One program to count: how to start it, and its keys and screen.
struct Counted {
  std::string name;      // names its scripts and output files in f.plain
  e2e::Options options;  // for the program itself; binary is replaced by the callgrind wrapper
  std::string command;   // the program with its arguments, quoted for the shell
  int top, rows;         // where the text shows
  std::string_view down, quit;
};

// The instructions of a run under callgrind that makes steps line steps on lines.
double counted_run(const Fixtures& f, const Counted& c, const std::vector<std::string>& lines,
                   int steps) {
  const std::string tag = c.name + "." + std::to_string(steps);
  const std::string out = f.plain.file(tag + ".callgrind.out");
  e2e::Options o = c.options;
  o.binary = write_script(
      f, tag + ".callgrind.sh",
      "exec " + kValgrind + " --tool=callgrind --callgrind-out-file='" + out + "' -- " + c.command);
  e2e::Session s(o);
  wait_lines(s, lines, 0, c.top, c.rows, 60s);
  s.settle(200ms);
  for (int t = 1; t <= steps; ++t) {
    s.send(c.down);
    wait_lines(s, lines, t, c.top, c.rows, 30s);
  }
  s.settle(200ms);
  s.send(c.quit);
  const int status = s.wait_exit(60s);
  require(status == 0, c.name + " under callgrind ended with " + std::to_string(status) + ": " +
                           s.stderr_text());
  return callgrind_total(out);
}

// What a program's start-up and end cost (a run without steps), and one line step.
struct Counts {
  double start_and_end = 0, per_step = 0;
};

Counts counts_of(const Fixtures& f, const Counted& c, const std::vector<std::string>& lines) {
  Counts n;
  n.start_and_end = counted_run(f, c, lines, 0);
  n.per_step = (counted_run(f, c, lines, kSteps) - n.start_and_end) / kSteps;
  return n;
}

}  // namespace

std::vector<Figure> instruction_figures(const Fixtures& f) {
  struct stat st = {};
  require(
      stat(kValgrind.c_str(), &st) == 0,
      kValgrind + " is missing: the instruction counts need valgrind (apt-get install valgrind)");
  Counted mine{"tarnwick",
               in_dir(f.long_area.path()),
               "'" + tarnwick_binary() + "'",
               kPaneTop,
               kPaneRows,
               e2e::kDown,
               e2e::kEsc};
  Counted less{"less", less_on(""), "/usr/bin/less -- '" + f.plain.file("long.txt") + "'",
               1,      kLessRows,   "j",
               "q"};
  const Counts of_less = counts_of(f, less, f.long_lines);
  const Counts of_mine = counts_of(f, mine, f.long_lines);
  const std::string n = std::to_string(kSteps);
  return {{"Instructions per Down (callgrind, (" + n + " Downs - 0 Downs) / " + n + ")",
           of_mine.per_step, "less, one line down (j)", of_less.per_step, "instr"},
          {"Instructions from exec to the first screen, then Esc (callgrind)",
           of_mine.start_and_end / 1e6, "less, then q", of_less.start_and_end / 1e6, "M instr"}};
}

}  // namespace bench
