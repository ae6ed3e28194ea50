/*
 * Every allocating form below goes through one gate, a per-thread count that the guard's
 * constructor raises and its destructor lowers; while it is above zero the gate throws before
 * malloc is reached.
 */
#include "refused_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// A count and not a flag, so guards can nest: two alive make it 2, and destroying the inner one
// still leaves allocation refused.
thread_local int refusing = 0;

void* allocate(std::size_t size) {
    if (refusing > 0)
        throw std::bad_alloc();
    // malloc(0) may return null, which would pass for exhaustion.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace test_support {

RefusedAllocations::RefusedAllocations() {
    ++refusing;
}

RefusedAllocations::~RefusedAllocations() {
    --refusing;
}

}  // namespace test_support

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
