#include "format/xxh64.h"

#include <cstring>

namespace {

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ull;
constexpr uint64_t Prime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t Prime5 = 0x27D4EB2F165667C5ull;

inline uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// The format is little-endian; so is every machine the stub runs on.
inline uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t Round(uint64_t acc, uint64_t input) {
  acc += input * Prime2;
  return Rotl(acc, 31) * Prime1;
}

inline uint64_t MergeRound(uint64_t acc, uint64_t v) {
  acc ^= Round(0, v);
  return acc * Prime1 + Prime4;
}

// Whole 32-byte stripes; returns the bytes used.
size_t Stripes(uint64_t* acc, const uint8_t* p, size_t size) {
  uint64_t v1 = acc[0], v2 = acc[1], v3 = acc[2], v4 = acc[3];
  size_t done = 0;
  for (; size - done >= 32; done += 32) {
    v1 = Round(v1, Read64(p + done));
    v2 = Round(v2, Read64(p + done + 8));
    v3 = Round(v3, Read64(p + done + 16));
    v4 = Round(v4, Read64(p + done + 24));
  }
  acc[0] = v1, acc[1] = v2, acc[2] = v3, acc[3] = v4;
  return done;
}

}  // namespace

void Xxh64Begin(Xxh64State& s, uint64_t seed) {
  s = Xxh64State{};
  s.seed = seed;
  s.acc[0] = seed + Prime1 + Prime2;
  s.acc[1] = seed + Prime2;
  s.acc[2] = seed;
  s.acc[3] = seed - Prime1;
}

void Xxh64Add(Xxh64State& s, const uint8_t* data, size_t size) {
  if (size == 0) return;
  s.total += size;
  if (s.pendingCount + size < 32) {
    std::memcpy(s.pending + s.pendingCount, data, size);
    s.pendingCount += static_cast<uint32_t>(size);
    return;
  }
  if (s.pendingCount > 0) {
    size_t fill = 32 - s.pendingCount;
    std::memcpy(s.pending + s.pendingCount, data, fill);
    Stripes(s.acc, s.pending, 32);
    data += fill;
    size -= fill;
    s.pendingCount = 0;
  }
  size_t used = Stripes(s.acc, data, size);
  std::memcpy(s.pending, data + used, size - used);
  s.pendingCount = static_cast<uint32_t>(size - used);
}

uint64_t Xxh64Digest(const Xxh64State& s) {
  uint64_t h;
  if (s.total >= 32) {
    h = Rotl(s.acc[0], 1) + Rotl(s.acc[1], 7) + Rotl(s.acc[2], 12) + Rotl(s.acc[3], 18);
    for (uint64_t v : s.acc) h = MergeRound(h, v);
  } else {
    h = s.seed + Prime5;
  }
  h += s.total;
  const uint8_t* p = s.pending;
  uint32_t left = s.pendingCount;
  for (; left >= 8; left -= 8, p += 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * Prime1 + Prime4;
  if (left >= 4) {
    h = Rotl(h ^ (static_cast<uint64_t>(Read32(p)) * Prime1), 23) * Prime2 + Prime3;
    left -= 4;
    p += 4;
  }
  for (; left > 0; --left, ++p) h = Rotl(h ^ (*p * Prime5), 11) * Prime1;
  h ^= h >> 33;
  h *= Prime2;
  h ^= h >> 29;
  h *= Prime3;
  h ^= h >> 32;
  return h;
}

uint64_t Xxh64(const uint8_t* data, size_t size, uint64_t seed) {
  Xxh64State s;
  Xxh64Begin(s, seed);
  Xxh64Add(s, data, size);
  return Xxh64Digest(s);
}
