#pragma once

namespace simd4f_probe
{

// Number of exact operations at the start of the output; the approximations follow them.
constexpr int nbr_exact_ops = 36;
constexpr int nbr_ops = 38;

int run_native(const float* a, const float* b, float (*out)[4], int max_ops);
int run_scalar(const float* a, const float* b, float (*out)[4], int max_ops);

} // namespace simd4f_probe
