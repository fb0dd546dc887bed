#pragma once
// Small builders for test payloads and time stamps.

#include <ctime>
#include <string>
#include <vector>

// A stream of literals only: its decoded size is known without an encoder.
std::vector<uint8_t> LiteralStream(const std::string& plain);

// Seconds since the epoch of a local date and time.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// A sound plain installer with a manifest put in front of its records:
// checksums of every record, no modes, directories or links.
std::vector<uint8_t> WithManifest(const std::vector<uint8_t>& plain);
