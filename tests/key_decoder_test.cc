// Terminal input bytes -> PC key codes, under every split of the input.

#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"

namespace {

using Keys = std::vector<KeyCode>;

// The decoder belongs to the caller and keeps an unfinished key between calls, so tests can feed
// one input in pieces. The buffer has room for KeyDecoderMaxOut keys for each byte and as many
// again for what a pause at the end releases; even empty input with expire set has somewhere to
// write. Room matters because FeedAll also counts keys that it could not store.
Keys Decode(KeyDecoder& d, const std::string& bytes, bool expire) {
  std::vector<KeyCode> out(bytes.size() * KeyDecoderMaxOut + KeyDecoderMaxOut);
  int n = KeyDecoderFeedAll(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), expire,
                            out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Starts with a fresh decoder, so nothing held back from an earlier input can mix in.
Keys Decode(const std::string& bytes, bool expire) {
  KeyDecoder d;
  return Decode(d, bytes, expire);
}

struct Case {
  const char* name;
  std::string bytes;
  // A character is its own code in the low byte, such as 'a' or 0x82; other keys have a low byte
  // of zero, such as 0x4800 for the up arrow. An empty list means that the bytes must vanish
  // without a key.
  Keys keys;
  // Needed where the bytes could still go on: "\x1b" may be Esc or the start of an arrow key, and
  // only the pause settles it as 27. Without it such a row would end with the key still held back.
  bool expireAtEnd = false;  // the input ends with a pause
};

// Some strings are written in two pieces because a hex escape in C++ takes in every hex digit that
// follows: "\x1ba" would be read as one escape, not as Esc and the letter a. Keep to this when
// adding rows where a digit or a letter from a to f comes next. A zero byte needs std::string(1,
// '\0'), as a plain literal would end before it.
const Case Cases[] = {
    // Characters and control keys.
    {"letter", "a", {'a'}},
    {"capital", "Z", {'Z'}},
    {"space", " ", {32}},
    {"tilde", "~", {'~'}},
    {"cr is enter", "\r", {13}},
    {"lf is enter", "\n", {13}},
    {"del is backspace", "\x7f", {8}},
    {"bs is backspace", "\b", {8}},
    {"tab", "\t", {9}},
    {"ctrl-a", "\x01", {1}},
    {"ctrl-c", "\x03", {3}},
    {"ctrl-z", "\x1a", {26}},
    {"ctrl-space", std::string(1, '\0'), {0x0300}},
    {"lone esc", "\x1b", {27}, true},
    {"esc twice", "\x1b\x1b", {27, 27}, true},

    // Cursor keys: normal and application mode, all terminals.
    {"up", "\x1b[A", {0x4800}},
    {"down", "\x1b[B", {0x5000}},
    {"right", "\x1b[C", {0x4D00}},
    {"left", "\x1b[D", {0x4B00}},
    {"ss3 up", "\x1bOA", {0x4800}},
    {"ss3 down", "\x1bOB", {0x5000}},
    {"ss3 right", "\x1bOC", {0x4D00}},
    {"ss3 left", "\x1bOD", {0x4B00}},
    {"home vt220", "\x1b[1~", {0x4700}},
    {"end vt220", "\x1b[4~", {0x4F00}},
    {"home rxvt", "\x1b[7~", {0x4700}},
    {"end rxvt", "\x1b[8~", {0x4F00}},
    {"home xterm", "\x1b[H", {0x4700}},
    {"end xterm", "\x1b[F", {0x4F00}},
    {"home ss3", "\x1bOH", {0x4700}},
    {"end ss3", "\x1bOF", {0x4F00}},
    {"insert", "\x1b[2~", {0x5200}},
    {"delete", "\x1b[3~", {0x5300}},
    {"page up", "\x1b[5~", {0x4900}},
    {"page down", "\x1b[6~", {0x5100}},
    {"back tab", "\x1b[Z", {0x0F00}},

    // Function keys.
    {"f1 ss3", "\x1bOP", {0x3B00}},
    {"f2 ss3", "\x1bOQ", {0x3C00}},
    {"f3 ss3", "\x1bOR", {0x3D00}},
    {"f4 ss3", "\x1bOS", {0x3E00}},
    {"f1 vt220", "\x1b[11~", {0x3B00}},
    {"f2 vt220", "\x1b[12~", {0x3C00}},
    {"f3 vt220", "\x1b[13~", {0x3D00}},
    {"f4 vt220", "\x1b[14~", {0x3E00}},
    {"f5", "\x1b[15~", {0x3F00}},
    {"f6", "\x1b[17~", {0x4000}},
    {"f7", "\x1b[18~", {0x4100}},
    {"f8", "\x1b[19~", {0x4200}},
    {"f9", "\x1b[20~", {0x4300}},
    {"f10", "\x1b[21~", {0x4400}},
    {"f11", "\x1b[23~", {0x8500}},
    {"f12", "\x1b[24~", {0x8600}},
    {"f1 linux", "\x1b[[A", {0x3B00}},
    {"f2 linux", "\x1b[[B", {0x3C00}},
    {"f3 linux", "\x1b[[C", {0x3D00}},
    {"f4 linux", "\x1b[[D", {0x3E00}},
    {"f5 linux", "\x1b[[E", {0x3F00}},

    // Modifiers: Shift keeps the plain code except on function keys.
    {"shift-up", "\x1b[1;2A", {0x4800}},
    {"alt-up", "\x1b[1;3A", {0x9800}},
    {"ctrl-up", "\x1b[1;5A", {0x8D00}},
    {"ctrl-down", "\x1b[1;5B", {0x9100}},
    {"ctrl-right", "\x1b[1;5C", {0x7400}},
    {"ctrl-left", "\x1b[1;5D", {0x7300}},
    {"ctrl-alt-left", "\x1b[1;7D", {0x7300}},
    {"meta-left", "\x1b[1;9D", {0x9B00}},
    {"ctrl-left short form", "\x1b[5D", {0x7300}},
    {"ctrl-home", "\x1b[1;5H", {0x7700}},
    {"ctrl-end", "\x1b[1;5F", {0x7500}},
    {"shift-f1", "\x1b[1;2P", {0x5400}},
    {"ctrl-f1", "\x1b[1;5P", {0x5E00}},
    {"alt-f1", "\x1b[1;3P", {0x6800}},
    {"shift-f4", "\x1b[1;2S", {0x5700}},
    {"shift-f1 ss3 form", "\x1bO2P", {0x5400}},
    {"ctrl-left ss3 form", "\x1bO5D", {0x7300}},
    {"shift-f5", "\x1b[15;2~", {0x5800}},
    {"alt-f10", "\x1b[21;3~", {0x7100}},
    {"shift-f11", "\x1b[23;2~", {0x8700}},
    {"ctrl-f12", "\x1b[24;5~", {0x8A00}},
    {"alt-f12", "\x1b[24;3~", {0x8C00}},
    {"shift-delete", "\x1b[3;2~", {0x5300}},
    {"ctrl-delete", "\x1b[3;5~", {0x9300}},
    {"ctrl-page-up", "\x1b[5;5~", {0x8400}},
    {"alt-page-down", "\x1b[6;3~", {0xA100}},
    {"ctrl-insert", "\x1b[2;5~", {0x9200}},

    // rxvt's own forms.
    {"rxvt shift-up", "\x1b[a", {0x4800}},
    {"rxvt shift-left", "\x1b[d", {0x4B00}},
    {"rxvt ctrl-right", "\x1bOc", {0x7400}},
    {"rxvt ctrl-left", "\x1bOd", {0x7300}},
    {"rxvt ctrl-up", "\x1bOa", {0x8D00}},
    {"rxvt ctrl-insert", "\x1b[2^", {0x9200}},
    {"rxvt shift-delete", "\x1b[3$", {0x5300}},
    {"rxvt ctrl-f1", "\x1b[11^", {0x5E00}},
    {"rxvt ctrl-shift-f1", "\x1b[11@", {0x5E00}},
    {"rxvt shift-f11", "\x1b[23$", {0x8700}},
    {"rxvt shift-f3", "\x1b[25~", {0x5600}},
    {"rxvt shift-f10", "\x1b[34~", {0x5D00}},

    // The keypad in application mode.
    {"keypad enter", "\x1bOM", {13}},
    {"keypad 0", "\x1bOp", {'0'}},
    {"keypad 9", "\x1bOy", {'9'}},
    {"keypad plus", "\x1bOk", {'+'}},
    {"keypad slash", "\x1bOo", {'/'}},
    {"keypad equals", "\x1bOX", {'='}},
    {"keypad 5 without num lock", "\x1b[E", {0x4C00}},
    {"keypad 5 ss3", "\x1bOE", {0x4C00}},
    {"keypad 5 linux console", "\x1b[G", {0x4C00}},
    {"ctrl-keypad 5", "\x1b[1;5E", {0x8F00}},

    // Alt + key.
    {"alt-a",
     "\x1b"
     "a",
     {0x1E00}},
    {"alt-shift-a",
     "\x1b"
     "A",
     {0x1E00}},
    {"alt-q", "\x1bq", {0x1000}},
    {"alt-p", "\x1bp", {0x1900}},
    {"alt-l", "\x1bl", {0x2600}},
    {"alt-z", "\x1bz", {0x2C00}},
    {"alt-m", "\x1bm", {0x3200}},
    {"alt-1",
     "\x1b"
     "1",
     {0x7800}},
    {"alt-0",
     "\x1b"
     "0",
     {0x8100}},
    {"alt-bang", "\x1b!", {0x7800}},
    {"alt-equals", "\x1b=", {0x8300}},
    {"alt-slash", "\x1b/", {0x3500}},
    {"alt-space", "\x1b ", {32}},
    {"alt-backspace", "\x1b\x7f", {0x0E00}},
    {"alt-enter", "\x1b\r", {0x1C00}},
    {"alt-tab", "\x1b\t", {0xA500}},
    {"alt-ctrl-a dropped", "\x1b\x01", {}},
    {"alt-[ alone", "\x1b[", {0x1A00}, true},
    {"alt-o alone", "\x1bO", {0x1800}, true},
    {"alt with a non-ascii character", "\x1b\xc3\xa9", {0x82}},

    // UTF-8 to CP437.
    {"e acute", "\xc3\xa9", {0x82}},
    {"u umlaut", "\xc3\xbc", {0x81}},
    {"nbsp", "\xc2\xa0", {0xFF}},
    {"light shade", "\xe2\x96\x91", {0xB0}},
    {"full block", "\xe2\x96\x88", {0xDB}},
    // The pictures of the control codes, typed or pasted, are no keys: "←"
    // is not Esc, "♪" not Enter, "◘" not Backspace.
    {"smiley picture", "\xe2\x98\xba", {}},
    {"left arrow picture", "\xe2\x86\x90", {}},
    {"note picture", "\xe2\x99\xaa", {}},
    {"inverse bullet picture", "\xe2\x97\x98", {}},
    {"house picture", "\xe2\x8c\x82", {}},
    {"pictures between letters",
     "a\xe2\x86\x90"
     "b",
     {'a', 'b'}},
    {"euro has no cp437 form", "\xe2\x82\xac", {}},
    {"emoji has no cp437 form", "\xf0\x9f\x98\x80", {}},
    {"c1 control has no form", "\xc2\x85", {}},
    {"stray continuation", "\x80", {}},
    {"impossible byte", "\xff", {}},
    {"overlong slash", "\xc0\xaf", {}},
    {"overlong three bytes", "\xe0\x80\xaf", {}},
    {"surrogate", "\xed\xa0\x80", {}},
    {"beyond unicode", "\xf4\x90\x80\x80", {}},
    {"cut character then ascii", "\xc3(", {'('}},
    {"cut three-byte character then ascii", "\xe2\x96x", {'x'}},
    {"cut character then escape", "\xc3\x1b[A", {0x4800}},
    {"incomplete character at a pause", "\xe2\x96", {}, true},

    // Unknown sequences vanish whole.
    {"bracketed paste start", "\x1b[200~", {}},
    {"focus in", "\x1b[I", {}},
    {"focus out", "\x1b[O", {}},
    {"device attributes reply", "\x1b[?1;2c", {}},
    {"unknown tilde key", "\x1b[99~", {}},
    {"three parameters", "\x1b[1;5;2A", {}},
    {"sub-parameters", "\x1b[1;5:1D", {}},
    {"sgr mouse", "\x1b[<0;10;5M", {}},
    {"too long", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13~", {}},
    {"unknown ss3", "\x1bOz", {}},
    {"unknown linux key", "\x1b[[Z", {}},
    {"intermediate byte", "\x1b[1 q", {}},
    {"unknown then letter", "\x1b[99~x", {'x'}},
    {"too long then letter", "\x1b[11111111111111111111111111111111~x", {'x'}},
    {"broken off by escape", "\x1b[1\x1b[A", {0x4800}},
    {"broken off by a control", "\x1b[1\r", {13}},
    {"incomplete sequence at a pause", "\x1b[1;5", {}, true},

    // Several keys in one go.
    {"two arrows", "\x1b[A\x1b[B", {0x4800, 0x5000}},
    {"text around a key", "ab\x1b[Dc", {'a', 'b', 0x4B00, 'c'}},
    {"typed path", "/opt/\xc3\xa9t\xc3\xa9\r", {'/', 'o', 'p', 't', '/', 0x82, 't', 0x82, 13}},
    {"f-keys and alt", "\x1bOP\x1b[24~\x1bx", {0x3B00, 0x8600, 0x2D00}},
};

// Prints the bytes in escaped form, so that a failure report shows them without sending control
// sequences to the terminal.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.bytes); }

class KeyDecoderCase : public testing::TestWithParam<Case> {};

// The plain reading of the table. If a row fails here, the decoded key itself is wrong; if it
// fails only in the split test, the state kept between calls is.
TEST_P(KeyDecoderCase, DecodesInOnePiece) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, c.expireAtEnd), c.keys);
}

