/*
 * Drives an eight-band noise gate block by block and derives level suggestions from what the gate
 * reports. Each running block packs settings into a control row, queues changed levels as events,
 * calls the gate, then reads one band's reports back from the same row. Those reports fill two
 * histories, which learn turns into one value per band when a button rises. Dry/wet and the on/off
 * fade follow, using input copies taken before the gate ran. Blocks that are fully dry or switched
 * off skip the gate and clear the analysis data, but not the histories.
 */
#include "Turnix_FX_Noise_Bleach.h"

#include "mfx/piapi/ProcInfo.h"
#include "nzbl/NoiseBleach.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Added once per sample, so a full on/off fade lasts about 200 samples.
constexpr float kFadeStep = 0.005f;
constexpr float kAuxStep = 0.001f;

// Entries 0 to 15 come in pairs per band: the level of band b at 2 * b and its solo at 2 * b + 1.
enum
{
    LRLink = 16,
    Gate = 17,
    Clean = 18,
    Bleach = 19,
    General = 20,
    DryWet = 32,
    On = 33
};

// Band factors of the learn rules.
constexpr float kBleachFactor[8] = { 2.26f, 1.8f, 1.6f, 1.4f, 1.24f, 1.15f, 1.11f, 0.9f };
constexpr float kCleanFactor[8] = { 2.3f, 1.85f, 1.7f, 1.5f, 1.25f, 1.15f, 1.1f, 1.0f };
constexpr float kGateFactor[8] = { 2.0f, 1.8f, 1.6f, 1.4f, 1.3f, 1.2f, 1.1f, 1.0f };

float finite_or_zero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// Copies n samples, a non-finite one as silence: the gate's envelopes would keep it forever.
void copy_finite(float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = finite_or_zero(src[i]);
}
} // namespace

Turnix_FX_Noise_Bleach::Turnix_FX_Noise_Bleach(double sampleRate)
{
    work = std::make_unique<WorkBuffer[]>(8);
    for (int c = 0; c < 8; ++c)
        std::fill(std::begin(work[std::size_t(c)].data), std::end(work[std::size_t(c)].data), 0.0f);
    // Zero, negative and NaN rates all fail this test and fall back to 44100, which keeps the
    // division below valid.
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = static_cast<float>(1.0 / sample_rate);
    for (int b = 0; b < kBands; ++b)
    {
        link_target[b] = -1;
        link_mode[b] = 1.0f;
        bypass[b] = false;
        spare_index[b] = -1;
        spare_value[b] = 0.0f;
    }
    // -1 differs from the constant global level of 1.0, so that level is sent in the first running
    // block.
    std::fill(std::begin(last_sent), std::end(last_sent), -1.0f);
    plugin = std::make_unique<mfx::pi::nzbl::NoiseBleach>(host);
    int latency = 0; // the dry path is not delayed: the reported latency is not used
    plugin->reset(sample_rate, kMaxBlock, latency);
    // -1 marks an entry as not yet written; learn refuses to work while one is left in either
    // history.
    for (auto& row : history_a)
        std::fill(std::begin(row), std::end(row), -1.0f);
    for (auto& row : history_b)
        std::fill(std::begin(row), std::end(row), -1.0f);
}

Turnix_FX_Noise_Bleach::~Turnix_FX_Noise_Bleach() = default;

void Turnix_FX_Noise_Bleach::set_Samplerate(double sampleRate)
{
    sample_rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverse_sample_rate = static_cast<float>(1.0 / sample_rate);
    int latency = 0;
    plugin->reset(sample_rate, kMaxBlock, latency);
}

// Clears what the last blocks reported and flags all bands as updated. The histories,
// analysis_band and history_index stay, so collecting resumes where it stopped.
void Turnix_FX_Noise_Bleach::analysis_reset() noexcept
{
    for (auto& row : band_display)
        std::fill(std::begin(row), std::end(row), 0.0f);
    std::fill(std::begin(record_a), std::end(record_a), 0.0f);
    std::fill(std::begin(record_b), std::end(record_b), 0.0f);
    std::fill(std::begin(record_c), std::end(record_c), 0.0f);
    std::fill(std::begin(band_peaks), std::end(band_peaks), 0.0f);
    std::fill(std::begin(band_updated), std::end(band_updated), true);
}

