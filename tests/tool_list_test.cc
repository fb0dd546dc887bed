// `zendrak list`: the listing's form, and what it shows of a damaged file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/listing.h"
#include "tools/payload_check.h"
#include "tools/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the listing both through direct calls to CheckPayload and FormatListing and by running
// the tool. Installer builds one fixed file in memory, and Listing is its exact table, so the two
// must change together. The later tests damage that file, swap it for files that are no installer,
// or put a manifest in front of its records. One test builds a real directory tree instead and
// looks for the rows in their order.
Bytes Installer() {
  PayloadWriter w(Bytes(100, 0xCC));
  w.ScreenImage(LiteralStream(std::string(4000, 'S')));
  w.Text(RecordKind::ShowText, 67, 21, 0, "");
  w.WaitKey();
  w.ProbeFile("MAIN.EXE");
  w.ResumeMark();
  // The 14 bytes of text and 53 spaces make 67; the listing shows the spaces as the word pad. The
  // two spaces behind "Enter" below are printed as they are.
  w.Text(RecordKind::ShowText, 7, 23, 8,
         std::string("Say \"hi\" \\ \x01\xC9\x00", 14) + std::string(53, ' '));
  w.Text(RecordKind::SearchDir, 7, 24, 0x3F, "");
  w.Text(RecordKind::ConfirmDir, 7, 23, 4, "Enter  ");
  w.AskDir(7, 24, 0x5C);
  w.File('F', 0x0E40, 0x2241, "README.TXT", LiteralStream("hello"));
  w.File(0x01, 0x0E40, 0x21A1, "\x80.TXT", LiteralStream("ab"));
  w.File('+', 0x0E40, 0x2241, "C.INI", LiteralStream("x=1"));
  w.RunProgram("SETUP -x");
  return w.Finish();
}

// The offsets can be worked out by hand. A record takes 8 bytes in front of its contents, so the
// first ends at 100 + 8 + 4500 = 4608. A file adds its name, a zero and 4 bytes of stamp, while
// its Size counts the stream alone: 4775 + 8 + 11 + 4 + 6 = 4804. The last record ends at 4864,
// and 10 bytes of trailer make 4874.
const char* const Listing =
    "Installer: demo.installer (4874 bytes) for an unknown machine\n"
    "Payload at offset 100, 13 records, trailer at offset 4864\n"
    "\n"
    "Index    Offset  Kind                 Size  Fields\n"
    "-----  --------  -----------------  ------  ------\n"
    "    0       100  # ScreenImage        4500  stream 4500 -> 4000 bytes\n"
    "    1      4608  @ ShowText              4  x=67 y=21 attr=0x00 \"\"\n"
    "    2      4620  > WaitKey               0\n"
    "    3      4628  % ProbeFile             9  \"MAIN.EXE\"\n"
    "    4      4645  * ResumeMark            0\n"
    "    5      4653  @ ShowText             71  x=7 y=23 attr=0x08 \"Say \\\"hi\\\" \\\\ "
    "\u263a\u2554\\x00\" pad\n"
    "    6      4732  ? SearchDir             4  x=7 y=24 attr=0x3F \"\"\n"
    "    7      4744  ^ ConfirmDir           11  x=7 y=23 attr=0x04 \"Enter  \"\n"
    "    8      4763  : AskDir                4  x=7 y=24 attr=0x5C\n"
    "    9      4775  F FileAlways            6  \"README.TXT\" 1997-02-01 01:50:00 stream 6 -> 5 "
    "bytes\n"
    "   10      4804  \\x01 FileAlways         3  \"\u00c7.TXT\" 1996-13-01 01:50:00 stream 3 -> 2 "
    "bytes\n"
    "   11      4825  + FileIfMissing         4  \"C.INI\" 1997-02-01 01:50:00 stream 4 -> 3 "
    "bytes\n"
    "   12      4847  ! RunProgram            9  \"SETUP -x\"\n"
    "-----                               ------\n"
    "   13 records                         4625  3 files, 13 -> 10 bytes\n";

TEST(ToolList, Listing) {
  Bytes file = Installer();
  PayloadReport r = CheckPayload(file.data(), file.size());
  // The impossible date in record 10 does not make the installer unsound.
  ASSERT_TRUE(r.sound) << FormatNote("f", r.problem);
  EXPECT_EQ(FormatListing("demo.installer", r), Listing);
}

