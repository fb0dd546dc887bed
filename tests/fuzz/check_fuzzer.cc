// `zendrak check` and `list` on arbitrary file bytes: never a crash, never
// an endless walk; also when the file is cut short while it is read, at a
// place and after a number of reads that the bytes choose.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/cut_bytes.h"
#include "tools/listing.h"
#include "tools/payload_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PayloadReport report = CheckPayload(data, size);
  FormatListing("f", report);
  if (!report.sound) FormatNote("f", report.problem);
  if (size == 0) return 0;
  CutBytes cut(data, size, static_cast<int64_t>(size * data[0] / 256), 1 + data[size / 2] % 8);
  PayloadReport cutReport = CheckPayload(cut);
  FormatListing("f", cutReport);
  if (!cutReport.sound) FormatNote("f", cutReport.problem);
  return 0;
}
