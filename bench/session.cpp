// Whole-program figures: tarnwick runs in a pseudo-terminal read through libvterm, beside less
// paging the same lines in the same kind of terminal. Measured: CPU time per key (the process's
// CPU clock across many keys, each sent once the screen shows the last one), bytes written per
// key, and the peak resident memory.
#include <time.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "e2e/pty_session.h"
#include "figures.h"
#include "fixtures.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kPaneTop = 7, kPaneBottom = 23;  // tarnwick's body pane, screen rows
constexpr int kLessRows = 24;                  // less shows 24 lines above its prompt

// The CPU time the process pid has used so far, in nanoseconds.
double cpu_ns(int pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
    throw std::runtime_error("cannot read the CPU clock of process " + std::to_string(pid));
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The peak resident set of process pid, in MiB.
double peak_mib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

e2e::Session& started(e2e::Session& s, const std::string& first_row_text) {
  require(s.wait_row(1, first_row_text, 15s),
          "the program never showed \"" + first_row_text + "\"");
  s.settle(200ms);
  return s;
}

e2e::Options in_dir(const std::string& dir) {
  e2e::Options o;
  o.dir = dir;
  return o;
}

e2e::Options less_on(const std::string& wrapper) {
  e2e::Options o;
  o.binary = wrapper;
  o.env.push_back("LESSHISTFILE=-");  // nothing written to a home directory
  return o;
}

// Waits until the screen shows lines[first] on row top and lines[first + n - 1] on row top+n-1.
void wait_lines(e2e::Session& s, const std::vector<std::string>& lines, int first, int top, int n) {
  require(
      s.wait_for(
          [&] { return s.row(top) == lines[first] && s.row(top + n - 1) == lines[first + n - 1]; },
          5s),
      "the screen never showed line " + std::to_string(first) + " at row " + std::to_string(top));
}

// ---- CPU per key ---------------------------------------------------------------------------

// CPU per Down over three sweeps from the top to the end of the text; Up brings it back between
// sweeps, untimed. rows is the number of text rows, top the first of them.
double cpu_per_down(e2e::Session& s, const std::vector<std::string>& lines, int top, int rows,
                    std::string_view down, std::string_view up) {
  int steps = static_cast<int>(lines.size()) - rows;
  double used = 0;
  for (int sweep = 0; sweep < 3; ++sweep) {
    double before = cpu_ns(s.pid());
    for (int t = 1; t <= steps; ++t) {
      s.send(down);
      wait_lines(s, lines, t, top, rows);
    }
    s.settle(50ms);
    used += cpu_ns(s.pid()) - before;
    for (int t = steps - 1; t >= 0; --t) {
      s.send(up);
      wait_lines(s, lines, t, top, rows);
    }
    s.settle(50ms);
  }
  return used / (3.0 * steps);
}

// ---- Bytes per key -------------------------------------------------------------------------

struct Bytes {
  double written = 0;   // bytes the program wrote to the terminal
  double new_text = 0;  // bytes of the text that came into view (UTF-8)
};

// Sends key count times; for each, the bytes written until the output went quiet, and the
// UTF-8 length of rows first to last once it has.
Bytes bytes_per_key(e2e::Session& s, std::string_view key, int count, int first, int last) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    std::size_t mark = s.raw().size();
    s.send(key);
    s.wait_for([&] { return s.raw().size() > mark; }, 3s);
    s.settle(100ms);
    b.written += static_cast<double>(s.raw().size() - mark);
    for (int y = first; y <= last; ++y) b.new_text += static_cast<double>(s.row(y).size());
  }
  b.written /= count;
  b.new_text /= count;
  return b;
}

void add_bytes(std::vector<Figure>& out, const std::string& what, const Bytes& mine,
               const Bytes* less) {
  out.push_back({what + ": bytes written", mine.written, "the new text shown", mine.new_text, "B"});
  if (less)
    out.push_back({what + ": bytes written", mine.written, "less, same key", less->written, "B"});
}

// ---- The runs ------------------------------------------------------------------------------

