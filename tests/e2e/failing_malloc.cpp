// Preloaded into timegaps by the pipe tests, to make its allocations fail as
// they would with the memory used up: each allocation of a size from LOW to
// HIGH bytes, as TIMEGAPS_FAILED_SIZES="LOW-HIGH" gives them, returns null.
// All others, and everything else about memory, are the C library's own.

#include <stddef.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>

// The C library's own malloc, under the name glibc exports it by.
extern "C" void* __libc_malloc(  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    size_t size);

namespace {

// Whether size lies in the range the environment gives; false without one.
bool fails(size_t size) {
  const char* range = getenv("TIMEGAPS_FAILED_SIZES");
  if (range == nullptr) return false;
  const char* end = range + std::strlen(range);
  size_t low = 0;
  size_t high = 0;
  const auto first = std::from_chars(range, end, low);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != '-') return false;
  const auto second = std::from_chars(first.ptr + 1, end, high);
  return second.ec == std::errc() && second.ptr == end && low <= size && size <= high;
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
  if (fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
