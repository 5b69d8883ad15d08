// The process's global allocation functions, replaced so that the benchmark can count every
// allocation, those made inside the shared library included. Kept out of the benchmark's unit so
// the compiler does not inline them into its callers and pair malloc with delete.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<long long> gAllocations{0};

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
