// `zendrak check`: every kind of damage is found, and named by the first
// place it shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/payload_check.h"
#include "tools/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds installers in memory, damages them and compares the first problem CheckPayload reports,
// word for word, with the expected note. SoundInstaller gives the bytes together with the offsets
// of its records; a Damage row changes them and then words its note from those same offsets.
// Warnings have a table of their own, where the payload must stay sound, and the last test runs
// the check command on files on disk. The payload starts right behind this stub, so its length of
// 100 is written out in many expected notes and trailers and cannot change alone.
const Bytes Stub(100, 0xCC);

struct Layout {
  Bytes file;
  std::vector<int64_t> rec;  // header offsets
  // Offset of the trailer in the sound file. The damages below change file but leave this and rec
  // as they were, so the expected notes count from the sound layout.
  int64_t trailer = 0;
};

// Eleven records of every fixed-body kind, a screen and two files.
Layout SoundInstaller() {
  Layout l;
  PayloadWriter w(Stub);
  // Notes where the next record will start. It has to run before the write, which the comma
  // operator in the lines below guarantees.
  auto at = [&] { l.rec.push_back(static_cast<int64_t>(w.bytes.size())); };
  at(), w.ScreenImage(LiteralStream(std::string(4000, 'S')));
  at(), w.Text(RecordKind::ShowText, 67, 21, 0, "");
  at(), w.WaitKey();
  at(), w.ProbeFile("MAIN.EXE");
  at(), w.ResumeMark();
  at(), w.Text(RecordKind::SearchDir, 7, 24, 0x3F, "");
  at(), w.Text(RecordKind::ConfirmDir, 7, 23, 4, "Enter");
  at(), w.AskDir(7, 24, 0x5C);
  at(), w.File('F', 0x0E40, 0x2241, "README.TXT", LiteralStream("hello"));
  at(), w.File('+', 0x0E40, 0x2241, "C.INI", LiteralStream("x=1"));
  at(), w.RunProgram("SETUP");
  l.file = w.Finish();
  // The trailer is the last thing in the file, so its offset follows from the size.
  l.trailer = static_cast<int64_t>(l.file.size()) - PayloadTrailerSize;
  return l;
}

// The size sits behind the three magic bytes, as four little-endian bytes. Only the number changes
// and no body byte moves, so a wrong size also sends the walk to a wrong place for the next
// header.
void SetSize(Bytes& f, int64_t header, int32_t size) {
  WriteLe32(&f[header + 3], static_cast<uint32_t>(size));
}

// Rewrites the trailer with a sound check value.
void SetTrailer(Bytes& f, int32_t payloadStart, int16_t count) {
  PayloadTrailer t;
  t.payloadStart = payloadStart;
  t.recordCount = count;
  // Without a matching sum the check would stop at the check value and never get to the damaged
  // start or count that the case is about.
  t.checkValue = TrailerCheckValue(payloadStart, count);
  EncodeTrailer(t, &f[f.size() - PayloadTrailerSize]);
}

// Stray bytes between the last record and the trailer.
void InsertBeforeTrailer(Bytes& f, size_t n) { f.insert(f.end() - PayloadTrailerSize, n, 0xEE); }

// An installer of one file record with this name.
Bytes OneFile(const std::string& name) {
  // The name goes through the same writer as a sound one, and the record is the only one, so its
  // notes are for record 0 at offset 100.
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, name, LiteralStream("a"));
  return w.Finish();
}

std::string S(int64_t v) { return std::to_string(v); }

// The leading "f" is the file name the tests pass to FormatNote.
std::string Rec(int i, int64_t offset) {
  return "f: record " + S(i) + " at offset " + S(offset) + ": ";
}

// The order matters: apply changes the layout first, then expect is called with that changed
// layout. An empty expectation means that the payload must be reported as sound.
struct Damage {
  const char* label;
  std::function<void(Layout&)> apply;
  std::function<std::string(const Layout&)> expect;  // "" for sound
};

