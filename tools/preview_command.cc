/*
 * Runs an installer headless in a forked child and turns each screen it stops at into a PNG, with
 * an index.html to show them. RunPreviewCommand checks the options, the font and the output
 * directory first, then InstallerFor picks or builds the file to run and RunForShots runs it. The
 * child's SendShot copies the screen and the engine's state into a fixed-size Shot and writes it
 * to a pipe; the parent reads until the pipe closes and only then draws. The captions, the keys
 * shown and the picture numbers are worked out in the parent, from the order of the shots.
 */
#include "tools/preview_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/installer_state.h"
#include "engine/licence_pager.h"
#include "platform/write_all.h"
#include "tools/build_command.h"
#include "tools/build_installer.h"
#include "tools/console_font.h"
#include "tools/file_util.h"
#include "tools/key_notation.h"
#include "tools/payload_check.h"
#include "tools/payload_writer.h"
#include "tools/preview_page.h"
#include "tools/reading_commands.h"
#include "tools/screen_picture.h"
#include "tools/sim_command.h"

namespace {

// What the run hands back for each screen, through a pipe: the engine's
// records may be running, so the run itself only copies bytes out.
struct Shot {
  // The struct crosses the pipe as raw bytes. That works because both ends are the same program
  // after a fork, so size, padding and byte order agree.
  uint8_t cells[ScreenImageSize];
  uint8_t cursorX, cursorY;
  uint16_t recordIndex;
  uint16_t recordCount;  // of the chain, as the installer counts
  uint8_t kind;          // the record's kind character
  int8_t code;           // -1 waiting for a key, else the exit code
  bool licence;          // the licence's pager waits, before record recordIndex
};

// Stays -1 in the parent: it is set after the fork, in the child's own memory. It is a global
// because SendShot's parameters have no place for it.
int shotPipe = -1;

// Called in the child at each stop. `code` is negative while the installer waits for a key; the
// record fields come from the engine's global state, so they must be read now, before the run goes
// on.
void SendShot(const TextScreen& screen, int code) {
  Shot s;
  std::memcpy(s.cells, screen.cells, ScreenImageSize);
  s.cursorX = screen.cursorX;
  s.cursorY = screen.cursorY;
  s.recordIndex = installer.recordIndex;
  s.recordCount = static_cast<uint16_t>(installer.trailer.recordCount);
  s.kind = installer.header.kind;
  s.code = static_cast<int8_t>(code);
  s.licence = PagingLicence();
  WriteAll(shotPipe, &s, sizeof s);  // a reader that has gone wants no more
}

// Gives back the exit code, so that a caller can report and return in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return ExitFailed;
}

std::string Caption(const Shot& s) {
  std::string record =
      "record " + std::to_string(s.recordIndex) + " (" + RecordKindName(KindOf(s.kind)) + ")";
  // Tested before the code, or a licence wait with code -1 would be captioned as a wait of the
  // record that follows it.
  if (s.licence)
    return "the licence before record " + std::to_string(s.recordIndex) + " waits for a key";
  if (s.code < 0) return record + " waits for a key";
  // An index equal to the count is taken as past the last record. With a count of 7, index 7 and
  // code 0 give "the end of the run (exit status 0)", while index 3 names record 3 as the one that
  // ended it.
  if (s.recordIndex == s.recordCount)
    return "the end of the run (exit status " + std::to_string(s.code) + ")";
  return record + " ends the run (exit status " + std::to_string(s.code) + ")";
}

// The installer to run: the file itself, or the script built into a
// temporary file. `temporary` is set when there is one to remove.
bool InstallerFor(const std::string& input, const std::string& stubPath, std::string& installerPath,
                  bool& temporary) {
  FileBytes bytes;
  // This failure leaves `temporary` untouched, so the caller must have set it to false beforehand.
  if (!OpenInstaller(input, bytes)) return false;
  temporary = false;
  if (CarriesPayloadOrSays(input, bytes)) {
    installerPath = input;
    return true;
  }
  // No payload and no read error leaves the script case; a read error has already been reported.
  if (!bytes.Error().empty()) return false;
  // A script is text; a program without a payload is neither.
  uint8_t piece[65536];
  // Looks through the whole file in pieces of 64 KiB: 70000 bytes are read as 65536 and then 4464.
  for (int64_t at = 0; at < bytes.Size(); at += static_cast<int64_t>(sizeof piece)) {
    size_t n = static_cast<size_t>(std::min<int64_t>(bytes.Size() - at, sizeof piece));
    if (!bytes.ReadAt(at, piece, n)) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), bytes.Error().c_str());
      return false;
    }
    // One zero byte anywhere is enough to decide that the file is not text, so a stray binary
    // never reaches the script builder.
    if (std::memchr(piece, 0, n) != nullptr) {
      std::fprintf(stderr, "%s: %s, nor a script\n", input.c_str(), NotAnInstaller(input).c_str());
      return false;
    }
  }
  BuildResult built;
  if (!BuildScriptFile(input, stubPath, built)) return false;
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zendrak-preview-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer that ends
  // in a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // A name of our own, then the whole file put there in one piece.
  std::string why;
  // Creates the file as well as choosing its name, so no other process can take the name before
  // the installer is written.
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot write: %s\n", pattern.c_str(), std::strerror(errno));
    return false;
  }
  close(fd);
  installerPath = name.data();
  // Set before the write, so that the caller also removes the file when writing it fails.
  temporary = true;
  if (!WriteFileAtomically(installerPath, built.installer, 0700, why)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", installerPath.c_str(), why.c_str());
    return false;
  }
  return true;
}

