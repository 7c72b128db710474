#pragma once

#include <cstddef>

/**
    Makes reading past the end of a heap block crash at once, for tests of code that might.

    A test program that links GuardedAllocations.cpp (the `bq_guarded_allocations` target) has the
    global operator new/delete family replaced. While a Scope lives on a thread, each block that
    thread allocates gets pages of its own: the block ends (16-byte aligned, so up to 15 bytes
    short) where its last page ends, before a page that can be neither read nor written, and the
    bytes around it hold 'x' instead of zeros, so that a reader that has run past a terminating NUL
    keeps going until it meets the guard. Everything else goes to the C heap as usual.
*/
namespace GuardedAllocations
{
/** Guards the calling thread's allocations for as long as it lives. */
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

/** True when the block came from a Scope and is still allocated. */
bool isGuarded (const void* block) noexcept;
} // namespace GuardedAllocations
