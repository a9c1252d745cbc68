// The heap on large pages. Start-up decodes several megabytes of pictures into
// fresh memory; touched 4 KiB at a time, the page faults cost more than the
// decoding (on a virtual machine several microseconds each). The heap is grown
// once, by a padding large enough for a menu of a few hundred thumbnails, and
// that range is marked for transparent huge pages, which the kernel then
// supplies on first touch where it has them. Growth beyond it is ordinary.
#include "platform/pc/run/large_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void hostPutHeapOnLargePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr int kHeapPad = 64 << 20;           // heap grown by this much at a time
    constexpr int kLargestHeapBlock = 32 << 20;  // larger blocks are mappings of their own
    constexpr size_t kFirstGrowth = size_t{16} << 20;
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0 || mallopt(M_TOP_PAD, kHeapPad) == 0) return;
    // A block past the heap's top grows it by the block and the padding; freed,
    // it leaves the padding in place, from the block's start to the new break.
    void* block = std::malloc(kFirstGrowth);
    if (!block) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    std::free(block);
    uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kLargePageBytes - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}
