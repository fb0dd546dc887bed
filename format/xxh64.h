#pragma once
// XXH64, the 64-bit xxHash as Yann Collet published it: the
// checksum of an installer's records and of its manifest. Incremental, so
// that a record is hashed as it is read; nothing here allocates.

#include <cstddef>
#include <cstdint>

struct Xxh64State {
  uint64_t acc[4] = {};
  uint64_t total = 0;
  uint8_t pending[32] = {};
  uint32_t pendingCount = 0;
  uint64_t seed = 0;
};

void Xxh64Begin(Xxh64State& s, uint64_t seed = 0);
void Xxh64Add(Xxh64State& s, const uint8_t* data, size_t size);
uint64_t Xxh64Digest(const Xxh64State& s);

uint64_t Xxh64(const uint8_t* data, size_t size, uint64_t seed = 0);
