// Figures for the LZSS codec: decoding through the real callback contract
// (fast and reference) against zlib and LZ4, and the encoder's size and
// speed against greedy parsing and gzip -9.
//
//   lzss_bench [--limit BYTES] [FILE...]
//
// Without files it measures a tar of /usr/include (made in a temporary
// directory) and /usr/bin/cmake, or the largest ELF file in /usr/bin.
// --limit measures only the first BYTES of each.
#include <dirent.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "codec/lzss_encoder.h"
#include "codec/lzss_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the shortest of the runs, since other load on the machine can only lengthen one.
// Whatever `run` stores through its captures is left as the last run wrote it, so callers can
// check results afterwards.
double Seconds(const std::function<void()>& run, int repeats) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Decimal megabytes: 50,000,000 bytes in 0.5 s give 100.
double MBps(size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

// A file that cannot be opened yields an empty vector, just as an empty file does; Measure reports
// both as unreadable.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The callbacks: the reader hands out the stream in 8192-byte blocks, the
// writer copies every block to its place, as a file writer's buffer would.
const std::vector<uint8_t>* streamIn = nullptr;
// The callbacks take no context argument, so their positions live in these globals and only one
// decode can run at a time.
size_t streamPos = 0;
uint8_t* plainOut = nullptr;
size_t plainCount = 0;

// A stream of 20000 bytes goes out as 8192, 8192 and 3616 bytes; a further call sets count to 0,
// which marks the end.
void BenchReader(uint8_t* buffer, uint16_t& count) {
  size_t n = std::min<size_t>(LzssBlockSize, streamIn->size() - streamPos);
  if (n) std::memcpy(buffer, streamIn->data() + streamPos, n);
  streamPos += n;
  count = static_cast<uint16_t>(n);
}

// Does no bounds check: the buffer behind plainOut must hold the whole decoded output.
void BenchWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  std::memcpy(plainOut + plainCount, buffer, count);
  plainCount += count;
  written = count;
}

// Rewinds both positions on each call, so Seconds can repeat it. plainCount keeps the decoded
// length afterwards for Measure to check.
void DecodeInto(void (*decode)(ReadBlockProc, WriteBlockProc), const std::vector<uint8_t>& stream,
                std::vector<uint8_t>& plain) {
  streamIn = &stream;
  streamPos = 0;
  plainOut = plain.data();
  plainCount = 0;
  decode(BenchReader, BenchWriter);
}

// Returns an empty string when no ELF file is found; main then skips the binary measurement.
std::string LargestElf() {
  if (access("/usr/bin/cmake", R_OK) == 0) return "/usr/bin/cmake";
  std::string best;
  off_t bestSize = 0;
  if (DIR* dir = opendir("/usr/bin")) {
    while (dirent* e = readdir(dir)) {
      std::string path = std::string("/usr/bin/") + e->d_name;
      struct stat st;
      // The size test comes before the open, so only files larger than the best so far have their
      // first bytes read.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= bestSize) continue;
      char magic[4] = {};
      std::ifstream f(path, std::ios::binary);
      // The literal is split because a hex escape takes every hex digit that follows: in one
      // piece, the E would be read as part of \x7f.
      if (f.read(magic, 4) && std::memcmp(magic,
                                          "\x7f"
                                          "ELF",
                                          4) == 0) {
        best = path;
        bestSize = st.st_size;
      }
    }
    closedir(dir);
  }
  return best;
}

size_t limit = 0;  // 0: whole files

