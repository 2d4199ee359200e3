// End-to-end tests of the program under faults made by the fault shim (support/fault_shim.cpp):
// every allocation of a whole session failing in turn, an end signal while the terminal takes
// output slowly behind keys typed ahead or while a message file read never returns, a message
// file read that would wait, raw mode refused, and a terminal whose writes or reads fail. However
// the program ends, it must give the terminal back as it found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/message_image.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using e2e::expect_given_back;
using e2e::has_esc;
using e2e::kSampleDir;
using e2e::with_faults;

// A generous bound for an end that should take no time at all.
constexpr auto kAtOnce = 2s;
// How long one step of a scripted session may take before the program counts as hung.
constexpr auto kStepTimeout = 20s;

// Whether a file is at path.
bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// The lines of text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// How a program ended, as a person would say it: "status 1", "killed by SIGSEGV".
std::string ending(int status) {
  if (status < 0) return "still running";
  if (status > 128) {
    const char* name = sigabbrev_np(status - 128);
    return std::string("killed by SIG") + (name ? name : std::to_string(status - 128));
  }
  return "status " + std::to_string(status);
}

// The whole file at path; empty if there is none.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last bytes of raw output, escapes and controls shown as \e and \xNN.
std::string tail(const std::string& raw) {
  std::string out;
  for (char c : raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 60))) {
    const auto u = static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", u);
    out += u == 0x1b ? "\\e" : (u < 0x20 || u >= 0x7f) ? hex : std::string(1, c);
  }
  return out;
}

