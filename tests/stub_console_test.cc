// The real stub's console on a pseudo-terminal, keys typed as a user types
// them: the bell of the path editor, and keys typed ahead of a prompt, which
// the prompt drops. Each group of keys goes in one write, so the stub finds
// all of it at its next read, as it finds keys typed while it was busy.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/installer_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_run.h"
#include "tests/support/sim_run.h"

namespace {

constexpr uint16_t Time = 0x0E40;
constexpr uint16_t Date = 0x2241;

void Say(PayloadWriter& p, int row, const char* text) {
  p.Text(RecordKind::ShowText, 0, static_cast<uint8_t>(row), 7, text);
}

void AFile(PayloadWriter& p) { p.File('F', Time, Date, "A.TXT", Compress(std::string("a\n"))); }

struct Scene {
  TempDir dir;
  std::string work = dir / "work";
  std::string installer;
  explicit Scene(const std::function<void(PayloadWriter&)>& records) {
    std::filesystem::create_directories(work + "/games");
    PayloadWriter p = StubPayload();
    records(p);
    installer = WriteStubInstaller(dir, p.Finish());
  }
};

bool Rang(const TerminalScreen& s, int bells) { return s.bells >= bells; }

// The editor's field at row 1 is on the screen once a frame that shows
// the prompt above it ends with the cursor on the field: that frame is the
// first that typed keys may answer. (The banner, before any frame, leaves
// the cursor there too.)
bool EditorShown(const TerminalScreen& s) {
  return s.Shows("Where?") && s.cursorShown && s.row == 1 && s.column == 0;
}

TEST(StubConsole, ThePathEditorRingsTheBellOnceForEveryKeyItRefuses) {
  Scene scene([](PayloadWriter& p) {
    Say(p, 0, "Where?");
    p.AskDir(0, 1, 0x1F);
  });
  TerminalRun run({scene.installer}, scene.work);
  ASSERT_TRUE(run.WaitUntil(EditorShown)) << run.screen.Text();
  const std::string full(FieldWidth, 'a');
  run.Type(full);
  ASSERT_TRUE(run.WaitFor(full)) << run.screen.Text();
  EXPECT_EQ(run.screen.bells, 0) << "a key taken rings nothing";

  run.Type("xyz");  // the field is full
  ASSERT_TRUE(run.WaitUntil([](const TerminalScreen& s) { return Rang(s, 3); }));
  EXPECT_EQ(run.screen.Row(1), full);
  run.Type("\t\x1b[C");  // keys the editor has no use for: Tab, Right
  ASSERT_TRUE(run.WaitUntil([](const TerminalScreen& s) { return Rang(s, 5); }));
  run.Type(std::string(FieldWidth + 1, '\x7f'));  // one Backspace more than there is to delete
  ASSERT_TRUE(run.WaitUntil([](const TerminalScreen& s) { return Rang(s, 6); }));
  EXPECT_EQ(run.screen.Row(1), "");
  run.Type("\x1b");
  EXPECT_EQ(run.Finish(), ExitAborted);
  EXPECT_EQ(run.screen.bells, 6) << "one bell for every key refused, no more";
}

// A second Enter typed with the path reaches the confirmation before its
// prompt is on the screen: it must not accept the directory. The prompt
// waits for a key typed at it (Esc here). Accepted, the chain would end
// at once, with 0.
TEST(StubConsole, KeysTypedBeforeAConfirmationWasShownAreDropped) {
  Scene scene([](PayloadWriter& p) {
    Say(p, 0, "Where?");
    p.AskDir(0, 1, 0x1F);
    p.Text(RecordKind::ConfirmDir, 0, 2, 7, "Enter accepts");
    Say(p, 3, "accepted");
  });
  TerminalRun run({scene.installer}, scene.work);
  ASSERT_TRUE(run.WaitUntil(EditorShown)) << run.screen.Text();
  run.Type("games\r\r");
  ASSERT_TRUE(run.WaitFor("Enter accepts")) << run.screen.Text();
  run.Type("\x1b");
  EXPECT_EQ(run.Finish(), ExitAborted) << run.screen.Text();
  EXPECT_EQ(run.screen.Row(0), "Installation aborted!");
}

// Keys typed at a key wait beyond the one it takes were not typed at the
// path editor that follows: a word and Enter there would name the target.
TEST(StubConsole, KeysTypedBeforeThePathEditorWasShownAreDropped) {
  Scene scene([](PayloadWriter& p) {
    Say(p, 0, "Press a key");
    p.WaitKey();
    Say(p, 0, "Where?     ");
    p.AskDir(0, 1, 0x1F);
    AFile(p);
    Say(p, 3, "done");
  });
  TerminalRun run({scene.installer}, scene.work);
  ASSERT_TRUE(run.WaitFor("Press a key")) << run.screen.Text();
  run.Type("xjunk\r");
  ASSERT_TRUE(run.WaitUntil(EditorShown)) << run.screen.Text();
  run.Type("games\r");
  EXPECT_EQ(run.Finish(), ExitDone) << run.screen.Text();
  EXPECT_TRUE(FileExists(scene.work + "/games/A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(scene.work + "/junk"));
}

}  // namespace
