// In-process benchmarks with Google Benchmark: the directory scan against a bare directory
// read, the message load against plain reads of the same file, drawing and scrolling on the
// emulated screen, and key decoding of input that never ends its escape sequence. Each figure
// is the median CPU time of five repetitions, interleaved at random.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "console/conio.h"
#include "console/terminal/keys.h"
#include "figures.h"
#include "fixtures.h"
#include "msgbase/loader.h"
#include "msgbase/scan.h"
#include "support/fake_device.h"
#include "viewer/message_screen.h"
#include "viewer/pane.h"

namespace bench {
namespace {

// ---- Message base ------------------------------------------------------------------------

long count_entries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("cannot read the directory " + dir);
  long n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// Opens path and reads up to limit bytes in the loader's 64 KiB blocks.
std::size_t read_prefix(const std::string& path, std::size_t limit) {
  static char block[64 * 1024];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::size_t got = 0;
  for (ssize_t n; got < limit && (n = read(fd, block, sizeof block)) > 0;)
    got += static_cast<std::size_t>(n);
  close(fd);
  return got;
}

int load(const std::string& dir, const char* name) {
  int fd = open_message_file(dir.c_str(), name);
  if (fd < 0) throw std::runtime_error("cannot open " + dir + "/" + name);
  return load_message(fd);
}

// ---- Emulated screen -----------------------------------------------------------------------

// Draws the long message once, as the key loop leaves it: the pane is the active window.
Pane drawn_long_message(const Fixtures& f) {
  support::install();
  int lines = load(f.long_area.path(), "1.msg");
  msg_numbers.assign(1, 1);
  support::key(kKeyEsc);
  ShowMessage(0, lines);
  Pane pane;
  pane.lines = lines;
  pane.bottom = kPaneRows - 1;
  return pane;
}

// Starts the pane over at the top, or at the last page when from_end.
void restart(Pane& pane, bool from_end) {
  conio::clrscr();
  pane = fill_pane(pane.lines);
  while (from_end && pane.bottom + 1 < pane.lines) scroll_pane(pane, conio::kScanDown);
}

// Times one scroll key; a pane that cannot move on is started over with the timer stopped.
void scroll_key(benchmark::State& state, const Fixtures& f, int scan) {
  Pane pane = drawn_long_message(f);
  bool up = scan == conio::kScanUp;
  restart(pane, up);
  for (auto _ : state) {
    bool stuck = up                         ? pane.top == 0
                 : scan == conio::kScanDown ? pane.bottom + 1 >= pane.lines
                                            : pane.top + kPageStep >= pane.lines;
    if (stuck) {
      state.PauseTiming();
      restart(pane, up);
      state.ResumeTiming();
    }
    scroll_pane(pane, scan);
  }
}

void show_message(benchmark::State& state, const Fixtures& f) {
  drawn_long_message(f);
  for (auto _ : state) {
    support::key(kKeyEsc);
    benchmark::DoNotOptimize(ShowMessage(0, 256));
  }
}

// ---- Key decoding ------------------------------------------------------------------------

// Typed input that never ends its escape sequence: ESC [ and then digits, bytes long.
std::string unterminated(std::size_t bytes) {
  std::string s = "\x1b[";
  while (s.size() < bytes) s += static_cast<char>('0' + s.size() % 10);
  return s;
}

// Takes keys off the front of input as the session does, while more may come, then the rest.
std::size_t decode_all(std::string_view input, const std::vector<terminal::KeySequence>& keys) {
  std::size_t n = 0;
  for (;;) {
    terminal::Decoded k = terminal::decode_key(input, true, keys);
    if (k.used == 0) k = terminal::decode_key(input, false, keys);
    input.remove_prefix(k.used);
    ++n;
    if (input.empty()) return n;
  }
}

// ---- Registration and results --------------------------------------------------------------

struct Case {
  std::string name;
  std::function<void(benchmark::State&)> run;
};

std::vector<Case> cases(const Fixtures& f) {
  const std::string huge_text = f.huge_text_area.file("1.msg");
  const std::string huge_lf = f.huge_lf_area.file("1.msg");
  const std::string sample5 = f.sample_dir + "/5.msg";
  return {
      {"scan/find_em/8192",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(find_em(f.files8192.path().c_str(), nullptr));
       }},
      {"scan/readdir/8192",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(count_entries(f.files8192.path()));
       }},
      {"scan/find_em/40000",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(find_em(f.files40000.path().c_str(), nullptr));
       }},
      {"scan/readdir/40000",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(count_entries(f.files40000.path()));
       }},
      {"load/message/5.msg",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(load(f.sample_dir, "5.msg"));
       }},
      {"load/read64k/5.msg",
       [sample5](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(read_prefix(sample5, 64 << 10));
       }},
      {"load/message/huge_text",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(load(f.huge_text_area.path(), "1.msg"));
       }},
      {"load/read64k/huge_text",
       [huge_text](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(read_prefix(huge_text, 64 << 10));
       }},
      {"load/message/huge_lf",
       [&f](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(load(f.huge_lf_area.path(), "1.msg"));
       }},
      {"load/readall/huge_lf",
       [huge_lf](auto& s) {
         for (auto _ : s) benchmark::DoNotOptimize(read_prefix(huge_lf, SIZE_MAX));
       }},
      {"screen/ShowMessage", [&f](auto& s) { show_message(s, f); }},
      {"screen/Down", [&f](auto& s) { scroll_key(s, f, conio::kScanDown); }},
      {"screen/Up", [&f](auto& s) { scroll_key(s, f, conio::kScanUp); }},
      {"screen/PgDn", [&f](auto& s) { scroll_key(s, f, conio::kScanPgDn); }},
      {"keys/unterminated/4M",
       [](auto& s) {
         const std::string input = unterminated(4 << 20);
         const auto keys = terminal::terminal_keys(terminal::Terminfo());
         for (auto _ : s) benchmark::DoNotOptimize(decode_all(input, keys));
       }},
      {"keys/unterminated/4x1M",
       [](auto& s) {
         const std::string input = unterminated(1 << 20);
         const auto keys = terminal::terminal_keys(terminal::Terminfo());
         for (auto _ : s)
           for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(decode_all(input, keys));
       }},
  };
}

