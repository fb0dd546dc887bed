/*
 * Adapts the engine's name check to std::string; its null result becomes empty.
 */
#include "tools/safe_name.h"

#include "engine/safe_name.h"

std::string UnsafeNameReason(const std::string& name) {
  const char* why =
      UnsafeNameText(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int>(name.size()));
  return why ? why : "";
}
