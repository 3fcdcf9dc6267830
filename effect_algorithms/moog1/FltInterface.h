// One ladder behind a run-time interface, so the effect can switch its feedback variant through a
// single pointer.
#pragma once

#include "moog1/MoogLadderDAngelo.h"

namespace mfx::pi::moog1
{

class FltInterface
{
public:
    FltInterface() = default;
    FltInterface(const FltInterface& other) = default;
    FltInterface(FltInterface&& other) = default;
    virtual ~FltInterface() = default;
    FltInterface& operator=(const FltInterface& other) = default;
    FltInterface& operator=(FltInterface&& other) = default;

    // Clears the signal state and marks the coefficients dirty, but keeps cutoff and resonance.
    // max_freq must stay below half of sample_freq, where the tangent behind the modulation limit
    // diverges.
    virtual void init(float sample_freq, float max_freq, float scale) noexcept = 0;
    // The cutoff-dependent coefficients are recomputed later, when the ladder is next loaded for
    // processing or update_if_dirty() is called.
    virtual void set_param(float freq, float reso, float gain_comp) noexcept = 0;
    // taps needs room for four floats; the fourth stage comes back as the return value.
    virtual float process_sample_pitch_mod(float x, float pm, float* taps) noexcept = 0;
    virtual void process_block(float* dst, const float* src, int nbr_spl) noexcept = 0;
    virtual void process_block_pitch_mod(float* dst, const float* src, const float* pm, int nbr_spl) noexcept = 0;
    virtual void clear_buffers() noexcept = 0;
    // The type does not depend on the variant, so one assignment between wrappers moves settings,
    // coefficients and signal state together.
    virtual dsp::va::MoogLadderData& use_data() noexcept = 0;
};

template <class T>
class FltWrap final : public FltInterface
{
public:
    using Ladder = T;

    // Lets code that knows T skip the virtual calls and load several ladders into vector lanes.
    T& use_ladder() noexcept { return _flt; }

    void init(float sample_freq, float max_freq, float scale) noexcept override
    {
        _flt.init(sample_freq, max_freq, scale);
    }
    void set_param(float freq, float reso, float gain_comp) noexcept override { _flt.set_param(freq, reso, gain_comp); }
    float process_sample_pitch_mod(float x, float pm, float* taps) noexcept override
    {
        return _flt.process_sample_pitch_mod(x, pm, taps);
    }
    void process_block(float* dst, const float* src, int nbr_spl) noexcept override
    {
        _flt.process_block(dst, src, nbr_spl);
    }
    void process_block_pitch_mod(float* dst, const float* src, const float* pm, int nbr_spl) noexcept override
    {
        _flt.process_block_pitch_mod(dst, src, pm, nbr_spl);
    }
    void clear_buffers() noexcept override { _flt.clear_buffers(); }
    dsp::va::MoogLadderData& use_data() noexcept override { return _flt.use_data(); }

private:
    T _flt;
};

} // namespace mfx::pi::moog1
