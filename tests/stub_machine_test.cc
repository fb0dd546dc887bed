// The machine of an installer's stub: `zendrak build --arch` picks the stub
// of that machine, and refuses a stub whose ELF header is of no machine
// installers are built for, or of another one than asked; list and check
// name the machine from the stub's ELF header.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The head of an ELF file and filler behind it: enough for the tool, which
// reads nothing else of a stub.
Bytes ElfHead(uint8_t elfClass, uint8_t byteOrder, uint16_t machine) {
  // Sixty-four bytes make a whole 64-bit ELF header. Class 1 means 32 bits and 2 means 64; byte
  // order 1 is little-endian and 2 big-endian. What isn't set below stays zero.
  Bytes b(64, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', elfClass, byteOrder, 1};
  std::copy(std::begin(ident), std::end(ident), b.begin());
  bool big = byteOrder == 2;
  // The machine is a two-byte field at offset 18, stored in the byte order the head itself
  // declares: 183 (0x00B7) becomes B7 00 in a little-endian head and 00 B7 in a big-endian one.
  b[18] = static_cast<uint8_t>(big ? machine >> 8 : machine);
  b[19] = static_cast<uint8_t>(big ? machine : machine >> 8);
  return b;
}

const uint16_t EmX86_64 = 62, EmAarch64 = 183;

// Works on its own copy. The table cuts an x86_64 head to 19 bytes, which keeps byte 18 and drops
// byte 19, so half of the machine field is gone.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// `zendrak build` of a one-record script with `args`, ZENDRAK_STUB unset
// unless `env` sets it.
CommandResult Build(const TempDir& dir, const std::vector<std::string>& args,
                    const std::string& env = "") {
  WriteText(dir / "t.zds", "wait\n");
  // An inherited ZENDRAK_STUB could change which stub is taken, so env removes it first. An
  // assignment must stand after env's options and before the program, hence the order of the
  // pushes.
  std::vector<std::string> argv = {"/usr/bin/env", "-u", "ZENDRAK_STUB"};
  if (!env.empty()) argv.push_back(env);
  argv.insert(argv.end(), {BinPath("zendrak"), "build", dir / "t.zds", "-o", dir / "out"});
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

// Strictly longer, because a payload must follow the stub; the size test also keeps std::equal
// from reading past the installer's end.
bool BeginsWith(const Bytes& installer, const Bytes& stub) {
  return installer.size() > stub.size() && std::equal(stub.begin(), stub.end(), installer.begin());
}

TEST(StubMachine, BuildTakesTheStubOfTheMachineAsked) {
  TempDir dir;
  const Bytes own = ReadBytes(BinPath("zendrak-stub"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--arch", "x86_64"}}) {
    CommandResult r = Build(dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(BeginsWith(ReadBytes(dir / "out"), own)) << "not the x86_64 stub";
  }
  // Only the aarch64 half is skipped: the x86_64 builds above have been checked by now, with or
  // without a cross compiler.
  if (!FileExists(BinPath("aarch64/zendrak-stub")))
    GTEST_SKIP() << "no aarch64 stub in this build (./scripts/install-deps.sh cross)";
  CommandResult r = Build(dir, {"--arch", "aarch64"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(BeginsWith(ReadBytes(dir / "out"), ReadBytes(BinPath("aarch64/zendrak-stub"))))
      << "not the aarch64 stub";
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "check", dir / "out"}).out,
            dir / "out" + ": sound, 1 records, for aarch64\n");
}

// One build with a given stub. Exit code 0 goes with a written installer, 1 with a refused stub, 2
// with an argument the tool doesn't know.
struct StubCase {
  const char* label;
  Bytes stub;                     // written to @/stub; empty: the build's own stub
  std::vector<std::string> args;  // @ is the temp dir
  bool throughEnv;                // ZENDRAK_STUB=@/stub instead of --stub @/stub
  int exitCode;
  std::string err;  // @ is the temp dir
};

// GoogleTest prints the parameter through this; without it a failure would show the struct's raw
// bytes.
void PrintTo(const StubCase& c, std::ostream* os) { *os << c.label; }

class StubMachineBuild : public testing::TestWithParam<StubCase> {};

TEST_P(StubMachineBuild, TakesOrRefusesTheStub) {
  const StubCase& c = GetParam();
  TempDir dir;
  std::string stub = c.stub.empty() ? BinPath("zendrak-stub") : dir / "stub";
  // With no stub bytes the path is that of the build's own stub, which must not be overwritten; it
  // is still passed by name, so an error names that path.
  if (!c.stub.empty()) WriteBytes(stub, c.stub);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Fill(a, dir.path));
  if (!c.throughEnv) args.insert(args.end(), {"--stub", stub});
  CommandResult r = Build(dir, args, c.throughEnv ? "ZENDRAK_STUB=" + stub : "");
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  const std::string want = Fill(c.err, dir.path);
  // For exit code 2 only the start of the message is compared, as rfind with position 0 matches
  // nowhere else. Otherwise standard error must match whole, and so be empty after a successful
  // build.
  if (c.exitCode == 2)
    EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;  // the usage follows
  else
    EXPECT_EQ(r.err, want);
  EXPECT_EQ(FileExists(dir / "out"), c.exitCode == 0) << "an output beside a refused stub";
}

const std::string Refusing = "@/stub: refusing the installer stub: ";

// Some heads are wrong in one respect only, to pin down the reason given: AnotherMachine is 64-bit
// and little-endian, so just its number 40 is refused, while BigEndianAarch64 has a supported
// number and just the wrong byte order.
INSTANTIATE_TEST_SUITE_P(
    Table, StubMachineBuild,
    testing::Values(
        StubCase{"NoElfHeader", Bytes(64, '#'), {}, false, 1, Refusing + "it has no ELF header\n"},
        StubCase{"NoElfHeaderThroughTheEnvironment",
                 Bytes(64, '#'),
                 {},
                 true,
                 1,
                 Refusing + "it has no ELF header\n"},
        StubCase{"AnotherMachine",
                 ElfHead(2, 1, 40),
                 {},
                 false,
                 1,
                 Refusing + "its ELF machine is 40, not x86_64 or aarch64\n"},
        StubCase{"ThirtyTwoBits",
                 ElfHead(1, 1, 3),
                 {},
                 false,
                 1,
                 Refusing + "its ELF header is not of a 64-bit little-endian machine\n"},
        StubCase{"BigEndianAarch64",
                 ElfHead(2, 2, EmAarch64),
                 {},
                 false,
                 1,
                 Refusing + "its ELF header is not of a 64-bit little-endian machine\n"},
        StubCase{"CutInsideTheHeader",
                 Cut(ElfHead(2, 1, EmX86_64), 19),
                 {},
                 false,
                 1,
                 Refusing + "it has no ELF header\n"},
        StubCase{"X86StubForAarch64",
                 {},
                 {"--arch", "aarch64"},
                 false,
                 1,
                 BinPath("zendrak-stub") + ": refusing the installer stub: it is for x86_64, not "
                                           "for aarch64\n"},
        StubCase{"Aarch64StubForX86",
                 ElfHead(2, 1, EmAarch64),
                 {"--arch", "x86_64"},
                 true,
                 1,
                 Refusing + "it is for aarch64, not for x86_64\n"},
        // A stub named without --arch may be of either machine.
        StubCase{"Aarch64StubNamed", ElfHead(2, 1, EmAarch64), {}, false, 0, ""},
        StubCase{"Aarch64StubAsked", ElfHead(2, 1, EmAarch64), {"--arch", "aarch64"}, true, 0, ""},
        StubCase{"UnknownArch",
                 {},
                 {"--arch", "arm64"},
                 false,
                 2,
                 "zendrak build: unknown architecture \"arm64\" (x86_64 or aarch64)\n"}),
    NamedBy(&StubCase::label));

struct NamedCase {
  const char* label;
  Bytes stub;
  std::string machine;  // as the head and the check name it
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.label; }

class StubMachineNamed : public testing::TestWithParam<NamedCase> {};

TEST_P(StubMachineNamed, ByListAndCheck) {
  const NamedCase& c = GetParam();
  TempDir dir;
  // PayloadWriter puts these bytes in front whatever they are, which gives installers that
  // `zendrak build` would refuse to make.
  PayloadWriter w(c.stub);
  w.WaitKey();
  WriteBytes(dir / "inst", w.Finish());
  CommandResult list = RunCommand({BinPath("zendrak"), "list", dir / "inst"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Only the first line is compared. Without a newline, npos + 1 wraps to 0 and the empty string
  // fails the comparison. A 64-byte head gives 72 + PayloadTrailerSize bytes, NoImage 8 +
  // PayloadTrailerSize.
  EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1),
            "Installer: " + dir / "inst" + " (" +
                std::to_string(c.stub.size() + 8 + PayloadTrailerSize) + " bytes) for " +
                c.machine + "\n");
  // An unknown machine does not make an installer unsound: the verdict is the same in every row.
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "check", dir / "inst"}).out,
            dir / "inst" + ": sound, 1 records, for " + c.machine + "\n");
}

// ThirtyTwoBits carries x86_64's own number, so its class alone must make it unknown. NoImage has
// no stub at all.
INSTANTIATE_TEST_SUITE_P(
    Table, StubMachineNamed,
    testing::Values(NamedCase{"X86_64", ElfHead(2, 1, EmX86_64), "x86_64"},
                    NamedCase{"Aarch64", ElfHead(2, 1, EmAarch64), "aarch64"},
                    NamedCase{"AnotherMachine", ElfHead(2, 1, 40), "an unknown machine"},
                    NamedCase{"ThirtyTwoBits", ElfHead(1, 1, EmX86_64), "an unknown machine"},
                    NamedCase{"NoElfHeader", Bytes(64, 0x90), "an unknown machine"},
                    NamedCase{"NoImage", {}, "an unknown machine"}),
    NamedBy(&NamedCase::label));

}  // namespace
