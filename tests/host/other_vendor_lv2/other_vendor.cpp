// Two small LV2 effects of another vendor, for the host tests: the host must load the plug-in a
// bundle declares, not whichever the system's LV2 world lists first. Each scales its stereo input
// by a fixed gain, so a render shows which one ran.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>

namespace
{

struct Gain
{
    float gain = 1.0f;
    const float* in[2] = {};
    float* out[2] = {};
};

template <int Numerator, int Denominator>
LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    auto* g = new Gain;
    g->gain = float(Numerator) / float(Denominator);
    return g;
}

void connect_port(LV2_Handle h, uint32_t port, void* data)
{
    auto* g = static_cast<Gain*>(h);
    if (port < 2)
        g->in[port] = static_cast<const float*>(data);
    else if (port < 4)
        g->out[port - 2] = static_cast<float*>(data);
}

void run(LV2_Handle h, uint32_t frames)
{
    auto* g = static_cast<Gain*>(h);
    for (int ch = 0; ch < 2; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
            g->out[ch][i] = g->gain * g->in[ch][i];
}

void cleanup(LV2_Handle h)
{
    delete static_cast<Gain*>(h);
}

const LV2_Descriptor descriptors[] = {
    { "http://other-vendor.example/plugins/half", instantiate<1, 2>, connect_port, nullptr, run, nullptr, cleanup,
      nullptr },
    { "http://other-vendor.example/plugins/invert", instantiate<-1, 1>, connect_port, nullptr, run, nullptr, cleanup,
      nullptr },
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < 2 ? &descriptors[index] : nullptr;
}