// However the bytes arrive, the keys are the same; a pause where no key is
// unfinished changes nothing.
TEST_P(KeyDecoderCase, DecodesSplitAtEveryPoint) {
  const Case& c = GetParam();
  // Both pieces are non-empty: a row of 3 bytes is split after 1 and after 2, and a row of a
  // single byte skips the loop altogether.
  for (size_t split = 1; split < c.bytes.size(); ++split) {
    for (bool pause : {false, true}) {
      // A new decoder for each split and each pause setting, so that no attempt inherits state
      // from the one before.
      KeyDecoder d;
      Keys got = Decode(d, c.bytes.substr(0, split), false);
      if (pause) {
        if (KeyDecoderPending(d)) continue;  // a pause here means other keys: see below
        // Empty input with expire set is a pause and nothing else. No key is pending at this
        // point, so it should give none; the result is added all the same, so that a stray key
        // spoils the comparison.
        Keys more = Decode(d, "", true);
        got.insert(got.end(), more.begin(), more.end());
      }
      // Only the last piece may carry the row's closing pause; an earlier one would cut a sequence
      // that is meant to go on.
      Keys rest = Decode(d, c.bytes.substr(split), c.expireAtEnd);
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_EQ(got, c.keys) << "split after " << split << (pause ? " with a pause" : "");
    }
  }
  KeyDecoder d;
  Keys byByte;
  for (char b : c.bytes) {
    // KeyDecoderFeed is given no buffer size, so KeyDecoderMaxOut is the agreed limit for what one
    // byte can release.
    KeyCode out[KeyDecoderMaxOut];
    int n = KeyDecoderFeed(d, static_cast<uint8_t>(b), out);
    // An assertion, because the next line reads n entries of out and must not run past its end.
    ASSERT_LE(n, KeyDecoderMaxOut);
    byByte.insert(byByte.end(), out, out + n);
  }
  // KeyDecoderFeed takes one byte and has no way to signal a pause, so the pause goes through
  // Decode with empty input.
  if (c.expireAtEnd) {
    Keys more = Decode(d, "", true);
    byByte.insert(byByte.end(), more.begin(), more.end());
  }
  EXPECT_EQ(byByte, c.keys);
  // Every row must leave the decoder idle. A new row that stops in the middle of a key therefore
  // has to set expireAtEnd.
  EXPECT_FALSE(KeyDecoderPending(d));
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderCase, testing::ValuesIn(Cases), NamedBy(&Case::name));