// Milliseconds since t.
long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Expects exactly one line on stderr, starting with the program's name.
void expect_one_line_of_ours(const e2e::Session& s) {
  const std::string err = s.stderr_text();
  if (err.empty()) {
    ADD_FAILURE() << "nothing on stderr";
    return;
  }
  EXPECT_EQ(lines_of(err).size(), 1u) << err;
  EXPECT_EQ(err.rfind("tarnwick: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n') << err;
}

// ---- Every allocation failing in turn --------------------------------------------------------

// The lines the program may end with when memory runs out.
const std::vector<std::string> kOutOfMemoryLines = {
    "tarnwick: out of memory",
    "tarnwick: Unable to allocate memory for message text",
    "tarnwick: Unable to allocate memory for message numbers",
};

// A session over the sample area, run as a shell's foreground job so that a stop signal stops
// it: two message steps to the long message 5, a line step, a page step and a line step back, a
// shrink and a grow back, a stop and a continue, then Esc. An allocation failure may end the
// program anywhere along it (with status 1 and one line saying so) or do no harm at all (the
// session then goes on to its end, status 0). Either way it must neither crash nor hang, and the
// terminal must be given back.
class ScriptedSession {
 public:
  // Starts the session with the fault shim's settings faults and the fast clock.
  explicit ScriptedSession(const std::vector<std::string>& faults) : s_(job_options(faults)) {}

  // Runs the session to its end; what went wrong, empty if nothing.
  std::string run() {
    read_job_pid();
    std::string before;  // the screen before the resize
    const Step steps[] = {
        {"showing the first message", [] {}, [&] { return shows_message(2); }},
        {"showing message 3", [&] { s_.send("+"); }, [&] { return shows_message(3); }},
        {"showing message 5", [&] { s_.send("+"); }, [&] { return shows_message(5); }},
        {"showing line 2 on top after a line step", [&] { s_.send(e2e::kDown); },
         [&] { return pane_starts("002 "); }},
        {"showing line 18 on top after a page step", [&] { s_.send(e2e::kPgDn); },
         [&] { return pane_starts("018 "); }},
        {"showing line 17 on top after a line step back", [&] { s_.send(e2e::kUp); },
         [&] { return pane_starts("017 "); }},
        {"quiet after a shrink to 60x20",
         [&] {
           before = s_.screen_text();
           s_.resize(60, 20);
         },
         [&] { return s_.settle(200ms); }},
        {"showing the same screen after growing back to 80x25", [&] { s_.resize(80, 25); },
         [&] { return s_.screen_text() == before; }},
        {"stopped after SIGTSTP", [&] { signal_job(SIGTSTP); },
         [&] { return e2e::process_stopped(job_); }},
        {"giving the terminal back while stopped", [] {},
         [&] { return !s_.alt_screen() && s_.cursor_visible(); }},
        {"showing the same screen after SIGCONT", [&] { signal_job(SIGCONT); },
         [&] { return s_.alt_screen() && s_.screen_text() == before; }},
    };
    for (const Step& st : steps) step(st);
    const bool esc_sent = !ended_;
    if (esc_sent) s_.send(e2e::kEsc);
    if (hung_) kill_job();
    const int status = s_.wait_exit(kStepTimeout);
    if (status < 0) kill_job();
    return verdict(status, esc_sent);
  }

  // The session, to look at once it has run.
  const e2e::Session& session() const { return s_; }

 private:
  e2e::Options job_options(const std::vector<std::string>& faults) const {
    e2e::Options o = with_faults(kSampleDir, faults);
    for (std::string& e : o.env)  // the shim is for the program, not for the shell
      if (e.rfind("LD_PRELOAD=", 0) == 0) e = "JOB_PRELOAD=" + e.substr(std::strlen("LD_PRELOAD="));
    // An end for want of memory leaves what was allocated, and the C library itself loses a
    // little on some of its failures: in a sanitizer build, leaks are not what is looked at.
    e2e::add_sanitizer_options(o, "detect_leaks=0");
    o.binary = JOB_SHELL_BINARY;
    o.env.push_back("JOB_PROGRAM=" + support::kBinary);
    o.env.push_back("JOB_PID_FILE=" + pid_file());
    return o;
  }

  std::string pid_file() const { return dir_.file("pid"); }

  // Waits for job_shell to name the program's process id.
  void read_job_pid() {
    auto named = [&] {
      std::ifstream in(pid_file());
      return in >> job_ && job_ > 0;
    };
    if (!s_.wait_for(named, kStepTimeout)) {
      job_ = 0;
      fault("job_shell named no process id");
    }
  }

  // Kills the program, which in a process group of its own is out of the session's reach.
  void kill_job() const {
    if (job_ > 0) kill(job_, SIGKILL);  // never 0: that would be the test's own process group
  }

  // Sends sig to the program.
  void signal_job(int sig) const {
    if (job_ > 0) kill(job_, sig);
  }

  // Whether the screen is that of message number.
  bool shows_message(int number) const { return s_.row(1) == e2e::message_row(number); }
  // Whether the pane's first row starts with text.
  bool pane_starts(const char* text) const { return s_.row(7).rfind(text, 0) == 0; }

  // Records what went wrong while the program still ran; the session is over then.
  void fault(const std::string& what) {
    if (fault_.empty()) fault_ = what;
    hung_ = true;
    ended_ = true;
  }

  // A step of the session: what is done, and the state it should lead to.
  struct Step {
    const char* state;
    std::function<void()> act;
    std::function<bool()> done;
  };

  // Acts, then waits until the state is reached; skipped once the program has ended or a step
  // failed.
  void step(const Step& st) {
    if (ended_) return;
    st.act();
    bool ok = s_.wait_for([&] { return !s_.running() || st.done(); }, kStepTimeout);
    if (!s_.running()) {
      ended_ = true;
      ended_before_ = st.state;
    } else if (!ok) {
      fault(std::string("still running but not ") + st.state + " within 20 s");
    }
  }

  // What went wrong in a session that ended with status (-1: it did not end).
  std::string verdict(int status, bool esc_sent) const {
    std::vector<std::string> wrong;
    if (!fault_.empty()) wrong.push_back(fault_);
    const std::string err = s_.stderr_text();
    const std::vector<std::string> lines = lines_of(err);
    const std::string first = lines.empty() ? "" : lines.front();
    std::string shown;  // the first few lines that say something, for the report
    for (std::size_t i = 0, n = 0; i < lines.size() && n < 3; ++i)
      if (!lines[i].empty()) shown += (n++ ? " | " : "") + lines[i].substr(0, 100);
    const std::string before = ended_before_.empty() ? "" : " before " + ended_before_;
    const bool ours =
        lines.size() == 1 && std::find(kOutOfMemoryLines.begin(), kOutOfMemoryLines.end(), first) !=
                                 kOutOfMemoryLines.end();
    if (status < 0) {
      wrong.push_back("did not end within 20 s of Esc");
    } else if (hung_) {
      // killed by the test: its status says nothing
    } else if (status == 0 && !esc_sent) {
      wrong.push_back("status 0" + before + ", without Esc");
    } else if (status == 0 && !err.empty()) {
      wrong.push_back("status 0 but stderr holds: " + shown);
    } else if (status == 1 && !ours) {
      wrong.push_back("status 1" + before + " with " +
                      (err.empty() ? std::string("nothing on stderr")
                                   : std::to_string(lines.size()) + " stderr line(s): " + shown));
    } else if (status != 0 && status != 1) {
      wrong.push_back(ending(status) + before + (err.empty() ? "" : "; stderr: " + shown));
    }
    if (status >= 0 && !hung_) {
      std::string terminal = e2e::not_given_back(s_);
      if (!terminal.empty())
        wrong.push_back("terminal: " + terminal + " (last bytes written: " + tail(s_.raw()) + ")");
    }
    std::string out;
    for (const std::string& w : wrong) out += (out.empty() ? "" : "; ") + w;
    return out;
  }

  support::TempDir dir_;  // before s_, whose options name a file in it
  e2e::Session s_;
  int job_ = 0;  // the program's process id, job_shell's child
  bool ended_ = false, hung_ = false;
  std::string ended_before_, fault_;  // the state the program ended before; the first fault
};

// Runs the session with allocation n failing; what went wrong, empty if nothing. With trace, the
// failed allocation's call stack follows what went wrong.
std::string run_with_allocation_failing(long n, bool trace) {
  support::TempDir dir;
  std::vector<std::string> faults = {"FAULT_ALLOC_FAIL=" + std::to_string(n)};
  if (trace) faults.push_back("FAULT_ALLOC_TRACE=" + dir.file("trace"));
  try {
    ScriptedSession session(faults);
    std::string verdict = session.run();
    if (trace && !verdict.empty()) verdict += "\n" + read_text(dir.file("trace"));
    return verdict;
  } catch (const std::exception& e) {
    return std::string("the test could not run the session: ") + e.what();
  }
}

// Every allocation of the session fails in turn, eight sessions at a time. To look into one,
// set FAULTS_TEST_ALLOCATION=N (or N-M): only allocation N (or N to M) then fails, and the call
// stack of each failure mishandled is reported.
TEST(OutOfMemory, EachAllocationFailingEndsCleanlyOrDoesNoHarm) {
  support::TempDir dir;
  const std::string count_file = dir.file("allocations");
  long total = 0;
  {
    ScriptedSession clean({"FAULT_ALLOC_COUNT_FILE=" + count_file});
    ASSERT_EQ(clean.run(), "") << "without a fault\n" << clean.session().screen_text();
    std::ifstream in(count_file);
    ASSERT_TRUE(in >> total) << "no allocation count written";
  }
  ASSERT_GT(total, 0);

  // A few allocations more than the clean run made: a run may take a different path.
  long first = 1, last = total + 10;
  const char* only = std::getenv("FAULTS_TEST_ALLOCATION");
  if (only != nullptr) {
    char* end = nullptr;
    first = last = std::strtol(only, &end, 10);
    if (*end == '-') last = std::strtol(end + 1, nullptr, 10);
  }
  std::vector<std::string> verdicts(static_cast<std::size_t>(last + 1));
  std::atomic<long> next{first};
  auto worker = [&] {
    for (long n; (n = next++) <= last;)
      verdicts[static_cast<std::size_t>(n)] = run_with_allocation_failing(n, only != nullptr);
  };
  // Under qemu-user a fork from a process of many threads now and then leaves the child hung
  // before it starts the program, so there the sessions run one at a time, on this thread alone.
  if (std::getenv("TARNWICK_UNDER_QEMU") != nullptr) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (int i = 0; i < 8; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
  }

  std::string report;
  int failed = 0;
  for (long n = first; n <= last; ++n) {
    const std::string& v = verdicts[static_cast<std::size_t>(n)];
    if (v.empty()) continue;
    ++failed;
    report += "\n  allocation " + std::to_string(n) + ": " + v;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << (last - first + 1)
                       << " allocation failures mishandled (the clean run made " << total
                       << " allocations):" << report;
}

// ---- The fast clock --------------------------------------------------------------------------

// The banner's four seconds pass at once and the program goes on as after them, which every test
// of the fast clock relies on; on a 32-bit build with 64-bit time too, where the program waits
// by the new names and libstdc++ reads the clock by the old one.
TEST(FastClock, TheBannersFourSecondsPassAtOnce) {
  const auto start = Clock::now();
  e2e::Session s(with_faults(kSampleDir, {"FAULT_FAST_CLOCK=1"}));
  ASSERT_TRUE(e2e::wait_message(s, 2, 20s)) << s.screen_text();
  EXPECT_LT(ms_since(start), 2000) << "the banner took its real time";
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
}

// ---- End signals that must act at once ------------------------------------------------------

// An area of count messages, each a full pane of its own text in code page 437's box-drawing
// glyphs (three UTF-8 bytes each on screen), so that every step rewrites most of the pane.
void write_full_messages(const support::TempDir& area, int count) {
  for (int m = 1; m <= count; ++m) {
    std::string text;
    for (int line = 1; line <= 17; ++line) {
      std::string row = std::to_string(m) + " ";
      while (row.size() < 70) row += static_cast<char>(0xB0 + (m * 7 + line * 3 + row.size()) % 48);
      text += row + "\r";
    }
    area.write(std::to_string(m) + ".msg",
               support::message_image("Sender " + std::to_string(m), "Receiver",
                                      "Subject " + std::to_string(m), text));
  }
}

// 200 message steps on a terminal that takes 50 kB a second, then SIGTERM: the program must end
// at once, whether it is behind on keys it has not read or on screens the terminal has not taken.
// The steps come all at once (the program may show only where they lead) or one by one, 100 a
// second (each may be shown, and the program's writes then wait for the terminal).
class TypedAhead : public testing::TestWithParam<bool> {};

TEST_P(TypedAhead, EndSignalActsAtOnceOnASlowTerminal) {
  const bool one_by_one = GetParam();
  support::TempDir area;
  write_full_messages(area, 250);
  e2e::Options o = e2e::in(area.path());
  o.read_rate = 50000;
  e2e::Session s(o);
  ASSERT_TRUE(e2e::wait_message(s, 1, 20s)) << s.screen_text();
  if (one_by_one) {
    for (int i = 0; i < 200; ++i) {
      s.send("+");
      s.wait_for([] { return false; }, 10ms);  // the terminal meanwhile takes what it can
    }
  } else {
    s.send(std::string(200, '+'));
  }
  const std::string shown = s.row(1);
  auto sent = Clock::now();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(kAtOnce), 128 + SIGTERM)
      << "still running " << ms_since(sent) << " ms after SIGTERM, signalled showing " << shown
      << ", now " << s.row(1);
  expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Steps, TypedAhead, testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "OneByOne" : "AllAtOnce");
});

