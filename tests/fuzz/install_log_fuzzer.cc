// The install log's reader on arbitrary bytes (a log anyone may have
// written into a target directory, read by --verify, --uninstall and the
// tool's verify-install and uninstall): no read outside the input or the
// scratch; every entry it accepts has a path that stays inside the target
// directory (not empty, not absolute, no empty, "." or ".." step, no zero
// byte, not in .zendrak) and, written out again, reads back to the same
// fields; merged, at most one entry of each path stands. The first byte
// chooses a complete or a partial log.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "format/install_log.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

void Check(bool property) {
  if (!property) std::abort();
}

bool SafePath(const uint8_t* p, int n) {
  if (n <= 0 || p[0] == '/' || std::memchr(p, 0, static_cast<size_t>(n))) return false;
  std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  if (s == ".zendrak" || s.rfind(".zendrak/", 0) == 0) return false;
  size_t at = 0;
  for (;;) {
    size_t slash = s.find('/', at);
    std::string step = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (step.empty() || step == "." || step == "..") return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

struct Seen {
  std::vector<LogEntry> entries;
  std::vector<std::string> paths;  // copies: the entries point into the scratch
};

void Each(const LogEntry& e, void* context) {
  Seen& seen = *static_cast<Seen*>(context);
  Check(SafePath(e.path, e.pathLength));
  Check(e.mode >= -1 && e.mode <= 0777);
  if (e.kind == LogKind::Link) Check(e.targetLength > 0);
  static char line[LogMaxLine];
  size_t n = FormatLogEntry(e, line, sizeof line);
  Check(n > 0 && line[n - 1] == '\n');
  std::vector<uint8_t> scratch(n);
  LogLine back;
  const char* why = nullptr;
  Check(ParseLogLine(line, n - 1, scratch.data(), back, why));
  Check(back.kind == LogLineKind::Entry);
  const LogEntry& b = back.entry;
  Check(b.kind == e.kind && b.mode == e.mode && b.size == e.size && b.hash == e.hash &&
        b.hashKnown == e.hashKnown && b.replaced == e.replaced && b.pathLength == e.pathLength &&
        std::memcmp(b.path, e.path, static_cast<size_t>(e.pathLength)) == 0 &&
        b.targetLength == e.targetLength &&
        (e.targetLength == 0 ||
         std::memcmp(b.target, e.target, static_cast<size_t>(e.targetLength)) == 0));
  seen.entries.push_back(e);
  seen.paths.emplace_back(reinterpret_cast<const char*>(e.path), static_cast<size_t>(e.pathLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool partial = data[0] & 1;
  // Exactly the bytes and the scratch the reader is promised.
  std::vector<char> bytes(data + 1, data + size);
  std::vector<uint8_t> scratch(bytes.size());
  Seen seen;
  LogReading reading;
  bool ok =
      ReadInstallLog(bytes.data(), bytes.size(), partial, scratch.data(), reading, Each, &seen);
  if (!ok) Check(reading.why != nullptr);
  if (ok) Check(reading.runs >= 1 && (partial || reading.complete));
  uint32_t count = static_cast<uint32_t>(seen.entries.size());
  uint32_t slots = 2;
  while (slots < 2 * count) slots *= 2;
  std::vector<uint32_t> table(slots);
  std::unique_ptr<bool[]> stands(new bool[count + 1]);
  MergeLogEntries(seen.entries.data(), count, table.data(), slots, stands.get());
  std::set<std::string> standing;
  for (uint32_t i = 0; i < count; ++i) {
    if (!stands[i]) continue;
    Check(seen.entries[i].kind != LogKind::Kept);
    Check(standing.insert(seen.paths[i]).second);
  }
  return 0;
}
