// Builds the shared probe body as run_native, with no branch forced.
#define SIMD4F_PROBE_NAME run_native
#include "simd4f_probe.inc"
