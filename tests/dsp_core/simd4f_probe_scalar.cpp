// Builds the same probe body as run_scalar, on the plain-array branch.
#define FND_SIMD4F_FORCE_SCALAR 1
#define SIMD4F_PROBE_NAME run_scalar
#include "simd4f_probe.inc"

#if !defined(FND_SIMD4F_SCALAR)
#error "the forced scalar branch was not selected"
#endif
