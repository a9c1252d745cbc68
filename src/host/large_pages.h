// The heap on the system's 2 MiB pages, where it offers them for the asking.
#pragma once

// Once, first thing in main: the first 64 MiB of the heap are handed out from
// large pages, and blocks up to 32 MiB come from the heap rather than mappings
// of their own. Decoded pictures then cost a fault per 2 MiB on first touch
// instead of one per 4 KiB. Without large pages it changes nothing but where
// big blocks come from.
void hostPutHeapOnLargePages();
