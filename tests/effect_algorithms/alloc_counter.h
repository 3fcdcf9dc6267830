// Counts calls of the global operator new in this test binary (alloc_counter.cpp replaces it).
#pragma once

namespace algo_test
{

long get_alloc_count() noexcept;

} // namespace algo_test
