// `zendrak list --json` and `check --json`: one JSON document that parses,
// whose strings are valid UTF-8 whatever the installer holds, and whose
// fields are the listing's and the check's, for a sound installer and for
// damaged ones.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/own_machine.h"
#include "format/json_writer.h"
#include "format/manifest_format.h"
#include "tests/support/aarch64_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/json_value.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Type = JsonValue::Type;

// Checks the JSON side of the tool at two levels. The writer and the tests' strict reader are
// first tested against fixed strings; the reader then serves to judge the tool. Sample builds one
// installer in memory, Both runs a command on it with and without --json, and the parsed document
// is compared with the text listing, the exit status and standard error. The damage cases read
// their offsets from the document of the undamaged installer before they change a byte, so that
// run has to come first.
struct QuoteCase {
  const char* label;
  std::string in;
  std::string out;  // between the quotes
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.label; }

// An ill-formed sequence gives one U+FFFD for each byte that cannot start or continue a character:
// C0 80 gives two, ED A0 80 three, F4 90 80 80 four. A sequence that is merely cut short, like the
// lone C3, gives one. The literal with FF is split because a hex escape would take the following b
// as another digit, and the control codes need an explicit length because they begin with a zero
// byte.
const std::vector<QuoteCase> QuoteCases = {
    {"plain ASCII", "Setup 1.0", "Setup 1.0"},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
    {"the short escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
    {"other control codes", std::string("\x00\x01\x1B\x1F", 4), "\\u0000\\u0001\\u001B\\u001F"},
    {"DEL and slash stand as they are", "\x7F/", "\x7F/"},
    {"UTF-8 kept", "\xC3\x87 \xE2\x95\x94 \xF0\x9F\x98\x80",
     "\xC3\x87 \xE2\x95\x94 \xF0\x9F\x98\x80"},
    {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
    {"a byte that is no UTF-8",
     "a\xFF"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"a sequence cut at the end", "a\xC3", "a\xEF\xBF\xBD"},
    {"an overlong form", "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

// The document the format's writer (the one the tool's documents come
// from) makes, every level laid out as the tool's are.
struct Written {
  std::string text;
  // Sixteen bytes cannot hold most of the expected texts whole, so output has to reach `text`
  // through the callback while writing is still going on.
  char buffer[16];
  JsonWriter w;
  // The writer keeps the addresses of `buffer` and `text`, so a Written must stay where it was
  // made: a copy's writer would still append to the original's text.
  Written() {
    JsonStart(
        w, buffer, sizeof buffer,
        [](void* context, const char* data, size_t count) {
          static_cast<std::string*>(context)->append(data, count);
        },
        &text);
    w.lineDepth = 31;
  }
};

// `utf8` as the writer's string literal, quotes included.
std::string JsonQuoted(const std::string& utf8) {
  Written d;
  JsonString(d.w, utf8.data(), utf8.size());
  JsonFinish(d.w);
  // JsonFinish ends the document with a newline, which is cut off here so that the closing quote
  // comes last.
  return d.text.substr(0, d.text.size() - 1);
}

class JsonQuote : public testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuote, EscapesExactlyAndGivesValidUtf8) {
  const QuoteCase& c = GetParam();
  std::string quoted = JsonQuoted(c.in);
  EXPECT_EQ(quoted, "\"" + c.out + "\"");
  JsonValue v;
  std::string error;
  // Reading the literal back proves more than the comparison above: the reader refuses a raw byte
  // such as FF, so a successful parse means that the output is valid UTF-8.
  ASSERT_TRUE(ParseJson(quoted, v, error)) << error;
  ASSERT_TRUE(v.Is(Type::String));
}

INSTANTIATE_TEST_SUITE_P(Table, JsonQuote, testing::ValuesIn(QuoteCases),
                         NamedBy(&QuoteCase::label));

// The tests' reader is strict, so that what it takes is JSON.
TEST(JsonReader, RefusesWhatIsNotJson) {
  // Beside broken syntax the list has a raw control code, a byte that is no UTF-8, a lone high and
  // a lone low surrogate, and a repeated key, which JSON's grammar by itself would let pass.
  for (const char* bad :
       {"", "[1,]", "{\"a\":1,}", "01", "[1] 2", "\"a\x01\"", "\"\xFF\"", "\"\\ud800\"",
        "\"\\udc00\"", "{\"a\":1,\"a\":2}", "'a'", "[1 2]", "\"\\x41\"", "nul", "-", "1."}) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(ParseJson(bad, v, error)) << bad;
  }
  JsonValue v;
  std::string error;
  ASSERT_TRUE(ParseJson(" {\"a\": [-0, 1.5e3, \"\\ud83d\\ude00\\n\", true, null]} ", v, error))
      << error;
  // The escaped pair D83D DE00 has to be joined into one character: 0x10000 + (0x3D << 10) + 0x200
  // = U+1F600, which is F0 9F 98 80 in UTF-8.
  EXPECT_EQ(v["a"][2].text, "\xF0\x9F\x98\x80\n");
}

// Each level indents by two spaces, while an empty array or object stays on one line. The large
// number is the greatest 64-bit unsigned value, which would come out wrong if it passed through a
// signed type.
TEST(JsonWriter, LaysOutNestedValues) {
  Written d;
  JsonWriter& w = d.w;
  JsonBeginObject(w);
  JsonKey(w, "a");
  JsonSigned(w, -1);
  JsonKey(w, "empty");
  JsonBeginArray(w);
  JsonEndArray(w);
  JsonKey(w, "list");
  JsonBeginArray(w);
  JsonUnsigned(w, 18446744073709551615u);
  JsonBeginObject(w);
  JsonEndObject(w);
  JsonNull(w);
  JsonBool(w, false);
  JsonString(w, "x");
  JsonEndArray(w);
  JsonEndObject(w);
  JsonFinish(w);
  EXPECT_EQ(d.text,
            "{\n"
            "  \"a\": -1,\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    18446744073709551615,\n"
            "    {},\n"
            "    null,\n"
            "    false,\n"
            "    \"x\"\n"
            "  ]\n"
            "}\n");
}

// Every kind of record; texts and names with control codes, a zero byte
// and CP437's upper half; an impossible stamp; with a manifest, a
// directory and a link that leads out (a warning).
Bytes Sample() {
  // The stub is filler without an ELF header, so the document has to give its machine as null. Its
  // 100 bytes also fix where the manifest begins.
  PayloadWriter w(Bytes(100, 0xCC));
  w.ScreenImage(LiteralStream(std::string(4000, 'S')));
  // The length 14 is given because the text ends in a zero byte, which a plain C string would
  // lose.
  w.Text(RecordKind::ShowText, 7, 23, 8, std::string("Say \"hi\" \\ \x01\xC9\x00", 14));
  w.WaitKey();
  w.ProbeFile("MAIN.EXE");
  w.ResumeMark();
  w.Text(RecordKind::SearchDir, 7, 24, 0x3F, "");
  w.Text(RecordKind::ConfirmDir, 7, 23, 4, "Enter");
  w.AskDir(7, 24, 0x5C);
  w.File('F', 0x0E40, 0x2241, "app/README.TXT", LiteralStream("hello"));
  // The date word 0x21A1 unpacks in the DOS form to year 1980 + 16, month 13, day 1, hence the
  // impossible 1996-13-01. The other files' 0x2241 gives 1997-02-01, and the time word 0x0E40
  // gives 01:50:00.
  w.File(0x01, 0x0E40, 0x21A1, "app/\x80\x1B.TXT", LiteralStream("ab"));
  w.File('+', 0x0E40, 0x2241, "C.INI", LiteralStream("x=1"));
  w.RunProgram("SETUP -x");
  ManifestPlan items;
  // One entry for each of the 12 records above, by index. Adding or removing a record changes this
  // count, the indices below and those the tests use.
  items.records.resize(12);
  // Record 8 alone gets the flag, so that record 9, a file as well, shows how a file without a
  // mode is reported.
  items.records[8].flags = ManifestModeGiven;
  items.records[8].mode = 0640;
  // The first number is the index of the record that the directory is made in front of; 8 is the
  // first file below app.
  items.directories.push_back({8, "app", 0755, 0x0E40, 0x2241});
  // Index 12 is one past the last record, so the link is made after them all. Seen from app, the
  // first .. reaches the top and the second leaves it.
  items.links.push_back({12, "app/up", "../../x", 0x0E40, 0x2241});
  return WithManifest(w.Finish(), items);
}

JsonValue Parsed(const std::string& text) {
  JsonValue v;
  std::string error;
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a parse error the test goes on with whatever the reader left in `v`.
  EXPECT_TRUE(ParseJson(text, v, error)) << error << "\n" << text;
  return v;
}

struct BothRuns {
  CommandResult text, json;
  JsonValue doc;
};

// The same command is run twice, and just the --json run's standard output is parsed, so a warning
// that strayed into it would break the parse.
BothRuns Both(const std::string& command, const std::string& path) {
  BothRuns r;
  r.text = RunCommand({BinPath("zendrak"), command, path});
  r.json = RunCommand({BinPath("zendrak"), command, "--json", path});
  r.doc = Parsed(r.json.out);
  EXPECT_EQ(r.json.exitCode, r.text.exitCode) << command;
  // Standard error as without --json: the warnings and the problem.
  EXPECT_EQ(r.json.err, r.text.err) << command;
  return r;
}

// The records of `list`'s table: index, offset, kind and size.
std::vector<std::vector<std::string>> ListedRows(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row(5);
    // A record's row begins with a word of digits alone. This drops the headings, the dashed rules
    // and the rows for directories and links.
    if (!(words >> row[0]) || row[0].find_first_not_of("0123456789") != std::string::npos) continue;
    if (!(words >> row[1] >> row[2] >> row[3] >> row[4])) continue;
    // The total at the foot begins with a number too, as in "13 records 4625 3 files", and has
    // enough words to pass for a row.
    if (row[1] == "records") continue;
    rows.push_back(row);
  }
  return rows;
}

void ExpectRecordsAsListed(const JsonValue& doc, const std::string& listing) {
  auto rows = ListedRows(listing);
  const JsonValue& records = doc["records"];
  // Guards the indexing below. A failure leaves this helper only; the calling test carries on.
  ASSERT_EQ(records.items.size(), rows.size()) << listing;
  for (size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& r = records[i];
    EXPECT_EQ(std::to_string(r["index"].Int()), rows[i][0]);
    EXPECT_EQ(std::to_string(r["offset"].Int()), rows[i][1]);
    // Column 2 of the row is the kind's character, so the kind's name is in column 3.
    EXPECT_EQ(r["kind"].text, rows[i][3]);
    EXPECT_EQ(std::to_string(r["size"].Int()), rows[i][4]);
  }
}

TEST(ToolJson, ListGivesWhatTheListingShows) {
  TempDir dir;
  Bytes file = Sample();
  WriteBytes(dir / "inst", file);
  BothRuns r = Both("list", dir / "inst");
  ASSERT_EQ(r.json.exitCode, 0) << r.json.err;
  const JsonValue& d = r.doc;
  ExpectRecordsAsListed(d, r.text.out);

  EXPECT_EQ(d["schema"].Int(), 1);
  EXPECT_EQ(d["file"].text, dir / "inst");
  EXPECT_EQ(d["size"].Int(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(d["stub"]["size"].Int(), 100);
  EXPECT_TRUE(d["stub"]["machine"].Is(Type::Null)) << "no ELF header";
  // Pins that the key itself is written, with null as its value, and not left out.
  EXPECT_TRUE(d["stub"].Has("machine"));
  // The trailer is the last 10 bytes of the file.
  int64_t trailer = static_cast<int64_t>(file.size()) - 10;
  EXPECT_EQ(d["trailer"]["offset"].Int(), trailer);
  EXPECT_EQ(d["trailer"]["recordCount"].Int(), 12);
  EXPECT_EQ(d["trailer"]["checkValue"].Int(),
            d["trailer"]["payloadStart"].Int() + d["trailer"]["recordCount"].Int());
  EXPECT_EQ(d["recordsRun"].Int(), 12);
  const JsonValue& m = d["manifest"];
  EXPECT_EQ(m["version"].Int(), ManifestVersion);
  EXPECT_EQ(m["offset"].Int(), 100);
  // The manifest lies between the stub and the first record, so its end is where the payload
  // starts.
  EXPECT_EQ(m["offset"].Int() + m["size"].Int(), d["trailer"]["payloadStart"].Int());
  EXPECT_EQ(m["directories"].Int(), 1);
  EXPECT_EQ(m["links"].Int(), 1);
  EXPECT_NE(r.text.out.find("Manifest at offset " + std::to_string(m["offset"].Int()) + ", " +
                            std::to_string(m["size"].Int()) + " bytes, version " +
                            std::to_string(ManifestVersion)),
            std::string::npos)
      << r.text.out;

  const JsonValue& rec = d["records"];
  EXPECT_EQ(rec[0]["stream"]["decodedSize"].Int(), 4000);
  EXPECT_EQ(rec[0]["stream"]["xxh64"].text.size(), 16u);
  // Texts and names byte for byte: ASCII's control codes as escapes, the
  // upper half as code page 437's characters.
  EXPECT_EQ(rec[1]["text"].text, std::string("Say \"hi\" \\ \x01\xE2\x95\x94\x00", 16));
  EXPECT_EQ(rec[1]["x"].Int(), 7);
  EXPECT_EQ(rec[1]["attr"].Int(), 8);
  EXPECT_FALSE(rec[2].Has("text"));
  EXPECT_EQ(rec[3]["name"].text, "MAIN.EXE");
  EXPECT_EQ(rec[7]["y"].Int(), 24);
  EXPECT_FALSE(rec[7].Has("text"));
  // A string of octal digits, since a JSON number can have neither an octal form nor a leading
  // zero.
  EXPECT_EQ(rec[8]["mode"].text, "0640");
  EXPECT_EQ(rec[8]["stamp"].text, "1997-02-01 01:50:00");
  EXPECT_TRUE(rec[8]["stampPossible"].boolean);
  EXPECT_EQ(rec[8]["stream"]["decodedSize"].Int(), 5);
  EXPECT_EQ(rec[9]["name"].text, "app/\xC3\x87\x1B.TXT");
  EXPECT_EQ(rec[9]["kind"].text, "FileAlways");
  // The name FileAlways stands for both the byte 'F' and the byte 1, so this field is what tells
  // them apart.
  EXPECT_EQ(rec[9]["kindByte"].Int(), 1);
  EXPECT_TRUE(rec[9]["mode"].Is(Type::Null));
  EXPECT_EQ(rec[9]["stamp"].text, "1996-13-01 01:50:00");
  EXPECT_FALSE(rec[9]["stampPossible"].boolean);
  EXPECT_EQ(rec[10]["kind"].text, "FileIfMissing");
  EXPECT_EQ(rec[11]["command"].text, "SETUP -x");

  const JsonValue& tree = d["tree"];
  ASSERT_EQ(tree.items.size(), 2u);
  EXPECT_EQ(tree[0]["type"].text, "directory");
  EXPECT_EQ(tree[0]["before"].Int(), 8);
  EXPECT_EQ(tree[0]["name"].text, "app");
  EXPECT_EQ(tree[0]["mode"].text, "0755");
  EXPECT_EQ(tree[1]["type"].text, "link");
  EXPECT_EQ(tree[1]["before"].Int(), 12);
  EXPECT_EQ(tree[1]["target"].text, "../../x");
  EXPECT_NE(r.text.out.find("\"app\" 0755 1997-02-01 01:50:00"), std::string::npos);
  EXPECT_NE(r.text.out.find("\"app/up\" -> \"../../x\" 1997-02-01 01:50:00"), std::string::npos);

  EXPECT_TRUE(d["sound"].boolean);
  // The bad stamp and the link that leads out are warnings: the installer still counts as sound
  // and the exit status stays 0.
  EXPECT_TRUE(d["problem"].Is(Type::Null));
  // check --json is the same document.
  BothRuns c = Both("check", dir / "inst");
  EXPECT_EQ(c.json.out, r.json.out);
  ASSERT_EQ(c.doc["warnings"].items.size(), 2u);
  const JsonValue& stamp = c.doc["warnings"][0];
  EXPECT_EQ(stamp["place"].text, "record");
  EXPECT_EQ(stamp["index"].Int(), 9);
  EXPECT_EQ(stamp["offset"].Int(), rec[9]["offset"].Int());
  const JsonValue& link = c.doc["warnings"][1];
  EXPECT_EQ(link["place"].text, "link");
  EXPECT_EQ(link["name"].text, "app/up");
  EXPECT_FALSE(link.Has("offset"));
  // The slash binds before the plus, so the colon and space are joined to the path as part of the
  // file name; the rest of the message follows.
  for (const JsonValue& w : c.doc["warnings"].items)
    EXPECT_NE(c.text.err.find(dir / "inst: " + w["where"].text + ": warning: " + w["text"].text),
              std::string::npos)
        << c.text.err;
}

// A damaged installer: the records up to the problem, and the problem's
// place in parts and in the words of the text check.
struct DamageCase {
  const char* label;
  // Changes the bytes in place, finding the spot through the sound installer's document, so the
  // cases do not depend on fixed offsets. The length must stay the same for those offsets to hold.
  void (*apply)(Bytes& file, const JsonValue& sound);
  const char* kind;
  const char* place;
  size_t recordsBefore;  // listed up to the problem
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

int64_t At(const JsonValue& sound, size_t record) {
  return sound["records"][record]["offset"].Int();
}

// Damage inside record N leaves records 0 to N-1 listed, so the counts are 4 and 8. Damage to the
// trailer, the manifest or the stub leaves none, although the records themselves are untouched.
const std::vector<DamageCase> DamageCases = {
    {"a record's magic",
     [](Bytes& f, const JsonValue& s) { f[static_cast<size_t>(At(s, 4))] = 'X'; }, "BadMagic",
     "record", 4},
    {"a stream's byte",
     [](Bytes& f, const JsonValue& s) {
       f[static_cast<size_t>(s["records"][8]["stream"]["offset"].Int())] ^= 1;
     },
     "StreamChecksum", "record", 8},
    {"the trailer's check value", [](Bytes& f, const JsonValue&) { f.back() ^= 0x40; },
     "CheckValue", "trailer", 0},
    {"the manifest's body",
     [](Bytes& f, const JsonValue& s) {
       f[static_cast<size_t>(s["manifest"]["offset"].Int()) + 1] ^= 1;
     },
     "ManifestDamaged", "manifest", 0},
    {"the stub", [](Bytes& f, const JsonValue&) { f[10] ^= 1; }, "ImageChecksum", "image", 0},
};

class ToolJsonDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ToolJsonDamage, TheProblemAndItsPlace) {
  const DamageCase& c = GetParam();
  TempDir dir;
  Bytes file = Sample();
  WriteBytes(dir / "sound", file);
  JsonValue sound = Parsed(RunCommand({BinPath("zendrak"), "list", "--json", dir / "sound"}).out);
  c.apply(file, sound);
  WriteBytes(dir / "inst", file);
  for (const char* command : {"list", "check"}) {
    BothRuns r = Both(command, dir / "inst");
    EXPECT_EQ(r.json.exitCode, 1) << command;
    const JsonValue& d = r.doc;
    EXPECT_FALSE(d["sound"].boolean);
    const JsonValue& p = d["problem"];
    EXPECT_EQ(p["kind"].text, c.kind);
    EXPECT_EQ(p["place"].text, c.place);
    // The place and offset make up the wording, but a record's also carries its index, as in
    // "record 4 at offset N".
    std::string where = std::string(c.place) + " at offset " + std::to_string(p["offset"].Int());
    if (p["place"].text == "record")
      where = "record " + std::to_string(p["index"].Int()) + " at offset " +
              std::to_string(p["offset"].Int());
    EXPECT_EQ(p["where"].text, where);
    // The last line on standard error is the problem's.
    EXPECT_NE(r.text.err.find(dir / "inst: " + where + ": " + p["text"].text + "\n"),
              std::string::npos)
        << r.text.err;
    EXPECT_EQ(d["records"].items.size(), c.recordsBefore);
    // The table comes from list, so for check the number of records is the whole comparison.
    if (std::string(command) == "list") ExpectRecordsAsListed(d, r.text.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolJsonDamage, testing::ValuesIn(DamageCases),
                         NamedBy(&DamageCase::label));

TEST(ToolJson, TheStubsMachine) {
  TempDir dir;
  WriteText(dir / "s.zds", "wait\n");
  std::vector<std::pair<std::string, std::vector<std::string>>> builds = {
      {ZENDRAK_OWN_MACHINE, {}}};
  // The second build is tried only where the aarch64 stub is at hand; without it the test covers
  // the own machine alone.
  if (FileExists(Aarch64StubPath())) builds.push_back({"aarch64", {"--arch", "aarch64"}});
  for (const auto& [machine, options] : builds) {
    std::vector<std::string> argv = {BinPath("zendrak"), "build", dir / "s.zds", "-o", dir / "i"};
    argv.insert(argv.end(), options.begin(), options.end());
    CommandResult built = RunCommand(argv);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    JsonValue d = Parsed(RunCommand({BinPath("zendrak"), "check", "--json", dir / "i"}).out);
    EXPECT_EQ(d["stub"]["machine"].text, machine);
    // A built installer has its manifest directly behind the stub, so the stub's size equals the
    // manifest's offset.
    EXPECT_EQ(d["stub"]["size"].Int(), d["manifest"]["offset"].Int());
  }
}

TEST(ToolJson, AFileThatIsNoInstallerIsADocumentToo) {
  TempDir dir;
  WriteText(dir / "s.zds", "wait\n");
  struct {
    std::string path;
    const char* kind;
    std::string text;
    // The script is the five bytes of "wait" and its newline; a file that cannot be read counts as
    // 0.
    int64_t size;
  } cases[] = {
      {dir / "s.zds", "NotAnInstaller",
       "not a Zendrak installer (a script? zendrak build " + dir / "s.zds" +
           " -o INSTALLER makes one)",
       5},
      {dir / "missing", "ReadFailed", "cannot read: No such file or directory", 0},
  };
  for (const auto& c : cases) {
    for (const char* command : {"list", "check"}) {
      // The option comes after the path here and before it in Both, so both orders are covered.
      CommandResult r = RunCommand({BinPath("zendrak"), command, c.path, "--json"});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, c.path + ": " + c.text + "\n");
      JsonValue d = Parsed(r.out);
      EXPECT_EQ(d["size"].Int(), c.size);
      for (const char* none : {"stub", "trailer", "manifest", "problem"})
        EXPECT_EQ(d[none].Is(Type::Null), std::string(none) != "problem") << none;
      EXPECT_EQ(d["problem"]["kind"].text, c.kind);
      EXPECT_EQ(d["problem"]["place"].text, "file");
      // A problem with the file as a whole has no place to name, which is why the message above
      // goes straight from the path to the text.
      EXPECT_EQ(d["problem"]["where"].text, "");
      EXPECT_EQ(d["problem"]["text"].text, c.text);
      // Still an array, so a reader of the document can loop over it without a special case.
      EXPECT_TRUE(d["records"].Is(Type::Array));
    }
  }
}

}  // namespace
