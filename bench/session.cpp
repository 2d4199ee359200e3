// Whole-program figures: tarnwick runs in a pseudo-terminal read through libvterm, beside less
// paging the same lines in the same kind of terminal. Measured: CPU time and read and write
// calls per key (the process's CPU clock and /proc counters across many keys, each sent once the
// screen shows the last one), bytes written per key, and the peak resident memory.
#include <time.h>

#include <cstdlib>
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

// tarnwick in dir; TARNWICK_BENCH_BINARY names another build of it to measure instead.
e2e::Options in_dir(const std::string& dir) {
  e2e::Options o;
  o.dir = dir;
  if (const char* other = std::getenv("TARNWICK_BENCH_BINARY")) o.binary = other;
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

// ---- What a process used -----------------------------------------------------------------

// The CPU time, read calls and write calls of a process so far, or their differences.
struct Used {
  double cpu_ns = 0, reads = 0, writes = 0;
  Used operator-(const Used& o) const {
    return {cpu_ns - o.cpu_ns, reads - o.reads, writes - o.writes};
  }
  Used& operator+=(const Used& o) {
    cpu_ns += o.cpu_ns;
    reads += o.reads;
    writes += o.writes;
    return *this;
  }
  Used per(double n) const { return {cpu_ns / n, reads / n, writes / n}; }
};

Used used_by(int pid) {
  Used u;
  u.cpu_ns = cpu_ns(pid);
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; in >> key;) {
    double value = 0;
    in >> value;
    if (key == "syscr:") u.reads = value;
    if (key == "syscw:") u.writes = value;
  }
  return u;
}

// ---- CPU per key ---------------------------------------------------------------------------

struct Sweeps {
  Used down, up;  // per key
};

// Three sweeps from the top of the text to its end with down and back with up, each key sent
// once the screen shows the last one; what one key of each kind used. rows is the number of
// text rows, top the first of them.
Sweeps sweep(e2e::Session& s, const std::vector<std::string>& lines, int top, int rows,
             std::string_view down, std::string_view up) {
  const int steps = static_cast<int>(lines.size()) - rows;
  Sweeps total;
  for (int round = 0; round < 3; ++round) {
    const Used start = used_by(s.pid());
    for (int t = 1; t <= steps; ++t) {
      s.send(down);
      wait_lines(s, lines, t, top, rows);
    }
    s.settle(50ms);
    const Used bottom = used_by(s.pid());
    for (int t = steps - 1; t >= 0; --t) {
      s.send(up);
      wait_lines(s, lines, t, top, rows);
    }
    s.settle(50ms);
    total.down += bottom - start;
    total.up += used_by(s.pid()) - bottom;
  }
  return {total.down.per(3.0 * steps), total.up.per(3.0 * steps)};
}

// ---- Bytes per key -------------------------------------------------------------------------

struct Bytes {
  double written = 0;   // bytes the program wrote to the terminal
  double new_text = 0;  // bytes of the text that came into view (UTF-8)
  double writes = 0;    // write calls
};

// A key and the rows its new text shows in.
struct Key {
  std::string_view bytes;
  int first, last;
};

// Sends the keys in turn, count in all; for each, the bytes written until the output went
// quiet, and the UTF-8 length of its rows once it has.
Bytes bytes_per_key(e2e::Session& s, const std::vector<Key>& keys, int count) {
  Bytes b;
  const Used start = used_by(s.pid());
  for (int i = 0; i < count; ++i) {
    const Key& key = keys[static_cast<std::size_t>(i) % keys.size()];
    std::size_t mark = s.raw().size();
    s.send(key.bytes);
    s.wait_for([&] { return s.raw().size() > mark; }, 3s);
    s.settle(100ms);
    b.written += static_cast<double>(s.raw().size() - mark);
    for (int y = key.first; y <= key.last; ++y) b.new_text += static_cast<double>(s.row(y).size());
  }
  b.writes = (used_by(s.pid()) - start).writes / count;
  b.written /= count;
  b.new_text /= count;
  return b;
}

