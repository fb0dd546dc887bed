#include "screen/key_decoder.h"

#include "text/cp437.h"

namespace {

using Mode = KeyDecoder::Mode;

enum Key : uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  BackTab,
  Center,
  KeyCount,
  None = 0xFF
};

// PC scan codes: plain, Shift, Ctrl, Alt. The PC gives Shift forms only for
// the function keys; elsewhere Shift leaves the key as it is.
constexpr uint8_t ScanCodes[KeyCount][4] = {
    {0x48, 0x48, 0x8D, 0x98},
    {0x50, 0x50, 0x91, 0xA0},
    {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D},
    {0x47, 0x47, 0x77, 0x97},
    {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99},
    {0x51, 0x51, 0x76, 0xA1},
    {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68},
    {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
    {0x0F, 0x0F, 0x94, 0xA5},
    // The keypad's 5 with Num Lock off; the PC has no Alt form of it.
    {0x4C, 0x4C, 0x8F, 0x4C},
};

// Modifier bits as xterm counts them (its parameter minus one).
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

KeyCode Scan(Key key, int mods) {
  if (key == None) return 0;
  int column = (mods & ModCtrl) ? 2 : (mods & (ModAlt | ModMeta)) ? 3 : (mods & ModShift) ? 1 : 0;
  return static_cast<KeyCode>(ScanCodes[key][column] << 8);
}

// The PC Alt code of ESC + c: the scan code of the key that types c on a US
// layout. 0 for none.
KeyCode AltCode(uint8_t c) {
  static constexpr char Letters[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";  // from 0x10
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (int i = 0; i < static_cast<int>(sizeof Letters) - 1; ++i)
    if (Letters[i] != 0 && Letters[i] == c) return static_cast<KeyCode>((0x10 + i) << 8);
  // Digits and symbols, the shifted twin next to each.
  static constexpr struct {
    char plain, shifted;
    uint8_t scan;
  } Symbols[] = {
      {'1', '!', 0x78},  {'2', '@', 0x79}, {'3', '#', 0x7A},  {'4', '$', 0x7B}, {'5', '%', 0x7C},
      {'6', '^', 0x7D},  {'7', '&', 0x7E}, {'8', '*', 0x7F},  {'9', '(', 0x80}, {'0', ')', 0x81},
      {'-', '_', 0x82},  {'=', '+', 0x83}, {'[', '{', 0x1A},  {']', '}', 0x1B}, {';', ':', 0x27},
      {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
      {'/', '?', 0x35},
  };
  for (const auto& s : Symbols)
    if (c == static_cast<uint8_t>(s.plain) || c == static_cast<uint8_t>(s.shifted))
      return static_cast<KeyCode>(s.scan << 8);
  if (c == ' ') return KeySpace;  // the PC's Alt-Space carries the character
  return 0;
}

// Parameters "p1;p2": digits and at most one ';'. False for anything else
// (private markers, sub-parameters, intermediates), which no key uses.
bool ParseParams(const KeyDecoder& d, int& p1, int& p2) {
  p1 = p2 = -1;
  int* p = &p1;
  for (int i = 0; i < d.count; ++i) {
    uint8_t b = d.held[i];
    if (b >= '0' && b <= '9') {
      if (*p < 0) *p = 0;
      if (*p < 1000) *p = *p * 10 + (b - '0');
    } else if (b == ';' && p == &p1) {
      p = &p2;
    } else {
      return false;
    }
  }
  return true;
}

int ModsOf(int param) { return param > 1 ? param - 1 : 0; }

Key TildeKey(int p1, int& mods) {
  switch (p1) {
    case 1:
    case 7:
      return Home;
    case 2:
      return Insert;
    case 3:
      return Delete;
    case 4:
    case 8:
      return End;
    case 5:
      return PgUp;
    case 6:
      return PgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Key>(F1 + p1 - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Key>(F6 + p1 - 17);
    case 23:
      return F11;
    case 24:
      return F12;
  }
  // rxvt's Shift-F3 to Shift-F10.
  static constexpr int Shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i)
    if (p1 == Shifted[i]) {
      mods |= ModShift;
      return static_cast<Key>(F3 + i);
    }
  return None;
}

Key CursorKey(uint8_t final) {
  switch (final) {
    case 'A':
      return Up;
    case 'B':
      return Down;
    case 'C':
      return Right;
    case 'D':
      return Left;
    case 'H':
      return Home;
    case 'F':
      return End;
    case 'E':
    case 'G':
      return Center;  // xterm / the Linux console
    case 'P':
      return F1;
    case 'Q':
      return F2;
    case 'R':
      return F3;
    case 'S':
      return F4;
  }
  return None;
}

KeyCode CsiKey(const KeyDecoder& d, uint8_t final) {
  int p1, p2;
  if (d.overflow || !ParseParams(d, p1, p2)) return 0;
  int mods = ModsOf(p2);
  switch (final) {
    case '~':
    case '^':
    case '@':
    case '$': {
      Key key = TildeKey(p1, mods);
      if (final == '^' || final == '@') mods |= ModCtrl;  // rxvt
      if (final == '$') mods |= ModShift;
      return Scan(key, mods);
    }
    case 'Z':
      return Scan(BackTab, mods);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift-arrows
      return p1 < 0 ? Scan(CursorKey(static_cast<uint8_t>(final - 'a' + 'A')), ModShift) : 0;
  }
  Key key = CursorKey(final);
  if (key == None) return 0;
  // "CSI 1;5D" is the rule; some terminals send "CSI 5D".
  if (p2 < 0 && p1 > 1)
    mods = ModsOf(p1);
  else if (p1 > 1)
    return 0;
  return Scan(key, mods);
}

KeyCode Ss3Key(const KeyDecoder& d, uint8_t final) {
  int p1, p2;
  if (d.overflow || !ParseParams(d, p1, p2)) return 0;
  int mods = ModsOf(p2 >= 0 ? p2 : p1);
  if (final == 'M') return KeyEnter;  // keypad Enter
  if (d.count == 0) {
    if (final >= 'a' && final <= 'd')  // rxvt Ctrl-arrows
      return Scan(CursorKey(static_cast<uint8_t>(final - 'a' + 'A')), ModCtrl);
    // The keypad in application mode.
    static constexpr char Keypad[] = "*+,-./0123456789";  // 'j' to 'y'
    if (final >= 'j' && final <= 'y') return static_cast<KeyCode>(Keypad[final - 'j']);
    if (final == 'X') return '=';
  }
  return Scan(CursorKey(final), mods);
}

KeyCode GroundKey(uint8_t b) {
  if (b == '\r' || b == '\n') return KeyEnter;
  if (b == 0x7F || b == 0x08) return KeyBackspace;
  if (b == 0) return 0x0300;  // Ctrl-Space / Ctrl-@, the PC's Ctrl-2
  return b;
}

void Hold(KeyDecoder& d, uint8_t b) {
  if (d.count < sizeof d.held)
    d.held[d.count++] = b;
  else
    d.overflow = true;
}

void Reset(KeyDecoder& d, Mode mode) {
  d.mode = mode;
  d.count = 0;
  d.overflow = false;
}

// One byte in the current mode. Returns false when the byte ended an
// unfinished sequence without belonging to it: the caller feeds it again.
bool Step(KeyDecoder& d, uint8_t b, KeyCode* out, int& n) {
  auto emit = [&](KeyCode k) {
    if (k != 0) out[n++] = k;
  };
  switch (d.mode) {
    case Mode::Ground:
      if (b == 0x1B) {
        Reset(d, Mode::Escape);
      } else if (b < 0x80) {
        emit(GroundKey(b));
      } else if (b >= 0xC2 && b <= 0xF4) {
        Reset(d, Mode::Utf8);
        Hold(d, b);
      }  // other bytes cannot start a UTF-8 character: dropped
      return true;

    case Mode::Escape:
      if (b == '[') {
        Reset(d, Mode::Csi);
      } else if (b == 'O') {
        Reset(d, Mode::Ss3);
      } else if (b == 0x1B) {
        emit(KeyEsc);  // Esc twice: the first stands alone
      } else if (b >= 0x80) {
        Reset(d, Mode::Ground);  // no Alt form: the character alone
        return false;
      } else {
        Reset(d, Mode::Ground);
        if (b >= 0x20 && b < 0x7F)
          emit(AltCode(b));
        else if (b == 0x7F || b == 0x08)
          emit(0x0E00);  // Alt-Backspace
        else if (b == '\r' || b == '\n')
          emit(0x1C00);  // Alt-Enter
        else if (b == '\t')
          emit(0xA500);  // Alt-Tab
      }
      return true;

    case Mode::Csi:
      if (d.count == 0 && !d.overflow && b == '[') {
        Reset(d, Mode::LinuxF);
      } else if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
        emit(CsiKey(d, b));
        Reset(d, Mode::Ground);
      } else if (b >= 0x20 && b <= 0x3F) {
        Hold(d, b);
      } else {
        Reset(d, Mode::Ground);  // broken off: what came so far is dropped
        return false;
      }
      return true;

    case Mode::Ss3:
      if (b >= 0x40 && b <= 0x7E) {
        emit(Ss3Key(d, b));
        Reset(d, Mode::Ground);
      } else if (b >= 0x20 && b <= 0x3F) {
        Hold(d, b);
      } else {
        Reset(d, Mode::Ground);
        return false;
      }
      return true;

    case Mode::LinuxF:  // the Linux console's F1-F5: ESC [ [ A to E
      if (b >= 0x40 && b <= 0x7E) {
        if (b >= 'A' && b <= 'E') emit(Scan(static_cast<Key>(F1 + b - 'A'), 0));
        Reset(d, Mode::Ground);
        return true;
      }
      Reset(d, Mode::Ground);
      return false;

    case Mode::Utf8: {
      Hold(d, b);
      char32_t c = 0;
      int used = DecodeUtf8(d.held, d.count, c);
      if (used < 0) return true;
      bool continuation = (b & 0xC0) == 0x80;
      Reset(d, Mode::Ground);
      if (used > 0) {
        // Without the pictures of the control codes: a pasted "←" is not
        // Esc, nor "♪" Enter. Typed characters never arrive as 0-31 or 127.
        int code = Cp437FromUnicode(c, false);
        if (code > 0) emit(static_cast<KeyCode>(code));
        return true;
      }
      // Invalid: drop it, but a byte that cannot continue it starts afresh.
      return continuation;
    }
  }
  return true;
}

}  // namespace

int KeyDecoderFeed(KeyDecoder& decoder, uint8_t byte, KeyCode out[KeyDecoderMaxOut]) {
  int n = 0;
  if (!Step(decoder, byte, out, n)) Step(decoder, byte, out, n);
  return n;
}

int KeyDecoderExpire(KeyDecoder& decoder, KeyCode out[KeyDecoderMaxOut]) {
  int n = 0;
  if (decoder.mode == Mode::Escape)
    out[n++] = KeyEsc;
  else if (decoder.mode == Mode::Csi && decoder.count == 0 && !decoder.overflow)
    out[n++] = AltCode('[');
  else if (decoder.mode == Mode::Ss3 && decoder.count == 0)
    out[n++] = AltCode('O');
  Reset(decoder, Mode::Ground);
  return n;
}

int KeyDecoderFeedAll(KeyDecoder& decoder, const uint8_t* bytes, size_t n, bool expire,
                      KeyCode* out, int cap) {
  int total = 0;
  KeyCode keys[KeyDecoderMaxOut];
  auto keep = [&](int got) {
    for (int i = 0; i < got; ++i, ++total)
      if (total < cap) out[total] = keys[i];
  };
  for (size_t i = 0; i < n; ++i) keep(KeyDecoderFeed(decoder, bytes[i], keys));
  if (expire) keep(KeyDecoderExpire(decoder, keys));
  return total;
}
