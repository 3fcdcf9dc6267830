/*
 * Allocates the two zeroed 64-float work buffers and frees them.
 */
#include "Voro_FX.h"

Voro_FX::Voro_FX(double rate)
    : sample_rate(rate)
{
    work_l = new float[64]();
    work_r = new float[64]();
}

Voro_FX::~Voro_FX()
{
    delete[] work_l;
    delete[] work_r;
}
