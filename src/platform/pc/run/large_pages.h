// The heap on the system's 2 MiB pages, where it offers them for the asking.
#pragma once
#include <cstddef>

// The size of the large pages asked for, and the alignment they need.
constexpr size_t kLargePageBytes = size_t{2} << 20;

// Once, first thing in main: the first 64 MiB of the heap are handed out from
// large pages, and blocks up to 32 MiB come from the heap rather than mappings
// of their own. Decoded pictures then cost a fault per 2 MiB on first touch
// instead of one per 4 KiB. Without large pages it changes nothing but where
// big blocks come from.
void hostPutHeapOnLargePages();