TEST(EndSignal, ActsAtOnceWhileAMessageFileReadNeverReturns) {
  support::TempDir dir;
  const std::string blocked = dir.file("blocked");
  e2e::Session s(
      with_faults(kSampleDir, {"FAULT_BLOCK_READ=3.msg", "FAULT_BLOCKED_FILE=" + blocked}));
  ASSERT_TRUE(e2e::wait_message(s, 2, 20s)) << s.screen_text();
  s.send("+");
  ASSERT_TRUE(s.wait_for([&] { return exists(blocked); }, 10s)) << "3.msg never read";
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(kAtOnce), 128 + SIGTERM) << "still running, blocked reading 3.msg";
  expect_given_back(s);
}

// A message file whose read would wait, as a device with nothing to give does (/proc/kmsg linked
// in as a message, say), ends its text there: the message shows with what arrived, here nothing,
// and the program goes on.
TEST(MessageRead, ThatWouldWaitEndsTheTextAndTheProgramGoesOn) {
  support::TempDir dir;
  const std::string blocked = dir.file("blocked");
  e2e::Session s(
      with_faults(kSampleDir, {"FAULT_WOULD_BLOCK=3.msg", "FAULT_BLOCKED_FILE=" + blocked}));
  ASSERT_TRUE(e2e::wait_message(s, 2, 20s)) << s.screen_text();
  s.send("+");
  EXPECT_TRUE(e2e::wait_message(s, 3, 3s)) << s.screen_text();
  EXPECT_TRUE(s.wait_row(11, "--- EMPTY ---", 3s)) << s.screen_text();
  EXPECT_FALSE(exists(blocked)) << "a read of 3.msg waits";
  s.send("+");
  EXPECT_TRUE(e2e::wait_message(s, 5, 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_given_back(s);
}

// ---- The terminal refusing or failing ---------------------------------------------------------

TEST(RawMode, RefusedEndsAtOnceWithOneLineAndTheTerminalUntouched) {
  e2e::Session s(with_faults(kSampleDir, {"FAULT_TCSETATTR_FAIL=1"}));
  EXPECT_EQ(s.wait_exit(5s), 1) << s.screen_text();
  expect_one_line_of_ours(s);
  EXPECT_FALSE(has_esc(s.raw())) << s.raw().size() << " bytes written, escapes among them";
  EXPECT_TRUE(s.modes_as_found());
}

// A terminal that is gone mid-session: a write or a read on it fails with EIO. The program ends
// at once with status 1 and one line, without acting on the keys it read already; acting on one
// would read 3.msg, which here never returns, so it would not end at all. For writes, the keys
// are "-+": the step back from the first message rings the bell, which is written before the
// program takes the next key; for reads, "+", which is never read.
struct Gone {
  const char* name;
  const char* fault;  // the shim's setting that makes the terminal's calls fail
  const char* keys;
};

void PrintTo(const Gone& g, std::ostream* os) {
  *os << g.name;
}

class TerminalGone : public testing::TestWithParam<Gone> {};

TEST_P(TerminalGone, EndsAtOnceWithoutActingOnKeysTypedAhead) {
  support::TempDir dir;
  const std::string gone = dir.file("gone"), acted = dir.file("acted");
  e2e::Session s(
      with_faults(kSampleDir, {std::string(GetParam().fault) + "=" + gone, "FAULT_BLOCK_READ=3.msg",
                               "FAULT_BLOCKED_FILE=" + acted}));
  ASSERT_TRUE(e2e::wait_message(s, 2, 20s)) << s.screen_text();
  s.settle();
  dir.write("gone", "");
  auto sent = Clock::now();
  s.send(GetParam().keys);
  const int status = s.wait_exit(kAtOnce);
  EXPECT_FALSE(exists(acted)) << "acted on a key typed ahead: read 3.msg";
  EXPECT_EQ(status, 1) << ending(status) << " " << ms_since(sent) << " ms after the keys";
  if (status < 0) return;
  expect_one_line_of_ours(s);
  EXPECT_TRUE(s.modes_as_found()) << "terminal modes not given back";
}

INSTANTIATE_TEST_SUITE_P(Calls, TerminalGone,
                         testing::Values(Gone{"Writes", "FAULT_WRITE_EIO_WHEN", "-+"},
                                         Gone{"Reads", "FAULT_READ_EIO_WHEN", "+"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