// The result depends on the two LZSS decoders alone; a wrong size from zlib or LZ4 is printed but
// does not fail the run.
bool Measure(const std::string& label, const std::string& path) {
  std::vector<uint8_t> data = ReadAll(path);
  // Only ever shortens: a file smaller than the limit is measured whole, without padding.
  if (limit && data.size() > limit) data.resize(limit);
  if (data.empty()) {
    std::printf("%s: cannot read %s\n", label.c_str(), path.c_str());
    return false;
  }
  size_t n = data.size();
  std::printf("\n%s: %s, %zu bytes\n", label.c_str(), path.c_str(), n);

  // Encoding.
  std::vector<uint8_t> greedy, optimal;
  double greedySec = Seconds([&] { greedy = LzssEncodeGreedy(data.data(), n); }, 1);
  double optimalSec = Seconds([&] { optimal = LzssEncode(data.data(), n); }, 1);
  std::vector<uint8_t> zlibData(compressBound(n));
  uLongf zlibSize = 0;
  double zlibSec = Seconds(
      [&] {
        // zlibSize is the buffer's capacity going in and the compressed length coming out, so it
        // is set again before each call.
        zlibSize = zlibData.size();
        compress2(zlibData.data(), &zlibSize, data.data(), n, 9);
      },
      1);
  zlibData.resize(zlibSize);
  // This figure also includes starting the processes, reading the file and the pipe. head cuts the
  // input to the same n bytes the other encoders get, and the status is that of gzip, the last
  // command in the pipe.
  std::string gzipCommand =
      "head -c " + std::to_string(n) + " '" + path + "' | gzip -9 > /dev/null";
  int gzipStatus = 0;
  double gzipSec = Seconds([&] { gzipStatus = std::system(gzipCommand.c_str()); }, 1);
  std::vector<uint8_t> lz4Data(LZ4_compressBound(static_cast<int>(n)));
  lz4Data.resize(LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                      reinterpret_cast<char*>(lz4Data.data()), static_cast<int>(n),
                                      static_cast<int>(lz4Data.size())));

  std::printf("  encode  optimal %10zu bytes (%.4f of input) %7.1f MB/s\n", optimal.size(),
              double(optimal.size()) / n, MBps(n, optimalSec));
  std::printf("          greedy  %10zu bytes (%.4f of input) %7.1f MB/s\n", greedy.size(),
              double(greedy.size()) / n, MBps(n, greedySec));
  std::printf("          zlib 9  %10lu bytes (%.4f of input) %7.1f MB/s\n", zlibSize,
              double(zlibSize) / n, MBps(n, zlibSec));
  std::printf("          gzip -9 command %s %7.1f MB/s\n", gzipStatus == 0 ? "" : "(failed)",
              MBps(n, gzipSec));
  // Every time covers the same n bytes, so a speed ratio is the inverse ratio of times: zlib at 10
  // s against 5 s prints 2.00x.
  std::printf("          optimal/greedy size %.4f; optimal speed / zlib 9 %.2fx, / gzip -9 %.2fx\n",
              double(optimal.size()) / greedy.size(), zlibSec / optimalSec, gzipSec / optimalSec);

  // Decoding.
  std::vector<uint8_t> plain(n + 64);
  int repeats = n > 50'000'000 ? 3 : 7;
  double fastSec = Seconds([&] { DecodeInto(LzssDecode, optimal, plain); }, repeats);
  // Must run before the next decoder overwrites `plain`.
  bool fastOk = plainCount == n && std::memcmp(plain.data(), data.data(), n) == 0;
  double refSec = Seconds([&] { DecodeInto(LzssDecodeReference, optimal, plain); }, repeats);
  // `plain` still held the right bytes from the fast decoder; the count shows that the reference
  // wrote all n itself.
  bool refOk = plainCount == n && std::memcmp(plain.data(), data.data(), n) == 0;
  uLongf zlibOut = 0;
  double unzSec = Seconds(
      [&] {
        zlibOut = n;
        uncompress(plain.data(), &zlibOut, zlibData.data(), zlibData.size());
      },
      repeats);
  int lz4Out = 0;
  double lz4Sec = Seconds(
      [&] {
        // A negative result, LZ4's error value, turns into a huge size_t below and so prints as a
        // wrong size.
        lz4Out = LZ4_decompress_safe(
            reinterpret_cast<const char*>(lz4Data.data()), reinterpret_cast<char*>(plain.data()),
            static_cast<int>(lz4Data.size()), static_cast<int>(plain.size()));
      },
      repeats);
  std::printf("  decode  fast      %7.1f MB/s %s\n", MBps(n, fastSec),
              fastOk ? "" : "(WRONG OUTPUT)");
  std::printf("          reference %7.1f MB/s %s\n", MBps(n, refSec),
              refOk ? "" : "(WRONG OUTPUT)");
  std::printf("          zlib uncompress (level 9 data) %7.1f MB/s %s\n", MBps(n, unzSec),
              zlibOut == n ? "" : "(WRONG SIZE)");
  std::printf("          LZ4_decompress_safe           %7.1f MB/s %s\n", MBps(n, lz4Sec),
              size_t(lz4Out) == n ? "" : "(WRONG SIZE)");
  std::printf("          fast / zlib %.2fx, fast / LZ4 %.2fx, fast / reference %.2fx\n",
              unzSec / fastSec, lz4Sec / fastSec, refSec / fastSec);
  return fastOk && refOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The decoder's start-up and reservation come before any measurement, and the release after the
  // last.
  LzssStartup();
  if (!LzssReserve()) {
    std::printf("Not enough memory\n");
    return 1;
  }
  bool ok = true;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--limit") == 0) {
    // Text that is not a number parses as 0, which means whole files.
    limit = std::strtoull(argv[2], nullptr, 10);
    first = 3;
  }
  if (argc > first) {
    // `&=` does not short-circuit, so the remaining files are still measured after one fails.
    for (int i = first; i < argc; ++i) ok &= Measure("file", argv[i]);
  } else {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/lzss-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string tar = std::string(dir) + "/include.tar";
    std::string command = "tar cf '" + tar + "' -C /usr include 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      std::printf("(tar reported problems; measuring what it wrote)\n");
    ok &= Measure("text", tar);
    // rmdir removes only an empty directory, so the archive goes first.
    std::remove(tar.c_str());
    rmdir(dir);
    std::string elf = LargestElf();
    if (!elf.empty()) ok &= Measure("binary", elf);
  }
  LzssRelease();
  return ok ? 0 : 1;
}