// What the line and page steps cost, for tarnwick or for less.
struct Steps {
  Sweeps cpu;
  Bytes down, up, turns, page;
};

// The steps on a text shown on rows top to bottom, with the keys of the program: a line down
// and up, a page down, and the key that goes back to the start.
Steps measure_steps(e2e::Session& s, const std::vector<std::string>& lines, int top, int bottom,
                    std::string_view down, std::string_view up, std::string_view page,
                    std::string_view home) {
  Steps st;
  wait_lines(s, lines, 0, top, bottom - top + 1);
  st.cpu = sweep(s, lines, top, bottom - top + 1, down, up);
  // Each kind after a step of its own kind; then turns, each step against the one before.
  s.send(down);
  s.settle(100ms);
  st.down = bytes_per_key(s, {{down, bottom, bottom}}, 10);
  s.send(up);
  s.settle(100ms);
  st.up = bytes_per_key(s, {{up, top, top}}, 10);
  st.turns = bytes_per_key(s, {{down, bottom, bottom}, {up, top, top}}, 10);
  s.send(home);
  s.settle(100ms);
  st.page = bytes_per_key(s, {{page, top, bottom}}, 5);
  return st;
}

void add_bytes(std::vector<Figure>& out, const std::string& what, const Bytes& mine,
               const Bytes* less) {
  out.push_back({what + ": bytes written", mine.written, "the new text shown", mine.new_text, "B"});
  if (less)
    out.push_back({what + ": bytes written", mine.written, "less, same key", less->written, "B"});
}

// ---- The runs ------------------------------------------------------------------------------

void add_steps(std::vector<Figure>& out, const Steps& mine, const Steps& less) {
  out.push_back({"CPU per Down through the terminal", mine.cpu.down.cpu_ns / 1e3,
                 "less, one line down (j)", less.cpu.down.cpu_ns / 1e3, "us"});
  out.push_back({"CPU per Up through the terminal", mine.cpu.up.cpu_ns / 1e3,
                 "less, one line up (k)", less.cpu.up.cpu_ns / 1e3, "us"});
  out.push_back(
      {"Read calls per Down", mine.cpu.down.reads, "less, same key", less.cpu.down.reads, "calls"});
  out.push_back({"Write calls per Down", mine.cpu.down.writes, "less, same key",
                 less.cpu.down.writes, "calls"});
  add_bytes(out, "Down after Down (78-character lines)", mine.down, &less.down);
  add_bytes(out, "Up after Up (78-character lines)", mine.up, &less.up);
  add_bytes(out, "Line step after one the other way", mine.turns, &less.turns);
  add_bytes(out, "PgDn", mine.page, &less.page);
}

Steps tarnwick_long(const Fixtures& f) {
  e2e::Session s(in_dir(f.long_area.path()));
  started(s, "Message : 1");
  Steps st = measure_steps(s, f.long_lines, kPaneTop, kPaneBottom, e2e::kDown, e2e::kUp, e2e::kPgDn,
                           e2e::kPgUp);
  s.send(e2e::kEsc);
  s.wait_exit();
  return st;
}

Steps less_long(const Fixtures& f) {
  e2e::Session s(less_on(less_wrapper(f, "long.txt")));
  started(s, f.long_lines[0]);
  Steps st = measure_steps(s, f.long_lines, 1, kLessRows, "j", "k", " ", "g");
  s.send("q");
  s.wait_exit();
  return st;
}

// Steps through the sample area; the message step's bytes and the peak memory at its end.
void tarnwick_sample(const Fixtures& f, std::vector<Figure>& out, double& peak) {
  e2e::Session s(in_dir(f.sample_dir));
  started(s, "Message : 2");
  add_bytes(out, "Message step (+)", bytes_per_key(s, {{"+", 1, 25}}, 11), nullptr);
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
  const Steps less = less_long(f);
  add_steps(out, tarnwick_long(f), less);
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
