// Replaces the global operator new and delete of the benchmark program with counting ones.
#include "bench/heap_counter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

size_t Now = 0;
size_t Peak = 0;

// Each block carries its size in front of it, in a header that keeps the block's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

size_t HeapBytesNow() { return Now; }
size_t HeapBytesPeak() { return Peak; }
void ResetHeapPeak() { Peak = Now; }

void* operator new(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  Now += size;
  Peak = std::max(Peak, Now);
  return static_cast<char*>(block) + kHeader;
}

void* operator new[](size_t size) { return operator new(size); }

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  Now -= *static_cast<size_t*>(block);
  std::free(block);
}

void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
