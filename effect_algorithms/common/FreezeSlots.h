// What the two freezes (spectral and velvet) share: four slots per channel, each switched by a
// freeze switch at parameter 2s with its gain at 2s + 1, then a crossfade, a crossfade gain and a dry
// mode; and the ramp that fades the dry signal in and out.
#pragma once

#include "fnd/Finite.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

namespace mfx::pi::algo
{

// Writes n samples into a ring of mask + 1 floats (a power of 2) from position pos on, NaN and
// infinities as 0, in runs that wrap where the ring does.
inline void ring_write_finite(float* ring, int mask, int pos, const float* src, int n) noexcept
{
    int at = pos & mask;
    while (n > 0)
    {
        const int run = std::min(n, mask + 1 - at);
        fnd::copy_finite(ring + at, src, run);
        src += run;
        n -= run;
        at = 0;
    }
}

constexpr int freeze_nbr_slots = 4;
constexpr int freeze_param_xfade = 2 * freeze_nbr_slots;
constexpr int freeze_param_xfade_gain = freeze_param_xfade + 1;
constexpr int freeze_param_dry_mode = freeze_param_xfade + 2;

// The slot switches and gains, the crossfade, the crossfade gain and the dry mode.
inline void add_freeze_params(ParamDescSet& ds)
{
    using Piecewise = param::TplMapped<param::MapPiecewiseLinLog>;
    using param::HelperDispNum;
    for (int s = 0; s < freeze_nbr_slots; ++s)
    {
        ds.add_glob(2 * s, std::make_shared<param::TplEnum>("Off\nOn", "Slot %d freeze\nS%d freeze\nS%d frz\nS%dF", "",
                                                            s, "%s"));
        auto& g = ds.add_glob(2 * s + 1, std::make_shared<Piecewise>(0, 2, "Slot %d gain\nS%d gain\nS%dG", "dB",
                                                                     HelperDispNum::Preset_DB, s, "%+5.1f"));
        g.use_mapper().gen_log(10, std::sqrt(2.0));
    }
    auto& xf =
        ds.add_glob(freeze_param_xfade, std::make_shared<param::TplLin>(0, 4, "Crossfade\nXFade\nXFd", "", 0, "%5.1f"));
    xf.use_disp_num().set_scale(100);
    auto& xg = ds.add_glob(freeze_param_xfade_gain,
                           std::make_shared<Piecewise>(0, 2, "Crossfade gain\nXFade gain\nXfd gain\nXfG", "dB",
                                                       HelperDispNum::Preset_DB, 0, "%+5.1f"));
    xg.use_mapper().gen_log(10, std::sqrt(2.0));
    ds.add_glob(freeze_param_dry_mode,
                std::make_shared<param::TplEnum>("Mix\nCut\nMute", "Dry mode\nDMode\nDrM", "", 0, "%s"));
}

using FreezeSlotFlags = std::array<fnd::util::NotificationFlagCascadeSingle, freeze_nbr_slots>;

// Start-up values: every slot off at unity gain, no crossfade, dry mode "Mix". Each slot's switch and
// gain report to the slot's flag, which reports to `change`.
inline void init_freeze_params(ParamStateSet& state_set, const ParamDescSet& ds, FreezeSlotFlags& slot_flags,
                               fnd::util::NotificationFlag& change)
{
    for (int s = 0; s < freeze_nbr_slots; ++s)
    {
        state_set.set_val_nat(ds, 2 * s, 0);
        state_set.set_val_nat(ds, 2 * s + 1, 1);
        state_set.use_flag(2 * s).add_observer(slot_flags[std::size_t(s)]);
        state_set.use_flag(2 * s + 1).add_observer(slot_flags[std::size_t(s)]);
        slot_flags[std::size_t(s)].add_observer(change);
    }
    state_set.set_val_nat(ds, freeze_param_xfade, 0);
    state_set.set_val_nat(ds, freeze_param_xfade_gain, 0);
    state_set.set_val_nat(ds, freeze_param_dry_mode, 0);
}

// Slot s of every channel follows its switch: off, or a capture request when it was off; its gain is
// set either way.
template <typename Channels>
inline void switch_freeze_slot(Channels& channels, int s, bool on, float gain) noexcept
{
    for (auto& chn : channels)
    {
        auto& slot = chn._slot_arr[std::size_t(s)];
        if (!on)
        {
            slot._state = 0;
        }
        else if (slot._state == 0)
        {
            slot._state = 1;
        }
        slot._gain = gain;
    }
}

// Linear ramp of the dry signal's level toward 0 or 1 over _len samples.
struct FreezeDryRamp
{
    int _len;
    int _rem = 0;
    float _rate; // 1 / _len, or what the freeze takes for it
    float _cur = 1;
    float _target = 1;
    float _step = 0;

    void retarget(float target) noexcept
    {
        if (target != _target)
        {
            _target = target;
            _step = (target - _cur) * _rate;
            _rem = _len;
        }
    }

    // Moves the ramp on by len samples; returns the level at their start.
    float advance(int len) noexcept
    {
        const float v0 = _cur;
        if (_rem > 0)
        {
            _rem -= len;
            if (_rem <= 0)
            {
                _rem = 0;
                _cur = _target;
                _step = 0;
            }
            else
            {
                _cur += _step * float(len);
            }
        }
        return v0;
    }

    void settle() noexcept
    {
        _cur = _target;
        _step = 0;
        _rem = 0;
    }
};

} // namespace mfx::pi::algo
