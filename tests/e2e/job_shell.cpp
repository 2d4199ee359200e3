// job_shell: runs the program named by $JOB_PROGRAM as a job of its terminal, in a process group
// of its own, as an interactive shell runs a command. A stop signal then stops the job (in the
// session leader's own group it would be discarded). The job's process id goes to the file named
// by $JOB_PID_FILE; job_shell ends with the job's exit status, or 128 + the signal that killed
// it. $JOB_PRELOAD, when set, becomes the job's LD_PRELOAD, so that a library preloaded for the
// test reaches the program and not job_shell.
//
// The job runs in the foreground, the terminal given to it before it starts; with
// $JOB_BACKGROUND=1 it runs in the background, as "program &" starts it, while job_shell keeps
// the terminal in the modes a shell's line editor has at its prompt (no line editing, no echo).
// A test plays the shell's part by signals to job_shell:
//   SIGUSR2  takes the terminal back, as a shell does when its job stops: job_shell's own process
//            group gets it, in the line editor's modes;
//   SIGUSR1  brings the job to the foreground, as "fg" does: the modes job_shell found go back,
//            the job's group gets the terminal and is continued.
// Otherwise job_shell leaves the terminal alone, so the modes the job leaves are the ones a test
// sees.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pid_t job = 0;
termios found{};   // the terminal's modes as job_shell found them
termios prompt{};  // the modes of the line editor at the prompt

void bring_to_foreground(int) {
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  tcsetpgrp(STDIN_FILENO, job);
  kill(-job, SIGCONT);
}

// Run in the background, job_shell would be stopped by the change of the terminal's owner.
void take_back(int) {
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  signal(SIGTTOU, SIG_DFL);
  tcsetattr(STDIN_FILENO, TCSANOW, &prompt);
}

void on(int sig, void (*handler)(int)) {
  struct sigaction act = {};
  act.sa_handler = handler;
  sigaction(sig, &act, nullptr);
}

}  // namespace

int main() {
  const char* program = std::getenv("JOB_PROGRAM");
  const char* pid_file = std::getenv("JOB_PID_FILE");
  if (program == nullptr || pid_file == nullptr) {
    std::fputs("job_shell: JOB_PROGRAM and JOB_PID_FILE must be set\n", stderr);
    return 2;
  }
  const char* background_setting = std::getenv("JOB_BACKGROUND");
  const bool background =
      background_setting != nullptr && std::strcmp(background_setting, "1") == 0;
  if (tcgetattr(STDIN_FILENO, &found) != 0) return 2;
  prompt = found;
  prompt.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  if (background) tcsetattr(STDIN_FILENO, TCSANOW, &prompt);
  job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    setpgid(0, 0);
    if (!background) {
      // The job takes the terminal itself before it starts, so it never runs in the background.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    if (const char* preload = std::getenv("JOB_PRELOAD")) setenv("LD_PRELOAD", preload, 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(job, job);
  on(SIGUSR1, bring_to_foreground);
  on(SIGUSR2, take_back);
  if (FILE* f = std::fopen(pid_file, "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(job));
    std::fclose(f);
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