// A pause inside a sequence: what came so far stands on its own.
struct PauseCase {
  const char* label;
  // The pause falls between the two; after is decoded without a pause of its own.
  std::string before, after;
  // The keys from both parts in one list, those released by the pause first.
  Keys keys;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.label; }

// Esc alone becomes 27, and Esc with one more character becomes that Alt key, so "\x1b[" gives
// 0x1A00. A longer unfinished sequence or a cut character gives nothing. What arrives afterwards
// is read afresh: after "\x1b[1" and a pause, "~" is just the character, and "\xa9" without its
// "\xc3" is a stray byte that gives no key.
const PauseCase PauseCases[] = {
    {"escape, then a bracket and a letter", "\x1b", "[A", {27, '[', 'A'}},
    {"escape, then an arrow", "\x1b", "\x1b[A", {27, 0x4800}},
    {"escape and bracket, then a letter", "\x1b[", "A", {0x1A00, 'A'}},
    {"escape and O, then a letter", "\x1bO", "P", {0x1800, 'P'}},
    {"a parameter, then the final byte", "\x1b[1", "~", {'~'}},
    {"two parameters, then the final byte", "\x1b[1;5", "D", {'D'}},
    {"the Linux console's prefix, then a letter", "\x1b[[", "A", {'A'}},
    {"the first byte of a character, then its second", "\xc3", "\xa9", {}},
    {"two bytes of a character, then its third and a letter", "\xe2\x96", "\x91x", {'x'}},
};