// Runs the installer in a child process that sends its screens; the
// child's own output goes to our standard error, its input is empty.
bool RunForShots(const SimRunSetup& setup, std::vector<Shot>& shots, int& status) {
  int fds[2];
  // Close-on-exec keeps the write end out of programs that the installer starts. One that outlived
  // the run would otherwise hold the pipe open, and the parent would go on waiting for its end.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "zendrak preview: cannot make a pipe: %s\n", std::strerror(errno));
    return false;
  }
  // Text still in the stdio buffers would be copied into the child and could come out twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "zendrak preview: cannot start the run: %s\n", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    shotPipe = fds[1];
    int null = open("/dev/null", O_RDONLY);
    // The keys come from the setup, so nothing in the run should read the user's terminal.
    if (null >= 0) dup2(null, 0);
    // Standard output is kept for the parent's list of pictures.
    dup2(2, 1);
    SimOptions options;
    options.quiet = true;
    options.printScreen = false;
    options.screenHook = SendShot;
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(StartSimRun(setup, options));
  }
  // The parent must give up its own write end, or the read below would never see the end of the
  // pipe.
  close(fds[1]);
  Shot s;
  size_t got = 0;
  for (;;) {
    // A read may return part of a Shot, so `got` counts the bytes of the current one and the next
    // read goes on from there. A Shot cut off by the end of the pipe is dropped.
    ssize_t n = read(fds[0], reinterpret_cast<char*>(&s) + got, sizeof s - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof s) {
      shots.push_back(s);
      got = 0;
    }
  }
  close(fds[0]);
  int wstatus = 0;
  // Waits only after the pipe is drained; a child blocked on a full pipe could never exit.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A run killed by a signal counts as failed as a whole: the caller then draws none of the shots
  // received.
  if (WIFSIGNALED(wstatus)) {
    std::fprintf(stderr, "zendrak preview: the run ended by signal %d\n", WTERMSIG(wstatus));
    return false;
  }
  status = WEXITSTATUS(wstatus);
  return true;
}

// The path editor waits for every key typed into it: of one editing, only
// the last wait is drawn (the field as typed when it ended, or as far as the
// keys went), unless every key is asked for. One editing is the waits of
// one AskDir record in a row: the editor ends before any other record runs.
bool DrawnAlone(const std::vector<Shot>& shots, size_t i) {
  const Shot& s = shots[i];
  // The test for the last shot also guards the access to shots[i + 1] below.
  if (s.code >= 0 || s.licence || KindOf(s.kind) != RecordKind::AskDir || i + 1 == shots.size())
    return true;
  const Shot& next = shots[i + 1];
  // If shots 4, 5 and 6 wait in AskDir record 2 and shot 7 belongs to record 3, then 4 and 5 give
  // false and 6 gives true.
  return next.code >= 0 || next.licence || next.kind != s.kind || next.recordIndex != s.recordIndex;
}

}  // namespace

std::vector<OptionEntry> PreviewCommandOptions() {
  return {
      {"output", 'o', "DIR", "where the pictures and index.html go (created when missing)"},
      {"keys", 0, "KEYS", "keys that arrive when the installer waits for one"},
      {"root", 0, "DIR", "search this root instead of the machine's (repeatable)"},
      {"cwd", 0, "DIR", "run in DIR"},
      {"font", 0, "FILE", "an 8 x 16 PSF console font with a Unicode table"},
      {"stub", 0, "FILE", "the installer stub, when a script is built"},
      {"every-key", 0, nullptr, "a picture for every key typed into the path editor"},
  };
}

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to its file.
const char PreviewCommandDetails[] =
    "Runs the installer headless, as sim does, and writes screen-01.png, screen-02.png\n"
    "... into DIR: one 640 x 400 picture each time the installer waits for a key,\n"
    "and one as it ends; index.html shows them in order with the keys that led\n"
    "there and the record. A script is built first (in a temporary file).\n"
    "\n"
    "The keys typed into the path editor give one picture, of the field as typed\n"
    "when the editor ends (at its Enter or Esc, or where the keys ran out);\n"
    "--every-key draws one for each of them.\n"
    "\n"
    "The run is real: files are installed into the directory that the search finds\n"
    "or the keys type, and the program of a run record is started there (with no\n"
    "input). --root keeps the search inside DIR; try installers in a scratch\n"
    "directory.\n"
    "\n"
    "The glyphs come from the console font, by default\n"
    "/usr/share/consolefonts/default8x16.psf.gz (Debian's console-data package).\n"
    "KEYS: as for sim (zendrak help sim).\n";

