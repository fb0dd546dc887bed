#pragma once
// Terminal input bytes -> PC key codes. Pure: the caller owns the state and
// tells when the escape timeout has passed, so any split of the input and
// any timing can be replayed.
//
// Understood: the CSI and SS3 forms of xterm, tmux/screen, rxvt and the
// Linux console for arrows, Home, End, Insert, Delete, PgUp, PgDn, F1-F12
// and their Shift/Ctrl/Alt forms; ESC + character as the PC Alt code; UTF-8
// characters as their CP437 code. Unknown sequences are swallowed whole.

#include <cstddef>
#include <cstdint>

#include "screen/text_screen.h"

// How long a lone ESC waits for the rest of a sequence.
constexpr int KeyEscapeTimeoutMs = 50;

// The most keys one byte (or one timeout) can complete.
constexpr int KeyDecoderMaxOut = 2;

struct KeyDecoder {
  enum class Mode : uint8_t { Ground, Escape, Csi, Ss3, LinuxF, Utf8 };
  Mode mode = Mode::Ground;
  bool overflow = false;  // a sequence too long to keep: swallowed to its end
  uint8_t count = 0;      // bytes held in `held`
  uint8_t held[16] = {};  // parameters of a sequence, or an incomplete UTF-8 character
};

// Takes one byte; writes the keys it completes to out and returns how many.
int KeyDecoderFeed(KeyDecoder& decoder, uint8_t byte, KeyCode out[KeyDecoderMaxOut]);

// The escape timeout has passed with no further byte: a lone ESC becomes
// KeyEsc, ESC + '[' or 'O' the Alt key, anything else incomplete is dropped.
int KeyDecoderExpire(KeyDecoder& decoder, KeyCode out[KeyDecoderMaxOut]);

// True while bytes of an unfinished key are held.
inline bool KeyDecoderPending(const KeyDecoder& decoder) {
  return decoder.mode != KeyDecoder::Mode::Ground;
}

// Feeds n bytes (then, with `expire`, the timeout); stores at most cap keys
// and returns the number of keys the bytes gave (more than cap means some
// were lost: give room for n * KeyDecoderMaxOut + KeyDecoderMaxOut).
int KeyDecoderFeedAll(KeyDecoder& decoder, const uint8_t* bytes, size_t n, bool expire,
                      KeyCode* out, int cap);