class KeyDecoderPause : public testing::TestWithParam<PauseCase> {};

TEST_P(KeyDecoderPause, PauseInsideASequence) {
  const PauseCase& c = GetParam();
  KeyDecoder d;
  Keys got = Decode(d, c.before, true);
  // The pause has to settle the unfinished key at once; if something stayed pending, the bytes of
  // after would be joined to it.
  EXPECT_FALSE(KeyDecoderPending(d));
  Keys rest = Decode(d, c.after, false);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, c.keys) << testing::PrintToString(c.before);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderPause, testing::ValuesIn(PauseCases),
                         NamedBy(&PauseCase::label));

TEST(KeyDecoder, PendingOnlyWhileAKeyIsUnfinished) {
  KeyDecoder d;
  EXPECT_FALSE(KeyDecoderPending(d));
  Decode(d, "\x1b[1;", false);
  EXPECT_TRUE(KeyDecoderPending(d));
  // Completes "\x1b[1;5D", ctrl-left in the table, and with the key delivered nothing is held any
  // more.
  Decode(d, "5D", false);
  EXPECT_FALSE(KeyDecoderPending(d));
  // The first byte of a three-byte character: pending covers unfinished UTF-8 as well as escape
  // sequences.
  Decode(d, "\xe2", false);
  EXPECT_TRUE(KeyDecoderPending(d));
  // The cut character is dropped, not replaced by some other key, and the decoder is idle again.
  EXPECT_EQ(Decode(d, "", true), Keys{});
  EXPECT_FALSE(KeyDecoderPending(d));
  EXPECT_EQ(Decode(d, "", true), Keys{});  // a pause with nothing held gives nothing
}