// Moves aux_gain towards the target by at most kAuxStep per sample, so the side chain follows
// dry/wet changes without a jump.
void Turnix_FX_Noise_Bleach::scale_aux(float* aux3, float* aux4, float target, int n) noexcept
{
    float g = aux_gain;
    if (g == target)
    {
        // At a settled gain of 1 the samples are left untouched, and at 0 they are overwritten
        // with zeros.
        if (g <= 0.0f)
        {
            std::fill(aux3, aux3 + n, 0.0f);
            std::fill(aux4, aux4 + n, 0.0f);
        }
        else if (g != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                aux3[i] *= g;
                aux4[i] *= g;
            }
        return;
    }
    // Each sample takes the gain before its step: a ramp from 0 to 1 lasts 1000 samples.
    for (int i = 0; i < n; ++i)
    {
        aux3[i] *= g;
        aux4[i] *= g;
        if (g < target)
            g = std::min(g + kAuxStep, target);
        else if (g > target)
            g = std::max(g - kAuxStep, target);
    }
    aux_gain = g;
}

// Queues a level at the start of the block. The pointer list refers into events, so an entry must
// stay unchanged until process_block has returned.
void Turnix_FX_Noise_Bleach::add_event(int index, float value) noexcept
{
    if (nbr_events >= kParams)
        return;
    events[nbr_events] = mfx::piapi::EventTs::make_param(0, index, value);
    event_ptrs[nbr_events] = &events[nbr_events];
    ++nbr_events;
}

// Reduces each band's 256 reports to one value in 0..1. BLEACH and CLEAN scale the highest report,
// GATE the mean. With a highest report of 0.5, band 0 gets 0.5 * 2.26 * 0.46 = 0.52 from BLEACH
// and 0.5 * 2.3 * 0.33 = 0.38 from CLEAN; a mean of 0.5 gives 0.5 * 2.0 * 0.4 = 0.4 from GATE.
void Turnix_FX_Noise_Bleach::learn(bool clean, bool bleach, const Noise_Bleach_Inputs& in) noexcept
{
    // Only a full history (2,048 running blocks) can be learned from.
    for (int b = 0; b < kBands; ++b)
        for (int h = 0; h < kHistory; ++h)
            if (history_a[b][h] == -1.0f || history_b[b][h] == -1.0f)
                return;
    bool solo = false;
    for (int b = 0; b < kBands; ++b)
        solo = solo || in.value[2 * b + 1][0] > 0.5f;
    for (int b = 0; b < kBands; ++b)
    {
        learned_values[b] = 0.0f;
        float sum = 0.0f;
        float high = 0.0f;
        float low = 100.0f;
        for (int h = 0; h < kHistory; ++h)
        {
            sum += history_b[b][h];
            high = std::max(high, history_b[b][h]);
            low = std::min(low, history_a[b][h]);
        }
        // The factor is one over kHistory and has to change with it.
        const float mean = sum * (1.0f / 256.0f);
        // A band with hardly any level, or with reports that never vary below the limit of 10,
        // keeps the 0 set above. This test runs before the solo test, so such a band reads 0 and
        // not -1 even when a solo leaves it out.
        if (!(mean > 0.001f && high > low))
            continue;
        if (solo && !(in.value[2 * b + 1][0] > 0.5f))
        {
            learned_values[b] = -1.0f;
            continue;
        }
        float x;
        if (bleach)
            x = high * kBleachFactor[b] * 0.46f;
        else if (clean)
            x = high * kCleanFactor[b] * 0.33f;
        else
            x = mean * kGateFactor[b] * 0.4f;
        // The negated comparison also catches NaN, which becomes 0.
        learned_values[b] = !(x >= 0.0f) ? 0.0f : std::min(x, 1.0f);
    }
    learned = true;
}