TEST(ToolList, DamagedFileListsUpToTheProblem) {
  TempDir dir;
  Bytes file = Installer();
  file[4645] = 'X';  // the ResumeMark's magic
  WriteBytes(dir / "demo.installer", file);
  // Run inside the temp directory with a bare file name, so that the messages hold no path that
  // changes from run to run.
  CommandResult r = RunCommand({BinPath("zendrak"), "list", "demo.installer"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  std::string listing = Listing;
  // Cuts the full listing where record 4's row begins. The head still speaks of 13 records, since
  // that number comes from the trailer, which is intact.
  std::string head = listing.substr(0, listing.find("    4      4645"));
  // The foot counts just the rows shown: 4500 + 4 + 0 + 9 = 4513. The first file is record 9, so
  // no files are counted.
  EXPECT_EQ(r.out, head +
                       "-----                               ------\n"
                       "    4 records                         4513  0 files, 0 -> 0 bytes\n");
  EXPECT_EQ(r.err,
            "demo.installer: record 4 at offset 4645: bad magic \"XDK\" (expected \"ZDK\")\n");
}

// A file that carries no payload at all is named for what it is, by every
// command that reads installers; damage to a real one keeps its own text.
struct NotInstallerCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* file;   // its name in the temp dir
  std::string error;  // after "PATH: "; @ stands for PATH
};

void PrintTo(const NotInstallerCase& c, std::ostream* os) { *os << c.name; }

class ToolNotAnInstaller : public testing::TestWithParam<NotInstallerCase> {};

TEST_P(ToolNotAnInstaller, ListCheckAndExtractSaySo) {
  const NotInstallerCase& k = GetParam();
  TempDir dir;
  std::string path = dir / k.file;
  WriteBytes(path, k.bytes);
  std::string error = k.error;
  // Replaces the first @ and no other, so a message can name the path once.
  if (size_t at = error.find('@'); at != std::string::npos) error.replace(at, 1, path);
  for (const char* command : {"list", "check", "extract"}) {
    CommandResult r = RunCommand({BinPath("zendrak"), command, path, "-C", dir / "out"}, dir.path);
    // For list and check the result that counts is that of this second run, without -C.
    if (std::string(command) != "extract") r = RunCommand({BinPath("zendrak"), command, path});
    EXPECT_EQ(r.exitCode, 1) << command;
    // A damaged installer is listed up to its damage.
    if (std::string(k.name) != "ADamagedInstaller") {
      EXPECT_EQ(r.out, "") << command;
    }
    // Compares the first line alone, as more may follow. If there is no newline, npos + 1 wraps to
    // 0 and the empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), path + ": " + error + "\n") << command;
  }
  // Holds for the damaged installer too: extract must refuse before it makes the output directory.
  EXPECT_FALSE(FileExists(dir / "out"));
}

Bytes WithBadCheckValue() {
  Bytes b = Installer();
  // The file ends with the check value's highest byte, as it is stored low byte first. The right
  // value is 100 + 13 = 0x71, so the message gives 0x40000071.
  b.back() ^= 0x40;
  return b;
}

// A real executable with nothing appended, so the test needs /bin/ls on the machine.
Bytes Program() { return ReadBytes("/bin/ls"); }

// The zeroes are a case of their own because the trailer's sum would hold for them, 0 + 0 = 0, and
// yet they must not pass for an installer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolNotAnInstaller,
    testing::Values(
        NotInstallerCase{"TooSmall", {1, 2, 3}, "tiny", "not a Zendrak installer"},
        NotInstallerCase{"Empty", {}, "empty", "not a Zendrak installer"},
        NotInstallerCase{"ZeroesAtTheEnd", Bytes(64, 0), "zeroes", "not a Zendrak installer"},
        NotInstallerCase{"AProgram", Program(), "ls", "not a Zendrak installer"},
        NotInstallerCase{
            "AScript", Bytes({'w', 'a', 'i', 't', '\n'}), "a.zds",
            "not a Zendrak installer (a script? zendrak build @ -o INSTALLER makes one)"},
        NotInstallerCase{"ADamagedInstaller", WithBadCheckValue(), "damaged",
                         "trailer at offset 4864: check value 0x40000071 is not payloadStart + "
                         "recordCount (0x00000071)"}),
    NamedBy(&NotInstallerCase::name));

}  // namespace

