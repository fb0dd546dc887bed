// The real terminal: /dev/tty in raw mode, drawn through the screen renderer,
// read through the key decoder. Every way out puts the terminal back through
// RestoreNow, which signal handlers may call as well.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/exit_cleanup.h"
#include "platform/key_decoder.h"
#include "platform/screen_renderer.h"
#include "platform/terminal.h"

namespace {

enum TermState : int {
  Closed,    // not taken (or given back for good)
  Raw,       // ours
  Released,  // normal mode around a launched program
  Stopped,   // normal mode while the process is stopped (SIGTSTP)
};

int ttyFd = -1;
struct termios savedMode;
struct termios rawMode;
volatile sig_atomic_t state = Closed;
volatile sig_atomic_t drawn = 0;          // the renderer has written cells
std::atomic<int> repaintPending{0};         // set on SIGCONT
int wakeFds[2] = {-1, -1};                // a byte here wakes a waiting key read

// What the terminal shows, and the buffer it is drawn from.
ScreenRenderer renderer;
char renderBuffer[RenderBufferSize];

// Input: bytes read but not yet decoded, then the decoded keys.
KeyDecoder decoder;
uint8_t inputBytes[256];
size_t inputCount = 0;
constexpr int KeyQueueSize = 64;
KeyCode keyQueue[KeyQueueSize];
int keyHead = 0;
int keyCount = 0;
struct timespec lastByteTime;
bool inputGone = false;

// Autowrap off keeps the bottom right cell from scrolling the screen. Only
// once the installer draws: lines on standard output before that (a file
// that cannot be read) must wrap as usual.
const char EnterSequence[] = "\x1b[?7l";
// Colours reset, cursor shown, autowrap back on.
const char LeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";
// Below the installer's 25 rows, so its last screen stays in view and the
// shell goes on under it. A terminal of exactly 25 rows has no room below:
// its last row is given up rather than scrolling away the top one, where a
// stop's message stands.
const char BelowScreenSequence[] = "\x1b[26;1H\x1b[J";
const char LastRowSequence[] = "\x1b[25;1H\x1b[K";

// Async-signal-safe.
void WriteTty(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(ttyFd, text, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void SetMode(const struct termios& mode) {
  while (tcsetattr(ttyFd, TCSANOW, &mode) < 0 && errno == EINTR) {
  }
}

// The one way the terminal is given back. Async-signal-safe; does nothing
// unless the terminal is ours.
void RestoreNow(TermState next) {
  if (state != Raw) {
    if (state != Closed && next == Closed) state = Closed;
    return;
  }
  int savedErrno = errno;
  WriteTty(LeaveSequence, sizeof LeaveSequence - 1);
  // A launched program starts where the installer's cursor is; otherwise
  // the shell's output goes below the installer's screen.
  if (drawn && next != Released) {
    // TIOCGWINSZ is a plain system call, as safe here as tcsetattr.
    struct winsize size;
    if (ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > ScreenRows)
      WriteTty(BelowScreenSequence, sizeof BelowScreenSequence - 1);
    else
      WriteTty(LastRowSequence, sizeof LastRowSequence - 1);
  }
  SetMode(savedMode);
  state = next;
  errno = savedErrno;
}

// Async-signal-safe.
void TakeRawMode() {
  SetMode(rawMode);
  if (drawn) WriteTty(EnterSequence, sizeof EnterSequence - 1);
  state = Raw;
}

void Wake() {
  if (wakeFds[1] >= 0) {
    char b = 0;
    if (write(wakeFds[1], &b, 1) < 0) {
    }
  }
}

void Reraise(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnInterrupt(int) {
  RestoreNow(Closed);
  PlatformRemovePendingFiles();
  _exit(255);
}

void OnTerminate(int sig) {
  RestoreNow(Closed);
  PlatformRemovePendingFiles();
  Reraise(sig);
  _exit(128 + sig);
}

void OnCrash(int sig) {
  RestoreNow(Closed);
  PlatformRemovePendingFiles();
  Reraise(sig);
  _exit(128 + sig);
}

void InstallHandler(int sig, void (*handler)(int), int flags);

void OnStop(int) {
  int savedErrno = errno;
  bool wasRaw = state == Raw;
  if (wasRaw) RestoreNow(Stopped);
  Reraise(SIGTSTP);  // stops here until SIGCONT
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  if (wasRaw && state == Stopped) {
    TakeRawMode();
    repaintPending = 1;
    Wake();
  }
  errno = savedErrno;
}

// Also after a SIGSTOP that bypassed OnStop: the shell may have reset the
// mode and drawn over the screen meanwhile.
void OnContinue(int) {
  int savedErrno = errno;
  if (state == Raw || state == Stopped) {
    TakeRawMode();
    repaintPending = 1;
    Wake();
  }
  errno = savedErrno;
}

// The handlers block each other, so one restore never interrupts another.
const int HandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,
                              SIGFPE,  SIGILL,  SIGABRT, SIGTSTP, SIGCONT};

void BlockSet(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : HandledSignals) sigaddset(&set, sig);
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  BlockSet(action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

void InstallHandlers() {
  // A stack of its own, so that a stack overflow still restores the terminal.
  static char altStack[32 * 1024];
  stack_t stack;
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);

  InstallHandler(SIGINT, OnInterrupt, SA_RESTART);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) InstallHandler(sig, OnTerminate, SA_RESTART);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    InstallHandler(sig, OnCrash, SA_ONSTACK | SA_RESETHAND);
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  // Not restarted: a key wait must wake up and repaint.
  InstallHandler(SIGCONT, OnContinue, 0);
}

// Nothing drawn since the start or a launched program: the terminal shows
// what it should.
void RepaintIfDue(const TextScreen& screen) {
  if (repaintPending.exchange(0) == 0 || !drawn) return;
  size_t n = RenderScreen(renderer, screen, true, renderBuffer);
  WriteTty(renderBuffer, n);
}

long MsSince(const struct timespec& then) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

void Enqueue(const KeyCode* keys, int n) {
  for (int i = 0; i < n; ++i) keyQueue[(keyHead + keyCount++) % KeyQueueSize] = keys[i];
}

// Decodes held bytes while the key queue has room for what one byte gives.
void DecodeInput() {
  size_t used = 0;
  KeyCode keys[KeyDecoderMaxOut];
  while (used < inputCount && keyCount <= KeyQueueSize - KeyDecoderMaxOut)
    Enqueue(keys, KeyDecoderFeed(decoder, inputBytes[used++], keys));
  std::memmove(inputBytes, inputBytes + used, inputCount - used);
  inputCount -= used;
}

void ExpireIfDue() {
  if (inputCount == 0 && KeyDecoderPending(decoder) &&
      keyCount <= KeyQueueSize - KeyDecoderMaxOut && MsSince(lastByteTime) >= KeyEscapeTimeoutMs) {
    KeyCode keys[KeyDecoderMaxOut];
    Enqueue(keys, KeyDecoderExpire(decoder, keys));
  }
}

// Reads what the terminal has without waiting. A terminal that is gone
// reads as Esc, so that the installer ends instead of waiting for ever.
void ReadAvailable() {
  while (inputCount < sizeof inputBytes && !inputGone) {
    struct pollfd p = {ttyFd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t got = read(ttyFd, inputBytes + inputCount, sizeof inputBytes - inputCount);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      inputGone = true;
      break;
    }
    inputCount += static_cast<size_t>(got);
    clock_gettime(CLOCK_MONOTONIC, &lastByteTime);
  }
  DecodeInput();
  ExpireIfDue();
  if (inputGone && keyCount == 0 && inputCount == 0) {
    KeyCode esc = KeyEsc;
    Enqueue(&esc, 1);
  }
}

void DrainWake() {
  char sink[64];
  while (read(wakeFds[0], sink, sizeof sink) > 0) {
  }
}

}  // namespace

TerminalStatus PlatformOpenTerminal() {
  if (state != Closed) return TerminalStatus::Ready;
  InstallHandlers();
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return TerminalStatus::NoTerminal;
  struct termios mode;
  if (!isatty(fd) || tcgetattr(fd, &mode) < 0) {
    close(fd);
    return TerminalStatus::NoTerminal;
  }
  struct winsize size;
  // A terminal that cannot tell its size (0 x 0, a serial line) gets the
  // benefit of the doubt.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && (size.ws_col != 0 || size.ws_row != 0) &&
      (size.ws_col < ScreenColumns || size.ws_row < ScreenRows)) {
    close(fd);
    return TerminalStatus::TooSmall;
  }
  if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) < 0) wakeFds[0] = wakeFds[1] = -1;
  ttyFd = fd;
  savedMode = mode;
  rawMode = mode;
  // Every key as it is typed: no echo, no line editing, Ctrl-C, Ctrl-Z, Ctrl-S
  // and Ctrl-V as plain keys, CR not turned into LF.
  rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  rawMode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  rawMode.c_cflag |= CS8;
  rawMode.c_cc[VMIN] = 1;
  rawMode.c_cc[VTIME] = 0;
  sigset_t block, old;
  BlockSet(block);
  sigprocmask(SIG_BLOCK, &block, &old);
  TakeRawMode();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return TerminalStatus::Ready;
}

