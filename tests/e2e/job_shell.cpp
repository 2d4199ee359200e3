// job_shell: runs the program named by $JOB_PROGRAM as the foreground job of its terminal, in a
// process group of its own, as an interactive shell runs a command. A stop signal then stops
// the job (in the session leader's own group it would be discarded), and the job has the
// terminal again once continued. The job's process id goes to the file named by $JOB_PID_FILE;
// job_shell ends with the job's exit status, or 128 + the signal that killed it. $JOB_PRELOAD,
// when set, becomes the job's LD_PRELOAD, so that a library preloaded for the test reaches the
// program and not job_shell.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main() {
  const char* program = std::getenv("JOB_PROGRAM");
  const char* pid_file = std::getenv("JOB_PID_FILE");
  if (program == nullptr || pid_file == nullptr) {
    std::fputs("job_shell: JOB_PROGRAM and JOB_PID_FILE must be set\n", stderr);
    return 2;
  }
  const pid_t job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    // The job takes the terminal itself before it starts, so it never runs in the background.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (const char* preload = std::getenv("JOB_PRELOAD")) setenv("LD_PRELOAD", preload, 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(job, job);
  if (FILE* f = std::fopen(pid_file, "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(job));
    std::fclose(f);
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