namespace {

// With a manifest: the files' bits behind their names, the directories and
// links each before the record they are made in front of, those made after
// the last record after it.
TEST(ToolList, ManifestModesDirectoriesAndLinks) {
  TempDir dir;
  // The space after t/d/e belongs to the joined path and is what separates the two arguments of
  // mkdir.
  ASSERT_EQ(system(("mkdir -p " + dir / "t/d/e " + dir / "t/z").c_str()), 0);
  WriteText(dir / "t/d/f", "f");
  chmod((dir / "t/d/f").c_str(), 0640);
  ASSERT_EQ(symlink("d/f", (dir / "t/l").c_str()), 0);
  // Set explicitly, so that the umask has no say in the modes expected below.
  for (const char* p : {"t", "t/d", "t/d/e", "t/z"}) chmod((dir / p).c_str(), 0751);
  WriteText(dir / "s.zds", "tree \"t\" \"app/\" stamp=\"1997-02-01 01:50:00\"\n");
  CommandResult built = RunCommand({BinPath("zendrak"), "build", dir / "s.zds", "-o", dir / "i"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // The regular file is the one record. The directories are t itself, listed as app, and the three
  // below it; the link is counted apart. The text before the first colon is skipped.
  EXPECT_EQ(built.out.substr(built.out.find(": ")),
            ": 1 records, " + std::to_string(ReadBytes(dir / "i").size()) +
                " bytes, 4 directories, 1 links\n");
  CommandResult r = RunCommand({BinPath("zendrak"), "list", dir / "i"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string stamp = " 1997-02-01 01:50:00\n";
  // Rows of their own: no index, offset or size.
  const std::string row = std::string(19, ' ');
  const std::string gap = std::string(16, ' ');
  // Directories and links hang on the position of the one record: three rows come before it, app/z
  // and the link after it. The stamp ends in a newline, which is cut for the file because its
  // stream sizes follow. A link has no mode, and five spaces in its place keep the names in line.
  std::vector<std::string> expected = {
      "Manifest at offset ",
      row + "directory" + gap + "\"app\" 0751" + stamp,
      row + "directory" + gap + "\"app/d\" 0751" + stamp,
      row + "directory" + gap + "\"app/d/e\" 0751" + stamp,
      "F FileAlways            2  \"app/d/f\" 0640" + stamp.substr(0, stamp.size() - 1) +
          " stream 2 -> 1 bytes\n",
      row + "directory" + gap + "\"app/z\" 0751" + stamp,
      row + "link" + gap + "     \"app/l\" -> \"d/f\"" + stamp,
      "    1 records ",
      std::string(41, ' ') + "4 directories, 1 links\n",
  };
  size_t at = 0;
  for (const std::string& piece : expected) {
    // The search goes on from the end of the last match, so the pieces must come in this order,
    // though other text may lie between them.
    size_t found = r.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "in order: " << piece << "\n" << r.out;
    at = found + piece.size();
  }
}

}  // namespace

namespace {

// A manifest of either version: its version in the head, and each file's
// size as installed, from the manifest's entry (version 2) or from
// decoding (version 1), alike.
TEST(ToolList, BothManifestVersionsShowTheirVersionAndTheSameSizes) {
  for (uint16_t version : {ManifestVersion1, ManifestVersion}) {
    // The empty plan gives no modes, directories or links, so what differs between the two rounds
    // is the version.
    Bytes bytes = WithManifest(Installer(), {}, version);
    PayloadReport report = CheckPayload(bytes.data(), bytes.size());
    ASSERT_TRUE(report.sound) << FormatNote("i", report.problem);
    // Version 1 has no decoded size in the entry, so the flag is missing there and the size has to
    // come from decoding.
    EXPECT_EQ(report.records[9].entry.flags,
              version == ManifestVersion1 ? 0 : ManifestDecodedKnown);
    std::string listing = FormatListing("demo.installer", report);
    std::string head = "Manifest at offset 100, " +
                       std::to_string(report.trailer.payloadStart - 100) + " bytes, version " +
                       std::to_string(version) + "\n";
    EXPECT_NE(listing.find(head), std::string::npos) << listing;
    // Only the ends of the rows are looked for, since the manifest moves the records and their
    // offsets. The sum stays 5 + 2 + 3 = 10 in both versions.
    for (const char* file :
         {"\"README.TXT\" 1997-02-01 01:50:00 stream 6 -> 5 bytes\n",
          "\"C.INI\" 1997-02-01 01:50:00 stream 4 -> 3 bytes\n", "3 files, 13 -> 10 bytes\n"})
      EXPECT_NE(listing.find(file), std::string::npos) << file << "\n" << listing;
  }
}

}  // namespace
