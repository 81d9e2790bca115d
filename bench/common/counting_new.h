// Counts every allocation of the benchmark program that includes this file
// (from one source file of the program): the replacements of operator new
// and delete pair malloc with free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace bench {
inline std::atomic<uint64_t> allocations{0};
}  // namespace bench

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++bench::allocations;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  std::abort();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
