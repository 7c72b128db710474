/*
 * Replaces the global operator new/delete family so that, while the calling thread's Scope count
 * is above zero, each block gets its own anonymous mapping ending in an inaccessible page; other
 * allocations use malloc. Guarded blocks are recorded in a fixed table under a mutex, and release
 * looks a pointer up there before handing it to free.
 */
#include "GuardedAllocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct Block
{
    void* start = nullptr;
    void* mapping = nullptr;
    size_t mappedSize = 0;
};

// A fixed table, so that keeping track of the guarded blocks never allocates.
constexpr size_t maxBlocks = 1 << 14;
Block blocks[maxBlocks];
size_t numBlocks = 0;
std::atomic<size_t> numBlocksForReaders { 0 };
std::mutex blocksLock;

thread_local int activeScopes = 0;

void* allocateGuarded (size_t size) noexcept
{
    const auto pageSize = (size_t) ::sysconf (_SC_PAGESIZE);
    // One more data page than whole pages of size, e.g. size 100 with 4096-byte pages gives one
    // data page and 8192 bytes mapped.
    const auto dataPages = size / pageSize + 1;
    const auto mappedSize = (dataPages + 1) * pageSize;
    auto* mapping = static_cast<char*> (::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

    if (mapping == MAP_FAILED)
        return nullptr;

    auto* guard = mapping + dataPages * pageSize;
    std::memset (mapping, 'x', dataPages * pageSize);
    ::mprotect (guard, pageSize, PROT_NONE);

    // Rounding down to 16 keeps alignment; for size 100 the start is guard minus 112, leaving 12
    // bytes of 'x' before the guard.
    auto* start = reinterpret_cast<char*> (reinterpret_cast<std::uintptr_t> (guard - size) & ~(std::uintptr_t) 15);

    const std::lock_guard<std::mutex> lock (blocksLock);

    if (numBlocks == maxBlocks)
    {
        ::munmap (mapping, mappedSize);
        return nullptr;
    }

    blocks[numBlocks++] = { start, mapping, mappedSize };
    // Lets releaseGuarded skip the lock while no guarded block exists.
    numBlocksForReaders = numBlocks;
    return start;
}

bool releaseGuarded (void* start) noexcept
{
    if (numBlocksForReaders == 0)
        return false;

    const std::lock_guard<std::mutex> lock (blocksLock);

    for (size_t i = 0; i < numBlocks; ++i)
    {
        if (blocks[i].start == start)
        {
            ::munmap (blocks[i].mapping, blocks[i].mappedSize);
            // Moving the last entry into the hole keeps the table dense; entry order is not kept.
            blocks[i] = blocks[--numBlocks];
            numBlocksForReaders = numBlocks;
            return true;
        }
    }

    return false;
}

void* allocate (size_t size) noexcept
{
    if (activeScopes > 0)
        if (auto* p = allocateGuarded (size))
            return p;

    // Asking for at least one byte keeps a zero-size request from returning null, which
    // allocateOrThrow would turn into bad_alloc.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateOrThrow (size_t size)
{
    if (auto* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Any pointer absent from the table is taken as a malloc block, whichever thread frees it and
    // whether or not a Scope is alive.
    if (p != nullptr && ! releaseGuarded (p))
        std::free (p);
}
} // namespace

namespace GuardedAllocations
{
// A per-thread counter, so nested Scopes keep guarding until the outermost one ends.
Scope::Scope() noexcept { ++activeScopes; }
Scope::~Scope() { --activeScopes; }

bool isGuarded (const void* block) noexcept
{
    const std::lock_guard<std::mutex> lock (blocksLock);

    for (size_t i = 0; i < numBlocks; ++i)
        if (blocks[i].start == block)
            return true;

    return false;
}
} // namespace GuardedAllocations

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
