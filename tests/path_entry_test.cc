// The path editor of AskDir records, run through `zendrak sim`: what the
// field shows while typing, and where the next file lands after Enter.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/installer_state.h"
#include "platform/sim_backend.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

constexpr uint8_t FieldX = 5;
constexpr uint8_t FieldY = 10;
constexpr uint8_t FieldAttr = 0x4E;
constexpr uint8_t Backdrop = 0xB1;
constexpr uint8_t BackdropAttr = 0x1F;

// A backdrop that the blank field shows up against, the editor, a file
// record (shown on a row of its own) that lands in the typed directory, and
// a line that shows the run went on.
std::vector<uint8_t> EditorInstaller(uint8_t x = FieldX, uint8_t y = FieldY) {
  PayloadWriter p;
  p.ScreenImage(Compress(FilledImage(Backdrop, BackdropAttr)));
  p.AskDir(x, y, FieldAttr);
  p.Text(RecordKind::ShowText, 0, 22, 7, "");  // the file's name goes here
  p.File('F', 0x0E40, 0x2241, "A.TXT", Compress(std::string("landed\n")));
  p.Text(RecordKind::ShowText, 0, 0, 7, "after");
  return p.Finish();
}

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// CP437 text as the screen shows it and as the file system names it.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    if (c == 0x81) {
      out += "\xC3\xBC";  // the only character above 127 in these cases
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The bells the headless backend rang: a line each on standard error.
int Bells(const std::string& err) {
  int n = 0;
  for (size_t at = err.find("sim: bell\n"); at != std::string::npos;
       at = err.find("sim: bell\n", at + 1))
    ++n;
  return n;
}

// Every file named A.TXT under `dir`.
std::vector<std::string> Landed(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, "A.TXT") == 0)
      found.push_back(entry.path().string().substr(dir.size() + 1));
  }
  return found;
}

struct EntryCase {
  const char* label;
  std::string keys;                   // what is typed before the last key
  std::string last;                   // Enter or Esc
  std::string shown;                  // the field's text (CP437) before the last key
  std::optional<std::string> target;  // targetDir after Enter (CP437); none: the run is aborted
  int bells = 0;                      // keys refused before the last: one bell each
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }

const std::string Full = "d/" + Repeat('a', 65);    // 67 characters
const std::string Almost = "d/" + Repeat('a', 64);  // 66: the slash still fits

const std::vector<EntryCase> EntryCases = {
    {"a path and Enter: a slash is added", Quoted("games"), "Enter", "games", "games/"},
    {"a path that ends in a slash stays as it is", Quoted("games/"), "Enter", "games/", "games/"},
    {"Enter on an empty field leaves it empty", "", "Enter", "", ""},
    {"Backspace on an empty field changes nothing", "Backspace " + Quoted("games"), "Enter",
     "games", "games/", 1},
    {"Left on an empty field changes nothing", "Left Left " + Quoted("games"), "Enter", "games",
     "games/", 2},
    {"Backspace deletes the last character", Quoted("gamesx") + " Backspace", "Enter", "games",
     "games/"},
    {"Left deletes the last character", Quoted("gamex") + " Left " + Quoted("s"), "Enter", "games",
     "games/"},
    {"Ctrl-H deletes like Backspace", Quoted("gamesx") + " Ctrl-H", "Enter", "games", "games/"},
    {"typing one character and deleting it empties the field", "g Backspace", "Enter", "", ""},
    {"Tab, control characters and extended keys add nothing",
     "g a Tab Ctrl-A Right Up Down Home End Delete Insert PgUp PgDn F1 F10 F12 0x4C00 " +
         Quoted("mes"),
     "Enter", "games", "games/", 15},
    {"a blank is an ordinary character", Quoted("my") + " Space " + Quoted("games "), "Enter",
     "my games ", "my games /"},
    {"pasted pictures of Backspace, Enter and Esc are no keys",
     Quoted("ga") + " " + Quoted("\xE2\x97\x98\xE2\x99\xAA\xE2\x86\x90") + " " + Quoted("mes"),
     "Enter", "games", "games/"},
    {"the low byte of any key above 32 is taken", "0x2267 0x0061 " + Quoted("mes"), "Enter",
     "games", "games/"},
    {"lower and mixed case stay as typed", Quoted("Games"), "Enter", "Games", "Games/"},
    {"characters above 127 are taken",
     Quoted("\xC3\xBC"
            "ber"),
     "Enter",
     "\x81"
     "ber",
     "\x81"
     "ber/"},
    {"66 characters: Enter adds the slash as the 67th", Quoted(Almost), "Enter", Almost,
     Almost + "/"},
    {"after 67 characters more are dropped, and Enter still adds the slash",
     Quoted(Full) + " " + Quoted("xyz"), "Enter", Full, Full + "/", 3},
    {"deleting at the full field makes room again", Quoted(Full) + " Backspace " + Quoted("b"),
     "Enter", Full.substr(0, 66) + "b", Full.substr(0, 66) + "b/"},
    {"Esc on an empty field aborts", "", "Esc", "", std::nullopt},
    {"Esc on a typed path aborts", Quoted("games"), "Esc", "games", std::nullopt},
    {"Ctrl-C aborts like Esc", Quoted("games"), "Ctrl-C", "games", std::nullopt},
};

