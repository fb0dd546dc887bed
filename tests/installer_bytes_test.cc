// list, check and extract read the installer piece by piece, never mapped:
// a file cut short while it is read is a problem named at the record it
// reaches (a mapping ended the tool with SIGBUS there), and extract leaves
// no part of a file whose bytes went or changed after the check.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/cut_bytes.h"
#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/extract.h"
#include "tools/installer_bytes.h"
#include "tools/listing.h"
#include "tools/payload_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The image in front of the payload. It must stay longer than 30 bytes, because the InTheImage
// case cuts the file at offset 30 and expects the problem to be named in the image.
const Bytes Stub(64, 0x90);

// A screen, a small file, a file of many decoder blocks, and a program.
struct Sample {
  TempDir dir;
  Bytes installer;
  PayloadReport report;  // of the whole file

  // Builds a real installer in memory and checks it once while it is whole. The tests take their
  // offsets from that report, so nothing here depends on how long the packed streams turn out.
  explicit Sample(bool plain = false) {
    WriteText(dir / "s.txt", "screen\n");
    WriteText(dir / "a", "small file\n");
    // The tests reach 100000 and 150000 bytes into the stored stream of this file, so its content
    // has to stay larger than that even when packed.
    WriteBytes(dir / "big", Noise(200000));
    // The order of the lines fixes the record numbers the tests use: 0 the screen, 1 the text, 2
    // the small file, 3 the large one, 4 the program.
    const std::string script =
        "screen \"s.txt\"\n"
        "text 0 0 7 \"hi\"\n"
        "file \"a\" \"A.TXT\" stamp=\"2001-02-03 04:05:06\"\n"
        "file \"big\" \"BIG.DAT\" stamp=\"2001-02-03 04:05:06\"\n"
        "run \"SETUP\"\n";
    WriteText(dir / "t.zds", script);
    BuildOptions options;
    options.plain = plain;
    BuildResult built = BuildInstaller(dir / "t.zds", script, Stub, options);
    // A constructor cannot use the ASSERT macros, as they return a value-less result from a
    // function; a failed build is therefore reported and the constructor runs on.
    EXPECT_TRUE(built.ok) << built.error;
    installer = built.installer;
    report = CheckPayload(installer.data(), installer.size());
    EXPECT_TRUE(report.sound) << report.problem.text;
    EXPECT_EQ(report.records.size(), 5u);
  }

  const RecordInfo& Big() const { return report.records[3]; }

  std::string RecordAt(int i) const {
    return "record " + std::to_string(i) + " at offset " +
           std::to_string(report.records[static_cast<size_t>(i)].offset);
  }
};