// A terminal larger than the PC screen would keep showing whatever stood
// beside and below the installer's 80 x 25 cells: blanked once, at the
// first drawing. The 80 x 25 cells themselves are never cleared.
void ClearOutsideTheScreen() {
  static bool done = false;
  if (done) return;
  done = true;
  struct winsize size;
  if (ioctl(ttyFd, TIOCGWINSZ, &size) != 0) return;
  char sequence[ScreenRows * 12 + 16];
  size_t n = 0;
  if (size.ws_col > ScreenColumns)
    for (int row = 1; row <= ScreenRows; ++row)
      n += static_cast<size_t>(std::snprintf(sequence + n, sizeof sequence - n, "\x1b[%d;%dH\x1b[K", row,
                                             ScreenColumns + 1));
  if (size.ws_row > ScreenRows) {
    std::memcpy(sequence + n, BelowScreenSequence, sizeof BelowScreenSequence - 1);
    n += sizeof BelowScreenSequence - 1;
  }
  if (n > 0) WriteTty(sequence, n);
}

void PlatformShowScreen(const TextScreen& screen) {
  if (state != Raw) return;
  bool full = repaintPending.exchange(0) != 0 && drawn;
  size_t n = RenderScreen(renderer, screen, full, renderBuffer);
  if (n == 0) return;
  if (!drawn) {
    WriteTty(EnterSequence, sizeof EnterSequence - 1);
    ClearOutsideTheScreen();
    drawn = 1;
  }
  WriteTty(renderBuffer, n);
}