// No final byte and no parameter makes an escape sequence leak characters:
// the letter behind it is the only character that comes out.
TEST(KeyDecoder, NoSequenceLeaksItsBytes) {
  // Ten parameter strings, good and malformed, with 63 final bytes and two introducers make 1260
  // sequences, less the one skipped below. Most mean no key at all; what counts is that none lets
  // its own bytes through as typed characters.
  const char* params[] = {"", "1", "1;5", "99", "?1", "1;2;3", "<0;1;1", ">", "1:2", "!"};
  for (const char* intro : {"\x1b[", "\x1bO"}) {
    for (const char* p : params) {
      // 0x40 to 0x7E is the range of bytes that may end a control sequence.
      for (int final = 0x40; final <= 0x7E; ++final) {
        // Here the second bracket does not end the sequence: one more byte belongs to it, so the
        // "x" behind it would be swallowed and the checks below would not fit.
        if (intro[1] == '[' && *p == 0 && final == '[') continue;  // the Linux console's prefix
        std::string bytes = std::string(intro) + p + static_cast<char>(final) + "x";
        Keys keys = Decode(bytes, false);
        // Has to stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(keys.empty()) << testing::PrintToString(bytes);
        EXPECT_EQ(keys.back(), 'x') << testing::PrintToString(bytes);
        // Looks at every key before the closing 'x'. Writing i + 1 < size instead of subtracting
        // from the unsigned size avoids a wrap-around.
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
          // These sequences stand for characters by right: "\x1bOp" gives '0' and "\x1bOM" gives
          // 13, so the check for a zero low byte cannot apply to them.
          bool keypad = intro[1] == 'O' && (*p == 0 || final == 'M');  // the keypad's characters
          if (!keypad) {
            // A zero low byte marks a key that is not a character; anything else would be a leaked
            // byte of the sequence.
            EXPECT_EQ(keys[i] & 0xFF, 0) << testing::PrintToString(bytes);
          }
        }
        // At most one key for the whole sequence and one for the 'x'.
        EXPECT_LE(keys.size(), 2u) << testing::PrintToString(bytes);
      }
    }
  }
}

TEST(KeyDecoder, FeedAllCountsKeysBeyondItsRoom) {
  KeyDecoder d;
  KeyCode out[2] = {0, 0};
  const uint8_t bytes[] = {'a', 'b', 'c'};
  // Three keys with room for two: the result counts all three and only the first two are stored. A
  // caller must therefore compare the result with its room before using it as the number of
  // entries to read.
  EXPECT_EQ(KeyDecoderFeedAll(d, bytes, 3, false, out, 2), 3);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
}

}  // namespace
