/*
 * Runs a program on a pseudo-terminal and follows what it draws. The constructor forks it; after
 * that ReadSome alone takes in its output, adding it to `sent` and to the screen, and the waiting
 * methods and Finish loop over it. A `master` of -1 marks the end of the terminal, and an
 * `exitCode` of 0 or more a program already reaped.
 */
#include "tests/support/pty_run.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr int GuardMs = 60000;

// The monotonic clock keeps a deadline right when the system's time is set.
long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

winsize Size(int columns, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  return size;
}

}  // namespace

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const std::string& cwd, int columns,
                         int rows)
    : screen(columns, rows) {
  // Unlike a pipe, a file in memory does not fill up and block the program while nobody reads it.
  // The flag closes this descriptor at exec; the copy at 2 stays open.
  errFd = memfd_create("stderr", MFD_CLOEXEC);
  if (errFd < 0) throw std::runtime_error("memfd_create");
  winsize size = Size(columns, rows);
  pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, and a relative argv[0] is resolved from `cwd`, as chdir comes
    // first.
    if (dup2(errFd, 2) == 2 && chdir(cwd.c_str()) == 0) execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
  }
}

TerminalRun::~TerminalRun() {
  // Also reached after Finish gave up with -1; the wait keeps a zombie from staying behind.
  if (pid > 0 && exitCode < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  close(errFd);
}

bool TerminalRun::ReadSome(int timeoutMs) {
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The end of the terminal (EIO once the last holder of its other side
    // closed it) is the end of the program.
    if (n <= 0) {
      close(master);
      master = -1;
      return false;
    }
    sent.append(buffer, static_cast<size_t>(n));
    screen.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  }
}

bool TerminalRun::WaitFor(const std::string& text) {
  return WaitUntil([&text](const TerminalScreen& s) { return s.Shows(text); });
}

bool TerminalRun::WaitUntil(const std::function<bool(const TerminalScreen&)>& done) {
  // One deadline covers the whole wait: after 45 seconds of output the next read gets at most 15.
  long deadline = NowMs() + GuardMs;
  while (!done(screen)) {
    long left = deadline - NowMs();
    if (master < 0 || left <= 0) return false;
    ReadSome(static_cast<int>(left));
  }
  return true;
}

void TerminalRun::Type(const std::string& bytes) {
  if (master < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalRun::Signal(int sig) {
  // Once reaped, the pid may belong to another process.
  if (exitCode < 0) kill(pid, sig);
}

void TerminalRun::Resize(int columns, int rows) {
  winsize size = Size(columns, rows);
  if (master >= 0) ioctl(master, TIOCSWINSZ, &size);
  screen.Resize(columns, rows);
}

int TerminalRun::Finish() {
  if (exitCode >= 0) return exitCode;
  // The output is read away so that the program never waits on a full
  // terminal.
  while (master >= 0)
    if (!ReadSome(GuardMs) && master >= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by SIGTERM, 15, gives 143.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode;
}

std::string TerminalRun::Err() const {
  std::string text;
  char buffer[4096];
  ssize_t n;
  // pread leaves the file position alone; the program shares it through the fork and writes there.
  for (off_t at = 0; (n = pread(errFd, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

int RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd) {
  return TerminalRun(argv, cwd).Finish();
}
