#include "bench/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_peak{0};

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) {
    const auto usable = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t now = heap_now.fetch_add(usable) + usable;
    std::int64_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  if (counting.load(std::memory_order_relaxed))
    heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace orvane_bench {

HeapCount::HeapCount() {
  heap_now = 0;
  heap_peak = 0;
  counting = true;
}

HeapCount::~HeapCount() { counting = false; }

std::int64_t HeapCount::peak() const { return heap_peak.load(); }

}  // namespace orvane_bench
