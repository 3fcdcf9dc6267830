// Standard allocator whose blocks start on an ALIGN-byte boundary (16 for the vector code).
//
// The raw block is n * sizeof(T) + ALIGN - 1 + sizeof(void*) bytes; the returned address is the first
// ALIGN boundary that leaves room for the raw pointer just before it, which deallocate reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace fnd
{

template <typename T, long ALIGN = 16>
class AllocAlign
{
    static_assert(ALIGN > 0 && (ALIGN & (ALIGN - 1)) == 0, "ALIGN must be a power of two");
    static_assert(ALIGN >= long(alignof(T)), "ALIGN must satisfy the type's own alignment");

public:
    using value_type = T;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    static constexpr long _align = ALIGN;

    template <typename U>
    struct rebind
    {
        using other = AllocAlign<U, ALIGN>;
    };

    AllocAlign() noexcept = default;
    template <typename U>
    AllocAlign(const AllocAlign<U, ALIGN>&) noexcept
    {
    }

    [[nodiscard]] T* allocate(size_type n)
    {
        constexpr size_type overhead = size_type(ALIGN - 1) + sizeof(void*);
        if (n > (std::numeric_limits<size_type>::max() - overhead) / sizeof(T))
            throw std::bad_array_new_length();
        void* raw = std::malloc(n * sizeof(T) + overhead);
        if (raw == nullptr)
            throw std::bad_alloc();
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
        const std::uintptr_t aligned = (first + std::uintptr_t(ALIGN - 1)) & ~std::uintptr_t(ALIGN - 1);
        void** slot = reinterpret_cast<void**>(aligned) - 1;
        *slot = raw;
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* ptr, size_type /*n*/) noexcept
    {
        if (ptr != nullptr)
            std::free(*(reinterpret_cast<void**>(ptr) - 1));
    }

    size_type max_size() const noexcept
    {
        return (std::numeric_limits<size_type>::max() - size_type(ALIGN - 1) - sizeof(void*)) / sizeof(T);
    }

    template <typename U>
    bool operator==(const AllocAlign<U, ALIGN>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const AllocAlign<U, ALIGN>&) const noexcept
    {
        return false;
    }
};

} // namespace fnd
