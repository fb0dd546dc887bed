#include "tools/password_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/write_all.h"

namespace {

// One prompt at a time; its signal handlers see it through these.
int promptFd = -1;
struct termios givenMode;  // as the user had the terminal
struct termios quietMode;  // the same without echo
std::string shownPrompt;
volatile sig_atomic_t quiet = 0;

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t EndingCount = sizeof EndingSignals / sizeof EndingSignals[0];
struct sigaction previousEnding[EndingCount];
struct sigaction previousStop;

// Async-signal-safe, as is everything the handlers call.
void SetMode(const struct termios& mode) {
  while (tcsetattr(promptFd, TCSANOW, &mode) < 0 && errno == EINTR) {
  }
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The terminal back as it was, then the signal does what it did before.
void OnEnd(int sig) {
  int savedErrno = errno;
  if (quiet) {
    SetMode(givenMode);
    quiet = 0;
    WriteAll(promptFd, "\n", 1);
  }
  for (size_t i = 0; i < EndingCount; ++i) {
    if (EndingSignals[i] != sig) continue;
    sigaction(sig, &previousEnding[i], nullptr);
    Unblock(sig);
    raise(sig);
  }
  errno = savedErrno;
}

// A stop gives the terminal back to the shell; on the way on the echo goes
// off again and the prompt is shown anew.
void OnStop(int) {
  int savedErrno = errno;
  bool wasQuiet = quiet;
  if (wasQuiet) {
    SetMode(givenMode);
    quiet = 0;
    WriteAll(promptFd, "\n", 1);
  }
  struct sigaction mine;
  sigaction(SIGTSTP, &previousStop, &mine);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigaction(SIGTSTP, &mine, nullptr);
  if (wasQuiet) {
    quiet = 1;
    SetMode(quietMode);
    WriteAll(promptFd, shownPrompt.data(), shownPrompt.size());
  }
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int), struct sigaction& previous) {
  sigaction(sig, nullptr, &previous);
  // A signal ignored by whoever started us stays ignored.
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : EndingSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void InstallHandlers() {
  for (size_t i = 0; i < EndingCount; ++i) Install(EndingSignals[i], OnEnd, previousEnding[i]);
  Install(SIGTSTP, OnStop, previousStop);
}

void RemoveHandlers() {
  for (size_t i = 0; i < EndingCount; ++i) sigaction(EndingSignals[i], &previousEnding[i], nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
}

enum class LineRead { Whole, Ended, Failed };

// Reads one line into `password`, without its end (LF or CR LF); `Ended`
// when the input ended first, with what came before. `tooLong` when it had
// more than PasswordMax bytes.
LineRead ReadLine(int fd, Password& password, bool& tooLong) {
  password.size = 0;
  tooLong = false;
  LineRead result = LineRead::Whole;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LineRead::Failed;
    if (n == 0) {
      result = LineRead::Ended;
      break;
    }
    if (c == '\n') break;
    if (password.size < PasswordMax)
      password.text[password.size++] = c;
    else
      tooLong = true;
  }
  if (password.size > 0 && password.text[password.size - 1] == '\r') --password.size;
  return result;
}

std::string TooLong() {
  return "the password is longer than " + std::to_string(PasswordMax) +
         " bytes, more than minisign reads";
}

}  // namespace

bool AskPassword(const std::string& prompt, Password& password, std::string& error) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  struct termios mode;
  if (fd < 0 || tcgetattr(fd, &mode) != 0) {
    if (fd >= 0) close(fd);
    error = "there is no terminal to ask the password on";
    return false;
  }
  promptFd = fd;
  givenMode = mode;
  quietMode = mode;
  quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // Whatever mode it was in: a line, with its editing keys, ended by Enter.
  quietMode.c_lflag |= ICANON;
  quietMode.c_iflag |= ICRNL;
  shownPrompt = prompt;
  InstallHandlers();
  // Set before the mode changes, so that a signal in between still gives
  // the terminal back.
  quiet = 1;
  // Flushed: what was typed before the prompt is no part of the password.
  while (tcsetattr(fd, TCSAFLUSH, &quietMode) < 0 && errno == EINTR) {
  }
  WriteAll(fd, prompt.data(), prompt.size());
  bool tooLong = false;
  LineRead read = ReadLine(fd, password, tooLong);
  int readErrno = errno;
  SetMode(givenMode);
  quiet = 0;
  WriteAll(fd, "\n", 1);
  RemoveHandlers();
  close(fd);
  promptFd = -1;
  if (read == LineRead::Whole && !tooLong) return true;
  password.size = 0;
  error = read == LineRead::Failed  ? std::strerror(readErrno)
          : read == LineRead::Ended ? "no password given (the input ended)"
                                    : TooLong();
  return false;
}

bool ReadPasswordFile(const std::string& path, Password& password, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool tooLong = false;
  // A last line without its line end is a line all the same.
  LineRead read = ReadLine(fd, password, tooLong);
  int readErrno = errno;
  close(fd);
  if (read != LineRead::Failed && !tooLong) return true;
  password.size = 0;
  error = read == LineRead::Failed ? std::strerror(readErrno) : TooLong();
  return false;
}