// The places are functions and not numbers because the offsets are known only once a Sample has
// been built and checked.
struct CutCase {
  const char* name;
  bool plain;
  bool decodeFiles;
  int intactReads;  // before the cut
  // Where the file ends now, and where the problem is named.
  std::function<int64_t(const Sample&)> cut;
  std::function<std::string(const Sample&)> where;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class InstallerBytesCut : public testing::TestWithParam<CutCase> {};

// Serves the installer through a source that ends at the cut after the given number of reads, then
// compares the place and the text of the problem with what the whole file's report predicts.
TEST_P(InstallerBytesCut, IsTheProblemOfThePlaceItReaches) {
  const CutCase& k = GetParam();
  Sample s(k.plain);
  ASSERT_EQ(s.report.manifest.present, !k.plain);
  int64_t cut = k.cut(s);
  // The cut must lie inside the file; at 0 or at its full size the case would test something else
  // than a file cut short.
  ASSERT_GT(cut, 0);
  ASSERT_LT(cut, static_cast<int64_t>(s.installer.size()));
  CutBytes bytes(s.installer.data(), s.installer.size(), cut, k.intactReads);
  PayloadReport r = CheckPayload(bytes, k.decodeFiles);
  EXPECT_FALSE(r.sound);
  EXPECT_EQ(r.problem.where, k.where(s));
  const std::string now = "the file is " + std::to_string(cut) + " bytes now, " +
                          std::to_string(s.installer.size()) +
                          " when it was opened (it was cut while it was read)";
  // rfind with position 0 can match only at the start, so this reads as "begins with".
  EXPECT_EQ(r.problem.text.rfind("cannot read bytes ", 0), 0u) << r.problem.text;
  // Compares the end of the text. The min keeps the start of substr at 0 when the text is shorter
  // than the expected ending; the subtraction would otherwise wrap and substr would throw.
  EXPECT_EQ(
      r.problem.text.substr(r.problem.text.size() - std::min(r.problem.text.size(), now.size())),
      now);
  // list shows what came before.
  EXPECT_NE(FormatListing("f", r).find("Installer: f"), std::string::npos);
}

// Reads in order: the trailer, the manifest's footer, its body, the image,
// then the chain.
INSTANTIATE_TEST_SUITE_P(
    Places, InstallerBytesCut,
    testing::Values(CutCase{
                        "InTheManifestFooter", false, true, 1,
                        [](const Sample& s) { return s.report.trailer.payloadStart - int64_t{4}; },
                        [](const Sample& s) {
                          // The footer starts 32 bytes before the payload and the cut is 4 bytes
                          // before it, so 28 bytes of the footer remain and the read fails partway
                          // through.
                          return "manifest footer at offset " +
                                 std::to_string(s.report.trailer.payloadStart - 32);
                        }},
                    CutCase{"InTheManifestBody", false, true, 2,
                            [](const Sample& s) { return s.report.manifest.offset + 8; },
                            [](const Sample& s) {
                              return "manifest at offset " +
                                     std::to_string(s.report.manifest.offset);
                            }},
                    CutCase{"InTheImage", false, true, 3, [](const Sample&) { return int64_t{30}; },
                            [](const Sample&) { return std::string("image at offset 0"); }},
                    CutCase{"InAHeader", false, true, 1,
                            [](const Sample& s) { return s.report.records[1].offset + 4; },
                            [](const Sample& s) { return s.RecordAt(1); }},
                    CutCase{"InTheScreensStream", false, true, 1,
                            [](const Sample& s) { return s.report.records[0].dataOffset + 2; },
                            [](const Sample& s) { return s.RecordAt(0); }},
                    CutCase{"InAFilesName", false, true, 1,
                            [](const Sample& s) { return s.report.records[2].offset + 14; },
                            [](const Sample& s) { return s.RecordAt(2); }},
                    CutCase{"InALargeStreamDecoded", false, true, 1,
                            [](const Sample& s) { return s.Big().dataOffset + 100000; },
                            [](const Sample& s) { return s.RecordAt(3); }},
                    CutCase{"InALargeStreamOnlyHashed", false, false, 1,
                            [](const Sample& s) { return s.Big().dataOffset + 100000; },
                            [](const Sample& s) { return s.RecordAt(3); }},
                    CutCase{"InTheLastRecord", false, true, 1,
                            [](const Sample& s) { return s.report.records[4].offset + 8; },
                            [](const Sample& s) { return s.RecordAt(4); }},
                    CutCase{"PlainInALargeStream", true, true, 1,
                            [](const Sample& s) { return s.Big().dataOffset + 100000; },
                            [](const Sample& s) { return s.RecordAt(3); }},
                    CutCase{"PlainInABody", true, true, 1,
                            [](const Sample& s) { return s.report.records[1].offset + 9; },
                            [](const Sample& s) { return s.RecordAt(1); }}),
    NamedBy(&CutCase::name));

// The real file: opened, then cut by someone else before its bytes are read.
struct OnDisk {
  // Members are built in this order, and path takes its directory from sample, so sample must stay
  // first.
  Sample sample;
  std::string path = sample.dir / "inst";
  FileBytes bytes;

