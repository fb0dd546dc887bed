// Chains that end where they must: a record that points back at or before
// its own header, or that reaches into the trailer, is the corrupt-file
// stop before anything of it happens; `zendrak check` calls the same files
// damaged. Each row is a small crafted installer run through `zendrak sim`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "engine/installer_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tools/payload_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

void SetSize(Bytes& f, size_t header, int32_t size) {
  WriteLe32(&f[header + 3], static_cast<uint32_t>(size));
}

struct ChainCase {
  std::string name;
  std::function<Bytes()> installer;  // image, records, a sound trailer
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Every run gets a key typed ahead and no others: a key wait or the editor
// that ran would take it (or wait for more), a decode would stop on it, a
// search would end on it. So a record that acted shows in the exit status
// or leaves a trace in the working directory (`ran` is the program's).
class ChainFault : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainFault, IsTheCorruptFileStopBeforeTheRecordActs) {
  TempDir dir;
  std::string work = dir / "work";
  std::string root = dir / "root";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(root + "/sub");
  WriteText(work + "/prog", "#!/bin/sh\ntouch ran\n");
  ASSERT_EQ(chmod((work + "/prog").c_str(), 0755), 0);
  Bytes file = GetParam().installer();
  std::string installer = dir / "setup.installer";
  WriteBytes(installer, file);

  SimResult r = RunSim(installer, {"--cwd", work, "--root", root, "--ahead", "x"});
  EXPECT_EQ(r.exitCode, ExitFailed) << r.err;
  ASSERT_EQ(r.rows.size(), 25u) << r.out;
  EXPECT_EQ(r.Row(0), Corrupt(installer));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(work))
    if (e.path().filename() != "prog") left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "nothing of the record happened";

  PayloadReport report = CheckPayload(file.data(), file.size());
  EXPECT_FALSE(report.sound) << "zendrak check agrees";
}

