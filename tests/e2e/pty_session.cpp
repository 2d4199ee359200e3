// The program in a pseudo-terminal: starts it on a fresh pseudo-terminal, plays everything it
// writes into the emulated terminal, and sends the terminal's answers to its queries back.
#include "e2e/pty_session.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The sequence that leaves the alternate screen; the session keeps the alternate screen's last
// contents when it sees it, since they vanish from the emulator at once.
constexpr std::string_view kLeaveAlt = "\x1b[?1049l";

// Upper bound for settle, so that a program that never stops writing cannot hang a test.
constexpr milliseconds kSettleCap{10000};
// Most output one pump takes, so that a program that never stops writing still lets it return.
constexpr std::size_t kPumpMax = 1u << 20;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int remaining_ms(Clock::time_point deadline, int slice) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  return static_cast<int>(std::min<long long>(left, slice));
}

// Length of the longest tail of bytes that is a proper beginning of kLeaveAlt.
std::size_t partial_leave_alt(std::string_view bytes) {
  for (std::size_t n = std::min(bytes.size(), kLeaveAlt.size() - 1); n > 0; --n)
    if (bytes.substr(bytes.size() - n) == kLeaveAlt.substr(0, n)) return n;
  return 0;
}

int open_capture(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  return fd;
}

// The entry of env that sets name, or its end.
std::vector<std::string>::iterator setting(std::vector<std::string>& env, const std::string& name) {
  return std::find_if(env.begin(), env.end(),
                      [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

}  // namespace

std::vector<std::string> program_env(const Options& o) {
  std::vector<std::string> env = o.env;
  // A sanitizer build's options reach the program too, so its reports follow the test's rules,
  // and so does where a build for another architecture finds that system's files. Options the
  // test gives itself take the place of the inherited ones.
  auto pass_on = [&](const char* name) {
    if (const char* value = std::getenv(name); value != nullptr && setting(env, name) == env.end())
      env.push_back(std::string(name) + "=" + value);
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) pass_on(name);
  for (const char* name : kTargetSystem) pass_on(name);
  if (!o.fast_clock) return env;
  env.push_back(o.fast_clock_when.empty() ? "FAULT_FAST_CLOCK=1"
                                          : "FAULT_FAST_CLOCK_WHEN=" + o.fast_clock_when);
  if (setting(env, "LD_PRELOAD") == env.end())
    env.push_back("LD_PRELOAD=" + support::kFaultShimNoAlloc);
  // A sanitizer's runtime insists on coming first among the libraries; the shim comes before it.
  const std::string link_order = "verify_asan_link_order=0";
  if (auto asan = setting(env, "ASAN_OPTIONS"); asan != env.end())
    *asan += ":" + link_order;
  else
    env.push_back("ASAN_OPTIONS=" + link_order);
  return env;
}

struct Session::Impl {
  Options opt;
  support::TempDir files;  // holds the stdout and stderr captures
  std::string stderr_path = files.file("stderr");
  std::string stdout_path = files.file("stdout");
  pid_t pid = -1;
  int master = -1;
  std::string device;  // the terminal's own side, the program's
  bool eof = false;
  bool reaped = false;
  int status = 0;
  rusage usage{};
  termios found_modes{};  // the terminal's modes before the program started
  double budget = 0;      // bytes the terminal may take now, under a limited read rate
  Clock::time_point budget_at = Clock::now();

  support::EmulatedTerminal term{opt.rows, opt.cols, [this](std::string_view b) { answer(b); }};

  std::string raw;
  mutable std::string file_raw;
  std::string held;  // output held back because it may begin kLeaveAlt
  bool left_alt = false;
  std::vector<std::string> alt_rows;

  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);  // from opt.charset, when it is given
  std::string unconverted;  // the start of a character whose end is still to come

  explicit Impl(const Options& o) : opt(o) {
    if (opt.charset.empty()) return;
    to_utf8 = iconv_open("UTF-8", opt.charset.c_str());
    if (to_utf8 == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("iconv cannot convert " + opt.charset + " to UTF-8");
  }
  ~Impl() {
    if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
  }
  std::string converted(std::string_view bytes);

  void spawn();
  bool pump(int timeout_ms);
  std::size_t allowance(int timeout_ms);
  void feed(std::string_view bytes);
  void flush_held();
  void answer(std::string_view bytes);
  bool reap(bool block);
  void drain() {
    while (pump(0)) {
    }
    flush_held();
  }
};

// Answers to the program's queries (device attributes, cursor position) go back as input.
void Session::Impl::answer(std::string_view bytes) {
  if (master < 0) return;
  while (!bytes.empty()) {
    ssize_t n = ::write(master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full input queue drops the answer; the program asked too much
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Session::Impl::spawn() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  char slave_name[128];
  if (ptsname_r(master, slave_name, sizeof slave_name) != 0)
    throw std::runtime_error("cannot name the pseudo-terminal");
  device = slave_name;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(term.rows());
  size.ws_col = static_cast<unsigned short>(term.cols());
  ioctl(master, TIOCSWINSZ, &size);
  tcgetattr(master, &found_modes);

  // Everything the child needs is prepared here: between fork and exec only plain calls.
  std::vector<char*> argv = {opt.binary.data(), nullptr};
  std::vector<std::string> env = program_env(opt);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int err_fd = opt.stderr_to_terminal ? -1 : open_capture(stderr_path);
  int out_fd = opt.stdout_to_file ? open_capture(stdout_path) : -1;
  int in_fd = opt.stdin_from_null ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  const char* dir = opt.dir.c_str();
  const std::vector<int>& ignored = opt.ignored_signals;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : opt.blocked_signals) sigaddset(&blocked, sig);

  pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    for (int sig : ignored) ::signal(sig, SIG_IGN);
    const rlimit no_core{0, 0};  // a signal that dumps core leaves no file in the directory
    setrlimit(RLIMIT_CORE, &no_core);
    setsid();
    int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) _exit(125);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(in_fd >= 0 ? in_fd : slave, 0);
    dup2(out_fd >= 0 ? out_fd : slave, 1);
    dup2(err_fd >= 0 ? err_fd : slave, 2);
    if (slave > 2) ::close(slave);
    if (::chdir(dir) != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (int fd : {err_fd, out_fd, in_fd})
    if (fd >= 0) ::close(fd);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

// How many bytes of output the terminal may take now, waiting up to timeout_ms for some when the
// read rate is limited. The budget holds at most a twentieth of a second's worth, so a quiet
// spell buys no burst; once the program has ended its output is taken at once.
std::size_t Session::Impl::allowance(int timeout_ms) {
  if (opt.read_rate <= 0 || reaped) return kPumpMax;
  const double cap = std::max(512.0, opt.read_rate / 20.0);
  auto refill = [&] {
    auto now = Clock::now();
    budget = std::min(
        cap, budget + opt.read_rate * std::chrono::duration<double>(now - budget_at).count());
    budget_at = now;
  };
  refill();
  if (budget < 1 && timeout_ms > 0) {
    ::poll(nullptr, 0, std::min(timeout_ms, 5));
    refill();
  }
  return budget < 1 ? 0 : static_cast<std::size_t>(budget);
}

// Reads what the program wrote, waiting up to timeout_ms for the first byte; true if any came.
bool Session::Impl::pump(int timeout_ms) {
  if (master < 0 || eof) {
    flush_held();
    if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
    return false;
  }
  const std::size_t limit = allowance(timeout_ms);
  if (limit == 0) {
    flush_held();
    return false;
  }
  pollfd p{master, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) {
    flush_held();
    return false;
  }
  bool got = false;
  char buf[8192];
  for (std::size_t total = 0; total < limit;) {
    ssize_t n = ::read(master, buf, std::min(sizeof buf, limit - total));
    if (n > 0) {
      got = true;
      total += static_cast<std::size_t>(n);
      if (opt.read_rate > 0) budget -= static_cast<double>(n);
      raw.append(buf, static_cast<std::size_t>(n));
      feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) {
      eof = true;  // EIO: every holder of the terminal's other side has closed it
      flush_held();
    }
    break;
  }
  return got;
}

// The program's bytes as the emulator reads them: in UTF-8. A byte the set does not have shows
// as U+FFFD, so that a test sees it.
std::string Session::Impl::converted(std::string_view bytes) {
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string in = unconverted + std::string(bytes), out;
  unconverted.clear();
  char* from = in.data();
  std::size_t left = in.size();
  while (left > 0) {
    char buf[4096];
    char* to = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(to_utf8, &from, &left, &to, &room);
    out.append(buf, static_cast<std::size_t>(to - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) {  // the input ends inside a character
      unconverted.assign(from, left);
      break;
    }
    out += "\xEF\xBF\xBD";
    ++from;
    --left;
  }
  return out;
}

void Session::Impl::feed(std::string_view bytes) {
  std::string data = held + converted(bytes);
  held.clear();
  std::string_view rest = data;
  for (std::size_t at; (at = rest.find(kLeaveAlt)) != std::string_view::npos;) {
    term.write(rest.substr(0, at));
    if (term.props().alt) {
      alt_rows.clear();
      for (int y = 1; y <= term.rows(); ++y) alt_rows.push_back(term.row(y));
      left_alt = true;
    }
    term.write(kLeaveAlt);
    rest.remove_prefix(at + kLeaveAlt.size());
  }
  std::size_t keep = partial_leave_alt(rest);
  term.write(rest.substr(0, rest.size() - keep));
  held = std::string(rest.substr(rest.size() - keep));
}

void Session::Impl::flush_held() {
  if (held.empty()) return;
  std::string bytes;
  bytes.swap(held);
  term.write(bytes);
}

bool Session::Impl::reap(bool block) {
  if (reaped || pid <= 0) return reaped;
  int st = 0;
  pid_t r;
  do {
    r = ::wait4(pid, &st, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r == pid) {
    reaped = true;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
  }
  return reaped;
}

Session::Session(const Options& options) {
  auto impl = std::make_unique<Impl>(options);
  impl->spawn();
  impl_ = impl.release();
}

Session::~Session() {
  if (impl_->pid > 0 && !impl_->reaped) {
    ::kill(impl_->pid, SIGKILL);
    impl_->reap(true);
  }
  if (impl_->master >= 0) ::close(impl_->master);
  delete impl_;
}

void Session::send(std::string_view bytes) {
  while (!bytes.empty() && impl_->master >= 0) {
    ssize_t n = ::write(impl_->master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      impl_->pump(5);  // the program reads slowly: keep taking its output meanwhile
    } else {
      return;  // the terminal is gone
    }
  }
}

bool Session::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= deadline) return false;
    impl_->pump(remaining_ms(deadline, 10));
  }
}

bool Session::wait_row(int y, std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for([&] { return row(y).find(text) != std::string::npos; }, timeout);
}

bool Session::settle(std::chrono::milliseconds quiet) {
  auto cap = Clock::now() + kSettleCap;
  auto last = Clock::now();
  bool calm = true;
  while (!impl_->eof && impl_->master >= 0) {
    auto until = last + quiet;
    if (Clock::now() >= until) break;
    if (Clock::now() >= cap) {
      calm = false;
      break;
    }
    if (impl_->pump(remaining_ms(until, 1000))) last = Clock::now();
  }
  impl_->flush_held();
  return calm;
}

std::string Session::row(int y) const {
  return impl_->term.row(y);
}

std::string Session::screen_text() const {
  std::string out;
  for (int y = 1; y <= impl_->term.rows(); ++y) {
    if (y > 1) out += '\n';
    out += impl_->term.row(y);
  }
  return out;
}

CellView Session::cell(int x, int y) const {
  return impl_->term.cell(x, y);
}
int Session::cursor_x() const {
  return impl_->term.cursor_x();
}
int Session::cursor_y() const {
  return impl_->term.cursor_y();
}
support::Picture Session::picture(std::string title) const {
  return impl_->term.picture(std::move(title));
}
bool Session::cursor_visible() const {
  return impl_->term.props().cursor_visible;
}
bool Session::alt_screen() const {
  return impl_->term.props().alt;
}
int Session::bells() const {
  return impl_->term.props().bells;
}
int Session::title_changes() const {
  return impl_->term.props().titles;
}

std::string Session::left_row(int y) const {
  if (!impl_->left_alt) return row(y);
  if (y < 1 || y > static_cast<int>(impl_->alt_rows.size())) return {};
  return impl_->alt_rows[static_cast<std::size_t>(y - 1)];
}

const std::string& Session::raw() const {
  if (!impl_->opt.stdout_to_file) return impl_->raw;
  impl_->file_raw = read_file(impl_->stdout_path);
  return impl_->file_raw;
}

std::string Session::stderr_text() const {
  return impl_->opt.stderr_to_terminal ? std::string() : read_file(impl_->stderr_path);
}

void Session::resize(int cols, int rows) {
  impl_->drain();  // output written at the old size is read at the old size
  impl_->term.resize(rows, cols);
  if (impl_->master < 0) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(impl_->master, TIOCSWINSZ, &size);
}

void Session::signal(int sig) {
  if (impl_->pid > 0 && !impl_->reap(false)) ::kill(impl_->pid, sig);
}

void Session::hang_up() {
  if (impl_->master < 0) return;
  impl_->drain();
  ::close(impl_->master);
  impl_->master = -1;
}

int Session::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!impl_->reap(false)) {
    if (Clock::now() >= deadline) return -1;
    impl_->pump(remaining_ms(deadline, 10));
  }
  impl_->drain();
  return impl_->status;
}

bool Session::running() {
  return impl_->pid > 0 && !impl_->reap(false);
}

bool Session::stopped() const {
  return impl_->pid > 0 && !impl_->reaped && process_stopped(impl_->pid);
}

bool Session::keys_raise_signals() const {
  termios t{};
  return impl_->master >= 0 && tcgetattr(impl_->master, &t) == 0 && (t.c_lflag & ISIG);
}

bool Session::modes_as_found() const {
  termios now{};
  if (impl_->master < 0 || tcgetattr(impl_->master, &now) != 0) return false;
  return same_modes(now, impl_->found_modes);
}

termios Session::modes_found() const {
  return impl_->found_modes;
}

termios Session::modes() const {
  termios now{};
  if (impl_->master >= 0) tcgetattr(impl_->master, &now);
  return now;
}

// The master's modes are those of the terminal's own side.
void Session::set_modes(const termios& t) {
  if (impl_->master >= 0) tcsetattr(impl_->master, TCSANOW, &t);
}

std::string Session::device() const {
  return impl_->device;
}

bool Session::keypad_transmit() const {
  return impl_->term.application_keys();
}

std::chrono::milliseconds Session::cpu_time() const {
  const rusage& u = impl_->usage;
  long long us =
      (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
  return std::chrono::milliseconds(us / 1000);
}

int Session::pid() const {
  return impl_->pid;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool process_stopped(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char st = stat[close + 2];
  return st == 'T' || st == 't';
}

}  // namespace e2e