void Turnix_FX_Noise_Bleach::process(float* left, float* right, float* aux3, float* aux4, const Noise_Bleach_Inputs& in,
                                     bool waveforms, int n) noexcept
{
    waveform_flag = waveforms;
    // The copies and band rows hold kMaxBlock samples, so a longer block is cut to that length.
    n = std::min(n, kMaxBlock);
    const float* dw = in.value[DryWet];
    const bool aux = aux3 != nullptr && aux4 != nullptr;
    // Must come before scale_aux: the gain then already equals its target, and the side chain
    // starts without a ramp from its old value.
    if (aux_restart && n >= 1)
    {
        aux_restart = false;
        aux_gain = finite_or_zero(dw[0]);
    }
    // The side chain rides on its gain even in blocks that go no further.
    if (aux && n >= 1)
        scale_aux(aux3, aux4, finite_or_zero(dw[0]), n);
    // Only a constant dry/wet of exactly 0 ends the block here; a per-sample curve that starts at
    // 0 still runs.
    if (n < 1 || (in.per_sample[DryWet] == 0 && dw[0] == 0.0f))
    {
        analysis_reset();
        return;
    }
    const bool on = in.value[On][0] > 0.5f;
    if (fade_level == 0.0f)
    {
        if (!on)
        {
            analysis_reset();
            return;
        }
        // The first sample after switching on needs a level above zero, because zero is what marks
        // the effect as idle.
        fade_level = kFadeStep;
    }

    const auto bytes = sizeof(float) * static_cast<size_t>(n);
    std::memcpy(dry_l, left, bytes);
    std::memcpy(dry_r, right, bytes);
    // Decided before the audio is processed, since the gate's output replaces the input in place
    // and the fade needs the original.
    const bool fading = fade_level < 1.0f || !on;
    if (fading)
    {
        std::memcpy(fade_l, left, bytes);
        std::memcpy(fade_r, right, bytes);
    }

    // Band channels and the control block start empty in every block.
    for (auto& row : scratch)
        std::fill(std::begin(row), std::end(row), 0.0f);
    // Destination 20 is row 16 of scratch, as the first four destinations live in work. The row
    // carries settings into the call and is read for reports after it.
    float* control = scratch[kControl - 4];
    for (int b = 0; b < kBands; ++b)
    {
        control[b] = static_cast<float>(link_target[b]);
        control[8 + b] = link_mode[b];
        control[16 + b] = bypass[b] ? 1.0f : 0.0f;
        control[24 + b] = static_cast<float>(spare_index[b]);
        control[32 + b] = spare_value[b];
        control[40 + b] = in.value[2 * b + 1][0] > 0.5f ? 1.0f : 0.0f;
    }
    control[48] = in.value[LRLink][0] > 0.5f ? 1.0f : 0.0f;
    control[49] = in.value[General][0];
    control[50] = aux ? 1.0f : 0.0f;
    control[51] = static_cast<float>(analysis_band);
    control[52] = waveform_flag ? 1.0f : 0.0f;

    // Remembers the button state only in blocks that get this far. A button already held when the
    // effect starts running therefore counts as a press if it was last seen released.
    auto edge = [](bool& previous, const float* v)
    {
        const bool current = v[0] > 0.5f;
        const bool rose = current && !previous;
        previous = current;
        return rose;
    };
    const bool gateEdge = edge(previous_gate, in.value[Gate]);
    const bool cleanEdge = edge(previous_clean, in.value[Clean]);
    const bool bleachEdge = edge(previous_bleach, in.value[Bleach]);

    // The global level is a constant 1.0, sent once; band levels when changed or running per sample.
    nbr_events = 0;
    if (last_sent[0] != 1.0f)
    {
        last_sent[0] = 1.0f;
        add_event(0, 1.0f);
    }
    for (int k = 0; k < kBands; ++k)
    {
        const float v = in.value[2 * k][0];
        // A level that runs per sample is sent once per block with its first value, even if that
        // value has not changed.
        if (in.per_sample[2 * k] == 0 && v == last_sent[k + 1])
            continue;
        last_sent[k + 1] = v;
        add_event(k + 1, v);
    }

    float* inL = work[0].data;
    float* inR = work[1].data;
    float* outL = work[2].data;
    float* outR = work[3].data;
    copy_finite(inL, left, n);
    copy_finite(inR, right, n);
    if (aux)
    {
        copy_finite(work[4].data, aux3, n);
        copy_finite(work[5].data, aux4, n);
    }
    // Without a side chain its two outputs are null, and control entry 50 is 0 to match.
    float* dst[kControl + 1] = { outL, outR, aux ? work[6].data : nullptr, aux ? work[7].data : nullptr };
    for (int d = 4; d <= kControl; ++d)
        dst[d] = scratch[d - 4];
    const float* const src[4] = { inL, inR, work[4].data, work[5].data };
    mfx::piapi::ProcInfo proc;
    proc._dst_arr = dst;
    proc._src_arr = src;
    proc._nbr_chn_in = 2;
    proc._nbr_sig_in = -1;
    proc._nbr_chn_out = kControl + 1;
    proc._nbr_sig_out = -1;
    proc._reserved = 0;
    proc._nbr_spl = n;
    // event_ptrs has one place more than kParams for this entry: nine levels and the reset make
    // ten at most.
    if (plugin_restart)
    {
        // After the levels: they then stand on their targets, with the bands cleared.
        event_ptrs[nbr_events++] = &restart_event;
        plugin_restart = false;
    }
    proc._evt_arr = event_ptrs;
    proc._nbr_evt = nbr_events;
    plugin->process_block(proc);
    nbr_events = 0;

    for (int i = 0; i < n; ++i)
    {
        left[i] = finite_or_zero(outL[i]);
        right[i] = finite_or_zero(outR[i]);
    }
    if (aux)
        for (int i = 0; i < n; ++i)
        {
            aux3[i] = finite_or_zero(work[6].data[i]);
            aux4[i] = finite_or_zero(work[7].data[i]);
        }

    // Analysis of one band per block: all eight every eight blocks, a full history in 2,048.
    const int c = analysis_band;
    const int h = history_index;
    const float* bandL = scratch[c];
    const float* bandR = scratch[8 + c];
    for (int i = 0; i < n; ++i)
        band_display[c][i] = std::clamp(finite_or_zero((bandL[i] + bandR[i]) * 0.5f), -1.0f, 1.0f);
    const float v = finite_or_zero(control[16 + c]);
    // Only this copy is limited; learn takes its lowest value from here and its highest value and
    // sum from history_b.
    history_a[c][h] = std::min(v, 10.0f);
    history_b[c][h] = v;
    record_a[c] = finite_or_zero(control[8 + c]);
    record_b[c] = finite_or_zero(control[c]);
    record_c[c] = v;
    band_updated[c] = true;
    analysis_band = (c + 1) % kBands;
    if (analysis_band == 0)
        history_index = (h + 1) % kHistory;

    // Peaks jump up to the band's latest report and otherwise fall by 1.0 per second, whatever the
    // block length: 64 frames at 44100 Hz take off about 0.00145.
    for (int b = 0; b < kBands; ++b)
    {
        if (band_peaks[b] < record_c[b])
            band_peaks[b] = record_c[b];
        else
            band_peaks[b] = std::max(band_peaks[b] - static_cast<float>(n) * inverse_sample_rate, 0.0f);
    }

    // The edge is used up even if learn returns early, so a press made before the histories are
    // full has to be repeated.
    if (gateEdge || cleanEdge || bleachEdge)
        learn(cleanEdge, bleachEdge, in); // BLEACH before CLEAN before GATE

    if (in.per_sample[DryWet] != 0 || dw[0] != 1.0f)
    {
        const int64_t ps = in.per_sample[DryWet] != 0 ? 1 : 0;
        for (int i = 0; i < n; ++i)
        {
            // Both parts are at full level in the middle and only one drops on either side: 0.25
            // gives wet 0.5 and dry 1, 0.5 gives 1 and 1, 0.75 gives wet 1 and dry 0.5.
            const float w = clamp01(finite_or_zero(dw[i * ps]));
            const float wet = std::min(2.0f * w, 1.0f);
            const float dry = std::min(2.0f - 2.0f * w, 1.0f);
            left[i] = left[i] * wet + dry_l[i] * dry;
            right[i] = right[i] * wet + dry_r[i] * dry;
        }
    }

    // The level moves after each sample is mixed. Once it reaches 0 with the switch off, the
    // output is the plain input, so the next block can return early without a click.
    if (fading)
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * fade_level + fade_l[i] * (1.0f - fade_level);
            right[i] = right[i] * fade_level + fade_r[i] * (1.0f - fade_level);
            fade_level = on ? std::min(fade_level + kFadeStep, 1.0f) : std::max(fade_level - kFadeStep, 0.0f);
        }
}
