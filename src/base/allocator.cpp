#include "base/allocator.h"

#include <malloc.h>

namespace corvane {

void KeepFreedMemoryForReuse() {
  // Allocations up to 32 MiB (the largest glibc allows here) come from the heap rather than
  // from mappings of their own, which are unmapped when freed; free memory at the top of a
  // heap is returned only once it passes 128 MiB.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace corvane
