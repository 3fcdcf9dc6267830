// The filter effect (type 1): fifteen filter types in one parameter: a state-variable low-, band- and
// high-pass of its own, the ten modes of the ladder filter, and two vowel types on the vowel filter;
// an optional all-pass distortion stage before or after the filter; its own dry/wet and on/off fade.
#pragma once

#include "mfx/PluginPoolHostMini.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/piapi/EventTs.h"

#include <cstdint>
#include <memory>

class RZ_Wrapper;
class RZ_MoogLpf;
namespace mfx::piapi
{
class PluginInterface;
}

class Turnix_FX_Filter
{
public:
    static constexpr int nbr_vowel_param = 14;
    static constexpr long max_block = 64;

    // A state-variable section (linear trapezoidal form), per channel.
    struct Section
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double m0 = 0.0, m1 = 0.0, m2 = 1.0;
        double ic1 = 0.0, ic2 = 0.0;
    };

    // Filter type of a "Type" value: 0..14.
    static int type_from_value(float v) noexcept;

    explicit Turnix_FX_Filter(double sampleRate);
    ~Turnix_FX_Filter();
    Turnix_FX_Filter(const Turnix_FX_Filter&) = delete;
    Turnix_FX_Filter& operator=(const Turnix_FX_Filter&) = delete;

    // Only a new rate does anything: sections cleared, coefficients recomputed on the next block, the
    // vowel filter, the all-pass stage and the ladder reset.
    void set_Samplerate(double sampleRate);

    // One sub-block in place (n <= 64). Value pairs: sample i at index i x flag. `dfl` is not read.
    void filter(float* left, float* right, const float* cutoff, long cutoffFlag, float reso, int type,
                const float* transp, long transpFlag, bool pole3, float dfl, const float* apfGain, long apfGainFlag,
                const float* apfSlew, long apfSlewFlag, bool apfPre, const float* apfDryWet, long apfDryWetFlag,
                const float* dryWet, long dryWetFlag, bool on, long n) noexcept;

    // A transport start, with the switch as it stands: the sections, the vowel filter, the all-pass
    // stage and the ladder forget what they played, the on/off fade stands where the switch does.
    void restart(bool on) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // The cutoff in Hz of a normalised value (20 Hz to 20,480 Hz, logarithmic).
    double cutoff_hz(double norm) const noexcept { return cutoff_map.conv_norm_to_nat(norm); }

    double sample_rate = 44100.0;
    float resonance_span = 21.75f;
    float cached_cutoff = -1.0f;
    float cached_q = 0.0f;
    int32_t cached_type = 0;
    bool cached_pole3 = false;
    float cached_transpose = 0.0f;
    Section section[2];
    int32_t coefficient_counter = 0;
    float last_vowel[nbr_vowel_param];
    float fade_level = 0.0f;

private:
    bool vowel_restarted = false;
    const mfx::piapi::EventTs vowel_restart = mfx::piapi::EventTs::make_reset(0, true, true);
    void coefficients(float cutoffNorm) noexcept;
    float transposed(float c) const noexcept;
    void run_vowel(float* left, float* right, float reso, const float* cutoff, long cutoffFlag, const float* transp,
                   long transpFlag, int n) noexcept;
    void run_apf(float* left, float* right, const float* apfGain, long apfGainFlag, const float* apfSlew,
                 long apfSlewFlag, const float* apfDryWet, long apfDryWetFlag, int n) noexcept;

    mfx::pi::param::MapLog cutoff_map;
    mfx::PluginPoolHostMini vowel_host;
    std::unique_ptr<mfx::piapi::PluginInterface> vowel;
    mfx::piapi::EventTs vowel_events[nbr_vowel_param];
    const mfx::piapi::EventTs* vowel_event_ptrs[nbr_vowel_param + 1];
    std::unique_ptr<RZ_Wrapper> apf;
    std::unique_ptr<RZ_MoogLpf> ladder;
    float transposed_cutoff[64] = {};
    float dry_l[64] = {};
    float dry_r[64] = {};
    float fade_l[64] = {};
    float fade_r[64] = {};
    struct alignas(16) Work
    {
        float data[1024];
    };
    std::unique_ptr<Work[]> work; // vowel input left, right, output left, right
};
