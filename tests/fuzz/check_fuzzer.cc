// `zendrak check` and `list` on arbitrary file bytes: never a crash, never
// an endless walk.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_target.h"
#include "tools/listing.h"
#include "tools/payload_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PayloadReport report = CheckPayload(data, size);
  FormatListing("f", report);
  if (!report.sound) FormatNote("f", report.problem);
  return 0;
}
