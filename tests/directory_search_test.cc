// The directory search run headless through `zendrak sim` over small trees
// given as roots: the current-directory check, the walk, the resumed scans
// after Space, keys, and the rules of what is entered and what matches.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/dirs.h"
#include "platform/roots_testing.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// The field's column, row and attribute, which StandardRecords and the checks share. Rows are read
// back whole, from column 0, so an expected row has to begin with the five blanks in front of
// column 5.
constexpr int FieldX = 5;
constexpr int FieldRow = 4;
constexpr uint8_t FieldAttr = 0x1E;
const std::string FieldIndent(FieldX, ' ');

// "{67}" in a path stands for a name that makes the path up to and
// including the '/' behind it exactly 67 characters long ({68} likewise).
std::string Expand(const std::string& base, const std::string& rel) {
  // `out` holds only what stands behind base and its '/', so both have to be added whenever the
  // length reached so far is needed. A '{' in an entry has to open a number with a closing '}', so
  // a literal brace cannot be part of a fixture name.
  std::string out;
  size_t i = 0;
  while (i < rel.size()) {
    if (rel[i] == '{') {
      size_t close = rel.find('}', i);
      int total = std::stoi(rel.substr(i + 1, close - i - 1));
      // With a base of 15 characters and "r1/{67}/MAIN.EXE", out is "r1/" here, so length is 67 -
      // (15 + 1 + 3) - 1 = 47. The path up to the '/' behind the name is then 15 + 1 + 3 + 47 + 1
      // = 67 characters.
      int length = total - static_cast<int>(base.size() + 1 + out.size()) - 1;
      // A temporary directory with a long path can leave no room for the name. Stopping here also
      // keeps a negative length from becoming a huge size_t in the append below.
      if (length < 1) throw std::runtime_error("fixture path too long for " + rel);
      // Odd totals are filled with 'L' and even ones with 'M', so that {67} and {68} in the same
      // directory differ in more than their length.
      out.append(static_cast<size_t>(length), total % 2 ? 'L' : 'M');
      i = close + 1;
    } else {
      out += rel[i++];
    }
  }
  return out;
}

// Makes the path and the parents it lacks, one component after the other. The search for '/'
// starts at 1 because the '/' at the front of an absolute path would give an empty first
// component. An existing component is accepted, since the entries of a tree share their parents.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("mkdir " + part);
    // Tested only after the mkdir, so the last component is made whether or not the path ends in
    // '/': "/t/r1" ends at npos, where substr gives the whole path, and "/t/r1/" ends at its
    // closing slash.
    if (slash == std::string::npos || slash + 1 == path.size()) break;
  }
}

// Cuts at the last '/', which goes too: "/t/r1/A/MAIN.EXE" gives "/t/r1/A". The callers pass paths
// built as base + "/" + name, so there is a '/' to cut at.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Tree entries: "a/b/" a directory, "a/f" a file, "a/l -> target" a
// symbolic link, "a/p |" a named pipe.
void MakeEntry(const std::string& base, const std::string& entry) {
  // The arrow is looked for first, so what follows it is never taken for a pipe mark or a closing
  // '/'.
  size_t arrow = entry.find(" -> ");
  if (arrow != std::string::npos) {
    std::string path = base + "/" + Expand(base, entry.substr(0, arrow));
    MakeDirs(Parent(path));
    // The target goes in as written, neither expanded nor put behind base. A relative one is
    // therefore resolved from the link's own directory: "../../data/MAIN.EXE" in r1/K leads to
    // data beside r1. It need not exist, which is how the dangling links and loops are made.
    if (symlink(entry.substr(arrow + 4).c_str(), path.c_str()) != 0)
      throw std::runtime_error("symlink " + path);
  } else if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, " |") == 0) {
    std::string path = base + "/" + Expand(base, entry.substr(0, entry.size() - 2));
    MakeDirs(Parent(path));
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
  } else if (entry.back() == '/') {
    // The closing '/' decides, not the name, so "r1/D/MAIN.EXE/" makes a directory that is named
    // like the probe.
    MakeDirs(base + "/" + Expand(base, entry));
  } else {
    std::string path = base + "/" + Expand(base, entry);
    MakeDirs(Parent(path));
    WriteText(path, "x");
  }
}