// Keeps the median CPU time of every benchmark, in nanoseconds, and shows the usual console.
// The usual console goes to stderr, leaving stdout to the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(isatty(STDERR_FILENO) ? OO_Defaults : OO_Tabular) {
    SetOutputStream(&std::cerr);
    SetErrorStream(&std::cerr);
  }
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] =
            r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
    ConsoleReporter::ReportRuns(runs);
  }
};

struct Pairing {
  const char* what;
  const char* mine;
  const char* baseline_label;
  const char* baseline;  // null for a figure that stands alone
  double scale;          // from nanoseconds to the unit
  const char* unit;
};

constexpr Pairing kPairings[] = {
    {"Scan 8192 files (find_em)", "scan/find_em/8192", "opendir/readdir count", "scan/readdir/8192",
     1e-3, "us"},
    {"Scan 40,000 files (find_em)", "scan/find_em/40000", "opendir/readdir count",
     "scan/readdir/40000", 1e-3, "us"},
    {"Load 5.msg, longest sample (22 KB)", "load/message/5.msg", "open + read() first 64 KiB",
     "load/read64k/5.msg", 1e-3, "us"},
    {"Load 100 MB text, CR every ~70 bytes", "load/message/huge_text", "open + read() first 64 KiB",
     "load/read64k/huge_text", 1e-3, "us"},
    {"Load 100 MB of LF then one line", "load/message/huge_lf", "open + read() whole file",
     "load/readall/huge_lf", 1e-6, "ms"},
    {"ShowMessage draw, emulated screen", "screen/ShowMessage", "", nullptr, 1e-3, "us"},
    {"Down, emulated screen", "screen/Down", "", nullptr, 1, "ns"},
    {"Up, emulated screen", "screen/Up", "", nullptr, 1, "ns"},
    {"PgDn, emulated screen", "screen/PgDn", "", nullptr, 1, "ns"},
    {"Key decoding: one unterminated ESC [ sequence of 4 MB", "keys/unterminated/4M",
     "four of 1 MB each", "keys/unterminated/4x1M", 1e-6, "ms"},
};

}  // namespace

std::vector<Figure> micro_figures(const Fixtures& f, int argc, char** argv) {
  disp_text = new TextLine[kMaxLines]();
  std::vector<std::string> args(argv, argv + argc);
  args.push_back("--benchmark_enable_random_interleaving=true");
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  int n = static_cast<int>(arg_ptrs.size());
  benchmark::Initialize(&n, arg_ptrs.data());
  for (const Case& c : cases(f))
    benchmark::RegisterBenchmark(c.name.c_str(), c.run)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::vector<Figure> figures;
  for (const Pairing& p : kPairings) {
    if (!collector.medians.count(p.mine)) continue;
    Figure fig{p.what, collector.medians[p.mine] * p.scale, "", 0, p.unit};
    if (p.baseline && collector.medians.count(p.baseline)) {
      fig.baseline = p.baseline_label;
      fig.base = collector.medians[p.baseline] * p.scale;
    }
    figures.push_back(fig);
  }
  return figures;
}

}  // namespace bench
