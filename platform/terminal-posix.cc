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
#include <cstdlib>
#include <cstring>

#include "platform/ending_signals-posix.h"
#include "platform/pending_files.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "screen/key_decoder.h"
#include "screen/screen_renderer.h"
#include "text/format_text.h"

namespace {

enum TermState : int {
  Closed,    // not taken (or given back for good)
  Raw,       // ours
  Released,  // normal mode around a launched program
  Stopped,   // normal mode while the process is stopped (SIGTSTP)
};

// Frames while records run: at most about 60 a second. The terminal is
// asked for keys at most every 10 ms; a key still ends a walk or a decode
// well within 50 ms.
constexpr long FrameIntervalMs = 16;
constexpr long KeyPollIntervalMs = 10;
// How long a terminal asked to grow may take before the user is asked.
constexpr int GrowWaitMs = 300;

int ttyFd = -1;
struct termios savedMode;
struct termios rawMode;
volatile sig_atomic_t state = Closed;
volatile sig_atomic_t drawn = 0;       // the renderer has written cells
volatile sig_atomic_t keepCursor = 0;  // the way out leaves the cursor where it is
std::atomic<int> repaintPending{0};    // set on SIGCONT
std::atomic<int> resized{0};           // set on SIGWINCH
int wakeFds[2] = {-1, -1};             // a byte here wakes a waiting key read

// What the terminal shows, the buffer it is drawn from, and the screen to
// show: the console's, which stays where it is.
ScreenRenderer renderer;
// A frame: autowrap off and what stands beside and below blanked where due,
// then the renderer's bytes.
constexpr size_t OutsideSequenceSize = ScreenRows * 12 + 16;
// The bells one frame carries at most; more wait for the next.
constexpr size_t BellRoom = 16;
char frameBuffer[8 + OutsideSequenceSize + RenderBufferSize + BellRoom];
const TextScreen* latest = nullptr;
bool framePending = false;  // `latest` has changes (or bells) not yet sent
size_t bells = 0;           // rung since the last frame
long lastFrameMs = 0;
long lastPollMs = -KeyPollIntervalMs;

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
// A prompt is about to be drawn: what was typed before the frame that
// brings it goes (PlatformDropTypedAhead).
bool dropArmed = false;

// Autowrap off keeps the bottom right cell from scrolling the screen. Only
// once the installer draws: lines on standard output before that (a file
// that cannot be read) must wrap as usual.
const char EnterSequence[] = "\x1b[?7l";
// Colours reset, cursor shown, autowrap back on.
const char LeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";
// Below the installer's 25 rows, so its last screen stays in view and the
// shell goes on under it. A terminal of exactly 25 rows has no room below:
// its last row is given up rather than scrolling away the top one.
const char BelowScreenSequence[] = "\x1b[26;1H\x1b[J";
const char LastRowSequence[] = "\x1b[25;1H\x1b[K";
// Before a launched program: the screen cleared in the default colours,
// then the cursor home.
const char ClearSequence[] = "\x1b[0m\x1b[2J\x1b[H";

// Async-signal-safe.
void WriteTty(const char* text, size_t n) { WriteAll(ttyFd, text, n); }

void SetMode(const struct termios& mode) {
  while (tcsetattr(ttyFd, TCSANOW, &mode) < 0 && errno == EINTR) {
  }
}

// Columns and rows; false when the terminal cannot tell (0 x 0, a serial
// line), which gets the benefit of the doubt.
bool GetSize(int& columns, int& rows) {
  struct winsize size;
  if (ioctl(ttyFd, TIOCGWINSZ, &size) != 0 || (size.ws_col == 0 && size.ws_row == 0)) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool LargeEnough() {
  int columns, rows;
  return !GetSize(columns, rows) || (columns >= ScreenColumns && rows >= ScreenRows);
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
  // A launched program starts on the screen cleared for it, and the shell
  // after a stop where the installer's cursor is; otherwise the shell's
  // output goes below the installer's screen.
  if (drawn && next != Released && !keepCursor) {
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

// A request to end, or a crash: the process ends by the signal itself.
void OnFatal(int sig) {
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

// The size is looked at where the installer draws or waits, not here.
void OnResize(int) {
  int savedErrno = errno;
  resized = 1;
  Wake();
  errno = savedErrno;
}

// The handlers block each other, so one restore never interrupts another.
void BlockSet(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, sig);
  for (int sig : FaultSignals) sigaddset(&set, sig);
  ForEachRequestToEnd([&set](int sig) { sigaddset(&set, sig); });
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  BlockSet(action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// A signal the installer was started with ignored (nohup, a background job
// of a shell without job control) stays ignored, as its starter wants.
void InstallUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  InstallHandler(sig, handler, SA_RESTART);
}

void InstallHandlers() {
  // A stack of its own, so that a stack overflow still restores the terminal.
  static char altStack[32 * 1024];
  stack_t stack;
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);

  InstallUnlessIgnored(SIGINT, OnInterrupt);
  ForEachRequestToEnd([](int sig) { InstallUnlessIgnored(sig, OnFatal); });
  for (int sig : FaultSignals) InstallHandler(sig, OnFatal, SA_ONSTACK | SA_RESETHAND);
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  // Not restarted: a key wait must wake up and repaint.
  InstallHandler(SIGCONT, OnContinue, 0);
  // Restarted: a resize must not fail the installer's reads and writes; the
  // key wait wakes through the pipe.
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
}

// A cheap clock for the rate limits: a few nanoseconds through the vDSO,
// a few milliseconds of resolution.
long CoarseMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

long MsSince(const struct timespec& then) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// ------------------------------------------------------------ drawing

// A terminal larger than the PC screen would keep showing whatever stood
// beside and below the installer's 80 x 25 cells: blanked with every
// drawing of the whole screen.
size_t ClearOutsideTheScreen(char* sequence, size_t room) {
  int columns, rows;
  if (!GetSize(columns, rows)) return 0;
  size_t n = 0;
  if (columns > ScreenColumns)
    for (int row = 1; row <= ScreenRows; ++row)
      n += static_cast<size_t>(
          FormatText(sequence + n, room - n, "\x1b[%d;%dH\x1b[K", row, ScreenColumns + 1));
  if (rows > ScreenRows) {
    std::memcpy(sequence + n, BelowScreenSequence, sizeof BelowScreenSequence - 1);
    n += sizeof BelowScreenSequence - 1;
  }
  return n;
}

void DropInput();

// Draws what `latest` has that the terminal does not show: one write.
void Present() {
  framePending = false;
  if (state != Raw || latest == nullptr) return;
  if (repaintPending.exchange(0) != 0) RendererForgetScreen(renderer);
  size_t n = 0;
  if (!drawn) {
    std::memcpy(frameBuffer, EnterSequence, sizeof EnterSequence - 1);
    n += sizeof EnterSequence - 1;
  }
  if (!renderer.sent) n += ClearOutsideTheScreen(frameBuffer + n, OutsideSequenceSize);
  size_t cells = RenderScreen(renderer, *latest, false, frameBuffer + n);
  lastFrameMs = CoarseMs();
  size_t total = 0;
  if (cells > 0) {
    drawn = 1;
    total = n + cells;
  }
  // The bells behind the cells: what the refused key left is on the
  // screen when the terminal beeps.
  for (size_t rung = 0; bells > 0 && rung < BellRoom; ++rung, --bells) frameBuffer[total++] = '\a';
  framePending = bells > 0;
  // As late as can be: what comes after this was typed with the frame on
  // its way, and stays.
  if (dropArmed) DropInput();
  if (total > 0) WriteTty(frameBuffer, total);
}

// ------------------------------------------------------------ keys

void Enqueue(const KeyCode* keys, int n) {
  for (int i = 0; i < n; ++i) keyQueue[(keyHead + keyCount++) % KeyQueueSize] = keys[i];
}

KeyCode Dequeue() {
  KeyCode key = keyQueue[keyHead];
  keyHead = (keyHead + 1) % KeyQueueSize;
  --keyCount;
  return key;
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

// Waits until the terminal has input, a signal asks for attention, or
// `timeoutMs` passes (-1: no limit). The escape timeout cuts it short while
// an unfinished key is held.
void WaitForInput(int timeoutMs) {
  if (KeyDecoderPending(decoder)) {
    long left = KeyEscapeTimeoutMs - MsSince(lastByteTime);
    int escape = left > 0 ? static_cast<int>(left) : 0;
    if (timeoutMs < 0 || escape < timeoutMs) timeoutMs = escape;
  }
  struct pollfd p[2] = {{ttyFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
  int ready = poll(p, wakeFds[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready > 0 && wakeFds[0] >= 0 && (p[1].revents & POLLIN)) DrainWake();
}

// Everything the terminal holds is dropped, an unfinished key too (waited
// for, at most the escape timeout): it was typed before the screen that
// asks was there.
void DropInput() {
  dropArmed = false;
  for (;;) {
    ReadAvailable();
    keyHead = keyCount = 0;
    if (inputGone) return;  // the next read gives Esc again
    if (inputCount > 0) continue;
    if (KeyDecoderPending(decoder)) {
      WaitForInput(KeyEscapeTimeoutMs);
      continue;
    }
    struct pollfd p = {ttyFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
  }
}

// ------------------------------------------------------------ size

// The one line a terminal too small for the screen shows, at its top; the
// cursor goes under it so that a shell after Esc goes on there.
void ShowTooSmall(int columns, int rows) {
  char line[200];
  int n = FormatText(line, sizeof line,
                     "\x1b[0m\x1b[?7h\x1b[H\x1b[2J"
                     "This installer needs a terminal of at least 80 x 25 characters; "
                     "this one is %d x %d. Enlarge it, or press Esc to quit.\r\n",
                     columns, rows);
  WriteTty(line, static_cast<size_t>(n));
  if (drawn) WriteTty(EnterSequence, sizeof EnterSequence - 1);
}

// While the terminal is smaller than the screen: the line above, kept up
// to date, until it is large enough (true) or the user quits with Esc or
// Ctrl-C (false). Other keys are dropped: they were typed at a screen the
// user could not see.
bool WaitUntilLargeEnough() {
  int shownColumns = -1, shownRows = -1;
  for (;;) {
    resized = 0;
    int columns, rows;
    if (!GetSize(columns, rows) || (columns >= ScreenColumns && rows >= ScreenRows)) return true;
    if (columns != shownColumns || rows != shownRows) {
      ShowTooSmall(columns, rows);
      shownColumns = columns;
      shownRows = rows;
    }
    ReadAvailable();
    while (keyCount > 0)
      if (IsCancelKey(Dequeue())) return false;
    if (resized == 0) WaitForInput(-1);
  }
}

// A resize since the last look: the terminal's cells may be anything now,
// so the whole screen is drawn again. Too small: the user is asked to
// enlarge it, or the installer ends (exit status 1). Returns true when the
// request covered the terminal.
bool HandleResize() {
  if (resized.exchange(0) == 0) return false;
  repaintPending = 1;
  if (LargeEnough()) return false;
  if (!WaitUntilLargeEnough()) {
    keepCursor = 1;
    framePending = false;
    latest = nullptr;  // the request stays on the terminal
    // The process's way out (PlatformExit), which gives the terminal back
    // through this file and so cannot be called from it.
    PlatformRestoreTerminal();
    PlatformRemovePendingFiles();
    std::exit(1);
  }
  return true;
}

// What a wait or a poll catches up on first: a resize, or a continue after
// a stop. Right after a launched program, what it wrote stays until the
// installer draws, unless the request to enlarge covered it.
void CatchUp() {
  bool covered = HandleResize();
  if (latest != nullptr && (covered || (drawn && repaintPending.load() != 0))) Present();
}

// At start-up: asks a small terminal to grow to the screen's size (many
// emulators do) and gives it a moment; then asks the user.
bool MakeLargeEnough() {
  int columns, rows;
  if (!GetSize(columns, rows) || (columns >= ScreenColumns && rows >= ScreenRows)) return true;
  char request[32];
  int n =
      FormatText(request, sizeof request, "\x1b[8;%d;%dt", rows > ScreenRows ? rows : ScreenRows,
                 columns > ScreenColumns ? columns : ScreenColumns);
  WriteTty(request, static_cast<size_t>(n));
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    long waited = MsSince(start);
    if (LargeEnough()) return true;
    if (waited >= GrowWaitMs) break;
    struct pollfd p = {wakeFds[0], POLLIN, 0};
    if (poll(&p, wakeFds[0] >= 0 ? 1 : 0, static_cast<int>(GrowWaitMs - waited)) > 0) DrainWake();
  }
  return WaitUntilLargeEnough();
}

// Runs `body` with the handled signals blocked, so that no handler sees a
// half-changed state.
template <typename Body>
void Guarded(Body body) {
  sigset_t block, old;
  BlockSet(block);
  sigprocmask(SIG_BLOCK, &block, &old);
  body();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void PlatformRunWithoutTerminal() { InstallHandlers(); }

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
  Guarded([] { TakeRawMode(); });
  if (!MakeLargeEnough()) {
    PlatformRestoreTerminal();
    return TerminalStatus::TooSmall;
  }
  resized = 0;
  return TerminalStatus::Ready;
}

void PlatformShowScreen(const TextScreen& screen) {
  latest = &screen;
  framePending = true;
  if (state != Raw) return;
  CatchUp();
  if (framePending && (!drawn || CoarseMs() - lastFrameMs >= FrameIntervalMs)) Present();
}

void PlatformShowStopScreen(const TextScreen& screen) {
  latest = &screen;
  if (state != Raw) return;
  HandleResize();
  Present();
  keepCursor = 1;
}

bool PlatformKeyWaiting() {
  if (state != Raw) return false;
  if (keyCount > 0 || inputCount > 0 || KeyDecoderPending(decoder)) return true;
  long now = CoarseMs();
  if (now - lastPollMs < KeyPollIntervalMs) return false;
  lastPollMs = now;
  CatchUp();
  if (framePending && now - lastFrameMs >= FrameIntervalMs) Present();
  ReadAvailable();
  return keyCount > 0 || inputCount > 0 || KeyDecoderPending(decoder);
}

KeyCode PlatformReadKey() {
  for (;;) {
    if (state != Raw) return KeyEsc;  // no terminal to read from: the installer ends
    CatchUp();
    if (framePending) Present();
    if (dropArmed) DropInput();  // the prompt stood on the screen already
    ReadAvailable();
    if (keyCount > 0) return Dequeue();
    WaitForInput(-1);
  }
}

void PlatformDropTypedAhead() {
  if (state == Raw) dropArmed = true;
}

void PlatformRingBell() {
  if (state != Raw) return;
  ++bells;
  framePending = true;
}

void PlatformReleaseTerminal() {
  // The program starts on a cleared screen, at its top: a frame not yet
  // drawn would only be cleared.
  framePending = false;
  Guarded([] {
    if (state == Raw) WriteTty(ClearSequence, sizeof ClearSequence - 1);
    RestoreNow(Released);
    // Until the installer draws again, the program's output is what the
    // terminal shows last: an end then leaves the cursor behind it.
    drawn = 0;
    RendererForgetScreen(renderer);
  });
}

void PlatformReacquireTerminal() {
  Guarded([] {
    if (state == Released) TakeRawMode();
  });
}

void PlatformRestoreTerminal() {
  if (framePending) Present();
  Guarded([] { RestoreNow(Closed); });
}
