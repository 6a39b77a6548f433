// An allocator whose every block is pages of its own (mmap), given back to
// the system when freed. For large buffers that come and go with a screen
// or a session on threads of their own: the C library would keep them in
// the thread's arena once it has raised its own threshold for such blocks,
// and each thread's arena would hold one for good.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace mirabel {

template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>& /*other*/) {}  // NOLINT: rebinding, as allocators do

    T* allocate(std::size_t n) {
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { ::munmap(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const PageAllocator<U>& /*other*/) const {
        return true;
    }
};

}  // namespace mirabel
