// Helpers shared by the vector code.
#pragma once

#include <array>

namespace fnd
{

class ToolsSimd
{
public:
    // Entry k = 4/k for k = 1..1024 (entry 0 = 4): the per-group ramp step of a block of k frames
    // without a division.
    static constexpr int _inv_table_4_len = 1024 + 1;
    alignas(16) static constexpr std::array<float, _inv_table_4_len> _inv_table_4 = []()
    {
        std::array<float, _inv_table_4_len> t {};
        t[0] = 4.0f;
        for (int k = 1; k < _inv_table_4_len; ++k)
            t[std::size_t(k)] = 4.0f / float(k);
        return t;
    }();
};

} // namespace fnd
