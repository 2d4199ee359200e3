// Exec to the first byte: how long tarnwick and less each take from being started in a fresh
// pseudo-terminal until the terminal has their first byte, runs of the two taken in turn in one
// sitting. Each is started directly (less without its wrapper script), so only the program's own
// start-up differs between them: the fork and the exec cost both the same.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "figures.h"
#include "fixtures.h"
#include "runs.h"

namespace bench {
namespace {

constexpr int kRuns = 51;  // of each program; the median is taken

// A program to start: its arguments, its working directory and its environment.
struct Started {
  std::vector<std::string> argv;
  std::string dir;
  std::vector<std::string> env;
};

// Microseconds from just before the fork until the terminal's other side can read a byte.
double first_byte_us(const Started& p) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  require(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0,
          "cannot open a pseudo-terminal");
  char slave_name[128];
  require(ptsname_r(master, slave_name, sizeof slave_name) == 0, "cannot name the terminal");
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  std::vector<std::string> argv_text = p.argv, env_text = p.env;
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  require(pid >= 0, "cannot fork");
  if (pid == 0) {
    setsid();
    const int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) _exit(125);
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) ::close(slave);
    if (::chdir(p.dir.c_str()) != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pollfd ready{master, POLLIN, 0};
  const int n = ::poll(&ready, 1, 10000);
  const auto end = std::chrono::steady_clock::now();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  require(n == 1 && (ready.revents & POLLIN) != 0, argv_text[0] + " wrote nothing in 10 s");
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

std::vector<Figure> first_byte_figures(const Fixtures& f) {
  const std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                        "LESSHISTFILE=-"};
  const Started mine{{tarnwick_binary()}, f.long_area.path(), env};
  const Started less{{"/usr/bin/less", "--", f.plain.file("long.txt")}, f.plain.path(), env};
  first_byte_us(mine);  // the binaries and the files they read into the page cache
  first_byte_us(less);
  std::vector<double> mine_us, less_us;
  for (int i = 0; i < kRuns; ++i) {
    mine_us.push_back(first_byte_us(mine));
    less_us.push_back(first_byte_us(less));
  }
  return {{"Exec to the first byte written, median of " + std::to_string(kRuns) + " runs",
           median(mine_us), "less on the same text", median(less_us), "us"}};
}

}  // namespace bench