// GoogleTest finds this by argument lookup and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

const std::vector<Damage> Damages = {
    {"nothing damaged", [](Layout&) {}, [](const Layout&) { return ""; }},
    {"empty file", [](Layout& l) { l.file.clear(); },
     [](const Layout&) { return "f: file too small for a trailer (0 bytes, needs 10)"; }},
    {"cut below the trailer size", [](Layout& l) { l.file.resize(9); },
     [](const Layout&) { return "f: file too small for a trailer (9 bytes, needs 10)"; }},
    {"cut by one byte", [](Layout& l) { l.file.pop_back(); },
     [](const Layout& l) {
       // The last ten bytes now begin one byte early, at the P of SETUP. Start reads as 0x6450,
       // count as 0x0B00 and the check value as 0x6F00, while the sum is 0x6F50.
       return "f: trailer at offset " + S(l.trailer - 1) +
              ": check value 0x00006F00 is not payloadStart + recordCount (0x00006F50)";
     }},
    {"lowest bit of checkValue flipped", [](Layout& l) { l.file[l.trailer + 6] ^= 0x01; },
     [](const Layout& l) {
       // The sound value is 100 + 11 = 111, or 0x6F; its lowest byte comes first, at trailer + 6.
       return "f: trailer at offset " + S(l.trailer) +
              ": check value 0x0000006E is not payloadStart + recordCount (0x0000006F)";
     }},
    {"highest bit of checkValue flipped", [](Layout& l) { l.file[l.trailer + 9] ^= 0x80; },
     [](const Layout& l) {
       // Byte 9 is the last and highest of the little-endian check value, so its top bit adds
       // 0x80000000.
       return "f: trailer at offset " + S(l.trailer) +
              ": check value 0x8000006F is not payloadStart + recordCount (0x0000006F)";
     }},
    {"recordCount 0", [](Layout& l) { SetTrailer(l.file, 100, 0); },
     [](const Layout& l) {
       // The check value was rewritten as 100 + 0 and matches, so the count itself has to be
       // refused.
       return "f: trailer at offset " + S(l.trailer) +
              ": record count 0 (the installer would run 65536 records)";
     }},
    {"payloadStart past the trailer",
     [](Layout& l) { SetTrailer(l.file, static_cast<int32_t>(l.trailer + 1), 11); },
     [](const Layout& l) {
       // One past the highest start allowed. A start equal to the trailer offset is in range, as
       // the last row of the table shows.
       return "f: trailer at offset " + S(l.trailer) + ": payloadStart " + S(l.trailer + 1) +
              " lies outside the file before the trailer (0.." + S(l.trailer) + ")";
     }},
    {"payloadStart negative", [](Layout& l) { SetTrailer(l.file, -5, 11); },
     [](const Layout& l) {
       return "f: trailer at offset " + S(l.trailer) +
              ": payloadStart -5 lies outside the file before the trailer (0.." + S(l.trailer) +
              ")";
     }},
    {"payloadStart one early", [](Layout& l) { SetTrailer(l.file, 99, 11); },
     [](const Layout&) { return Rec(0, 99) + "bad magic \"\\xCCZD\" (expected \"ZDK\")"; }},
    {"a flipped magic byte", [](Layout& l) { l.file[l.rec[3] + 2] ^= 0x01; },
     [](const Layout& l) { return Rec(3, l.rec[3]) + "bad magic \"ZDJ\" (expected \"ZDK\")"; }},
    {"a magic in lower case", [](Layout& l) { l.file[l.rec[0]] = 'z'; },
     [](const Layout& l) { return Rec(0, l.rec[0]) + "bad magic \"zDK\" (expected \"ZDK\")"; }},
    {"negative size", [](Layout& l) { SetSize(l.file, l.rec[1], -1); },
     [](const Layout& l) { return Rec(1, l.rec[1]) + "negative size -1"; }},
    {"the largest negative size", [](Layout& l) { SetSize(l.file, l.rec[8], INT32_MIN); },
     [](const Layout& l) { return Rec(8, l.rec[8]) + "negative size -2147483648"; }},
    {"a size past the end", [](Layout& l) { SetSize(l.file, l.rec[10], 1000); },
     [](const Layout& l) {
       // The end is the header offset plus 8 header bytes plus the size, hence 1008.
       return Rec(10, l.rec[10]) + "size 1000 reaches past the end of the payload (to offset " +
              S(l.rec[10] + 1008) + ", the trailer is at " + S(l.trailer) + ")";
     }},
    {"a file size past the end: name and fixed part count too",
     [](Layout& l) {
       // For a file record the size covers only the packed data. In front of it stand 8 header
       // bytes, 5 fixed bytes (time, date, name length) and the 5 letters of C.INI. What is left
       // up to the trailer would just fit, and the 1 added makes it run over by one byte.
       SetSize(l.file, l.rec[9], static_cast<int32_t>(l.trailer - l.rec[9] - 8 - 5 - 5 + 1));
     },
     [](const Layout& l) {
       // The same sum as above, folded: 8 + 5 + 5 - 1 = 17.
       return Rec(9, l.rec[9]) + "size " + S(l.trailer - l.rec[9] - 17) +
              " reaches past the end of the payload (to offset " + S(l.trailer + 1) +
              ", the trailer is at " + S(l.trailer) + ")";
     }},
    {"the largest size", [](Layout& l) { SetSize(l.file, l.rec[0], INT32_MAX); },
     [](const Layout& l) {
       // The offsets are 64 bits wide, so the sum 100 + 8 + 2147483647 = 2147483755 does not
       // overflow, and the check has to reach the same number.
       return Rec(0, l.rec[0]) + "size 2147483647 reaches past the end of the payload (to offset " +
              S(l.rec[0] + 8 + INT32_MAX) + ", the trailer is at " + S(l.trailer) + ")";
     }},
    {"ShowText smaller than its fixed body", [](Layout& l) { SetSize(l.file, l.rec[1], 3); },
     [](const Layout& l) {
       return Rec(1, l.rec[1]) + "size 3 is too small for the ShowText body (needs 4)";
     }},
    {"a text length beyond its record", [](Layout& l) { l.file[l.rec[6] + 8 + 3] = 200; },
     [](const Layout& l) {
       // Byte 3 of the body is the text length. The record holds 4 fixed bytes and "Enter", which
       // makes size 9; a length of 200 asks for 4 + 200 = 204.
       return Rec(6, l.rec[6]) + "size 9 is too small for the ConfirmDir body (needs 204)";
     }},
    {"ProbeFile of size 0", [](Layout& l) { SetSize(l.file, l.rec[3], 0); },
     [](const Layout& l) {
       return Rec(3, l.rec[3]) + "size 0 is too small for the ProbeFile body (needs 1)";
     }},
    {"AskDir of size 2", [](Layout& l) { SetSize(l.file, l.rec[7], 2); },
     [](const Layout& l) {
       return Rec(7, l.rec[7]) + "size 2 is too small for the AskDir body (needs 3)";
     }},
    {"RunProgram one byte short", [](Layout& l) { SetSize(l.file, l.rec[10], 5); },
     [](const Layout& l) {
       // One length byte and the five letters of SETUP make 6.
       return Rec(10, l.rec[10]) + "size 5 is too small for the RunProgram body (needs 6)";
     }},
    {"a screen image short of 4000 bytes", [](Layout& l) { SetSize(l.file, l.rec[0], 4500 - 9); },
     [](const Layout& l) {
       // Eight letters take nine bytes in this stream, so 4000 letters take 4500 bytes and 9 bytes
       // fewer lose 8 letters: 3992. The next header would be misread as well, but record 0 has to
       // be named first.
       return Rec(0, l.rec[0]) + "screen image decodes to 3992 bytes, not 4000";
     }},
    {"a screen image beyond 4000 bytes",
     [](Layout& l) {
       // The file is replaced as a whole, so rec and trailer no longer describe it and the note
       // uses the fixed offset 100.
       PayloadWriter w(Stub);
       w.ScreenImage(LiteralStream(std::string(4001, 'S')));
       l.file = w.Finish();
     },
     [](const Layout&) { return Rec(0, 100) + "screen image decodes to 4001 bytes, not 4000"; }},
    {"a count one beyond the chain", [](Layout& l) { SetTrailer(l.file, 100, 12); },
     [](const Layout& l) {
       // The twelfth record would have its header where the trailer begins.
       return Rec(11, l.trailer) + "the chain reaches the trailer after 11 of 12 records";
     }},
    {"a count one short of the chain", [](Layout& l) { SetTrailer(l.file, 100, 10); },
     [](const Layout& l) {
       // The walk stops in front of record 10, so the bytes left over are that whole record: 8 of
       // header and 6 of body, 14 in all.
       return "f: end of chain at offset " + S(l.rec[10]) + ": the chain of 10 records ends " +
              S(l.trailer - l.rec[10]) + " bytes before the trailer";
     }},
    {"stray bytes before the trailer", [](Layout& l) { InsertBeforeTrailer(l.file, 3); },
     [](const Layout& l) {
       // The chain still ends at the old trailer offset; the trailer itself now lies 3 bytes
       // further on.
       return "f: end of chain at offset " + S(l.trailer) +
              ": the chain of 11 records ends 3 bytes before the trailer";
     }},
    {"a header cut by the trailer",
     [](Layout& l) {
       // Seven bytes are one too few for a header. The count is raised to 12 as well, or the walk
       // would end before them and report stray bytes instead.
       InsertBeforeTrailer(l.file, 7);
       SetTrailer(l.file, 100, 12);
     },
     [](const Layout& l) { return Rec(11, l.trailer) + "header runs into the trailer"; }},
    {"a file body cut by the trailer",
     [](Layout& l) {
       PayloadWriter w(Stub);
       // A file record has five fixed bytes behind its header. These four are the time and the
       // date, low byte first, and the name length is left out.
       w.Raw('F', 0, {0x40, 0x0E, 0x41, 0x22});
       l.file = w.Finish();
     },
     [](const Layout&) { return Rec(0, 100) + "file record body runs into the trailer"; }},
    {"a file name cut by the trailer",
     [](Layout& l) {
       PayloadWriter w(Stub);
       // The length byte promises 20 letters, but only two follow before the trailer.
       w.Raw('+', 0, {0x40, 0x0E, 0x41, 0x22, 20, 'A', 'B'});
       l.file = w.Finish();
     },
     [](const Layout&) { return Rec(0, 100) + "file name runs into the trailer"; }},
    // Names that are no file in the target directory; extract refuses them.
    {"an absolute file name", [](Layout& l) { l.file = OneFile("/etc/x"); },
     [](const Layout&) {
       return Rec(0, 100) + "file name \"/etc/x\": the name is an absolute path";
     }},
    {"a file name with a \"..\" step", [](Layout& l) { l.file = OneFile("a/../../x"); },
     [](const Layout&) {
       return Rec(0, 100) + "file name \"a/../../x\": the name leads out of the directory (\"..\")";
     }},
    {"an empty file name", [](Layout& l) { l.file = OneFile(""); },
     [](const Layout&) { return Rec(0, 100) + "file name \"\": the name is empty"; }},
    {"a file name with a zero byte", [](Layout& l) { l.file = OneFile(std::string("a\0b", 3)); },
     [](const Layout&) {
       // The name is built with an explicit length of 3, otherwise it would end at the zero byte;
       // the note shows that byte as \x00.
       return Rec(0, 100) + "file name \"a\\x00b\": the name contains a zero byte";
     }},
    {"a file name that names a directory", [](Layout& l) { l.file = OneFile("sub/"); },
     [](const Layout&) {
       return Rec(0, 100) + "file name \"sub/\": the name names a directory, not a file";
     }},
    {"a payload that starts at the trailer",
     [](Layout& l) {
       // With no records the trailer follows the stub directly, at offset 100. That start is
       // allowed, so the problem is the count of 1.
       l.file = PayloadWriter(Stub).Finish();
       SetTrailer(l.file, 100, 1);
     },
     [](const Layout&) {
       return Rec(0, 100) + "the chain reaches the trailer after 0 of 1 records";
     }},
};

