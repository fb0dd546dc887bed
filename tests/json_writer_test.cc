// The JSON writer: a document as a JSON reader (Python's json module, the
// peer) reads it back, every string escaped: control codes, quotes,
// backslashes, bytes that are not UTF-8, CP437 names as the OS spells them;
// written through a buffer smaller than the document.

#include <gtest/gtest.h>

#include <string>

#include "format/json_writer.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

void Append(void* context, const char* data, size_t count) {
  static_cast<std::string*>(context)->append(data, count);
}

struct Doc {
  std::string text;
  char buffer[7];  // smaller than any document: the sink is called often
  JsonWriter w;
  Doc() { JsonStart(w, buffer, sizeof buffer, Append, &text); }
};

TEST(JsonWriter, LaysOutTheOuterTwoLevelsOnLinesAndTheRestInline) {
  Doc d;
  JsonBeginObject(d.w);
  JsonKey(d.w, "name");
  JsonString(d.w, "x");
  JsonKey(d.w, "entries");
  JsonBeginArray(d.w);
  JsonBeginObject(d.w);
  JsonKey(d.w, "size");
  JsonUnsigned(d.w, 18446744073709551615ull);
  JsonKey(d.w, "ok");
  JsonBool(d.w, true);
  JsonKey(d.w, "no");
  JsonBool(d.w, false);
  JsonKey(d.w, "none");
  JsonNull(d.w);
  JsonEndObject(d.w);
  JsonBeginObject(d.w);
  JsonEndObject(d.w);
  JsonEndArray(d.w);
  JsonKey(d.w, "empty");
  JsonBeginArray(d.w);
  JsonEndArray(d.w);
  JsonEndObject(d.w);
  JsonFinish(d.w);
  EXPECT_EQ(d.text,
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"entries\": [\n"
            "    {\"size\": 18446744073709551615, \"ok\": true, \"no\": false, \"none\": null},\n"
            "    {}\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
}

struct EscapeRow {
  const char* label;
  std::string in;
  bool cp437;
  const char* out;  // the JSON string, quotes included
};

void PrintTo(const EscapeRow& r, std::ostream* os) { *os << r.label; }

class JsonStrings : public testing::TestWithParam<EscapeRow> {};

TEST_P(JsonStrings, AreEscapedAsJsonAsks) {
  const EscapeRow& r = GetParam();
  Doc d;
  if (r.cp437)
    JsonCp437Name(d.w, reinterpret_cast<const uint8_t*>(r.in.data()),
                  static_cast<int>(r.in.size()));
  else
    JsonString(d.w, r.in.data(), r.in.size());
  JsonFinish(d.w);
  EXPECT_EQ(d.text, std::string(r.out) + "\n");
}

const EscapeRow EscapeRows[] = {
    {"plain", "app/README.TXT", false, "\"app/README.TXT\""},
    {"quote and backslash", "a\"b\\c", false, "\"a\\\"b\\\\c\""},
    {"control codes", std::string("\x01\n\t\r\x1b\x7f", 6), false,
     "\"\\u0001\\n\\t\\r\\u001B\x7f\""},
    {"a zero byte", std::string("a\0b", 3), false, "\"a\\u0000b\""},
    {"UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC", false, "\"caf\xC3\xA9 \xE2\x82\xAC\""},
    {"a byte that is no UTF-8",
     "a\xFF"
     "b\xC3",
     false,
     "\"a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\""},
    {"CP437 upper half", "caf\x82 \xB0", true, "\"caf\xC3\xA9 \xE2\x96\x91\""},
    {"CP437 control codes as bytes, escaped", "\x01\x1b", true, "\"\\u0001\\u001B\""},
};

INSTANTIATE_TEST_SUITE_P(Rows, JsonStrings, testing::ValuesIn(EscapeRows),
                         NamedBy(&EscapeRow::label));

// Every byte of a CP437 name, read back by a JSON reader of another make,
// is the name's UTF-8 (the control codes as themselves).
TEST(JsonWriter, EveryCp437ByteReadsBackWithPython) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  Doc d;
  JsonBeginArray(d.w);
  JsonCp437Name(d.w, reinterpret_cast<const uint8_t*>(all.data()), static_cast<int>(all.size()));
  JsonString(d.w, "\xFF\xFE");
  JsonEndArray(d.w);
  JsonFinish(d.w);
  TempDir dir;
  WriteText(dir / "doc.json", d.text);
  CommandResult r =
      RunCommand({"/usr/bin/python3", "-c",
                  "import json,sys\n"
                  "a = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                  "s = a[0]\n"
                  "assert len(s) == 255, len(s)\n"
                  "assert all(ord(s[i]) == i + 1 for i in range(127)), 'ascii'\n"
                  "assert bytes(range(128, 256)).decode('cp437') == s[127:], 'upper half'\n"
                  "assert a[1] == '\\ufffd\\ufffd', a[1]\n",
                  dir / "doc.json"});
  EXPECT_EQ(r.exitCode, 0) << r.err << d.text;
}

}  // namespace
