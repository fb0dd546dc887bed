#pragma once
// Encoder for the installer's LZSS stream format (see lzss.h).

#include <cstddef>
#include <cstdint>
#include <vector>

// Shortest stream for the input (optimal parse, 9-bit literals, 17-bit matches).
std::vector<uint8_t> LzssEncode(const uint8_t* data, size_t size);
// Greedy longest-match parse; the yardstick for the optimal one.
std::vector<uint8_t> LzssEncodeGreedy(const uint8_t* data, size_t size);