  OnDisk() {
    WriteBytes(path, sample.installer);
    std::string error;
    EXPECT_TRUE(bytes.Open(path, error)) << error;
  }
  // The ASSERT leaves only this function when it fails; the calling test goes on.
  void CutTo(int64_t size) { ASSERT_EQ(truncate(path.c_str(), size), 0); }
};

// The file is opened whole and shortened before the first read. The size from the opening is kept,
// so the trailer is still looked for at its old offset and the message can name both sizes.
TEST(InstallerBytes, AFileCutAfterItWasOpenedIsAProblem) {
  OnDisk d;
  int64_t cut = d.sample.Big().dataOffset + 100000;
  d.CutTo(cut);
  PayloadReport r = CheckPayload(d.bytes);
  EXPECT_FALSE(r.sound);
  // The trailer, read first, lay past the new end.
  int64_t trailer = d.sample.report.trailerOffset;
  EXPECT_EQ(r.problem.where, "trailer at offset " + std::to_string(trailer));
  EXPECT_EQ(r.problem.text, "cannot read bytes " + std::to_string(trailer) + ".." +
                                std::to_string(trailer + 9) + ": the file is " +
                                std::to_string(cut) + " bytes now, " +
                                std::to_string(d.sample.installer.size()) +
                                " when it was opened (it was cut while it was read)");
}

std::vector<std::string> Names(const std::string& dir) {
  // With -A the names starting with a dot are listed too, so a temporary file left behind would
  // show up.
  std::string out = RunCommand({"/bin/sh", "-c", "cd " + dir + " && ls -A"}).out;
  std::vector<std::string> names;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    names.push_back(out.substr(at, end - at));
    // ls ends every name with a newline, the last one too, so find succeeds on each turn and the
    // search moves on behind it.
    at = end + 1;
  }
  return names;
}

struct ChangeCase {
  const char* name;
  std::function<void(OnDisk&)> change;  // after the check
  std::string why;                      // the end of the error
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class InstallerBytesExtract : public testing::TestWithParam<ChangeCase> {};

TEST_P(InstallerBytesExtract, LeavesNoPartOfAFileWhoseBytesChangedAfterTheCheck) {
  OnDisk d;
  // The check passes on the unchanged file, and its report is then used for the extraction. As the
  // change comes in between, only the extraction itself can notice it.
  PayloadReport r = CheckPayload(d.bytes, false);
  ASSERT_TRUE(r.sound) << r.problem.text;
  GetParam().change(d);
  std::vector<ExtractedFile> done;
  std::string error;
  EXPECT_FALSE(ExtractFiles(d.bytes, r, d.sample.dir / "out", done, error));
  EXPECT_EQ(error.rfind("cannot write \"BIG.DAT\": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
  // The file before it is whole; of the changed one nothing is there.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(ReadText(d.sample.dir / "out/A.TXT"), "small file\n");
  EXPECT_EQ(Names(d.sample.dir / "out"), std::vector<std::string>({"A.TXT"}));
  EXPECT_TRUE(Leftovers(d.sample.dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InstallerBytesExtract,
    testing::Values(
        ChangeCase{"Cut", [](OnDisk& d) { d.CutTo(d.sample.Big().dataOffset + 100000); },
                   "(it was cut while it was read)"},
        ChangeCase{
            "Rewritten",
            [](OnDisk& d) {
              // Opened without truncating and written in place, so the descriptor opened earlier
              // sees the new byte. The size stays the same, which leaves the checksum as the only
              // sign of the change.
              int fd = open(d.path.c_str(), O_WRONLY);
              ASSERT_GE(fd, 0);
              // Inverting all bits gives a byte that differs from the old one whatever it was.
              uint8_t b = static_cast<uint8_t>(
                  ~d.sample.installer[static_cast<size_t>(d.sample.Big().dataOffset + 150000)]);
              ASSERT_EQ(pwrite(fd, &b, 1, d.sample.Big().dataOffset + 150000), 1);
              close(fd);
            },
            "its stream no longer matches the manifest's checksum (the installer changed "
            "since it was checked)"}),
    NamedBy(&ChangeCase::name));

}  // namespace
