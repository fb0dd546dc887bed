/*
 * Replaces the C library's allocation functions for the whole test program with ones that add to a
 * counter while a flag is set, then pass the call on. Under a sanitizer none of this is built and
 * the count stays 0, so ask AllocationCountAvailable first.
 */
#include "tests/support/alloc_counter.h"

#include <cstddef>

#include "codec/lzss.h"

// GCC says so with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENDRAK_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ZENDRAK_OWN_ALLOCATOR 1
#endif
#endif

#ifdef ZENDRAK_OWN_ALLOCATOR

bool AllocationCountAvailable() { return false; }
void StartCountingAllocations() {}
long StopCountingAllocations() { return 0; }

#else

extern "C" {
// glibc's own entry points: calling malloc from the replacement below would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
bool counting = false;
long count = 0;
}  // namespace

extern "C" void* malloc(size_t n) {
  if (counting) ++count;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  if (counting) ++count;
  return __libc_calloc(n, size);
}
// Counts one per call, even when the block could grow in place.
extern "C" void* realloc(void* p, size_t n) {
  if (counting) ++count;
  return __libc_realloc(p, n);
}
extern "C" void* aligned_alloc(size_t alignment, size_t n) {
  if (counting) ++count;
  return __libc_memalign(alignment, n);
}

bool AllocationCountAvailable() { return true; }
void StartCountingAllocations() {
  count = 0;
  counting = true;
}
long StopCountingAllocations() {
  counting = false;
  return count;
}

#endif

long CountReservationAllocations() {
  // Startup comes before the count and release after it, so only LzssReserve's own allocations are
  // included.
  LzssStartup();
  StartCountingAllocations();
  LzssReserve();
  long allocations = StopCountingAllocations();
  LzssRelease();
  return allocations;
}
