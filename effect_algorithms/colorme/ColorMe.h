// Vowel filter: per channel a cascade of up to three resonant peak sections (trapezoidal
// state-variable band-passes added to the input) on the formants of a vowel, morphing between
// two to four vowels, with a transposition of all formants and an output gain that keeps the
// level in range as resonance and selectivity grow.
#pragma once

#include "colorme/ColorMeDesc.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <array>

namespace mfx::pi::colorme
{

class ColorMe : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_lanes = 4;
    static constexpr int _nbr_formants_max = 3;

    explicit ColorMe(piapi::HostInterface& host);

    void update_param(bool force);

    // Formant frequencies in Hz, [set][vowel type][formant].
    static const float _voice_tone_arr[ColorMeDesc::_nbr_vowel_sets][ColorMeDesc::_nbr_vowel_types][_nbr_formants_max];

    // Current centre frequency of formant l (for tests and display), 0 for an unused lane.
    float get_formant_freq(int l) const noexcept { return _formant_arr[size_t(l)]; }
    float get_output_gain() const noexcept { return _out_gain; }

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    // One float per lane; lane l is section l of the cascade.
    class Channel
    {
    public:
        std::array<float, _nbr_lanes> _c0 {};
        std::array<float, _nbr_lanes> _c1 {};
        std::array<float, _nbr_lanes> _c2 {};
        std::array<float, _nbr_lanes> _m {}; // band gain; 0 passes the lane's input
        std::array<float, _nbr_lanes> _z1 {};
        std::array<float, _nbr_lanes> _z2 {};

        void clear() noexcept
        {
            _z1.fill(0);
            _z2.fill(0);
        }
    };

    static inline float process_sample(Channel& chn, float x) noexcept;
    void update_coefs() noexcept;
    void reset_lanes() noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    ColorMeDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_main;
    fnd::util::NotificationFlagCascadeSingle _flag_param;
    fnd::util::NotificationFlagCascadeSingle _flag_formant; // morph .. number of formants
    fnd::util::NotificationFlagCascadeSingle _flag_vowel;   // number of vowels, vowel types and sets

    float _sample_freq = 0;
    float _inv_fs = 0;
    std::array<Channel, 2> _chn_arr;
    float _morph = 0;
    float _reso = 10;
    float _q = 10;
    float _transp = 1;
    int _nbr_vowels = 2;
    int _nbr_formants = 3;
    std::array<std::array<int, 2>, ColorMeDesc::_max_nbr_vowels> _vowel_arr {}; // type, set
    float _out_gain = 1;
    std::array<float, _nbr_lanes> _formant_arr {};
};

} // namespace mfx::pi::colorme