class ToolCheckDamage : public testing::TestWithParam<Damage> {};

TEST_P(ToolCheckDamage, FindsTheFirstProblem) {
  const Damage& d = GetParam();
  Layout l = SoundInstaller();
  d.apply(l);
  PayloadReport r = CheckPayload(l.file.data(), l.file.size());
  // Taken after apply, because some notes are worded from what the damage left behind.
  std::string want = d.expect(l);
  EXPECT_EQ(r.sound, want.empty()) << d.label;
  EXPECT_EQ(r.sound ? "" : FormatNote("f", r.problem), want) << d.label;
  // The walk of extract, which decodes the files as it writes them.
  PayloadReport walked = CheckPayload(l.file.data(), l.file.size(), false);
  // The same note is wanted with the last argument false. The walk may then skip decoding files,
  // but not the screen image, whose decoded size is one of the damages.
  EXPECT_EQ(walked.sound ? "" : FormatNote("f", walked.problem), want)
      << d.label << ", files not decoded";
}

INSTANTIATE_TEST_SUITE_P(Table, ToolCheckDamage, testing::ValuesIn(Damages),
                         NamedBy(&Damage::label));

TEST(ToolCheck, SoundInstallerReport) {
  Layout l = SoundInstaller();
  PayloadReport r = CheckPayload(l.file.data(), l.file.size());
  // An assertion rather than an expectation: the lines below index into the records, which are
  // complete only for a sound payload.
  ASSERT_TRUE(r.sound) << FormatNote("f", r.problem);
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.records.size(), 11u);
  EXPECT_EQ(r.runCount, 11u);
  for (size_t i = 0; i < r.records.size(); ++i) EXPECT_EQ(r.records[i].offset, l.rec[i]);
  EXPECT_EQ(r.records[0].decodedSize, 4000u);
  EXPECT_EQ(r.records[6].text, "Enter");
  EXPECT_EQ(r.records[6].x, 7);
  EXPECT_EQ(r.records[6].attr, 4);
  EXPECT_EQ(r.records[8].text, "README.TXT");
  EXPECT_EQ(r.records[8].stamp.time, 0x0E40);
  // The five letters of "hello", counted after decoding and not taken from the size in the header.
  EXPECT_EQ(r.records[8].decodedSize, 5u);
  EXPECT_EQ(r.records[9].kind, RecordKind::FileIfMissing);
  EXPECT_EQ(r.records[10].text, "SETUP");
}