class PathEntryKeys : public testing::TestWithParam<EntryCase> {};

TEST_P(PathEntryKeys, Keys) {
  const EntryCase& c = GetParam();
  TempDir dir;
  std::string work = dir / "work";
  for (const char* sub : {"games", "Games",
                          "\xC3\xBC"
                          "ber",
                          "my games "})
    std::filesystem::create_directories(work + "/" + sub);
  std::filesystem::create_directories(work + "/" + Almost);
  std::filesystem::create_directories(work + "/" + Full);
  std::filesystem::create_directories(work + "/" + Full.substr(0, 66) + "b");
  std::filesystem::create_directories(work + "/d");
  std::string installer = dir / "setup.installer";
  WriteBytes(installer, EditorInstaller());

  // The field while typing: the run stops when the installer waits for
  // the last key.
  SimResult editing = RunSim(installer, {"--keys", c.keys, "--cwd", work});
  EXPECT_EQ(editing.exitCode, SimOutOfKeysExit) << editing.err;
  EXPECT_EQ(Bells(editing.err), c.bells) << "one bell for every key refused";
  for (int i = 0; i < FieldWidth; ++i) {
    uint8_t want = i < static_cast<int>(c.shown.size())
                       ? static_cast<uint8_t>(c.shown[static_cast<size_t>(i)])
                       : ' ';
    ASSERT_EQ(editing.Char(FieldX + i, FieldY), want) << "cell " << i;
    ASSERT_EQ(editing.Attr(FieldX + i, FieldY), FieldAttr) << "cell " << i;
  }
  EXPECT_EQ(editing.Char(FieldX + FieldWidth, FieldY), Backdrop) << "the field is 67 cells wide";
  EXPECT_EQ(editing.Char(FieldX - 1, FieldY), Backdrop);
  EXPECT_EQ(editing.screen.cursorX, FieldX + c.shown.size()) << "the cursor stands behind the text";
  EXPECT_EQ(editing.screen.cursorY, FieldY);

  SimResult done = RunSim(installer, {"--keys", c.keys + " " + c.last, "--cwd", work});
  EXPECT_EQ(done.exitCode, c.target ? ExitDone : ExitAborted) << done.err;
  ASSERT_EQ(done.rows.size(), 25u) << done.out;
  if (!c.target) {
    EXPECT_EQ(done.Row(0), Aborted);
    EXPECT_TRUE(Landed(work).empty()) << "no file record ran";
    return;
  }
  const std::string& target = *c.target;
  EXPECT_EQ(done.Row(0).substr(0, 5), "after");
  for (int i = 0; i < FieldWidth; ++i) {
    ASSERT_EQ(done.Char(FieldX + i, FieldY), ' ') << "the field ends blank, cell " << i;
    ASSERT_EQ(done.Attr(FieldX + i, FieldY), FieldAttr) << "cell " << i;
  }
  // The file record puts targetDir unchanged in front of its name.
  std::vector<std::string> landed = Landed(work);
  EXPECT_EQ(landed, std::vector<std::string>{Utf8(target) + "A.TXT"});

  // A typed directory that does not exist yet is made, with its parents,
  // when the file goes into it.
  if (target.empty()) return;
  std::string empty = dir / "empty";
  std::filesystem::create_directories(empty);
  SimResult missing = RunSim(installer, {"--keys", c.keys + " " + c.last, "--cwd", empty});
  EXPECT_EQ(missing.exitCode, ExitDone) << missing.err << missing.Row(0);
  EXPECT_TRUE(FileExists(empty + "/" + Utf8(target) + "A.TXT")) << Utf8(target);
}

