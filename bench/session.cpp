// Whole-program figures: tarnwick runs in a pseudo-terminal read through libvterm, beside less
// paging the same lines in the same kind of terminal. Measured: CPU time and read and write
// calls per key (the process's CPU clock and /proc counters across many keys, each sent once the
// screen shows the last one), bytes written per key, for the first screen and for leaving, and
// the peak resident and the written private memory. The bursts of keys, the instruction
// counts and the time to the first byte have files of their own.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "e2e/pty_session.h"
#include "figures.h"
#include "fixtures.h"
#include "runs.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kSweeps = 7;    // rounds of line steps the CPU figures are taken over
constexpr int kFewSteps = 5;  // line steps before the second way of leaving
const std::string kKeyLineEnd = "<ESC> Exit";

// The CPU time the process pid has used so far, in nanoseconds.
double cpu_ns(int pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
    throw std::runtime_error("cannot read the CPU clock of process " + std::to_string(pid));
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The value in kB of the line beginning with key in the /proc file path, in KiB.
double proc_kib(int pid, const std::string& file, const std::string& key) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
  throw std::runtime_error("no " + key + " in " + path);
}

// The peak resident set of process pid, in MiB.
double peak_mib(int pid) {
  return proc_kib(pid, "status", "VmHWM:") / 1024.0;
}