// The names of a directory in the order the OS lists them.
std::vector<std::string> Listed(const std::string& dir) {
  // The expected finds rest on this order, so it has to be read after the last entry was added to
  // the directory. A directory that cannot be opened gives an empty list, not an error.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

// `children` of `parent` sorted into the OS's order, as "parent/child/".
std::vector<std::string> InDirOrder(const std::string& base, const std::string& parent,
                                    std::vector<std::string> children) {
  std::vector<std::string> order = Listed(base + "/" + parent);
  // The position in the listing is the sort key. A name that is not listed gets the position
  // behind the last one and so sorts to the end.
  auto at = [&](const std::string& c) {
    return std::find(order.begin(), order.end(), c) - order.begin();
  };
  std::sort(children.begin(), children.end(),
            [&](const auto& a, const auto& b) { return at(a) < at(b); });
  // Done after the sort, because the comparison looks the bare names up in the listing.
  for (std::string& c : children) c = parent + "/" + c + "/";
  return children;
}

bool ListedBefore(const std::string& base, const std::string& parent, const std::string& a,
                  const std::string& b) {
  // Both searches run over this one copy, which makes their iterators comparable. A name that is
  // not listed gives end() and counts as coming after every listed one.
  std::vector<std::string> order = Listed(base + "/" + parent);
  return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
}

std::string Spaces(int n) {
  // The key list for the sim, separated by blanks: 3 gives "Space Space Space", 0 gives an empty
  // string.
  std::string keys;
  for (int i = 0; i < n; ++i) keys += i ? " Space" : "Space";
  return keys;
}

// The records most tests run. The mark stands behind ProbeFile because that record starts the
// search afresh: repeated after a Space, it would lead to the first find again. "END" in row 8
// comes after ConfirmDir, so seeing it shows that ConfirmDir did not hold the run up.
void StandardRecords(PayloadWriter& p, const std::string& probe, const std::string& text) {
  p.ProbeFile(probe);
  p.ResumeMark();
  p.Text(RecordKind::ShowText, 0, 3, 7, "Searching");
  p.Text(RecordKind::SearchDir, FieldX, FieldRow, FieldAttr, text);
  p.Text(RecordKind::ConfirmDir, 0, 6, 7, "Enter accepts, Space searches on");
  p.Text(RecordKind::ShowText, 0, 8, 7, "END");
}

// One fixture with the run it is used for. The rows of the table name the fields they set, and C++
// wants such initializers in the order of declaration, so moving a field here means reordering the
// rows that use it.
struct SearchCase {
  const char* label;
  std::vector<std::string> tree;
  // What the search offers, one find after the other (Space between
  // them), relative to the fixture; after the last, nothing more.
  std::vector<std::string> finds;
  std::vector<std::string> roots = {"r1"};
  std::string cwd{};   // relative to the fixture
  std::string text{};  // of the SearchDir record
  std::string probe = "MAIN.EXE";
  // Further arguments for the sim, put behind the roots and the current directory and in front of
  // the Space keys.
  std::vector<std::string> args = {};
  // What the field shows when the search ends with nothing.
  std::string lastField{};
  // For finds that depend on the OS's directory order.
  std::function<std::vector<std::string>(const std::string& base)> findsIn = nullptr;
  // Adds to the fixture what is too much to list in tree. It runs after the tree is made and
  // before findsIn is asked, so findsIn may list directories that were filled here.
  std::function<void(const std::string& base)> setup = nullptr;
};

// The whole row expected for a find. With nothing to show, the row reads as an empty string and
// not as five blanks, so the indent is left out as well.
std::string Shown(const std::string& base, const std::string& rel) {
  return rel.empty() ? "" : FieldIndent + base + "/" + Expand(base, rel);
}

// GoogleTest finds this function by its name and parameter types and prints the label of a failing
// row with it, where it would otherwise dump the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }

const std::vector<SearchCase> SearchCases = {
    {.label = "an empty SearchDir text skips the current directory",
     .tree = {"cur/MAIN.EXE", "r1/X/MAIN.EXE"},
     .finds = {"r1/X/"},
     .cwd = "cur"},
    {.label = "the current directory first, then Space resumes from its place in walk order",
     .tree = {"r1/P/MAIN.EXE", "r1/P/SUB/MAIN.EXE", "r1/Q/MAIN.EXE"},
     .finds = {},
     .cwd = "r1/P",
     .text = "MAIN.EXE",
     .findsIn =
         [](const std::string& base) {
           // These two hold in any listing order: P is the current directory, and SUB is walked
           // right behind the directory that holds it.
           std::vector<std::string> f = {"r1/P/", "r1/P/SUB/"};
           // Q is offered only when it comes after P in the walk.
           if (ListedBefore(base, "r1", "P", "Q")) f.push_back("r1/Q/");
           return f;
         }},
    {.label = "the current-directory text is a pattern; the current directory is taken",
     .tree = {"r1/P/setup.exe", "r1/X/MAIN.EXE"},
     .finds = {"r1/P/", "r1/X/"},
     .cwd = "r1/P",
     .text = "*.EXE"},
    {.label = "a current-directory text with a '/' looks in that directory",
     .tree = {"r1/P/sub/MAIN.EXE"},
     .finds = {"r1/P/", "r1/P/sub/"},
     .cwd = "r1/P",
     .text = "sub/main.exe"},
    {.label = "a current directory outside every root: Space finds nothing more",
     .tree = {"cur/MAIN.EXE", "r1/X/MAIN.EXE"},
     .finds = {"cur/"},
     .cwd = "cur",
     .text = "MAIN.EXE"},
    {.label = "a current directory of 67 characters with its '/' counts",
     .tree = {"r1/{67}/MAIN.EXE", "r1/{67}/SUB/"},
     .finds = {"r1/{67}/"},
     .cwd = "r1/{67}",
     .text = "MAIN.EXE"},
    {.label = "a current directory of 68 characters does not count: the scan runs",
     .tree = {"r1/{68}/MAIN.EXE", "r1/X/MAIN.EXE"},
     .finds = {"r1/X/"},
     .cwd = "r1/{68}",
     .text = "MAIN.EXE"},
    {.label = "a current directory with no CP437 form does not count",
     .tree = {"r1/\xe2\x82\xac/MAIN.EXE", "r1/X/MAIN.EXE"},
     .finds = {"r1/X/"},
     .cwd = "r1/\xe2\x82\xac",
     .text = "MAIN.EXE"},
    {.label = "A, then B, then nothing: ConfirmDir no longer waits",
     .tree = {"r1/A/MAIN.EXE", "r1/B/MAIN.EXE", "r1/C/"},
     .finds = {},
     .findsIn =
         [](const std::string& base) {
           // C is in the tree but holds no match, so only A and B are put in order. The run after
           // the second of them has to pass C, wherever it is listed, and end with nothing.
           return InDirOrder(base, "r1", {"A", "B"});
         }},
    {.label = "a directory before its subdirectories",
     .tree = {"r1/A/MAIN.EXE", "r1/A/SUB/MAIN.EXE"},
     .finds = {"r1/A/", "r1/A/SUB/"}},
    {.label = "a find only at the root of the second root",
     .tree = {"r1/X/", "r1/Y/other.exe", "r2/MAIN.EXE"},
     .finds = {"r2/"},
     .roots = {"r1", "r2"}},
    {.label = "an empty first root and a missing one are passed",
     .tree = {"r1/", "r3/A/MAIN.EXE"},
     .finds = {"r3/A/"},
     .roots = {"r1", "r2", "r3"}},
    {.label = "a resumed scan skips the roots before the find's (overlapping roots would offer it "
              "again)",
     .tree = {"d/in/MAIN.EXE"},
     .finds = {"d/in/"},
     .roots = {"d", "d/in"}},
    {.label = "a resumed scan starts at the last root that holds the find",
     .tree = {"d/in/MAIN.EXE", "d/other/MAIN.EXE"},
     .finds = {"d/in/"},
     .roots = {"d/in", "d"},
     .findsIn =
         [](const std::string& base) {
           // The find lies in both roots, and the later one, d, is where the scan resumes. Had it
           // resumed in the first root, d/in would be offered a second time once the walk of d
           // came to it.
           std::vector<std::string> f = {"d/in/"};
           // The walk of d meets d/in again and goes on behind it.
           if (ListedBefore(base, "d", "in", "other")) f.push_back("d/other/");
           return f;
         }},
    {.label = "links to directories are not entered; a link to a file counts",
     .tree = {"data/MAIN.EXE", "r1/L -> ../data", "r1/K/MAIN.EXE -> ../../data/MAIN.EXE"},
     .finds = {"r1/K/"}},
    {.label = "directories, pipes and dangling links named like the probe do not count",
     .tree = {"r1/D/MAIN.EXE/", "r1/F/MAIN.EXE |", "r1/N/MAIN.EXE -> nowhere", "r1/Z/main.exe"},
     .finds = {"r1/Z/"}},
    {.label = "link loops end",
     .tree = {"r1/loop -> .", "r1/A/up -> ..", "r1/B/MAIN.EXE -> MAIN.EXE", "r1/C/MAIN.EXE"},
     .finds = {"r1/C/"}},
    {.label = "hidden directories and files are passed over",
     .tree = {"r1/.hidden/MAIN.EXE", "r1/.hidden/X/MAIN.EXE", "r1/A/.MAIN.EXE"},
     .finds = {}},
    {.label = "a subdirectory of 67 characters with its '/' is entered, one of 68 is not",
     .tree = {"r1/{68}/MAIN.EXE", "r1/{67}/MAIN.EXE"},
     .finds = {"r1/{67}/"}},
    {.label = "a tree deeper than 67 characters: the walk ends",
     .tree = {"r1/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/MAIN.EXE"},
     .finds = {}},
    {.label = "names without a CP437 form are never entered; others are shown in it",
     .tree = {"r1/\xff\xfe/MAIN.EXE", "r1/\xe2\x82\xac/MAIN.EXE",
              "r1/Gr\xc3\xbc\xc3\x9f"
              "e/MAIN.EXE"},
     .finds = {"r1/Gr\xc3\xbc\xc3\x9f"
               "e/"}},
    {.label = "a file name without a CP437 form never matches",
     .tree = {"r1/A/MAIN\xff.EXE", "r1/B/MAIN\xc3\xa9.EXE"},
     .finds = {"r1/B/"},
     .probe = "MAIN?.EXE"},
    {.label = "a CP437 letter in the probe matches its UTF-8 form, in that case only",
     .tree = {"r1/A/\xc3\xa9"
              "ain.exe",
              "r1/B/\xc3\x89"
              "AIN.EXE"},
     .finds = {"r1/B/"},
     .probe = "\x90"
              "AIN.EXE"},
    {.label = "a wildcard probe; directories matching it do not count",
     .tree = {"r1/.X.EXE", "r1/A/readme.txt", "r1/B/D.EXE/", "r1/C/setup.exe"},
     .finds = {"r1/C/"},
     .probe = "*.EXE"},
    {.label = "*.* finds the first directory with any file",
     .tree = {"r1/A/B/noext"},
     .finds = {"r1/A/B/"},
     .probe = "*.*"},
    {.label = "a probe name is cut to 12 characters",
     .tree = {"r1/LONGNAME.EXEXYZ", "r1/A/LONGNAME.EXE"},
     .finds = {"r1/A/"},
     .probe = "LONGNAME.EXEXYZ"},
    {.label = "an empty probe name matches nothing",
     .tree = {"r1/A/MAIN.EXE"},
     .finds = {},
     .probe = ""},
    {.label = "a key typed ahead ends the search with nothing, the key consumed",
     .tree = {"r1/A/MAIN.EXE"},
     .finds = {},
     .args = {"--ahead", "x"}},
    {.label = "a key typed ahead also discards a current-directory find",
     .tree = {"r1/A/MAIN.EXE"},
     .finds = {},
     .cwd = "r1/A",
     .text = "MAIN.EXE",
     .args = {"--ahead", "x"},
     .lastField = "r1/A/"},
    {.label = "a key during the walk ends it",
     .tree = {"r1/D/E/MAIN.EXE"},
     .finds = {},
     .args = {"--key-at-poll", "2=x"}},
    {.label = "a key right behind the find discards it; the field still shows it",
     .tree = {"r1/D/E/MAIN.EXE"},
     .finds = {},
     .args = {"--key-at-poll", "3=x"},
     .lastField = "r1/D/E/"},
    {.label = "after a key the later roots still have their root probed",
     .tree = {"r1/D/E/", "r2/MAIN.EXE"},
     .finds = {},
     .roots = {"r1", "r2"},
     .args = {"--key-at-poll", "1=x"},
     .lastField = "r2/"},
    {.label = "a directory wider than one buffer: probe and walk both see all of it",
     .tree = {"r1/SUB/MAIN.EXE"},
     .finds = {"r1/SUB/"},
     .setup =
         [](const std::string& base) {
           // SUB was made with the tree, before these files. Where it stands among the 5,001 names
           // is up to the OS, so the walk has to read all of the listing to be sure of meeting it.
           for (int i = 0; i < 5000; ++i)
             WriteText(base + "/r1/file" + std::to_string(i) + ".dat", "");
         }},
    {.label = "subdirectories in every buffer of a wide directory: the first and the last listed "
              "are found",
     .tree = {"r1/"},
     .finds = {},
     .findsIn =
         [](const std::string& base) {
           // Names the same two directories that setup chose. The files setup put into them
           // changed those directories, not the entries of r1, so r1 is still listed in the same
           // order.
           std::vector<std::string> listed = Listed(base + "/r1");
           return std::vector<std::string>{"r1/" + listed.front() + "/",
                                           "r1/" + listed.back() + "/"};
         },
     .setup =
         [](const std::string& base) {
           // 3,000 entries of 48 bytes each: four buffers' worth and more.
           char name[64];
           // An entry of Linux's getdents64 has 19 bytes in front of the name. With the 21
           // characters of the name and its NUL that makes 41, rounded up to a multiple of 8: 48
           // bytes, or 144,000 for all of them. A shorter name or a lower count would make the
           // listing smaller and might leave it within fewer buffers.
           for (int i = 0; i < 3000; ++i) {
             std::snprintf(name, sizeof name, "/r1/directory-number-%04d", i);
             MakeDirs(base + name);
           }
           // Listed only when all 3,000 exist, since each new directory may change which one comes
           // first or last.
           std::vector<std::string> listed = Listed(base + "/r1");
           WriteText(base + "/r1/" + listed.front() + "/MAIN.EXE", "");
           WriteText(base + "/r1/" + listed.back() + "/MAIN.EXE", "");
         }},
    {.label = "a match anywhere in a directory wider than one buffer",
     .tree = {"r1/SUB/"},
     .finds = {"r1/"},
     .probe = "FILE4321.DAT",
     .setup =
         [](const std::string& base) {
           // Only one of the 5,000 names matches, and it does so in the other case: the probe is
           // FILE4321.DAT, the file is file4321.dat. The match lies in r1 itself, so the root is
           // the find.
           for (int i = 0; i < 5000; ++i)
             WriteText(base + "/r1/file" + std::to_string(i) + ".dat", "");
         }},
};

class DirectorySearchCase : public testing::TestWithParam<SearchCase> {};

// Each round starts the sim anew on an unchanged tree with one Space more than the round before,
// so round k shows the screen as it stands after k Spaces. The rounds do not build on each other's
// state, and a failure names the number of Spaces that leads to it.
TEST_P(DirectorySearchCase, OffersTheFindsInTurn) {
  const SearchCase& c = GetParam();
  TempDir fx;
  for (const std::string& e : c.tree) MakeEntry(fx.path, e);
  if (c.setup) c.setup(fx.path);
  // Asked only now, with the tree and the additions of setup in place, because the answer may
  // depend on how the OS lists them.
  std::vector<std::string> finds = c.findsIn ? c.findsIn(fx.path) : c.finds;

  // The installer gets a directory of its own, so that the fixture, which is also the current
  // directory when a row names none, holds nothing but what the row put there.
  TempDir work;
  PayloadWriter p;
  StandardRecords(p, c.probe, c.text);
  std::string installer = WriteInstaller(work, p);
  std::vector<std::string> args;
  // Roots are passed on whether they exist or not; the row with a missing r2 relies on that.
  for (const std::string& r : c.roots)
    args.insert(args.end(), {"--root", fx.path + "/" + Expand(fx.path, r)});
  // Always given, so that the result does not depend on the directory the tests are started from.
  args.insert(args.end(),
              {"--cwd", c.cwd.empty() ? fx.path : fx.path + "/" + Expand(fx.path, c.cwd)});
  args.insert(args.end(), c.args.begin(), c.args.end());

  // One round more than there are finds: with two finds, k is 0 and 1 for the finds and 2 for the
  // end. A row without finds has a single round, which expects the search to come up empty at
  // once.
  for (size_t k = 0; k <= finds.size(); ++k) {
    SCOPED_TRACE("after " + std::to_string(k) + " Space");
    std::vector<std::string> a = args;
    if (k > 0) a.insert(a.end(), {"--keys", Spaces(static_cast<int>(k))});
    SimResult r = RunSim(installer, a);
    // Stops the case here if the sim gave no full screen, since the checks below read single rows.
    // The sim's own output then tells why.
    ASSERT_EQ(r.rows.size(), 25u) << r.out << r.err;
    if (k < finds.size()) {
      EXPECT_EQ(r.exitCode, 3) << "ConfirmDir waits for a key";
      EXPECT_EQ(r.Row(FieldRow), Shown(fx.path, finds[k]));
    } else {
      EXPECT_EQ(r.exitCode, 0) << "nothing found: ConfirmDir goes straight on";
      EXPECT_EQ(r.Row(8), "END");
      // Blank in most rows. Where a key discards a find, the path of that find is still in the
      // field although the search counts as having found nothing.
      EXPECT_EQ(r.Row(FieldRow), Shown(fx.path, c.lastField));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DirectorySearchCase, testing::ValuesIn(SearchCases),
                         NamedBy(&SearchCase::label));

// The walk order is the OS's directory order, and a resumed scan sees the
// same one: every find is offered once, in pre-order.
TEST(DirectorySearch, ResumedScansFollowTheOrderOfTheFirstScan) {
  TempDir fx;
  // Created out of alphabetical order on purpose, so that a file system listing by age does not
  // happen to list them sorted.
  const char* created[] = {"m", "c", "x", "a", "q", "k", "b"};
  for (const char* name : created) MakeEntry(fx.path, std::string("r1/") + name + "/MAIN.EXE");
  MakeEntry(fx.path, "r1/c/inner/MAIN.EXE");

  // What a pre-order walk in readdir order gives.
  std::vector<std::string> expected;
  // If r1 is listed as q, c, a, this gives r1/q/, r1/c/, r1/c/inner/, r1/a/: the inner directory
  // comes right behind its parent and before the parent's next sibling.
  for (const std::string& name : Listed(fx.path + "/r1")) {
    expected.push_back("r1/" + name + "/");
    if (name == "c") expected.push_back("r1/c/inner/");
  }
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  // With a sorted listing, a walk that sorts the names itself would pass as well, so the test
  // could not tell the two apart.
  if (sorted == expected)
    GTEST_SKIP() << "this file system lists names sorted; the order proves nothing";

  TempDir work;
  PayloadWriter p;
  StandardRecords(p, "MAIN.EXE", "");
  std::string installer = WriteInstaller(work, p);
  const std::vector<std::string> base = {"--root", fx.path + "/r1"};

  // Space after Space: the resumed scans.
  std::vector<std::string> resumed;
  // Goes one round past the expected finds. If the search offered one too many, it would be
  // collected here and make the lists differ; otherwise the last round ends the loop through its
  // exit code.
  for (size_t k = 0; k <= expected.size(); ++k) {
    std::vector<std::string> args = base;
    if (k > 0) args.insert(args.end(), {"--keys", Spaces(static_cast<int>(k))});
    SimResult r = RunSim(installer, args);
    if (r.exitCode != 3) break;
    // Takes off the indent, the fixture path and the '/' behind it, leaving "r1/c/" as in the
    // expected list.
    resumed.push_back(r.Row(FieldRow).substr(FieldIndent.size() + fx.path.size() + 1));
  }
  EXPECT_EQ(resumed, expected);

  // Fresh scans, each time without the file found before: the first scan's order.
  std::vector<std::string> fresh;
  for (size_t k = 0; k < expected.size(); ++k) {
    SimResult r = RunSim(installer, base);
    if (r.exitCode != 3) break;
    std::string found = r.Row(FieldRow).substr(FieldIndent.size() + fx.path.size() + 1);
    fresh.push_back(found);
    // Only the file goes, its directory stays, so the listing of r1 keeps its order and c is still
    // entered for c/inner. If the file could not be removed, the next scan would offer the same
    // directory again, so the test stops.
    ASSERT_EQ(unlink((fx.path + "/" + found + "MAIN.EXE").c_str()), 0);
  }
  EXPECT_EQ(fresh, expected);
}

// The parameter tells whether the fixture holds a match; the field has to fill the same 67 cells
// in both cases.
class DirectorySearchField : public testing::TestWithParam<bool> {};

TEST_P(DirectorySearchField, TheFieldShowsTheResultPaddedInTheRecordsAttribute) {
  bool present = GetParam();
  TempDir fx;
  MakeEntry(fx.path, present ? "r1/A/MAIN.EXE" : "r1/A/");
  PayloadWriter p;
  // Fills the row with '#' in another attribute first. Padding that is missing, too short or too
  // long then shows in the text as well as in the attributes.
  p.Text(RecordKind::ShowText, 0, FieldRow, 0x70, std::string(80, '#'));
  p.ProbeFile("MAIN.EXE");
  p.Text(RecordKind::SearchDir, FieldX, FieldRow, FieldAttr, "");
  // No ConfirmDir follows the search, so nothing waits for a key and the run ends with 0 even
  // after a find. The installer lies in the fixture but outside r1, the only root.
  SimResult r = RunSim(WriteInstaller(fx, p), {"--root", fx.path + "/r1"});
  EXPECT_EQ(r.exitCode, 0);
  std::string path = present ? fx.path + "/r1/A/" : "";
  // 5 cells in front, 67 of field and 8 behind make the 80 of the row. The subtraction is
  // unsigned, so the path must not be longer than 67 characters.
  std::string row = "#####" + path + std::string(67 - path.size(), ' ') + "########";
  EXPECT_EQ(r.Row(FieldRow), row);
  for (int col = 0; col < 80; ++col)
    EXPECT_EQ(r.Attr(col, FieldRow), col >= FieldX && col < FieldX + 67 ? FieldAttr : 0x70) << col;
  // Column 72, right behind the padding and not behind the path, so the cursor ends at the same
  // place with and without a find.
  EXPECT_EQ(r.screen.cursorX, FieldX + 67);
  EXPECT_EQ(r.screen.cursorY, FieldRow);
}

INSTANTIATE_TEST_SUITE_P(Results, DirectorySearchField, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "Found" : "NotFound";
                         });

// A ProbeFile record starts the search afresh: the current directory is
// looked at again and the next scan does not resume from the earlier find.
TEST(DirectorySearch, ANewProbeFileAfterASearchStartsAfresh) {
  TempDir fx;
  // Neither directory holds both files: OTHER.EXE can only be found in the current directory,
  // MAIN.EXE only by the scan of r1. The path in a row thus tells which part of the search gave
  // it.
  for (const char* e : {"cur/OTHER.EXE", "r1/A/MAIN.EXE"}) MakeEntry(fx.path, e);
  PayloadWriter p;
  StandardRecords(p, "MAIN.EXE", "");
  p.ProbeFile("OTHER.EXE");
  p.Text(RecordKind::SearchDir, FieldX, 10, FieldAttr, "OTHER.EXE");
  p.Text(RecordKind::ConfirmDir, 0, 11, 7, "this one?");
  p.ProbeFile("MAIN.EXE");
  // Looks for MAIN.EXE a second time. A scan resumed behind the first find would pass r1/A and
  // come up empty, so the same path in row 12 shows that the scan began at the start.
  p.Text(RecordKind::SearchDir, FieldX, 12, FieldAttr, "");
  p.Text(RecordKind::ConfirmDir, 0, 13, 7, "and this one?");
  // One Enter for each of the three ConfirmDir records, so the run gets to its end.
  SimResult r = RunSim(WriteInstaller(fx, p), {"--root", fx.path + "/r1", "--cwd", fx.path + "/cur",
                                               "--keys", "Enter Enter Enter"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Row(FieldRow), FieldIndent + fx.path + "/r1/A/");
  EXPECT_EQ(r.Row(10), FieldIndent + fx.path + "/cur/");
  EXPECT_EQ(r.Row(12), FieldIndent + fx.path + "/r1/A/");
}

// Runs the sim where read permissions hold: as root, in a user namespace of
// its own, where root's files are no longer root's to override.
SimResult RunSimWithPermissions(const std::string& installer,
                                const std::vector<std::string>& args) {
  // For any other user the modes set by the test hold as they are, so the sim is run directly.
  if (geteuid() != 0) return RunSim(installer, args);
  return RunSimUnder({"/usr/bin/unshare", "--user"}, installer, args);
}

TEST(DirectorySearch, UnreadableDirectoriesCountAsEmpty) {
  // Tries the namespace with a command that does nothing, so that a system without them skips the
  // test instead of failing it.
  if (geteuid() == 0 && RunCommand({"/usr/bin/unshare", "--user", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "running as root without user namespaces: permissions do not stop root's reads";
  TempDir fx;
  for (const char* e :
       {"r1/U/MAIN.EXE", "r1/U/SUB/MAIN.EXE", "r1/X/MAIN.EXE", "r1/V/MAIN.EXE", "r1/V/W/"})
    MakeEntry(fx.path, e);
  // The modes are changed only when the tree is complete, because nothing could be made in U any
  // more. Mode 0 closes U altogether, with its own match and the one in SUB.
  ASSERT_EQ(chmod((fx.path + "/r1/U").c_str(), 0), 0);
  // MAIN.EXE in V could still be opened by its full name. That V is not offered shows that the
  // search goes by the listing, and a listing that cannot be read counts as one without entries.
  ASSERT_EQ(chmod((fx.path + "/r1/V").c_str(), 0111), 0);  // can be entered, not listed
  PayloadWriter p;
  StandardRecords(p, "MAIN.EXE", "");
  std::string installer = WriteInstaller(fx, p);
  std::vector<std::string> args = {"--root", fx.path + "/r1"};
  SimResult first = RunSimWithPermissions(installer, args);
  EXPECT_EQ(first.exitCode, 3) << first.err;
  EXPECT_EQ(first.Row(FieldRow), FieldIndent + fx.path + "/r1/X/");
  // X is the only find left, so one Space has to lead past U and V to the end of the search, with
  // a blank field.
  args.insert(args.end(), {"--keys", "Space"});
  SimResult second = RunSimWithPermissions(installer, args);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.Row(FieldRow), "");
}

// ------------------------------------------------------------------ roots

std::vector<std::string> RootPaths() {
  // Copies the current roots for comparison. Each path comes as bytes with a length, so the string
  // is built from both and does not count on a closing NUL.
  std::vector<std::string> paths;
  for (int i = 0; i < PlatformRootCount(); ++i) {
    int length;
    const uint8_t* path = PlatformRootPath(i, length);
    paths.emplace_back(reinterpret_cast<const char*>(path), static_cast<size_t>(length));
  }
  return paths;
}

TEST(SearchRoots, TheMountTableGivesTheRealFileSystemsSortedAndDecoded) {
  // Held for the whole test, because the loaded roots are state of the process and not of a table
  // object: the functions that read them take no table.
  ScopedRoots machineRootsAfter;
  TempDir dir;
  std::string table = dir / "mountinfo";
  // 66 characters, so 67 with the '/' that is added, which just fits. The table also holds this
  // path with an 'x' behind it, which comes to 68 and has to be missing from the result.
  std::string longPath = "/" + std::string(65, 'l');
  WriteText(table,
            "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
            "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
            "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
            "26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
            "27 28 0:25 / /run rw - tmpfs tmpfs rw\n"
            "28 27 0:26 / /run/user/1000 rw - tmpfs tmpfs rw\n"
            "40 28 0:40 / /srv/data rw shared:1 master:2 - xfs /dev/sdb1 rw\n"
            "41 28 0:41 / /mnt/My\\040Disk rw - vfat /dev/sdc1 rw\n"
            "42 28 0:42 / /boot rw - ext4 /dev/sda1 rw\n"
            "43 28 0:43 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
            "44 28 0:44 / /mnt/auto rw - autofs systemd-1 rw\n"
            "45 40 0:40 /sub /srv/data rw - xfs /dev/sdb1 rw\n"
            "46 28 0:46 / /media/\\303\\274ber rw - ext4 /dev/sdd1 rw\n"
            "47 28 0:47 / /media/\\342\\202\\254 rw - ext4 /dev/sde1 rw\n"
            "48 28 0:48 / " +
                longPath +
                " rw - ext4 /dev/sdf1 rw\n"
                "49 28 0:49 / " +
                longPath +
                "x rw - ext4 /dev/sdg1 rw\n"
                "50 28 0:50 / /home rw - overlay overlay rw,lowerdir=" +
                std::string(20000, 'o') +
                "\n"
                "51 28 0:51 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                "52 28 0:52 / /var/lib/nfs/rpc_pipefs rw - rpc_pipefs sunrpc rw\n"
                "54 28 0:54 / /opt rw - ext4 /dev/sdh1 rw and /dev/more\n"  // fields the kernel
                                                                            // does not write
                "55 28 0:55 / /mnt/odd rw - ext4" +
                std::string(1, '\0') +
                " /dev/sdi1 rw\n"                                 // a type with a NUL is none
                "53 28 0:53 / /cdrom ro - iso9660 /dev/sr0 ro");  // no line end
  ASSERT_TRUE(PlatformLoadRootsFrom(table.c_str()));
  // In byte order, not table order: /cdrom, the last line, comes third. /srv/data is mounted twice
  // and listed once. \040 becomes a blank, and \303\274, the UTF-8 form of ü, becomes the CP437
  // byte 0x81, while \342\202\254 has no such form and drops its path. The lines behind the one of
  // over 20,000 characters are still read properly.
  std::vector<std::string> expected = {"/",
                                       "/boot/",
                                       "/cdrom/",
                                       "/home/",
                                       longPath + "/",
                                       "/media/\x81"
                                       "ber/",
                                       "/mnt/My Disk/",
                                       "/opt/",
                                       "/srv/data/"};
  EXPECT_EQ(RootPaths(), expected);
}

// A chroot's table lists only the mounts below its root, which is seldom a
// mount point itself: the root is searched all the same, once.
TEST(SearchRoots, TheProcessRootIsARootAlsoWhereNoMountIsThere) {
  ScopedRoots machineRootsAfter;
  TempDir dir;
  std::string table = dir / "mountinfo";
  // In the first table "/srv" is the part of the file system that is mounted and "/srv/data" the
  // place it is mounted at; only the place counts. The last table shows that "/" stays a root on
  // squashfs too, a type whose mounts are left out elsewhere.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"120 90 0:5 / /proc rw - proc proc rw\n"
            "121 90 0:6 / /dev rw - devtmpfs udev rw\n"
            "122 90 8:3 /srv /srv/data rw - ext4 /dev/sdb1 rw\n",
            {"/", "/srv/data/"}},
           {"", {"/"}},
           {"28 1 254:0 / / rw - ext4 /dev/vda rw\n29 28 254:0 / / rw - ext4 /dev/vda rw\n", {"/"}},
           {"/dev/vda / squashfs ro 0 0\n", {"/"}},
       }) {
    // Each round writes the table anew and loads it over the roots of the last one. /srv/data/
    // from the first round has to be gone in the second, so a load replaces the list and does not
    // add to it.
    WriteText(table, text);
    ASSERT_TRUE(PlatformLoadRootsFrom(table.c_str()));
    EXPECT_EQ(RootPaths(), expected) << text;
  }
}

TEST(SearchRoots, TheOldMountsFormatServesToo) {
  ScopedRoots machineRootsAfter;
  TempDir dir;
  std::string table = dir / "mounts";
  // Here the place is the second field and the type the third, where mountinfo has the place as
  // its fifth field and the type behind the " - ". The escapes are the same in both.
  WriteText(table,
            "/dev/vda / ext4 rw 0 0\n"
            "proc /proc proc rw 0 0\n"
            "/dev/sdb1 /data\\040two xfs rw 0 0\n");
  ASSERT_TRUE(PlatformLoadRootsFrom(table.c_str()));
  EXPECT_EQ(RootPaths(), (std::vector<std::string>{"/", "/data two/"}));
}

// The same mounts in both formats give the same roots, line ends and empty
// fields included.
TEST(SearchRoots, BothFormatsReadAlike) {
  ScopedRoots machineRootsAfter;
  TempDir dir;
  std::string info = dir / "mountinfo", mounts = dir / "mounts";
  WriteText(info,
            "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
            "40 28 0:40 / /srv/a\\040b rw shared:1 - xfs /dev/sdb1 rw\n"
            "41 28 0:41 / /empty-type rw - \n"
            "42 28 0:42 / /last rw - ext4 /dev/sdc1 rw");
  WriteText(mounts,
            "/dev/vda / ext4 rw 0 0\n"
            "/dev/sdb1 /srv/a\\040b xfs rw 0 0\n"
            "none /empty-type  rw 0 0\n"
            "/dev/sdc1 /last ext4 rw 0 0");
  ASSERT_TRUE(PlatformLoadRootsFrom(info.c_str()));
  // A copy, taken before the second load replaces the roots.
  std::vector<std::string> fromInfo = RootPaths();
  ASSERT_TRUE(PlatformLoadRootsFrom(mounts.c_str()));
  EXPECT_EQ(fromInfo, RootPaths());
  // Keeps the comparison from passing when both formats fail alike, for example by both losing the
  // line with the empty type or the last one without a line end.
  EXPECT_EQ(fromInfo.size(), 4u);
}

TEST(SearchRoots, AFullTableKeepsTheFirstPathsInOrder) {
  ScopedRoots machineRootsAfter;
  TempDir dir;
  std::string table = dir / "mountinfo";
  std::string text;
  // Counts down, so the paths that have to be kept come last in the table. Keeping the first ones
  // read would leave /m/99 and its neighbours instead.
  for (int i = 99; i >= 0; --i) {
    char line[96];
    // Two digits each, so that byte order is number order; without the zero, "/m/10/" would sort
    // before "/m/2/".
    std::snprintf(line, sizeof line, "%d 1 0:%d / /m/%02d rw - ext4 /dev/x rw\n", 100 + i, i, i);
    text += line;
  }
  WriteText(table, text);
  ASSERT_TRUE(PlatformLoadRootsFrom(table.c_str()));
  std::vector<std::string> roots = RootPaths();
  ASSERT_EQ(roots.size(), static_cast<size_t>(MaxRoots));
  EXPECT_EQ(roots[0], "/");
  EXPECT_EQ(roots[1], "/m/00/");
  // "/" is not in the table but takes a place, and /m/00/ to /m/62/ are 63 more, so the full list
  // has 64 roots.
  EXPECT_EQ(roots.back(), "/m/62/");
}

TEST(SearchRoots, ReadingTheTableAllocatesNothing) {
  ScopedRoots machineRootsAfter;
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  TempDir dir;
  std::string table = dir / "mountinfo";
  WriteText(table,
            "28 1 254:0 / / rw - ext4 /dev/vda rw\n40 28 0:40 / /srv rw - xfs /dev/sdb1 rw\n");
  // Only the two calls under test run while counting. The path string is made before it, and the
  // checks wait until it has stopped, because they may allocate themselves.
  StartCountingAllocations();
  bool read = PlatformLoadRootsFrom(table.c_str());
  int count = PlatformRootCount();
  long allocations = StopCountingAllocations();
  EXPECT_TRUE(read);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(allocations, 0);
}

TEST(SearchRoots, TheMachinesRootsStartWithTheRootAndLeaveOutKernelFileSystems) {
  // Without given roots the machine's own mount table is used. Its content differs from one
  // machine to the next, so only rules that hold for any table are checked.
  PlatformOverrideRoots(nullptr, 0);
  std::vector<std::string> roots = RootPaths();
  ASSERT_FALSE(roots.empty());
  std::vector<std::string> sorted = roots;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(roots, sorted);
  // In a sorted list equal paths stand side by side, so finding no equal neighbours means that no
  // root is listed twice.
  EXPECT_EQ(std::adjacent_find(roots.begin(), roots.end()), roots.end());
  for (const std::string& r : roots) {
    EXPECT_EQ(r.back(), '/') << r;
    EXPECT_LE(r.size(), 67u) << r;
    // rfind from position 0 gives 0 only when the path begins with the name. The closing '/' in
    // the names keeps a mount such as /process/ from being taken for one below /proc/.
    for (const char* pseudo : {"/proc/", "/sys/", "/dev/", "/run/"})
      EXPECT_NE(r.rfind(pseudo, 0), 0u) << r;
  }
}

TEST(SearchRoots, GivenRootsKeepTheirOrderAndEndInASlash) {
  TempDir dir;
  std::string tooLong = "/" + std::string(70, 'z');
  // Seven are given and five remain: the second "/b" is a duplicate, and tooLong has 71 characters
  // even without its '/'. The others are not sorted, unlike those read from a table.
  const char* given[] = {"/b", "/a/", "rel", ".", "/b", tooLong.c_str(), "/"};
  ScopedRoots machineRootsAfter;
  {
    // "rel" and "." are given while this directory is the current one, so the expected paths begin
    // with it.
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(cwd.Entered());
    PlatformOverrideRoots(given, 7);
  }
  EXPECT_EQ(RootPaths(),
            (std::vector<std::string>{"/b/", "/a/", dir.path + "/rel/", dir.path + "/", "/"}));
}

// ------------------------------------------------------------------- walk

// The directories a scan offers, sorted.
std::vector<std::string> OfferedDirectories(PlatformDirScan& scan) {
  // Reads an open scan to its end and leaves closing it to the caller. The names are copied
  // because the scan moves on with the next call, and sorted because the OS may list them in any
  // order.
  std::vector<std::string> names;
  while (PlatformNextEntry(scan))
    if (scan.kind == DirEntryKind::Directory)
      names.emplace_back(reinterpret_cast<const char*>(scan.name),
                         static_cast<size_t>(scan.nameLength));
  std::sort(names.begin(), names.end());
  return names;
}

// Opening an automount point would trigger its mount: a directory that the
// mount table says holds one has its entries looked at before they are
// opened, and is walked as any other. In a table "@" stands for the fixture.
struct TableCase {
  const char* label;
  std::string table;  // empty: no file
  // What the load is expected to return, then whether r1 and its subdirectory B are expected to be
  // guarded.
  bool read, rootGuarded, childGuarded;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.label; }

// What counts is the directory that holds the point, not the point itself: autofs on "r1/auto
// point" guards r1 but not B. The ext4 mount on r1/B/C guards nothing. With no table to tell, both
// directories are guarded.
const TableCase AutomountTables[] = {
    {"an autofs point in r1, written with an escaped blank",
     "30 28 0:60 / @/r1/auto\\040point rw - autofs systemd-1 rw\n"
     "31 28 0:61 / @/r1/B/C rw - ext4 /dev/sdb1 rw\n"
     "32 28 0:62 / @/gone/x rw - autofs systemd-1 rw\n",
     true, true, false},
    {"the old mounts format", "systemd-1 @/r1/auto\\040point autofs rw 0 0\n", true, true, false},
    {"a point written with a trailing '/'",
     "30 28 0:60 / @/r1/auto\\040point/ rw - autofs systemd-1 rw\n", true, true, false},
    {"a type holding a NUL",
     "30 28 0:60 / @/r1/auto\\040point rw - autofs" + std::string(1, '\0') + "x systemd-1 rw\n",
     true, false, false},
    {"no automount point", "31 28 0:61 / @/r1/auto\\040point rw - ext4 /dev/sdb1 rw\n", true, false,
     false},
    {"no table: every directory may hold one", "", false, true, true},
};

class SearchWalkAutomount : public testing::TestWithParam<TableCase> {};

TEST_P(SearchWalkAutomount,
       DirectoriesHoldingAnAutomountPointAreLookedAtBeforeTheirEntriesAreOpened) {
  const TableCase& c = GetParam();
  TempDir fx;
  for (const char* e : {"r1/auto point/", "r1/B/C/", "r1/f"}) MakeEntry(fx.path, e);
  std::string r1 = fx.path + "/r1";
  const char* given[] = {r1.c_str()};
  // r1 is the only root, so index 0 in the walk below is r1.
  ScopedRoots roots(given, 1);
  // Two scans, because the one of B is opened and read while the one of r1 stands in the middle of
  // its listing and goes on afterwards.
  auto root = std::make_unique<PlatformDirScan>();
  auto child = std::make_unique<PlatformDirScan>();
  // Whether the root and its subdirectory B are guarded, and what they offer.
  auto walk = [&](bool& rootGuarded, bool& childGuarded) {
    PlatformOpenRoot(*root, 0);
    rootGuarded = root->guarded;
    std::vector<std::string> names;
    while (PlatformNextEntry(*root)) {
      if (root->kind != DirEntryKind::Directory) continue;
      names.emplace_back(reinterpret_cast<const char*>(root->name),
                         static_cast<size_t>(root->nameLength));
      if (names.back() != "B") continue;
      // The subdirectory is not named in the call but taken from the entry root stands on, so this
      // has to come before the next PlatformNextEntry on root.
      PlatformOpenSubdir(*child, *root);
      childGuarded = child->guarded;
      EXPECT_EQ(OfferedDirectories(*child), std::vector<std::string>{"C"});
      PlatformCloseDir(*child);
    }
    PlatformCloseDir(*root);
    std::sort(names.begin(), names.end());
    // Checked for each table, since guarding may change how the entries are looked at but not
    // which directories are offered. The file f has to be missing. The check also makes sure that
    // B was met and childGuarded therefore set.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "auto point"}));
  };
  std::string table = fx.path + "/mountinfo";
  unlink(table.c_str());
  // A row with an empty table leaves the file missing, which is not the same as an empty file.
  // Mount tables hold absolute paths, so the fixture's own path takes the place of each "@".
  if (!c.table.empty()) WriteText(table, Replace(c.table, "@", fx.path));
  ScopedAutomounts machineAutomountsAfter;
  // A load that fails does not end the test: the walk still has to offer the same directories
  // afterwards.
  EXPECT_EQ(PlatformLoadAutomountsFrom(table.c_str()), c.read);
  bool rootGuarded = false, childGuarded = false;
  walk(rootGuarded, childGuarded);
  EXPECT_EQ(rootGuarded, c.rootGuarded);
  EXPECT_EQ(childGuarded, c.childGuarded);
}

INSTANTIATE_TEST_SUITE_P(Tables, SearchWalkAutomount, testing::ValuesIn(AutomountTables),
                         NamedBy(&TableCase::label));

}  // namespace