bool PlatformKeyWaiting() {
  if (state != Raw) return false;
  RepaintIfDue(renderer.shown);
  ReadAvailable();
  return keyCount > 0 || inputCount > 0 || KeyDecoderPending(decoder);
}

KeyCode PlatformReadKey() {
  for (;;) {
    if (state != Raw) return KeyEsc;  // no terminal to read from: the installer ends
    RepaintIfDue(renderer.shown);
    ReadAvailable();
    if (keyCount > 0) {
      KeyCode key = keyQueue[keyHead];
      keyHead = (keyHead + 1) % KeyQueueSize;
      --keyCount;
      return key;
    }
    int timeout = -1;
    if (KeyDecoderPending(decoder)) {
      long left = KeyEscapeTimeoutMs - MsSince(lastByteTime);
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd p[2] = {{ttyFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
    int ready = poll(p, wakeFds[0] >= 0 ? 2 : 1, timeout);
    if (ready > 0 && wakeFds[0] >= 0 && (p[1].revents & POLLIN)) DrainWake();
  }
}

void PlatformReleaseTerminal() {
  sigset_t block, old;
  BlockSet(block);
  sigprocmask(SIG_BLOCK, &block, &old);
  RestoreNow(Released);
  // Until the installer draws again, the program's output is what the
  // terminal shows last: an end then leaves the cursor behind it.
  drawn = 0;
  RendererForgetTerminal(renderer);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void PlatformReacquireTerminal() {
  sigset_t block, old;
  BlockSet(block);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (state == Released) TakeRawMode();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void PlatformRestoreTerminal() {
  sigset_t block, old;
  BlockSet(block);
  sigprocmask(SIG_BLOCK, &block, &old);
  RestoreNow(Closed);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}
