#pragma once
// Length-prefixed 8-bit text of code page 437, as the payload stores it.
// Every write cuts silently at the capacity; nothing here allocates.

#include <cstdint>
#include <cstring>

template <int Capacity>
struct ShortStr {
  static_assert(Capacity > 0 && Capacity <= 255);
  uint8_t length = 0;
  uint8_t chars[Capacity] = {};

  static constexpr int capacity = Capacity;

  bool Empty() const { return length == 0; }
  void Clear() { length = 0; }

  void Assign(const uint8_t* text, int count) {
    if (count > Capacity) count = Capacity;
    if (count < 0) count = 0;
    if (count > 0)
      std::memmove(chars, text, static_cast<size_t>(count));  // an empty text may be null
    length = static_cast<uint8_t>(count);
  }
  void Assign(const char* text) {
    Assign(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
  }
  template <int Other>
  void Assign(const ShortStr<Other>& other) {
    Assign(other.chars, other.length);
  }

  void Append(const uint8_t* text, int count) {
    int room = Capacity - length;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memmove(chars + length, text, static_cast<size_t>(count));
    length = static_cast<uint8_t>(length + count);
  }
  void Append(const char* text) {
    Append(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
  }
  template <int Other>
  void Append(const ShortStr<Other>& other) {
    Append(other.chars, other.length);
  }
  void Append(uint8_t c) {
    if (length < Capacity) chars[length++] = c;
  }

  // Fills with blanks up to `width` (at most the capacity).
  void PadTo(int width) {
    if (width > Capacity) width = Capacity;
    if (length >= width) return;
    std::memset(chars + length, ' ', static_cast<size_t>(width - length));
    length = static_cast<uint8_t>(width);
  }

  template <int Other>
  bool Equals(const ShortStr<Other>& other) const {
    return length == other.length && std::memcmp(chars, other.chars, length) == 0;
  }
  template <int Other>
  bool StartsWith(const ShortStr<Other>& prefix) const {
    return prefix.length <= length && std::memcmp(chars, prefix.chars, prefix.length) == 0;
  }
};