// One record of each kind, with a body of at least 8 bytes where the kind
// has a body. `kind` is the record's character.
void OneRecord(PayloadWriter& p, uint8_t kind) {
  switch (KindOf(kind)) {
    case RecordKind::ScreenImage:
      p.ScreenImage(Compress(FilledImage(0xB1, 0x1F)));
      break;
    case RecordKind::ShowText:
    case RecordKind::SearchDir:
    case RecordKind::ConfirmDir:
      p.Text(KindOf(kind), 0, 5, 7, "hello there");
      break;
    case RecordKind::AskDir:
      p.Raw(':', 12, {0, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      break;  // bytes it skips
    case RecordKind::WaitKey:
      p.WaitKey();
      break;
    case RecordKind::ResumeMark:
      p.ResumeMark();
      break;
    case RecordKind::ProbeFile:
      p.ProbeFile("MAIN.EXE");
      break;
    case RecordKind::RunProgram:
      p.RunProgram("prog now");
      break;
    case RecordKind::FileIfMissing:
    case RecordKind::FileAlways:
      p.File(kind, 0x0E40, 0x2241, "A.TXT", LiteralStream("hello"));
      break;
  }
}

// The last record reaches `k` bytes into the trailer: its body cut short by
// k bytes under a sound trailer, as a damaged download gives it; the kinds
// without a body get a size of k instead.
Bytes ReachingIntoTheTrailer(uint8_t kind, int k) {
  PayloadWriter p;
  p.Text(RecordKind::ShowText, 0, 2, 7, "before");
  size_t header = p.bytes.size();
  OneRecord(p, kind);
  if (p.bytes.size() - header == RecordHeaderSize) {
    SetSize(p.bytes, header, k);
  } else {
    p.bytes.resize(p.bytes.size() - static_cast<size_t>(k));
  }
  return p.Finish();
}

// A sound trailer with record count 0: the installer runs 65,536 records
// unless the chain meets the trailer first.
Bytes WithRecordCount0(const PayloadWriter& p) {
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(p.payloadStart);
  t.recordCount = 0;
  t.checkValue = TrailerCheckValue(t.payloadStart, 0);
  return p.FinishWith(t);
}

std::vector<ChainCase> PointingBack() {
  return {
      {"ASearchWhoseNextPositionIsItsOwnHeader_RecordCount0",
       [] {
         PayloadWriter p;
         p.Raw('?', -8, {0, 24, 0x3F, 0});
         return WithRecordCount0(p);
       }},
      {"ANextPositionBeforeItsOwnHeader",
       [] {
         PayloadWriter p;
         p.Text(RecordKind::ShowText, 0, 2, 7, "before");
         p.Raw('@', -9, {0, 5, 7, 0});
         return p.Finish();
       }},
      {"ANextPositionInsideItsOwnHeader",
       [] {
         PayloadWriter p;
         p.Raw('>', -1, {});
         return p.Finish();
       }},
      {"ANextPositionBeforeThePreviousRecord_RecordCount0",
       [] {
         PayloadWriter p;
         p.Text(RecordKind::ShowText, 0, 2, 7, "first");
         p.Text(RecordKind::ShowText, 0, 3, 7, "second");
         size_t third = p.bytes.size();
         p.Text(RecordKind::ShowText, 0, 4, 7, "third");
         // Back to the first record's header.
         SetSize(p.bytes, third,
                 static_cast<int32_t>(p.payloadStart) - static_cast<int32_t>(third) - 8);
         return WithRecordCount0(p);
       }},
      {"ATextLongerThanItsRecordReadsIntoTheTrailer",
       [] {
         PayloadWriter p;
         p.Raw('@', 4, {0, 5, 7, 5});  // five characters promised, none there
         return p.Finish();
       }},
  };
}

std::vector<ChainCase> IntoTheTrailer() {
  const std::pair<uint8_t, const char*> kinds[] = {
      {'#', "ScreenImage"}, {'@', "ShowText"},   {'?', "SearchDir"},     {'^', "ConfirmDir"},
      {':', "AskDir"},      {'>', "WaitKey"},    {'*', "ResumeMark"},    {'%', "ProbeFile"},
      {'!', "RunProgram"},  {'F', "FileAlways"}, {'+', "FileIfMissing"},
  };
  std::vector<ChainCase> cases;
  for (const auto& [kind, name] : kinds)
    for (int k = 1; k <= 8; ++k)
      cases.push_back({std::string(name) + "Reaches" + std::to_string(k) + "IntoTheTrailer",
                       [kind = kind, k] { return ReachingIntoTheTrailer(kind, k); }});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PointingBack, ChainFault, testing::ValuesIn(PointingBack()),
                         NamedBy(&ChainCase::name));
INSTANTIATE_TEST_SUITE_P(IntoTheTrailer, ChainFault, testing::ValuesIn(IntoTheTrailer()),
                         NamedBy(&ChainCase::name));

// The same records whole: they run, and check calls them sound. A chain may
// still go back, through ConfirmDir's Space to the mark.
TEST(ChainFault, SoundRecordsOfEveryKindRunToTheEnd) {
  TempDir dir;
  std::string work = dir / "work";
  std::string root = dir / "root";
  std::filesystem::create_directories(work + "/target");
  std::filesystem::create_directories(root);
  WriteText(work + "/target/prog", "#!/bin/sh\ntouch ran\n");
  ASSERT_EQ(chmod((work + "/target/prog").c_str(), 0755), 0);
  PayloadWriter p;
  for (uint8_t kind : {'#', '@', '%', '*', '?', ':'}) OneRecord(p, kind);
  p.Text(RecordKind::ConfirmDir, 0, 6, 4, "Enter accepts, Space searches on");
  p.WaitKey();
  for (uint8_t kind : {'F', '+', '!'}) OneRecord(p, kind);
  p.Text(RecordKind::ShowText, 0, 0, 7, "the end");
  std::string installer = WriteInstaller(dir, p);
  Bytes file = ReadBytes(installer);

  // Nothing found under the empty root: the editor asks; Space at the
  // confirmation goes back to the mark, to the search and the editor again.
  SimResult r = RunSim(installer, {"--cwd", work, "--root", root, "--keys",
                                   "\"target\" Enter Space \"target\" Enter Enter x"});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  ASSERT_EQ(r.rows.size(), 25u) << r.out;
  EXPECT_EQ(r.Row(0).substr(0, 7), "the end");
  EXPECT_TRUE(FileExists(work + "/target/A.TXT"));
  EXPECT_TRUE(FileExists(work + "/target/ran"));

  PayloadReport report = CheckPayload(file.data(), file.size());
  EXPECT_TRUE(report.sound) << FormatNote("f", report.problem);
}

}  // namespace