// The private pages process pid has written (its own data, heap, stack), in KiB.
double private_dirty_kib(int pid) {
  return proc_kib(pid, "smaps_rollup", "Private_Dirty:");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

// What one key of each kind used: the mean over every sweep, and the CPU time of each sweep.
struct Sweeps {
  Used down, up;
  std::vector<double> down_ns, up_ns;  // CPU per key in each sweep
};

// kSweeps sweeps from the top of the text to its end with down and back with up, each key sent
// once the screen shows the last one. rows is the number of text rows, top the first of them.
Sweeps sweep(e2e::Session& s, const std::vector<std::string>& lines, int top, int rows,
             std::string_view down, std::string_view up) {
  const int steps = static_cast<int>(lines.size()) - rows;
  Sweeps total;
  for (int round = 0; round < kSweeps; ++round) {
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
    const Used end = used_by(s.pid());
    total.down += bottom - start;
    total.up += end - bottom;
    total.down_ns.push_back((bottom - start).cpu_ns / steps);
    total.up_ns.push_back((end - bottom).cpu_ns / steps);
  }
  total.down = total.down.per(double(kSweeps) * steps);
  total.up = total.up.per(double(kSweeps) * steps);
  return total;
}

// ---- Bytes per key -------------------------------------------------------------------------

struct Bytes {
  double written = 0;   // bytes the program wrote to the terminal
  double new_text = 0;  // bytes of the text that came into view (UTF-8)
  double writes = 0;    // write calls
};

// A key, the rows its new text shows in and, where given, what the screen has to show after it.
struct Key {
  std::string_view bytes;
  int first, last;
  std::function<bool(const e2e::Session&)> shows = nullptr;
};

// Sends the keys in turn, count in all; for each, the bytes written until the output went
// quiet, and the UTF-8 length of its rows once it has. Throws when a key's screen is not the
// one it has to show.
Bytes bytes_per_key(e2e::Session& s, const std::vector<Key>& keys, int count) {
  Bytes b;
  const Used start = used_by(s.pid());
  for (int i = 0; i < count; ++i) {
    const Key& key = keys[static_cast<std::size_t>(i) % keys.size()];
    std::size_t mark = s.raw().size();
    s.send(key.bytes);
    s.wait_for([&] { return s.raw().size() > mark; }, 3s);
    s.settle(100ms);
    if (key.shows)
      require(key.shows(s), "a key did not show the screen it has to" + screen_dump(s));
    b.written += static_cast<double>(s.raw().size() - mark);
    b.new_text += text_bytes(s, key.first, key.last);
  }
  b.writes = (used_by(s.pid()) - start).writes / count;
  b.written /= count;
  b.new_text /= count;
  return b;
}

// What the line and page steps cost, for tarnwick or for less.
struct Steps {
  Sweeps cpu;
  Bytes down, up, turns, page, page_up;
};

// A program's keys for the steps: a line down and up, a page down and up, and the key that goes
// back to the start.
struct StepKeys {
  std::string_view down, up, page, page_up, home;
};

// The steps on a text shown on rows top to bottom.
Steps measure_steps(e2e::Session& s, const std::vector<std::string>& lines, int top, int bottom,
                    const StepKeys& k) {
  Steps st;
  wait_lines(s, lines, 0, top, bottom - top + 1);
  st.cpu = sweep(s, lines, top, bottom - top + 1, k.down, k.up);
  // Each kind after a step of its own kind; then turns, each step against the one before.
  s.send(k.down);
  s.settle(100ms);
  st.down = bytes_per_key(s, {{k.down, bottom, bottom}}, 10);
  s.send(k.up);
  s.settle(100ms);
  st.up = bytes_per_key(s, {{k.up, top, top}}, 10);
  st.turns = bytes_per_key(s, {{k.down, bottom, bottom}, {k.up, top, top}}, 10);
  s.send(k.home);
  s.settle(100ms);
  st.page = bytes_per_key(s, {{k.page, top, bottom}}, 5);
  // Pages up from the end of the text, after a page up: pages down until one changes nothing.
  for (int i = 0;; ++i) {
    require(i < 40, "pages down never reached the end" + screen_dump(s));
    const std::string before = s.screen_text();
    s.send(k.page);
    s.settle(100ms);
    if (s.screen_text() == before) break;
  }
  s.send(k.page_up);
  s.settle(100ms);
  st.page_up = bytes_per_key(s, {{k.page_up, top, bottom}}, 5);
  return st;
}

void add_bytes(std::vector<Figure>& out, const std::string& what, const Bytes& mine,
               const Bytes* less, const std::string& less_keys = "same key") {
  out.push_back({what + ": bytes written", mine.written, "the new text shown", mine.new_text, "B"});
  if (less)
    out.push_back(
        {what + ": bytes written", mine.written, "less, " + less_keys, less->written, "B"});
}

// ---- The first screen and leaving ----------------------------------------------------------

// What a program writes for its first screen and for leaving, and the memory it has written.
struct Ends {
  double first_screen = 0;   // bytes from the start until the first screen is complete
  double screen_text = 0;    // UTF-8 bytes of that screen's text
  double private_dirty = 0;  // KiB, while it shows the first screen
  double leave_now = 0;      // bytes after the quit key sent at once
  double leave_later = 0;    // bytes after the quit key sent after kFewSteps line steps
};

// The bytes the program writes from quit until it has ended; throws unless it ends with 0.
double leaving(e2e::Session& s, std::string_view quit) {
  s.settle(100ms);
  const std::size_t mark = s.raw().size();
  s.send(quit);
  const int status = s.wait_exit(15s);
  require(status == 0, "the program did not end with 0 after its quit key, but " +
                           std::to_string(status) + screen_dump(s));
  return static_cast<double>(s.raw().size() - mark);
}

// Two runs of the program made by options: one that takes the first screen (complete() tells
// when it is) and the memory, then quits at once, one that quits after a few line steps, which
// show lines on rows top to top + rows - 1.
Ends measure_ends(const e2e::Options& options,
                  const std::function<bool(const e2e::Session&)>& complete,
                  const std::vector<std::string>& lines, int top, int rows, std::string_view down,
                  std::string_view quit) {
  Ends e;
  {
    e2e::Session s(options);
    require(s.wait_for([&] { return complete(s); }, 15s),
            "the first screen was never complete" + screen_dump(s));
    s.settle(200ms);
    require(complete(s), "the first screen changed after it was complete" + screen_dump(s));
    e.first_screen = static_cast<double>(s.raw().size());
    e.screen_text = text_bytes(s, 1, 25);
    e.private_dirty = private_dirty_kib(s.pid());
    e.leave_now = leaving(s, quit);
  }
  e2e::Session s(options);
  require(s.wait_for([&] { return complete(s); }, 15s),
          "the first screen was never complete" + screen_dump(s));
  for (int t = 1; t <= kFewSteps; ++t) {
    s.send(down);
    wait_lines(s, lines, t, top, rows);
  }
  e.leave_later = leaving(s, quit);
  return e;
}

void add_ends(std::vector<Figure>& out, const Ends& mine, const Ends& less) {
  out.push_back({"Start-up until the first message screen is complete: bytes written",
                 mine.first_screen, "less, until its first screen is complete", less.first_screen,
                 "B"});
  out.push_back({"Start-up until the first message screen is complete: bytes written",
                 mine.first_screen, "the text on that screen", mine.screen_text, "B"});
  out.push_back({"Leaving (Esc) right after the first screen: bytes written", mine.leave_now,
                 "less, q right after its first screen", less.leave_now, "B"});
  out.push_back({"Leaving (Esc) after " + std::to_string(kFewSteps) + " Downs: bytes written",
                 mine.leave_later, "less, q after " + std::to_string(kFewSteps) + " j",
                 less.leave_later, "B"});
  out.push_back({"Written private memory (Private_Dirty), long message", mine.private_dirty,
                 "less on the same text", less.private_dirty, "KiB"});
}

// ---- The runs ------------------------------------------------------------------------------

void add_steps(std::vector<Figure>& out, const Steps& mine, const Steps& less) {
  out.push_back(
      {"CPU per Down through the terminal, median of " + std::to_string(kSweeps) + " sweeps",
       median(mine.cpu.down_ns) / 1e3, "less, one line down (j)", median(less.cpu.down_ns) / 1e3,
       "us"});
  out.push_back(
      {"CPU per Up through the terminal, median of " + std::to_string(kSweeps) + " sweeps",
       median(mine.cpu.up_ns) / 1e3, "less, one line up (k)", median(less.cpu.up_ns) / 1e3, "us"});
  out.push_back({"CPU per Down through the terminal, mean", mine.cpu.down.cpu_ns / 1e3,
                 "less, one line down (j)", less.cpu.down.cpu_ns / 1e3, "us"});
  out.push_back({"CPU per Up through the terminal, mean", mine.cpu.up.cpu_ns / 1e3,
                 "less, one line up (k)", less.cpu.up.cpu_ns / 1e3, "us"});
  out.push_back(
      {"Read calls per Down", mine.cpu.down.reads, "less, same key", less.cpu.down.reads, "calls"});
  out.push_back({"Write calls per Down", mine.cpu.down.writes, "less, same key",
                 less.cpu.down.writes, "calls"});
  add_bytes(out, "Down after Down (78-character lines)", mine.down, &less.down);
  add_bytes(out, "Up after Up (78-character lines)", mine.up, &less.up);
  add_bytes(out, "Line step after one the other way", mine.turns, &less.turns);
  add_bytes(out, "PgDn", mine.page, &less.page, "same key (space)");
  add_bytes(out, "PgUp after PgUp", mine.page_up, &less.page_up, "same key (b)");
}

Steps tarnwick_long(const Fixtures& f) {
  e2e::Session s(in_dir(f.long_area.path()));
  started(s, "Message : 1");
  Steps st = measure_steps(s, f.long_lines, kPaneTop, kPaneBottom,
                           {e2e::kDown, e2e::kUp, e2e::kPgDn, e2e::kPgUp, e2e::kPgUp});
  s.send(e2e::kEsc);
  s.wait_exit();
  return st;
}

Steps less_long(const Fixtures& f) {
  e2e::Session s(less_on(less_wrapper(f, "long.txt")));
  started(s, f.long_lines[0]);
  Steps st = measure_steps(s, f.long_lines, 1, kLessRows, {"j", "k", " ", "b", "g"});
  s.send("q");
  s.wait_exit();
  return st;
}

// The first screen and leaving on the long message, tarnwick and less.
void ends_long(const Fixtures& f, std::vector<Figure>& out) {
  const Ends mine = measure_ends(
      in_dir(f.long_area.path()),
      [&](const e2e::Session& s) {
        return s.row(1).find("Message : 1") != std::string::npos &&
               shows_lines(s, f.long_lines, 0, kPaneTop, kPaneRows) &&
               s.row(25).find(kKeyLineEnd) != std::string::npos;
      },
      f.long_lines, kPaneTop, kPaneRows, e2e::kDown, e2e::kEsc);
  const Ends less = measure_ends(
      less_on(less_wrapper(f, "long.txt")),
      [&](const e2e::Session& s) {
        return shows_lines(s, f.long_lines, 0, 1, kLessRows) && !s.row(25).empty();
      },
      f.long_lines, 1, kLessRows, "j", "q");
  add_ends(out, mine, less);
}

// The message step between two 256-line messages that differ, there and back; less steps
// between the same two texts with :n and :p.
void pair_steps(const Fixtures& f, std::vector<Figure>& out) {
  auto tarnwick_shows = [](const char* number, const std::vector<std::string>& lines) {
    return [number, &lines](const e2e::Session& s) {
      return s.row(1) == std::string("Message : ") + number &&
             shows_lines(s, lines, 0, kPaneTop, kPaneRows);
    };
  };
  Bytes mine;
  {
    e2e::Session s(in_dir(f.pair_area.path()));
    started(s, "Message : 1");
    mine = bytes_per_key(s,
                         {{"+", 1, 25, tarnwick_shows("2", f.pair_lines)},
                          {"-", 1, 25, tarnwick_shows("1", f.long_lines)}},
                         10);
    s.send(e2e::kEsc);
    s.wait_exit();
  }
  auto less_shows = [](const std::vector<std::string>& lines) {
    return [&lines](const e2e::Session& s) { return shows_lines(s, lines, 0, 1, kLessRows); };
  };
  e2e::Session s(less_on(less_wrapper(f, std::vector<std::string>{"long.txt", "pair2.txt"})));
  started(s, f.long_lines[0]);
  Bytes less = bytes_per_key(
      s, {{":n", 1, 25, less_shows(f.pair_lines)}, {":p", 1, 25, less_shows(f.long_lines)}}, 10);
  s.send("q");
  s.wait_exit();
  add_bytes(out, "Message step (+ and -) between two 256-line messages", mine, &less,
            ":n and :p between the two texts");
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
  // A binary just built still has its pages dirty in the page cache, and a process mapping them
  // alone counts them as its own written memory: they are written back first.
  ::sync();
  std::vector<Figure> out;
  const Steps less = less_long(f);
  add_steps(out, tarnwick_long(f), less);
  ends_long(f, out);
  pair_steps(f, out);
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
  for (auto more : {burst_figures, first_byte_figures, instruction_figures}) {
    auto figures = more(f);
    out.insert(out.end(), figures.begin(), figures.end());
  }
  return out;
}

}  // namespace bench
