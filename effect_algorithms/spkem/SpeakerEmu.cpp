/*
 * Runs up to two channels through a cascade of second-order sections, subtracts a delayed copy of
 * the result, then fills the outputs according to the channel choice. Parameter changes pass
 * through update_param, which stores the values and, for voicing 0, rebuilds four stages of _proto
 * before update_filter turns prototypes into digital coefficients. _nbr_chn links the steps: zero
 * means that the pack may not match the voicing yet, so do_process_block sets it up at the start
 * of the next block. do_reset must come before processing, because it sets the sample rate and
 * sizes the delay lines.
 */
#include "spkem/SpeakerEmu.h"

#include "common/AlgoTools.h"
#include "mfx/dsp/mix/Align.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::spkem
{

// clang-format off
const SpeakerEmu::ProtoTable SpeakerEmu::_proto_table {{
    {{ // "0"; stages 3 and 5..7 come from the parameters
        { 1, 0.311084777f, 1, 1, 0.357173085f, 1, 320 },
        { 1, 0.647843361f, 1, 1, 0.385895759f, 1, 1050 },
        { 1, 0.264776081f, 1, 1, 0.419641763f, 1, 1500 },
        { 1, 0, 0, 1, 0, 0, 1700 },
        { 1, 0.187447116f, 1, 1, 0.592759788f, 1, 10000 },
        { 1, 0, 0, 1, 0, 0, 6500 },
        { 1, 0, 0, 1, 0, 0, 6500 },
        { 1, 0, 0, 1, 0, 0, 6500 },
    }},
    {{ // "1A"
        { 0.34f, 0.448534787f, 1, 1, 0.769230783f, 1, 73 },
        { 0, 0, 1, 1, 0.8f, 1, 73 },
        { 1, 0.353553385f, 1, 1, 0.707106769f, 1, 144 },
        { 1, 0.612372458f, 1, 1, 0.408248276f, 1, 180 },
        { 1, 0.184390888f, 1, 1, 0.216930464f, 1, 300 },
        { 1, 0.115175113f, 1, 1, 0.177192479f, 1, 620 },
        { 1, 0.0494974777f, 0.98f, 1, 0.05f, 1, 760 },
        { 1, 0.1264911f, 1, 1, 0.079056941f, 1, 920 },
        { 1, 0.0673300326f, 1.02f, 1, 0.0666666701f, 1, 1100 },
        { 1, 0.145773798f, 1, 1, 0.428746462f, 1, 1580 },
        { 1, 0.3125f, 0.25f, 1, 0.625f, 1, 2200 },
        { 1, 1.31627274f, 0.866025388f, 1, 1.5199008f, 1.15470052f, 3300 },
        { 1, 0, 0, 1, 0.117647059f, 1, 3600 },
        { 1, 0.214285716f, 1, 1, 0.095238097f, 1, 5000 },
        { 1, 0.0562373474f, 1.02469504f, 1, 0.0548820347f, 0.975900114f, 7000 },
        { 1, 0.450693905f, 1, 1, 0.138675049f, 1, 9700 },
    }},
    {{ // "1B"
        { 0.34f, 0.448534787f, 1, 1, 0.769230783f, 1, 73 },
        { 0, 0, 1, 1, 0.8f, 1, 73 },
        { 1, 0.353553385f, 1, 1, 0.707106769f, 1, 130 },
        { 1, 0.52378279f, 1, 1, 0.261891395f, 1, 170 },
        { 0.8f, 1.69179392f, 0.89442718f, 1, 1.89148319f, 0.89442718f, 300 },
        { 1, 0.170685604f, 1.04880881f, 1, 0.162742347f, 0.953462601f, 870 },
        { 1, 0.231437743f, 1.18321598f, 1, 0.195600584f, 0.845154226f, 1780 },
        { 1, 0, 0, 1, 1.25f, 1, 3750 },
        { 1, 0.0484767966f, 0.94f, 1, 0.05f, 1, 3720 },
        { 1, 0, 0, 1, 1.25f, 1, 6000 },
        { 1, 0.279508501f, 1.25f, 1, 0.25f, 1, 8500 },
        { 1, 0.1f, 0.01f, 1, 1, 1, 10000 },
    }},
}};
// clang-format on

SpeakerEmu::SpeakerEmu(piapi::HostInterface& host)
    : _host(host)
{
    _pack.reserve(0, 0);
    dsp::mix::Align::setup();
    const ParamDescSet& desc_set = _desc.use_desc_set();
    _state_set.init(piapi::ParamCateg_GLOBAL, desc_set);
    _state_set.set_val_nat(desc_set, Param_TYPE, 0);
    // These are natural values, not normalised ones: 2.2387211 is 10^(7/20), or +7 dB, and the
    // treble level 0.0223872 is 10^(-33/20), or -33 dB.
    _state_set.set_val_nat(desc_set, Param_MID_LVL, 2.2387211);
    _state_set.set_val_nat(desc_set, Param_MID_FREQ, 1700);
    _state_set.set_val_nat(desc_set, Param_TREBLE_LVL, 0.0223872);
    _state_set.set_val_nat(desc_set, Param_TREBLE_FREQ, 6500);
    _state_set.set_val_nat(desc_set, Param_COMB_LVL, 0.125);
    _state_set.set_val_nat(desc_set, Param_CHANNELS, 0);
    for (int index = 0; index < Param_NBR_ELT; ++index)
    {
        _state_set.use_flag(index).add_observer(_flag);
    }
    // Reserving the largest set-up here means that set_config, called while processing audio,
    // finds its room and does not allocate.
    _pack.reserve(_max_nbr_stages, _max_nbr_chn);
    for (auto& line : _comb_arr)
    {
        line.set_max_delay_time(0.005);
    }
}

double SpeakerEmu::do_get_param_val(piapi::ParamCateg /*categ*/, int index, int /*note*/) const
{
    return _state_set.get_target(index);
}

int SpeakerEmu::do_reset(double sample_freq, int max_buf_len, int& latency)
{
    latency = 0;
    _sample_freq = float(sample_freq);
    _inv_fs = float(1.0 / sample_freq);
    _state_set.set_sample_freq(sample_freq);
    _state_set.clear_buffers();

    // Forces the first block after a reset to set up the pack. Until then update_filter returns
    // early, so the update_param call below only stores values and prototypes.
    _nbr_chn = 0;
    for (auto& line : _comb_arr)
    {
        line.set_extra_len(max_buf_len);
        line.set_sample_freq(sample_freq);
        line.update_buffer_size();
    }
    // Scales a delay of 24 samples at 44100 Hz to the current rate and rounds it: 48000 Hz gives
    // 26.12, hence 26. The clamp keeps the delay shorter than the line.
    _comb_dly = int(std::floor(float(sample_freq * 24 / 44100) + 0.5f));
    _comb_dly = std::clamp(_comb_dly, 0, _comb_arr[0].get_len() - 1);

    update_param(true);
    clear_buffers();
    _param_proc.req_steady_state();
    _state = State_ACTIVE;
    return 0;
}

// Returns at once unless the flag is raised or force is set. It reads targets, not ramped values,
// so the filter and comb settings change in one step between blocks.
void SpeakerEmu::update_param(bool force)
{
    if (_flag.get_state())
    {
        _flag.reset();
    }
    else if (!force)
    {
        return;
    }

    const int v = int(std::floor(float(_state_set.get_target_nat(Param_TYPE)) + 0.5f));
    _mid_lvl = float(_state_set.get_target_nat(Param_MID_LVL));
    _mid_freq = float(_state_set.get_target_nat(Param_MID_FREQ));
    _treble_lvl = float(_state_set.get_target_nat(Param_TREBLE_LVL));
    _treble_freq = float(_state_set.get_target_nat(Param_TREBLE_FREQ));
    _comb_lvl = float(_state_set.get_target_nat(Param_COMB_LVL));
    const int ch = int(std::floor(_state_set.get_target_nat(Param_CHANNELS) + 0.5));

    const int v_clamped = std::clamp(v, 0, _nbr_voicings - 1);
    // Voicings differ in stage count, for example 8 against 16, so the pack cannot take the new
    // coefficients yet. With _nbr_chn at zero, update_filter leaves it alone and the current block
    // still runs the old voicing.
    if (v_clamped != _voicing)
    {
        _voicing = v_clamped;
        _nbr_chn = 0; // the pack is set up again at the next block
    }

    if (_voicing == 0)
    {
        // High shelves: 1 at DC, A^2 at high frequencies.
        auto& proto = _proto[0];
        // A single shelf carries the whole mid level, so A is its square root: 2.2387 gives A =
        // 1.496 and A^2 = 2.2387 again.
        const float a_mid = std::sqrt(_mid_lvl);
        const float q_mid = std::sqrt(a_mid) / 1.5f;
        proto[3] = { 1, q_mid, a_mid, 1, q_mid / a_mid, 1 / a_mid, _mid_freq };
        // Three identical shelves share the treble level, so each has a gain of its cube root. For
        // 0.0223872 that is about 0.282, or -11 dB, and three in series make -33 dB.
        const float a_tre = std::sqrt(std::cbrt(_treble_lvl));
        const float q_tre = std::sqrt(a_tre) / 0.75f;
        for (int s = 5; s < 8; ++s)
        {
            proto[size_t(s)] = { 1, q_tre, a_tre, 1, q_tre / a_tre, 1 / a_tre, _treble_freq };
        }
        update_filter();
    }

    // The choice doubles as a bit mask: 1 selects channel 0 and 2 selects channel 1. Choice 0
    // becomes -1, whose bits are all set.
    _chn_mask = (ch != 0) ? ch : -1;
}

void SpeakerEmu::update_filter()
{
    if (_nbr_chn == 0)
    {
        return;
    }
    // Rows shorter than 16 stages end in zero-filled entries, whose denominator would be zero
    // below. The loop must therefore stop at the voicing's own count.
    const int nbr_stages = _nbr_stages_arr[size_t(_voicing)];
    for (int s = 0; s < nbr_stages; ++s)
    {
        const Proto& p = _proto[size_t(_voicing)][size_t(s)];
        const float k = algo::prewarp_cot(p._f, _inv_fs);
        const float k2 = k * k;
        // Scales the section so that its leading denominator coefficient is 1, which is why only
        // a1 and a2 are passed on.
        const float r = 1 / (p._a0 + p._a1 * k + p._a2 * k2);
        const float b0 = (p._b0 + p._b1 * k + p._b2 * k2) * r;
        const float b1 = 2 * (p._b0 - p._b2 * k2) * r;
        const float b2 = (p._b0 - p._b1 * k + p._b2 * k2) * r;
        const float a1 = 2 * (p._a0 - p._a2 * k2) * r;
        const float a2 = (p._a0 - p._a1 * k + p._a2 * k2) * r;
        for (int c = 0; c < _pack.get_nbr_chn(); ++c)
        {
            _pack.set_biq(s, c, b0, b1, b2, a1, a2);
        }
    }
}

void SpeakerEmu::clear_buffers()
{
    _comb_pos = 0;
    _pack.clear_buffers();
    for (auto& line : _comb_arr)
    {
        line.clear_buffers();
    }
}

void SpeakerEmu::do_process_block(piapi::ProcInfo& proc)
{
    const int nbr_spl = proc._nbr_spl;
    const int nbr_chn = std::min({ proc._nbr_chn_in, proc._nbr_chn_out, _max_nbr_chn });
    // Runs before update_param, so a voicing change found in this block is acted on in the next
    // one. The pack must have its new size before update_filter writes to it.
    if (nbr_chn != _nbr_chn)
    {
        _nbr_chn = nbr_chn;
        const int nbr_stages = _nbr_stages_arr[size_t(_voicing)];
        if (_pack.get_nbr_stages() != nbr_stages || _pack.get_nbr_chn() != nbr_chn)
        {
            _pack.set_config(nbr_stages, nbr_chn);
        }
        update_filter();
    }

    _param_proc.handle_msg(proc);
    _state_set.process_block(nbr_spl);
    update_param(false);
    if (_param_proc.is_clear_buffers())
    {
        clear_buffers();
    }

    _pack.process_block(proc._dst_arr, proc._src_arr, nbr_spl);

    // Feed-forward comb: out[t] = y[t] - g y[t - D].
    const float g = _comb_lvl;
    const int mask = _comb_arr[0].get_mask();
    for (int c = 0; c < nbr_chn; ++c)
    {
        float* line = _comb_arr[size_t(c)].get_buffer();
        float* dst = proc._dst_arr[c];
        int w = _comb_pos;
        for (int i = 0; i < nbr_spl; ++i)
        {
            // The filtered sample is stored before dst is overwritten, so the line holds y and not
            // the comb output; this keeps the comb free of feedback.
            line[w] = dst[i];
            // The mask wraps negative indices: with a line of 256, position 0 and delay 24 read
            // index 232.
            dst[i] -= g * line[(w - _comb_dly) & mask];
            w = (w + 1) & mask;
        }
    }
    // Advanced once after the loop, since each channel has to start from the same position.
    _comb_pos = (_comb_pos + nbr_spl) & mask;

    for (int c = 0; c < proc._nbr_chn_out; ++c)
    {
        const bool sel = ((_chn_mask >> c) & 1) != 0;
        if (!sel)
        {
            const int src = (c < proc._nbr_chn_in) ? c : 0;
            dsp::mix::Align::copy_1_1(proc._dst_arr[c], proc._src_arr[src], nbr_spl);
        }
        else if (c >= nbr_chn)
        {
            dsp::mix::Align::copy_1_1(proc._dst_arr[c], proc._dst_arr[0], nbr_spl);
        }
    }
}

} // namespace mfx::pi::spkem
