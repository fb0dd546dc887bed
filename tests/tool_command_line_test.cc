// The command line of zendrak: one table gives dispatch, usage and help;
// getopt_long takes the options in any place and in both long forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

// Runs the real zendrak program with one command line per row and checks its exit code, a piece of
// its standard output and the first line of its standard error. Gives prepares a new temporary
// directory with a small script in it, puts that directory in place of @ in the arguments and the
// expected texts, and then compares. Code 0 stands for success, 1 for work that failed and 2 for a
// command line that was refused. The last test checks the complete misuse message, of which the
// table sees only the first line.
struct LineCase {
  const char* name;
  std::vector<std::string> args;  // after zendrak; @ is the temp dir
  int exitCode;
  std::string out;  // a line standard output must hold; empty: nothing expected
  std::string err;  // the first line of standard error; empty: none at all
};

// Lets GoogleTest name a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ToolCommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(ToolCommandLine, Gives) {
  const LineCase& k = GetParam();
  // New for each case, so an installer built to @/i by one row is not there for the next.
  TempDir dir;
  // A script of a single record, which is why the build rows expect "1 records".
  WriteText(dir / "t.zds", "wait\n");
  std::vector<std::string> argv = {BinPath("zendrak")};
  // The program path stays first, and each argument is filled on its own, so a temporary path with
  // blanks would still be one argument.
  for (const std::string& a : k.args) argv.push_back(Fill(a, dir.path));
  CommandResult r = RunCommand(argv, dir.path);
  // Both outputs are printed on a mismatch, since the code alone seldom tells what went wrong.
  EXPECT_EQ(r.exitCode, k.exitCode) << r.out << r.err;
  // An empty out leaves standard output unchecked. Otherwise a part is enough: "zendrak 1."
  // matches whatever minor version follows.
  if (!k.out.empty()) {
    EXPECT_NE(r.out.find(Fill(k.out, dir.path)), std::string::npos) << r.out;
  }
  // Unlike out, an empty err is a demand: a successful run must print nothing at all to standard
  // error.
  if (k.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // Misuse prints usage lines after the message, so the text is cut at the first newline;
    // without one, find gives npos and substr keeps it all.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), Fill(k.err, dir.path));
  }
}

// Rows that look alike differ in what they reach. After "--" the word -x is a file name, so it
// fails with 1 as a missing file, while "list -x a" is refused with 2 as an unknown option. Paths
// are compared as files and not as text: k and ./k, or @/i and @/./i, count as the same. No
// installer @/i exists in the signing row, so that comparison has to come before the installer is
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolCommandLine,
    testing::Values(
        LineCase{"Version", {"--version"}, 0, "zendrak 1.", ""},
        LineCase{"HelpOfACommand", {"help", "extract"}, 0, "  -C, --directory DIR", ""},
        LineCase{"HelpOptionOfACommand", {"sim", "--help"}, 0, "The run is real", ""},
        LineCase{"ShortHelpOfACommand",
                 {"preview", "-h"},
                 0,
                 "usage: zendrak preview SCRIPT-or-INSTALLER",
                 ""},
        LineCase{"HelpNamesEveryCommand", {"help"}, 0, "  preview SCRIPT-or-INSTALLER", ""},
        LineCase{"HelpOfNoSuchCommand",
                 {"help", "biuld"},
                 2,
                 "",
                 "zendrak help: unknown command \"biuld\"; did you mean \"build\"?"},
        LineCase{"NoSuchCommand",
                 {"lst", "x"},
                 2,
                 "",
                 "zendrak: unknown command \"lst\"; did you mean \"list\"?"},
        LineCase{"NothingNear", {"frobnicate"}, 2, "", "zendrak: unknown command \"frobnicate\""},
        LineCase{
            "OptionsBeforeTheArgument", {"build", "-o", "@/i", "@/t.zds"}, 0, "@/i: 1 records", ""},
        LineCase{
            "LongOptionWithEquals", {"build", "@/t.zds", "--output=@/i"}, 0, "@/i: 1 records", ""},
        LineCase{"ShortOptionGlued", {"build", "@/t.zds", "-o@/i"}, 0, "@/i: 1 records", ""},
        LineCase{"DashesEndTheOptions",
                 {"list", "--", "-x"},
                 1,
                 "",
                 "-x: cannot read: No such file or directory"},
        LineCase{"UnknownLongOption",
                 {"build", "@/t.zds", "-o", "@/i", "--bogus=1"},
                 2,
                 "",
                 "zendrak build: unknown option --bogus"},
        LineCase{
            "UnknownShortOption", {"list", "-x", "a"}, 2, "", "zendrak list: unknown option -x"},
        LineCase{"AnOptionOfAnotherCommand",
                 {"list", "-C", "d", "a"},
                 2,
                 "",
                 "zendrak list: unknown option -C"},
        LineCase{"MissingValue", {"extract", "a", "-C"}, 2, "", "zendrak extract: -C needs DIR"},
        LineCase{
            "MissingLongValue", {"sim", "a", "--keys"}, 2, "", "zendrak sim: --keys needs KEYS"},
        LineCase{"TwoArguments",
                 {"check", "a", "b"},
                 2,
                 "",
                 "zendrak check: more than one installer given"},
        LineCase{"NoArgument", {"build", "-o", "x"}, 2, "", "zendrak build: no script given"},
        LineCase{"NoOutput",
                 {"build", "@/t.zds"},
                 2,
                 "",
                 "zendrak build: no output given (-o INSTALLER)"},
        LineCase{"KeygenTakesNoArgument",
                 {"keygen", "k"},
                 2,
                 "",
                 "zendrak keygen: unexpected argument \"k\""},
        LineCase{"KeygenNeedsTwoFiles",
                 {"keygen", "-p", "k", "-s", "./k", "--no-password"},
                 2,
                 "",
                 "zendrak keygen: the public and the secret key need files of their own"},
        LineCase{"SigningIntoTheInstallerItself",
                 {"sign", "@/i", "-x", "@/./i"},
                 2,
                 "",
                 "zendrak sign: the signature cannot go into the file it signs"},
        LineCase{"VerifyNeedsOnePublicKey",
                 {"verify", "i", "-p", "a.pub", "-P", "RWQ"},
                 2,
                 "",
                 "zendrak verify: give the public key with -p FILE or -P KEY, one of them"},
        LineCase{"PasswordFileWithoutSign",
                 {"build", "@/t.zds", "-o", "@/i", "--password-file", "pw"},
                 2,
                 "",
                 "zendrak build: --password-file goes with --sign SECKEY"},
        LineCase{"SimBadPoll",
                 {"sim", "a", "--key-at-poll", "0=Enter"},
                 2,
                 "",
                 "zendrak sim: --key-at-poll needs N=KEY with N from 1"}),
    NamedBy(&LineCase::name));

// Misuse shows the command's own usage line and where to read more.
TEST(ToolCommandLine, MisuseShowsTheCommandsUsage) {
  CommandResult r = RunCommand({BinPath("zendrak"), "extract"});
  EXPECT_EQ(r.exitCode, 2);
  // Compared as a whole, so the number, order and wording of the three lines are fixed: the
  // problem, the usage of this one command, and the pointer to its help.
  EXPECT_EQ(r.err,
            "zendrak extract: no installer given\n"
            "usage: zendrak extract INSTALLER [-C DIR]\n"
            "(zendrak help extract tells more)\n");
}

}  // namespace
