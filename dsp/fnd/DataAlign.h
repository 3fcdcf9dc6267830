// Compile-time choice between aligned and unaligned vector access: DataAlign<true> requires
// 16-byte aligned addresses, DataAlign<false> takes any address.
#pragma once

#include "simd4f.h"

#include <cstdint>

namespace fnd
{

template <bool AF>
class DataAlign
{
public:
    static constexpr bool _align_flag = AF;

    static inline bool check_ptr(const void* ptr) noexcept
    {
        return !AF || (reinterpret_cast<std::uintptr_t>(ptr) & 15) == 0;
    }
    static inline Simd4f load_f32(const float* ptr) noexcept
    {
        if constexpr (AF)
            return Simd4f::load(ptr);
        else
            return Simd4f::loadu(ptr);
    }
    static inline void store_f32(float* ptr, Simd4f val) noexcept
    {
        if constexpr (AF)
            val.store(ptr);
        else
            val.storeu(ptr);
    }
};

} // namespace fnd
