// End-to-end tests of the program as a shell's job: a stop signal and its continue, stops and
// continues in bursts, signals blocked from the start, a stop it cannot see (SIGSTOP) and the
// shell's part meanwhile, a start in the background, and output held by flow control. The
// program runs under job_shell, which plays the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using e2e::expect_restored;
using e2e::in;
using e2e::kSampleDir;
using e2e::name_of;
using e2e::open_first_message;
using e2e::rule_of;
using e2e::signal_name;

// How the program starts as a job: in the foreground, or in the background with the terminal in
// the modes of the shell's line editor until job_shell gets SIGUSR1 (fg); with the signals
// blocked and ignored.
struct JobStart {
  bool background = false;
  std::vector<int> blocked, ignored;
};

// A start in the background with the signals ignored and blocked.
JobStart in_background(const std::vector<int>& ignored = {}, const std::vector<int>& blocked = {}) {
  return {true, blocked, ignored};
}

// The program as a shell's job: run by job_shell, which names its process id in a file.
class Job {
 public:
  // With the options of o.
  explicit Job(const e2e::Options& o) : s_(as_job(o)) {}
  // On the sample area and the fast clock, of terminal type term, started so.
  explicit Job(const std::string& term, const JobStart& start = {}) : Job(options(term, start)) {}

  e2e::Session& session() { return s_; }
  // The program's process id, once job_shell has named it; 0 if it never did.
  int pid() {
    if (pid_ == 0)
      s_.wait_for([&] { return std::ifstream(dir_.file("pid")) >> pid_ && pid_ > 0; }, 3s);
    return pid_;
  }
  bool stopped() { return e2e::process_stopped(pid()); }
  // Sends sig to the program, which in a process group of its own is out of the session's reach.
  void signal(int sig) {
    if (pid() > 0) kill(pid_, sig);
  }
  // Sends sig, then a continue, to the program's process group, as a shell's "kill %1" does.
  void kill_job(int sig) {
    if (pid() <= 0) return;  // never 0: that would be the test's own process group
    kill(-pid_, sig);
    kill(-pid_, SIGCONT);
  }

 private:
  static e2e::Options options(const std::string& term, const JobStart& start) {
    e2e::Options o = e2e::with_faults(kSampleDir, {"FAULT_FAST_CLOCK=1"});
    for (std::string& e : o.env) {
      // The shim is for the program, not for the shell.
      if (e.rfind("LD_PRELOAD=", 0) == 0) e = "JOB_PRELOAD=" + e.substr(std::strlen("LD_PRELOAD="));
      if (e.rfind("TERM=", 0) == 0) e = "TERM=" + term;
    }
    if (start.background) o.env.push_back("JOB_BACKGROUND=1");
    o.blocked_signals = start.blocked;
    o.ignored_signals = start.ignored;
    return o;
  }
  e2e::Options as_job(e2e::Options o) const {
    o.binary = JOB_SHELL_BINARY;
    o.env.push_back("JOB_PROGRAM=" + support::kBinary);
    o.env.push_back("JOB_PID_FILE=" + dir_.file("pid"));
    return o;
  }

  support::TempDir dir_;  // before s_, whose options name a file in it
  e2e::Session s_;
  int pid_ = 0;
};

// ---- A stop signal and its continue --------------------------------------------------------

// A stop signal from outside gives the terminal back while the program is stopped; continued, it
// takes the terminal again with the same screen, and keys work as before. The program runs as a
// shell's foreground job here, since a stop signal to the leader of a session is discarded.
TEST(StopSignal, GivesTheTerminalBackUntilContinued) {
  Job job(in(kSampleDir));
  e2e::Session& s = job.session();
  open_first_message(s);
  const std::string before = s.screen_text();
  ASSERT_GT(job.pid(), 0);
  auto job_stopped = [&] { return job.stopped(); };
  ASSERT_EQ(kill(job.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_for(job_stopped, 3s));
  s.settle();
  expect_restored(s);
  EXPECT_TRUE(s.keys_raise_signals());
  ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen() && s.screen_text() == before; }, 3s))
      << s.screen_text();
  s.settle();
  EXPECT_FALSE(job_stopped());
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_FALSE(s.keys_raise_signals());
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
}

// Whether the alternate set that SO (^N) enters and SI (^O) leaves is on after bytes.
bool shifted_out(std::string_view bytes) {
  const std::size_t in = bytes.rfind('\x0e'), out = bytes.rfind('\x0f');
  return in != std::string_view::npos && (out == std::string_view::npos || out < in);
}