INSTANTIATE_TEST_SUITE_P(Table, PathEntryKeys, testing::ValuesIn(EntryCases),
                         NamedBy(&EntryCase::label));

// Keys that arrived before the editor's field was on the screen were meant
// for something else: they are dropped, and the editor takes only what is
// typed at it. Here a stray Enter would otherwise end an empty entry and
// install into the current directory, or a word typed ahead name the
// target.
struct AheadCase {
  const char* label;
  bool search;  // a search (finding nothing) comes before the editor
  std::vector<std::string> args;
};

void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.label; }

const AheadCase AheadCases[] = {
    {"keys typed ahead of the editor", false, {"--ahead", "\"junk\" Enter"}},
    // The first ends the walk and goes with the search; the second is
    // still waiting when the editor starts.
    {"two keys at once during a search",
     true,
     {"--key-at-poll", "2=Enter", "--key-at-poll", "2=Enter"}},
};

class PathEntryTypedAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(PathEntryTypedAhead, AreDroppedAndTheEditorTakesWhatIsTypedAtIt) {
  const AheadCase& c = GetParam();
  TempDir dir;
  std::string work = dir / "work";
  std::string root = dir / "root";
  std::filesystem::create_directories(work + "/games");
  std::filesystem::create_directories(root + "/d/e");
  WriteText(root + "/d/e/MAIN.EXE", "host");
  PayloadWriter p;
  if (c.search) AddSearchRecords(p);
  if (!c.search) p.AskDir(FieldX, FieldY, FieldAttr);
  p.File('F', 0x0E40, 0x2241, "A.TXT", Compress(std::string("landed\n")));
  std::string installer = WriteInstaller(dir, p);
  std::vector<std::string> args = {"--cwd", work, "--root", root, "--keys", "\"games\" Enter"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  SimResult r = RunSim(installer, args);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(Landed(dir.path), std::vector<std::string>{"work/games/A.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Table, PathEntryTypedAhead, testing::ValuesIn(AheadCases),
                         NamedBy(&AheadCase::label));

// "~" and "~/..." at the start stand for the home directory, expanded at
// Enter. Where that cannot give the real path (no home directory, or one
// too long for the field), Enter is refused and the user edits on.
struct TildeCase {
  const char* label;
  std::string typed;
  std::string home;    // "" for HOME unset; "@" stands for the test's home
  std::string landed;  // where A.TXT lands, "@" for the home; "" when Enter is refused
};

void PrintTo(const TildeCase& c, std::ostream* os) { *os << c.label; }

const std::vector<TildeCase> TildeCases = {
    {"~/games: the home and a path", "~/games", "@", "@/games/A.TXT"},
    {"~: the home alone", "~", "@", "@/A.TXT"},
    {"~/: the home alone, with its slash", "~/", "@", "@/A.TXT"},
    {"a home directory with its own slash", "~/games", "@/", "@/games/A.TXT"},
    {"~games: a name, not the home", "~games", "@", "~games/A.TXT"},
    {"a tilde further on is a character", "games/~", "@", "games/~/A.TXT"},
    {"no home directory: Enter is refused", "~/games", "", ""},
    {"a relative home directory: Enter is refused", "~/games", "home", ""},
    {"a path too long for the field: Enter is refused", "~/" + Repeat('g', 60), "@", ""},
};

class PathEntryTilde : public testing::TestWithParam<TildeCase> {};

TEST_P(PathEntryTilde, ALeadingTildeStandsForTheHomeDirectory) {
  const TildeCase& c = GetParam();
  TempDir dir;
  std::string work = dir / "work";
  std::string home = dir / "home";
  for (const std::string& sub : {work + "/~games", work + "/games/~", home + "/games"})
    std::filesystem::create_directories(sub);
  std::string installer = dir / "setup.installer";
  WriteBytes(installer, EditorInstaller());
  auto at = [&](std::string s) { return s.empty() || s[0] != '@' ? s : home + s.substr(1); };
  std::vector<std::string> env = {"/usr/bin/env"};
  env.push_back(c.home.empty() ? "-u" : "HOME=" + at(c.home));
  if (c.home.empty()) env.push_back("HOME");
  SimResult r = RunSimUnder(env, installer, {"--keys", Quoted(c.typed) + " Enter", "--cwd", work});
  EXPECT_EQ(Bells(r.err), c.landed.empty() ? 1 : 0) << "a refused Enter rings the bell";
  if (c.landed.empty()) {
    EXPECT_EQ(r.exitCode, SimOutOfKeysExit) << "still editing; " << r.err;
    for (size_t i = 0; i < c.typed.size(); ++i)
      ASSERT_EQ(r.Char(FieldX + static_cast<int>(i), FieldY), static_cast<uint8_t>(c.typed[i]))
          << i;
    EXPECT_EQ(r.screen.cursorX, FieldX + c.typed.size());
    return;
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Row(0).substr(0, 5), "after");
  std::string landed = at(c.landed);
  if (landed[0] != '/') landed = work + "/" + landed;
  EXPECT_TRUE(std::filesystem::exists(landed)) << landed;
}

INSTANTIATE_TEST_SUITE_P(Table, PathEntryTilde, testing::ValuesIn(TildeCases),
                         NamedBy(&TildeCase::label));

// The editor stays out of the way once a directory is known; an empty
// entry leaves none known, so the next AskDir asks again.
struct SecondAskCase {
  const char* label;
  std::string keys;
  int exitCode;
};

void PrintTo(const SecondAskCase& c, std::ostream* os) { *os << c.label; }

const std::vector<SecondAskCase> SecondAskCases = {
    {"a directory was typed: no drawing and no key read", "\"games\" Enter", 0},
    {"Enter on an empty field: asked again", "Enter", SimOutOfKeysExit},
};

class PathEntrySecondAsk : public testing::TestWithParam<SecondAskCase> {};

TEST_P(PathEntrySecondAsk, ASecondAskDirAsksOnlyWhenNoDirectoryIsKnown) {
  const SecondAskCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir / "games");
  PayloadWriter p;
  p.ScreenImage(Compress(FilledImage(Backdrop, BackdropAttr)));
  p.AskDir(FieldX, FieldY, FieldAttr);
  p.Text(RecordKind::ShowText, 0, 3, 0x07, "Where?");
  p.AskDir(10, 12, 0x2F);
  std::string installer = WriteInstaller(dir, p);
  SimResult r = RunSim(installer, {"--keys", c.keys, "--cwd", dir.path});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  if (c.exitCode != 0) {
    // The second editor waits on its own blank field.
    EXPECT_EQ(r.Char(10, 12), ' ');
    EXPECT_EQ(r.Attr(76, 12), 0x2F);
    EXPECT_EQ(r.screen.cursorX, 10);
    EXPECT_EQ(r.screen.cursorY, 12);
    return;
  }
  // The prompt of the text record before is written again, at the
  // second field and in its attribute; the rest of that field is not
  // painted.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r.Char(10 + i, 12), static_cast<uint8_t>("Where?"[i]));
    EXPECT_EQ(r.Attr(10 + i, 12), 0x2F);
  }
  EXPECT_EQ(r.Char(16, 12), Backdrop);
  EXPECT_EQ(r.Attr(16, 12), BackdropAttr);
  EXPECT_EQ(r.Char(9, 12), Backdrop);
  EXPECT_EQ(r.screen.cursorX, 16);
  EXPECT_EQ(r.screen.cursorY, 12);
}

INSTANTIATE_TEST_SUITE_P(Table, PathEntrySecondAsk, testing::ValuesIn(SecondAskCases),
                         NamedBy(&SecondAskCase::label));

// A field that starts far right runs on into the rows below; deleting
// blanks the cell the character had there.
TEST(PathEntry, DeletingInAFieldThatRunsPastColumn255BlanksTheRightCell) {
  TempDir dir;
  WriteBytes(dir / "setup.installer", EditorInstaller(200, 0));
  // Linear cell 200 is (40, 2); the 60th character sits on cell 259, (19, 3).
  SimResult r = RunSim(dir / "setup.installer", {"--keys", Quoted(Repeat('w', 60)) + " Backspace"});
  EXPECT_EQ(r.exitCode, SimOutOfKeysExit) << r.err;
  EXPECT_EQ(r.Char(18, 3), 'w');
  EXPECT_EQ(r.Char(19, 3), ' ');
  EXPECT_EQ(r.Attr(19, 3), FieldAttr);
  EXPECT_EQ(r.Char(259 - 256, 0), Backdrop) << "nothing wrapped back to the first row";
  EXPECT_EQ(r.screen.cursorX, 19);
  EXPECT_EQ(r.screen.cursorY, 3);
}

// ask X Y ATTR default="PATH": the editor opens with PATH, its "~"
// expanded as a typed one is, the cursor at its end; Enter takes it, and
// it can be edited like a typed path. The default stands behind the zero
// byte of the record's body, where a plain reader skips it: bytes there
// that do not hold one whole are no default.
struct DefaultCase {
  const char* label;
  std::vector<uint8_t> body;  // the AskDir record's body behind x, y, attr
  std::string keys;           // typed before Enter
  std::string home;           // as TildeCase has it
  std::string shown;          // the field before Enter ("@": the home)
  std::string landed;         // as TildeCase has it; "" when Enter is refused
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.label; }

std::vector<uint8_t> Default(const std::string& dir) {
  std::vector<uint8_t> body = {0, static_cast<uint8_t>(dir.size())};
  body.insert(body.end(), dir.begin(), dir.end());
  return body;
}

const std::vector<DefaultCase> DefaultCases = {
    {"Enter takes the default", Default("games"), "", "@", "games", "games/A.TXT"},
    {"a default with its slash", Default("games/"), "", "@", "games/", "games/A.TXT"},
    {"the default edited", Default("gamex"), "Backspace \"s\"", "@", "games", "games/A.TXT"},
    {"the default replaced", Default("old"), "Backspace Backspace Backspace \"games\"", "@",
     "games", "games/A.TXT"},
    {"a default of 67 characters", Default(Full), "", "@", Full, Full + "/A.TXT"},
    {"~ is expanded as the editor opens", Default("~/games"), "", "@", "@/games", "@/games/A.TXT"},
    {"no home: the ~ stays, and Enter refuses it", Default("~/games"), "", "", "~/games", ""},
    {"a default that runs past the body is none",
     {0, 9, 'g', 'a'},
     "\"games\"",
     "@",
     "games",
     "games/A.TXT"},
    {"a default behind another byte than zero is none",
     {1, 5, 'g', 'a', 'm', 'e', 's'},
     "",
     "@",
     "",
     "A.TXT"},
    {"a default longer than the field is none", Default(Full + "x"), "\"games\"", "@", "games",
     "games/A.TXT"},
};

class PathEntryDefault : public testing::TestWithParam<DefaultCase> {};

TEST_P(PathEntryDefault, TheEditorOpensWithIt) {
  const DefaultCase& c = GetParam();
  TempDir dir;
  std::string work = dir / "work";
  std::string home = dir / "home";
  for (const std::string& sub : {work + "/games", home + "/games", work + "/" + Full})
    std::filesystem::create_directories(sub);
  auto at = [&](std::string s) { return s.empty() || s[0] != '@' ? s : home + s.substr(1); };
  PayloadWriter p;
  p.ScreenImage(Compress(FilledImage(Backdrop, BackdropAttr)));
  std::vector<uint8_t> body(TextBodyFixedSize + c.body.size());
  body[0] = FieldX;
  body[1] = FieldY;
  body[2] = FieldAttr;
  std::copy(c.body.begin(), c.body.end(), body.begin() + TextBodyFixedSize);
  p.Raw(':', static_cast<int32_t>(body.size()), body);
  p.File('F', 0x0E40, 0x2241, "A.TXT", Compress(std::string("landed\n")));
  std::string installer = WriteInstaller(dir, p);
  std::vector<std::string> env = {"/usr/bin/env"};
  env.push_back(c.home.empty() ? "-u" : "HOME=" + at(c.home));
  if (c.home.empty()) env.push_back("HOME");

  SimResult editing = RunSimUnder(env, installer, {"--keys", c.keys, "--cwd", work});
  EXPECT_EQ(editing.exitCode, SimOutOfKeysExit) << editing.err;
  std::string shown = at(c.shown);
  for (int i = 0; i < FieldWidth; ++i)
    ASSERT_EQ(editing.Char(FieldX + i, FieldY),
              i < static_cast<int>(shown.size()) ? static_cast<uint8_t>(shown[i]) : ' ')
        << "cell " << i;
  EXPECT_EQ(editing.screen.cursorX, FieldX + shown.size()) << "the cursor stands at its end";
  EXPECT_EQ(editing.screen.cursorY, FieldY);

  SimResult done = RunSimUnder(env, installer, {"--keys", c.keys + " Enter", "--cwd", work});
  EXPECT_EQ(Bells(done.err), c.landed.empty() ? 1 : 0) << done.err;
  if (c.landed.empty()) {
    EXPECT_EQ(done.exitCode, SimOutOfKeysExit) << "still editing; " << done.err;
    return;
  }
  EXPECT_EQ(done.exitCode, ExitDone) << done.err;
  std::string landed = at(c.landed);
  if (landed[0] != '/') landed = work + "/" + landed;
  EXPECT_TRUE(std::filesystem::exists(landed)) << landed;
}

INSTANTIATE_TEST_SUITE_P(Table, PathEntryDefault, testing::ValuesIn(DefaultCases),
                         NamedBy(&DefaultCase::label));

// Unattended, nobody can type: --target answers the editor, else its
// default, as Enter would take it; a default whose "~" cannot be expanded
// is refused with its reason.
TEST(PathEntry, UnattendedTheDefaultAnswersUnlessATargetIsGiven) {
  TempDir dir;
  std::string work = dir / "work";
  std::filesystem::create_directories(work + "/given");
  PayloadWriter p;
  p.AskDir(FieldX, FieldY, FieldAttr, true, "~/games");
  p.File('F', 0x0E40, 0x2241, "A.TXT", Compress(std::string("landed\n")));
  std::string installer = WriteInstaller(dir, p);
  std::string home = dir / "home";
  SimResult r =
      RunSimUnder({"/usr/bin/env", "HOME=" + home}, installer, {"--unattended", "--cwd", work});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(r.out, "target " + home + "/games/ (the default of the directory prompt)\ninstalled " +
                       home + "/games/A.TXT\n");

  r = RunSimUnder({"/usr/bin/env", "HOME=" + home}, installer,
                  {"--unattended", "--target", "given", "--cwd", work});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(r.out, "installed given/A.TXT\n");

  r = RunSimUnder({"/usr/bin/env", "-u", "HOME"}, installer, {"--unattended", "--cwd", work});
  EXPECT_EQ(r.exitCode, ExitFailed);
  EXPECT_EQ(r.err,
            "no target directory: the default ~/games needs $HOME, which is unset, not absolute "
            "or not code page 437; give --target DIR\n");
  EXPECT_FALSE(std::filesystem::exists(work + "/A.TXT"));
}

}  // namespace
