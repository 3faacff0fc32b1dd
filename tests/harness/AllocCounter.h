#pragma once

#include <cstddef>

namespace twtest
{
/** Counts heap allocations and frees made on the calling thread while a scope is active.
    Covers operator new/delete and malloc/calloc/realloc/free. */
class AllocScope
{
public:
    AllocScope();
    ~AllocScope();
    size_t allocations() const;
    size_t frees() const;

private:
    size_t startAllocs, startFrees;
};

size_t threadAllocations();
size_t threadFrees();
} // namespace twtest
