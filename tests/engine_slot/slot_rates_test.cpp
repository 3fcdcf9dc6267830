// Every effect type in its slot, own effects and library effects alike, at a host rate as low as a
// telephone line's: switched on, fully wet and with its parameters at their ends, it stays finite and
// within reach of what it gives at 48 kHz. Design frequencies that pass Nyquist there (a filter's
// top, a phaser's sweep, a reverb's damping) must not make anything unstable.
#include "slot_rig.h"

#include "catalogue/EffectCatalogue.h"
#include "slot/Engine_FX_Library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using slot_test::SlotRig;
namespace lib = tessmar::library;

// Every type that builds an object or runs in its slot (21 to 59 are empty).
std::vector<int> effect_types()
{
    std::vector<int> t;
    for (int type = 0; type <= 20; ++type)
        t.push_back(type);
    for (int type = 60; type <= 91; ++type)
        t.push_back(type);
    return t;
}

// Parameter settings: the catalogue's defaults, all at 0, all at 1, and the two alternations.
const char* const setting_names[] = { "defaults", "all 0", "all 1", "odd ones 1", "even ones 1" };

void configure(SlotRig& rig, int type, int setting)
{
    for (int i = 0; i < rig.slot->NB_SG && setting > 0; ++i)
        rig.set(i, setting == 1 ? 0.0f : setting == 2 ? 1.0f : static_cast<float>((i + setting) % 2));
    // Switched on and fully wet, or there is nothing to hear.
    if (const lib::TypeInfo* info = lib::type_info(type); info != nullptr)
    {
        rig.set(info->on, 1.0f);
        rig.set(info->dry_wet, 1.0f);
    }
    for (int i = 0; i < rig.slot->NB_SG; ++i)
    {
        const auto* e = tessmar::catalogue::param_entry(type, i);
        if (e != nullptr && std::string(e->label) == "On")
            rig.set(i, 1.0f);
    }
}

// Peak of the output over half a second of noise and a low tone at `rate`; -1 when a sample is not
// finite.
double peak_at(int type, double rate, int setting)
{
    SlotRig rig(type, rate);
    configure(rig, type, setting);
    uint32_t noise = 12345u;
    double peak = 0.0;
    long clock = 0;
    const long total = static_cast<long>(rate * 0.5);
    while (clock < total)
    {
        float l[64], r[64];
        for (int i = 0; i < 64; ++i, ++clock)
        {
            noise = noise * 1664525u + 1013904223u;
            const float n = static_cast<float>(static_cast<int32_t>(noise)) * (0.25f / 2147483648.0f);
            const float s = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 300.0 * static_cast<double>(clock) / rate));
            l[i] = s + n;
            r[i] = s - n;
        }
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
        {
            if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                return -1.0;
            peak = std::max(peak, static_cast<double>(std::max(std::fabs(l[i]), std::fabs(r[i]))));
        }
    }
    return peak;
}

} // namespace

TEST(SlotRates, EveryEffectTypeStaysFiniteAndBoundedAt8kHz)
{
    for (const int type : effect_types())
        for (int setting = 0; setting < 5; ++setting)
        {
            SCOPED_TRACE("type " + std::to_string(type) + ", " + setting_names[setting]);
            const double reference = peak_at(type, 48000.0, setting);
            ASSERT_GE(reference, 0.0) << "not finite at 48 kHz";
            const double low = peak_at(type, 8000.0, setting);
            ASSERT_GE(low, 0.0) << "not finite at 8 kHz";
            // Another rate may move a corner or a resonance: a few times the level at 48 kHz, not
            // orders of magnitude.
            EXPECT_LE(low, 10.0 * reference + 0.1);
            if (std::getenv("PRINT") != nullptr)
                std::printf("%2d %-12s %9.3g %9.3g\n", type, setting_names[setting], reference, low);
        }
}
