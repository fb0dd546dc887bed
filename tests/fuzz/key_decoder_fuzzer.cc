// The key decoder on any bytes from the terminal: each byte completes at
// most KeyDecoderMaxOut keys, and so does the timeout; every key is a PC
// key (a character 1-255, or a scan code 1-0xA5 with no character);
// feeding the bytes all at once gives the keys of feeding them one by one,
// and KeyDecoderFeedAll counts the keys beyond its room; at every split, a
// pause where no key is unfinished changes nothing, and a pause where one
// is leaves the decoder empty: what follows decodes as from a fresh one,
// and a letter typed after it is that letter.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "screen/key_decoder.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using Keys = std::vector<KeyCode>;

bool IsPcKey(KeyCode k) { return (k >> 8) == 0 ? k != 0 : (k & 0xFF) == 0 && (k >> 8) <= 0xA5; }

void Take(Keys& keys, const KeyCode* out, int n, int most) {
  if (n < 0 || n > most) std::abort();
  for (int i = 0; i < n; ++i) {
    if (!IsPcKey(out[i])) std::abort();
    keys.push_back(out[i]);
  }
}

Keys Feed(KeyDecoder& d, const uint8_t* bytes, size_t n) {
  Keys keys;
  KeyCode out[KeyDecoderMaxOut];
  for (size_t i = 0; i < n; ++i)
    Take(keys, out, KeyDecoderFeed(d, bytes[i], out), KeyDecoderMaxOut);
  return keys;
}

Keys Expire(KeyDecoder& d) {
  Keys keys;
  KeyCode out[KeyDecoderMaxOut];
  Take(keys, out, KeyDecoderExpire(d, out), KeyDecoderMaxOut);
  if (KeyDecoderPending(d)) std::abort();
  return keys;
}

Keys Joined(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder whole;
  Keys keys = Feed(whole, data, size);
  Keys atEnd = Expire(whole);

  // All at once, with room for every key, and with room for few.
  KeyDecoder d;
  Keys all(size * KeyDecoderMaxOut + KeyDecoderMaxOut);
  int n = KeyDecoderFeedAll(d, data, size, true, all.data(), static_cast<int>(all.size()));
  all.resize(static_cast<size_t>(n));
  if (all != Joined(keys, atEnd)) std::abort();
  KeyDecoder small;
  KeyCode few[3];
  if (KeyDecoderFeedAll(small, data, size, true, few, 3) != n) std::abort();
  for (int i = 0; i < n && i < 3; ++i)
    if (few[i] != all[static_cast<size_t>(i)]) std::abort();

  // A pause at every split (at most 256 of them, spread over the input).
  size_t step = size / 256 + 1;
  for (size_t split = 0; split <= size; split += step) {
    KeyDecoder part;
    Keys before = Feed(part, data, split);
    bool pending = KeyDecoderPending(part);
    Keys paused = Expire(part);
    if (!pending) {
      if (!paused.empty()) std::abort();
      if (Joined(before, Feed(part, data + split, size - split)) != keys) std::abort();
      continue;
    }
    KeyDecoder fresh;
    if (Feed(part, data + split, size - split) != Feed(fresh, data + split, size - split))
      std::abort();
    KeyDecoder typed;
    Feed(typed, data, split);
    Expire(typed);
    const uint8_t letter = 'x';
    if (Feed(typed, &letter, 1) != Keys{'x'}) std::abort();
  }
  return 0;
}
