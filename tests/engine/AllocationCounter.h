#pragma once

#include <cstddef>

/**
    Counts heap allocations made while counting is switched on.

    The test binary that links AllocationCounter.cpp replaces the global operator new
    family and the C allocation functions, so both C++ allocations and JUCE's HeapBlock
    (which calls malloc directly) are seen.
*/
namespace allocation_counter
{
void start();
/** Stops counting and returns the number of allocations since start(). */
long stop();

/** Counts the allocations made by fn. */
template <typename Fn> long countDuring (Fn&& fn)
{
    start();
    fn();
    return stop();
}
} // namespace allocation_counter