void tarnwick_long(const Fixtures& f, std::vector<Figure>& out, double less_cpu,
                   const Bytes (&less_bytes)[2]) {
  const auto& lines = f.long_lines;
  e2e::Session s(in_dir(f.long_area.path()));
  started(s, "Message : 1");
  wait_lines(s, lines, 0, kPaneTop, kPaneBottom - kPaneTop + 1);
  double cpu = cpu_per_down(s, lines, kPaneTop, kPaneBottom - kPaneTop + 1, e2e::kDown, e2e::kUp);
  out.push_back({"CPU per Down through the terminal", cpu / 1e3, "less, one line down (j)",
                 less_cpu / 1e3, "us"});
  add_bytes(out, "Down", bytes_per_key(s, e2e::kDown, 10, kPaneBottom, kPaneBottom),
            &less_bytes[0]);
  add_bytes(out, "Up", bytes_per_key(s, e2e::kUp, 10, kPaneTop, kPaneTop), nullptr);
  s.send(e2e::kPgUp);
  s.settle(100ms);
  add_bytes(out, "PgDn", bytes_per_key(s, e2e::kPgDn, 5, kPaneTop, kPaneBottom), &less_bytes[1]);
  s.send(e2e::kEsc);
  s.wait_exit();
}

void less_long(const Fixtures& f, double& cpu, Bytes (&bytes)[2]) {
  const auto& lines = f.long_lines;
  e2e::Session s(less_on(less_wrapper(f, "long.txt")));
  started(s, lines[0]);
  cpu = cpu_per_down(s, lines, 1, kLessRows, "j", "k");
  bytes[0] = bytes_per_key(s, "j", 10, kLessRows, kLessRows);
  s.send("g");
  s.settle(100ms);
  bytes[1] = bytes_per_key(s, " ", 5, 1, kLessRows);
  s.send("q");
  s.wait_exit();
}

// Steps through the sample area; the message step's bytes and the peak memory at its end.
void tarnwick_sample(const Fixtures& f, std::vector<Figure>& out, double& peak) {
  e2e::Session s(in_dir(f.sample_dir));
  started(s, "Message : 2");
  add_bytes(out, "Message step (+)", bytes_per_key(s, "+", 11, 1, 25), nullptr);
  peak = peak_mib(s.pid());
  s.send(e2e::kEsc);
  s.wait_exit();
}

double peak_of(const e2e::Options& o, const std::string& first_row_text, std::string_view quit) {
  e2e::Session s(o);
  started(s, first_row_text);
  double peak = peak_mib(s.pid());
  s.send(quit);
  s.wait_exit();
  return peak;
}

}  // namespace

std::vector<Figure> session_figures(const Fixtures& f) {
  std::vector<Figure> out;
  double less_cpu = 0;
  Bytes less_bytes[2];
  less_long(f, less_cpu, less_bytes);
  tarnwick_long(f, out, less_cpu, less_bytes);
  double sample_peak = 0;
  tarnwick_sample(f, out, sample_peak);
  double less_small = peak_of(less_on(less_wrapper(f, "long.txt")), f.long_lines[0], "q");
  out.push_back({"Peak memory (VmHWM), sample area", sample_peak, "less on a 256-line file",
                 less_small, "MiB"});
  double huge = peak_of(in_dir(f.huge_text_area.path()), "Message : 1", e2e::kEsc);
  std::ifstream first(f.plain.file("huge.txt"));
  std::string first_line;
  std::getline(first, first_line);
  double less_huge = peak_of(less_on(less_wrapper(f, "huge.txt")), first_line.substr(0, 40), "q");
  out.push_back({"Peak memory (VmHWM), 100 MB message", huge, "less on the same 100 MB text",
                 less_huge, "MiB"});
  double lf = peak_of(in_dir(f.huge_lf_area.path()), "Message : 1", e2e::kEsc);
  out.push_back({"Peak memory (VmHWM), 100 MB of LF", lf, "", 0, "MiB"});
  return out;
}

}  // namespace bench
