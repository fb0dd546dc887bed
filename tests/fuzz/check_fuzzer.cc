// `zendrak check` and `list` on arbitrary file bytes: never a crash, never
// an endless walk, and their --json document is always JSON; also when the
// file is cut short while it is read, at a place and after a number of
// reads that the bytes choose.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/cut_bytes.h"
#include "tests/support/json_value.h"
#include "tools/listing.h"
#include "tools/payload_check.h"
#include "tools/payload_json.h"

namespace {

// Names and texts come from the bytes: the document must stay JSON.
void Report(const PayloadReport& report) {
  FormatListing("f", report);
  if (!report.sound) FormatNote("f", report.problem);
  JsonValue document;
  std::string error;
  if (!ParseJson(FormatPayloadJson("f", report), document, error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Report(CheckPayload(data, size));
  if (size == 0) return 0;
  CutBytes cut(data, size, static_cast<int64_t>(size * data[0] / 256), 1 + data[size / 2] % 8);
  Report(CheckPayload(cut));
  return 0;
}