// The records function writes the whole payload of the case, and warning is the one note it must
// give.
struct WarningCase {
  const char* label;
  std::function<void(PayloadWriter&)> records;
  std::string warning;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.label; }

// In the case with the impossible stamp, the MS-DOS date 0x21A1 holds year 16 from 1980, month 13
// and day 1, so it prints as 1996-13-01. The text field case uses x = 80, the first column beyond
// 0..79.
const std::vector<WarningCase> WarningCases = {
    {"ConfirmDir before any ResumeMark",
     [](PayloadWriter& w) {
       // A ResumeMark does follow, so the case shows that its place in the chain counts, not
       // merely its presence.
       w.Text(RecordKind::ConfirmDir, 7, 23, 4, "ok?");
       w.ResumeMark();
     },
     "f: record 0 at offset 100: ConfirmDir before any ResumeMark: Space there restarts the chain "
     "at its "
     "first record"},
    {"an impossible time stamp",
     [](PayloadWriter& w) { w.File('F', 0x0E40, 0x21A1, "A", LiteralStream("a")); },
     "f: record 0 at offset 100: time stamp 1996-13-01 01:50:00 is impossible; the installed file "
     "keeps its "
     "time of writing"},
    {"a key wait with a body",
     [](PayloadWriter& w) {
       // The size field counts these two bytes, so the walk steps over them and still ends at the
       // trailer.
       w.Raw('>', 2, {0, 0});
     },
     "f: record 0 at offset 100: size 2 where the body is empty; the bytes are skipped"},
    {"a text field off the screen",
     [](PayloadWriter& w) { w.Text(RecordKind::ShowText, 80, 3, 7, "x"); },
     "f: record 0 at offset 100: text field 80,3 lies outside the 80 x 25 screen"},
};

class ToolCheckWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(ToolCheckWarning, WarningsLeaveTheFileSound) {
  const WarningCase& k = GetParam();
  PayloadWriter w(Stub);
  k.records(w);
  Bytes file = w.Finish();
  PayloadReport r = CheckPayload(file.data(), file.size());
  EXPECT_TRUE(r.sound) << k.label;
  // Exactly one warning, so a second, unexpected one fails too; it stops here because the next
  // line reads the first entry.
  ASSERT_EQ(r.warnings.size(), 1u) << k.label;
  EXPECT_EQ(FormatNote("f", r.warnings[0]), k.warning) << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ToolCheckWarning, testing::ValuesIn(WarningCases),
                         NamedBy(&WarningCase::label));

// A negative 16-bit count is what the installer runs as 32768 and more.
TEST(ToolCheck, NegativeCountMeansMoreThan32767Records) {
  PayloadWriter w(Stub);
  // A key wait has no body, so the payload is just 65535 headers of 8 bytes, about half a
  // megabyte.
  for (int i = 0; i < 65535; ++i) w.WaitKey();
  Bytes file = w.Finish();
  PayloadReport r = CheckPayload(file.data(), file.size());
  // 65535 is 0xFFFF, which reads as -1 in the signed field, while runCount gives the unsigned
  // number.
  EXPECT_EQ(r.trailer.recordCount, -1);
  EXPECT_TRUE(r.sound) << FormatNote("f", r.problem);
  EXPECT_EQ(r.runCount, 65535u);
}