int RunPreviewCommand(const CommandArgs& args) {
  std::string outDir = args.Value("output");
  if (outDir.empty()) return Misuse(*args.command, "no output given (-o DIR)");
  SimRunSetup setup;
  setup.command = args.command->name;
  std::vector<KeyCode> keys;
  // Walks the options in order because --root may be repeated, and each one adds to the setup.
  for (const auto& [option, v] : args.options) {
    std::string name = option->longName;
    if (name == "keys") {
      std::string error;
      // Parsed here so that a mistake is reported before anything is built or run. The run gets
      // the notation itself; the parsed keys serve only to tell which keys came before each
      // picture.
      if (!ParseKeyNotation(v, keys, error)) return Misuse(*args.command, error);
      setup.keys.push_back({v, SimArrival::OnWait, 0});
    } else if (name == "root") {
      setup.roots.push_back(v);
    }
  }
  setup.cwd = args.Value("cwd");
  struct stat st;
  if (!setup.cwd.empty() && (stat(setup.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return Misuse(*args.command, "cannot enter " + setup.cwd);

  ConsoleFont font;
  std::string fontPath = args.Value("font", DefaultConsoleFont), why;
  if (!LoadConsoleFont(fontPath, font, why))
    return Fail(fontPath + ": cannot use the console font: " + why +
                (args.Has("font")
                     ? ""
                     : " (Debian's console-data package has it; --font FILE gives another)"));
  // The picture is 640 x 400 because 80 columns of 8 pixels and 25 rows of 16 fill it exactly.
  if (font.width != CellWidth || font.height != CellHeight)
    return Fail(fontPath + ": glyphs of " + std::to_string(font.width) + " x " +
                std::to_string(font.height) + " pixels; the preview draws 8 x 16");

  // Makes only the last part of the path; a missing parent is an error, an existing name is not.
  if (mkdir(outDir.c_str(), 0777) != 0 && errno != EEXIST)
    return Fail(outDir + ": cannot make the directory: " + std::strerror(errno));

  bool temporary = false;
  if (!InstallerFor(args.positional, args.Value("stub"), setup.installer, temporary)) {
    if (temporary) unlink(setup.installer.c_str());
    return ExitFailed;
  }
  std::vector<Shot> shots;
  int status = 0;
  bool ran = RunForShots(setup, shots, status);
  // Comes before the test of `ran`, so the temporary file goes whether the run worked or not. The
  // child has been waited for by now.
  if (temporary) unlink(setup.installer.c_str());
  if (!ran) return ExitFailed;
  // With shots in hand, the same number is just the exit status of the installer, and the pictures
  // are still drawn.
  if (status == ExitMisused && shots.empty()) return ExitMisused;  // the run's setup said why

  std::vector<PreviewShot> page;
  // Counts the waits before the current shot, which is also the number of keys used up to reach
  // it.
  int waits = 0;
  bool everyKey = args.Has("every-key");
  for (size_t i = 0; i < shots.size(); ++i) {
    const Shot& s = shots[i];
    if (!everyKey && !DrawnAlone(shots, i)) {
      // A skipped wait still used a key. With three waits of one editing and then a wait of the
      // next record, screen-01 shows the third wait after two keys, and screen-02 the next record
      // after three.
      ++waits;
      continue;
    }
    TextScreen screen;
    std::memcpy(screen.cells, s.cells, ScreenImageSize);
    screen.cursorX = s.cursorX;
    screen.cursorY = s.cursorY;
    std::vector<uint8_t> png;
    if (!EncodePng(DrawScreen(screen, font), png, why)) return Fail(outDir + ": " + why);
    char name[32];
    // Numbered by the pictures written, not by the shots, so skipped waits leave no gaps.
    std::snprintf(name, sizeof name, "screen-%02zu.png", page.size() + 1);
    std::string path = outDir + "/" + name;
    if (!WriteFileAtomically(path, png, 0644, why)) return Fail(path + ": cannot write: " + why);
    std::vector<KeyCode> before(
        keys.begin(), keys.begin() + std::min<size_t>(static_cast<size_t>(waits), keys.size()));
    PreviewShot shot{name, Caption(s), FormatKeyNotation(before)};
    std::printf("%s  %s%s%s\n", path.c_str(), shot.caption.c_str(),
                shot.keys.empty() ? "" : "; after ", shot.keys.c_str());
    page.push_back(shot);
    // Counted after the caption is made: the key that answers this wait arrives after the picture.
    if (s.code < 0) ++waits;
  }
  std::string outcome = status == SimOutOfKeysExit
                            ? "the installer then waits for a key that --keys does not give"
                            : "the installer ended with exit status " + std::to_string(status);
  std::string html = PreviewPage("Screens of " + args.positional, outcome, page);
  std::string indexPath = outDir + "/index.html";
  // Written last, when every picture it refers to is in place.
  if (!WriteFileAtomically(indexPath, std::vector<uint8_t>(html.begin(), html.end()), 0644, why))
    return Fail(indexPath + ": cannot write: " + why);
  std::printf("%s: %zu screens; %s\n", indexPath.c_str(), page.size(), outcome.c_str());
  // The installer's own exit status does not change the result; it is told in the outcome text.
  return ExitDone;
}
