// The owner of a block from malloc or calloc: it frees the block however the function
// holding it is left, so that a run ended inside a file transfer or a wait (which leaves
// through the callers) takes nothing with it.
#pragma once
#include <cstdlib>
#include <memory>

struct FreeHeapBlock {
    void operator()(void* block) const { std::free(block); }
};

// Holds one block (HeapOwner<T[]> for an array); release() hands it to a program-wide
// record that keeps it.
template <typename T>
using HeapOwner = std::unique_ptr<T, FreeHeapBlock>;