TEST(ToolCheck, CommandLine) {
  TempDir dir;
  Layout l = SoundInstaller();
  WriteBytes(dir / "good", l.file);
  // Flipping the lowest bit turns the K of the magic, 0x4B, into J, 0x4A.
  l.file[l.rec[3] + 2] ^= 0x01;
  WriteBytes(dir / "bad", l.file);

  // A sound file is reported on standard output with exit code 0 and nothing on standard error.
  CommandResult good = RunCommand({BinPath("zendrak"), "check", dir / "good"});
  EXPECT_EQ(good.exitCode, 0);
  // The stub here is filler bytes, no program of a known machine.
  EXPECT_EQ(good.out, dir / "good" + ": sound, 11 records, for an unknown machine\n");
  EXPECT_EQ(good.err, "");

  CommandResult bad = RunCommand({BinPath("zendrak"), "check", dir / "bad"});
  // Damage gives 1 and goes to standard error alone, so a script can tell the two apart by either.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, dir / "bad" + ": record 3 at offset " + S(l.rec[3]) +
                         ": bad magic \"ZDJ\" (expected \"ZDK\")\n");

  CommandResult missing = RunCommand({BinPath("zendrak"), "check", dir / "none"});
  EXPECT_EQ(missing.exitCode, 1);
  // An unreadable file shares exit code 1 with a damaged one; the reason is the system's own error
  // text.
  EXPECT_EQ(missing.err, dir / "none" + ": cannot read: No such file or directory\n");

  CommandResult usage = RunCommand({BinPath("zendrak"), "check"});
  // Misuse has its own code, 2, so it is not mistaken for a bad installer.
  EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