// On a vt100 in the C locale the rules come from its alternate set, made ready by enacs once
// the terminal is taken, and again once it is taken back after a stop, since the shell may have
// changed it meanwhile; the set is off at the stop and at the end.
TEST(StopSignal, LeavesTheAlternateSetAndMakesItReadyAgain) {
  e2e::Options o = in(kSampleDir);
  o.env = {"TERM=vt100", "LANG=C", "LC_ALL=C"};
  Job job(o);
  e2e::Session& s = job.session();
  open_first_message(s);
  EXPECT_EQ(s.row(6), rule_of("─")) << s.screen_text();
  const std::string enacs = "\x1b(B\x1b)0";
  const auto count = [&](std::string_view bytes) {
    int n = 0;
    for (std::size_t at = bytes.find(enacs); at != std::string_view::npos;
         at = bytes.find(enacs, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(s.raw()), 1);
  ASSERT_GT(job.pid(), 0);
  ASSERT_EQ(kill(job.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_for([&] { return job.stopped(); }, 3s));
  s.settle();
  EXPECT_FALSE(shifted_out(s.raw()));
  const std::size_t stopped_at = s.raw().size();
  ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
  ASSERT_TRUE(
      s.wait_for([&] { return s.row(6) == rule_of("─") && s.raw().size() > stopped_at; }, 3s))
      << s.screen_text();
  s.settle();
  EXPECT_EQ(count(s.raw_since(stopped_at)), 1);
  EXPECT_FALSE(shifted_out(s.raw()));
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  EXPECT_FALSE(shifted_out(s.raw()));
}

// ---- Stops, continues and the signal mask the program starts with ----------------------------

// The terminal as the program holds it: its screen, the alternate screen and keypad transmit
// as its entry has them, the raw modes and the cursor hidden.
struct Taken {
  std::string screen;
  bool alternate, keypad;

  explicit Taken(const e2e::Session& s)
      : screen(s.screen_text()), alternate(s.alt_screen()), keypad(s.keypad_transmit()) {}
  // Whether the terminal is held so again.
  bool again(const e2e::Session& s) const {
    return s.alt_screen() == alternate && s.keypad_transmit() == keypad &&
           !s.keys_raise_signals() && !s.cursor_visible() && s.screen_text() == screen;
  }
};

// However close a continue follows a stop, the program ends up running with its terminal taken
// again; a stop after the last continue leaves it stopped with the terminal given back. Bursts
// of pairs sent as fast as they go, every other one ending on a lone stop.
class StopBursts : public testing::TestWithParam<std::string> {};

TEST_P(StopBursts, EndRunningAfterAContinueAndStoppedAfterAStop) {
  Job job(GetParam());
  e2e::Session& s = job.session();
  open_first_message(s);
  const Taken taken(s);
  ASSERT_GT(job.pid(), 0);
  constexpr int kBursts = 20, kPairs = 20;
  int stuck = 0, not_stopped = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    const bool lone_stop = burst % 2 == 1;
    for (int i = 0; i < kPairs; ++i) {
      job.signal(SIGTSTP);
      job.signal(SIGCONT);
    }
    if (lone_stop) job.signal(SIGTSTP);
    if (lone_stop) {
      auto given_back = [&] { return job.stopped() && e2e::not_given_back(s).empty(); };
      if (!s.wait_for(given_back, 2s) || (s.settle(), !given_back())) ++not_stopped;
      job.signal(SIGCONT);
    }
    auto running = [&] { return !job.stopped() && taken.again(s); };
    if (!s.wait_for(running, 2s) || (s.settle(), !running())) {
      ++stuck;
      job.signal(SIGCONT);  // so that the next burst starts from a running program
      s.wait_for(running, 2s);
    }
  }
  EXPECT_EQ(stuck, 0) << "bursts of " << kBursts << " after which the program did not run again";
  EXPECT_EQ(not_stopped, 0) << "of " << kBursts / 2
                            << " bursts ending on a stop left it running or the terminal taken";
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  e2e::expect_given_back(s);
}

// With a type's entry and with the built-in strings that stand in for a missing one.
INSTANTIATE_TEST_SUITE_P(Types, StopBursts, testing::Values("screen", "xterm-ghostty"), name_of);

// Started with SIGWINCH, SIGTSTP and SIGTERM blocked, as some job runners and profilers start
// their children with some of them, the program still follows a resize, stops on SIGTSTP and
// ends on SIGTERM.
TEST(StartMask, BlockedSignalsAreStillActedOn) {
  Job job("xterm-256color", {false, {SIGWINCH, SIGTSTP, SIGTERM}, {}});
  e2e::Session& s = job.session();
  open_first_message(s);
  const Taken taken(s);
  s.resize(60, 20);
  s.settle(300ms);
  s.resize(80, 25);
  EXPECT_TRUE(s.wait_for([&] { return s.screen_text() == taken.screen; }, 3s)) << s.screen_text();
  job.signal(SIGTSTP);
  EXPECT_TRUE(s.wait_for([&] { return job.stopped() && e2e::not_given_back(s).empty(); }, 3s))
      << e2e::not_given_back(s);
  job.signal(SIGCONT);
  EXPECT_TRUE(s.wait_for([&] { return !job.stopped() && taken.again(s); }, 3s)) << s.screen_text();
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  job.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(3s), 128 + SIGTERM);
  e2e::expect_given_back(s);
}

// ---- Stops the program cannot see, and a start in the background ----------------------------

// Writes bytes to the terminal as another program on it (a shell) would.
void write_as_other(const e2e::Session& s, std::string_view bytes) {
  const int fd = open(s.device().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << s.device();
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The modes a shell leaves a job it continues: those it was started with, but for one flag, so
// that they tell apart from them.
termios shell_modes(const e2e::Session& s) {
  termios t = s.modes_found();
  t.c_lflag ^= ECHOCTL;
  return t;
}

// SIGSTOP cannot be caught, so nothing gives the terminal back. Continued with nothing changed,
// as after a debugger's attach and detach, the program goes on as it was. A shell that finds its
// job stopped sets modes of its own and writes its report and prompt over the program's screen,
// either in place or once it has taken the terminal back into its own process group; continued
// by "fg", the program finds its modes gone and takes the terminal again with the same screen,
// and the modes the shell gave it there are the ones it gives back at the end. Continued in the
// background first ("bg"), it waits for the foreground without writing a byte.
enum class Shell { kLeavesIt, kActsInPlace, kTakesItBack };

class UnseenStop : public testing::TestWithParam<Shell> {};

constexpr std::string_view kShellReport =
    "\r\n[1]+  Stopped                 tarnwick\r\n$ fg\r\ntarnwick\r\n";

TEST_P(UnseenStop, ContinuedItTakesTheTerminalBackWithTheSameScreen) {
  const Shell shell = GetParam();
  Job job("xterm-256color");
  e2e::Session& s = job.session();
  open_first_message(s);
  const Taken taken(s);
  job.signal(SIGSTOP);
  ASSERT_TRUE(s.wait_for([&] { return job.stopped(); }, 3s));
  termios given = s.modes_found();  // the modes the shell gives the program at the continue
  if (shell == Shell::kActsInPlace) {
    given = shell_modes(s);
    s.set_modes(given);
  }
  if (shell == Shell::kTakesItBack) s.signal(SIGUSR2);  // job_shell takes the terminal back
  if (shell != Shell::kLeavesIt) {
    s.wait_for([] { return false; }, 100ms);
    write_as_other(s, kShellReport);
    s.settle();
    ASSERT_NE(s.screen_text(), taken.screen);
  }
  if (shell == Shell::kTakesItBack) {
    const std::size_t written = s.raw().size();
    job.signal(SIGCONT);  // bg
    s.wait_for([] { return false; }, 200ms);
    EXPECT_TRUE(s.wait_for([&] { return job.stopped(); }, 3s)) << "not waiting for fg";
    s.settle();
    EXPECT_EQ(s.raw().size(), written) << "wrote in the background";
    s.signal(SIGUSR1);  // fg
  } else {
    job.signal(SIGCONT);
  }
  EXPECT_TRUE(s.wait_for([&] { return !job.stopped() && taken.again(s); }, 3s))
      << "raw modes: " << !s.keys_raise_signals() << "\n"
      << s.screen_text();
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  expect_restored(s);
  EXPECT_TRUE(e2e::same_modes(s.modes(), given)) << "not the modes found in the foreground";
}

std::string shell_name(const testing::TestParamInfo<Shell>& info) {
  const char* names[] = {"ShellLeavesIt", "ShellActsInPlace", "ShellTakesItBack"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Shells, UnseenStop,
                         testing::Values(Shell::kLeavesIt, Shell::kActsInPlace,
                                         Shell::kTakesItBack),
                         shell_name);

// An ending signal sent as "kill %1" sends it (the signal, then a continue) to a job stopped so,
// whose terminal the shell has taken back, gives the terminal back and ends the program at once.
TEST(UnseenStop, EndSignalOnceTheShellTookTheTerminalGivesItBackAtOnce) {
  Job job("xterm-256color");
  e2e::Session& s = job.session();
  open_first_message(s);
  job.signal(SIGSTOP);
  ASSERT_TRUE(s.wait_for([&] { return job.stopped(); }, 3s));
  s.signal(SIGUSR2);
  s.wait_for([] { return false; }, 100ms);
  write_as_other(s, kShellReport);
  job.kill_job(SIGTERM);
  EXPECT_EQ(s.wait_exit(2s), 128 + SIGTERM) << "still running after kill %1";
  e2e::expect_given_back(s);
}

// Started in the background ("tarnwick &"), the program waits, stopped as a job that reaches for
// its terminal is, and touches nothing of the terminal: no byte written, the modes of the shell's
// line editor left as they are.
void expect_waiting_untouched(Job& job, const termios& prompt) {
  e2e::Session& s = job.session();
  EXPECT_TRUE(s.wait_for([&] { return job.stopped(); }, 5s)) << "not waiting, stopped";
  s.settle();
  EXPECT_TRUE(s.raw().empty()) << s.raw().size() << " bytes written";
  EXPECT_TRUE(e2e::same_modes(s.modes(), prompt)) << "the modes of the shell's line editor changed";
}

// The modes of the shell's line editor, as job_shell sets them while the job is in the background.
termios prompt_modes(const e2e::Session& s) {
  termios t = s.modes_found();
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  return t;
}

// While it waits, an ending signal sent as "kill %1" sends it (the signal, then a continue) ends
// it at once, with the terminal still untouched.
class BackgroundEnd : public testing::TestWithParam<int> {};

TEST_P(BackgroundEnd, EndsAtOnceTouchingNothing) {
  const int sig = GetParam();
  Job job("xterm-256color", in_background());
  e2e::Session& s = job.session();
  ASSERT_GT(job.pid(), 0);
  const termios prompt = prompt_modes(s);
  expect_waiting_untouched(job, prompt);
  job.kill_job(sig);
  EXPECT_EQ(s.wait_exit(2s), 128 + sig) << "still waiting after kill %1";
  EXPECT_TRUE(s.raw().empty()) << s.raw().size() << " bytes written";
  EXPECT_TRUE(e2e::same_modes(s.modes(), prompt)) << "the modes of the shell's line editor changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, BackgroundEnd, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return signal_name(info.param); });

// A continue while still in the background ("bg") leaves it waiting, untouched; brought to the
// foreground ("fg"), it takes the terminal then, and the modes it gives back at the end are the
// ones the shell gave it there, not those of the line editor it saw while it waited. So too when
// it was started with SIGTTOU ignored or blocked, which would let it take the terminal from the
// background.
class Background : public testing::TestWithParam<JobStart> {};

std::string start_name(const testing::TestParamInfo<JobStart>& info) {
  const char* names[] = {"AsUsual", "TtouIgnored", "TtouBlocked"};
  return names[info.index];
}

TEST_P(Background, TakesTheTerminalInTheForegroundWithTheModesFoundThere) {
  Job job("xterm-256color", GetParam());
  e2e::Session& s = job.session();
  ASSERT_GT(job.pid(), 0);
  const termios prompt = prompt_modes(s);
  expect_waiting_untouched(job, prompt);
  kill(-job.pid(), SIGCONT);
  s.wait_for([] { return false; }, 200ms);
  expect_waiting_untouched(job, prompt);
  s.signal(SIGUSR1);  // job_shell's fg
  open_first_message(s);
  EXPECT_FALSE(s.keys_raise_signals());
  s.send("+");
  EXPECT_TRUE(s.wait_row(1, "Message : 3", 3s)) << s.screen_text();
  s.send(e2e::kEsc);
  EXPECT_EQ(s.wait_exit(3s), 0);
  e2e::expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Starts, Background,
                         testing::Values(in_background(), in_background({SIGTTOU}),
                                         in_background({}, {SIGTTOU})),
                         start_name);

// ---- Output held by flow control -------------------------------------------------------------

// Output the terminal has stopped: by the stop character (^S) once another program has turned
// IXON on, or by another program's tcflow(TCOOFF). An ending signal still gives the terminal
// back, output restarted first, and ends the program at once.
struct Hold {
  const char* name;
  void (*hold)(e2e::Session&);
};

void PrintTo(const Hold& h, std::ostream* os) {
  *os << h.name;
}

class HeldOutput : public testing::TestWithParam<Hold> {};

TEST_P(HeldOutput, EndSignalGivesTheTerminalBackAtOnce) {
  e2e::Session s(in(kSampleDir));
  open_first_message(s);
  GetParam().hold(s);
  s.send("+");
  ASSERT_FALSE(s.wait_row(1, "Message : 3", 300ms)) << "output not held";
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(2s), 128 + SIGTERM) << "still running, output held";
  e2e::expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldOutput,
                         testing::Values(Hold{"StopCharacterWithIxon",
                                              [](e2e::Session& s) {
                                                termios t = s.modes();
                                                t.c_iflag |= IXON;
                                                s.set_modes(t);
                                                s.send("\x13");
                                              }},
                                         Hold{"TcflowOffByAnotherProgram",
                                              [](e2e::Session& s) {
                                                const int fd = open(s.device().c_str(),
                                                                    O_RDWR | O_NOCTTY | O_CLOEXEC);
                                                ASSERT_GE(fd, 0) << s.device();
                                                EXPECT_EQ(tcflow(fd, TCOOFF), 0);
                                                close(fd);
                                              }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
