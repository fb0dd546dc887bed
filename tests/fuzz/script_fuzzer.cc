// The script parser on arbitrary bytes: a statement list or one error with
// a place inside the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_target.h"
#include "tools/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  ParsedScript script;
  ScriptMessage error;
  if (!ParseScript(source, script, error) && (error.pos.line < 1 || error.pos.column < 1))
    std::abort();
  for (const ScriptStatement& st : script.statements)
    if (st.text.size() > 255) std::abort();
  return 0;
}
