/*
 * Plays the 39 waves through looping resamplers, one per wave and channel, with pitch in 1/65,536
 * octave where 0 means one table sample per output frame. The constructor fills the pitch table
 * and builds every player. After that a caller turns a rate into a pitch with pitch_for_rate,
 * passes it to set_pitch and calls render, while each resampler carries its own reading position
 * from block to block. Callers must keep slot within 0 to 38 and channel within 0 to 1, since both
 * index the player array directly.
 */
#include "Turnix_FX_Osc_Bank.h"

#include "rsplold/InterpPack.h"
#include "rsplold/MipMapFlt.h"
#include "rsplold/ResamplerFlt.h"

#include <algorithm>
#include <cmath>

namespace
{
// The players' one-sided mip-map decimation filter, centre tap first.
const double kMipFilter[41] = {
    0.4900274,      0.31763828,     0.0099089304,  -0.1041019,     -0.0097195506, 0.060371604,   0.0094113741,
    -0.040958669,   -0.0089936871,  0.029718064,   0.0084795915,   -0.02225966,   -0.0078847567, 0.01690352,
    0.0072266101,   -0.012869962,   -0.006524812,  0.0097469613,   0.0057984614,  -0.007294029,  -0.0050674579,
    0.0053583612,   0.0043470454,   -0.0038382343, -0.0036577471,  0.0026552766,  0.0030098921,  -0.0017501935,
    -0.0024173227,  0.0010764668,   0.0018863741,  -0.00059035985, -0.0014273317, 0.00026186297, 0.0010430071,
    -5.6384484e-05, -0.00076416187, -5.207707e-05, 0.00073218386,  0.00065268134, 0.00019916125,
};
} // namespace

// The resampler is declared last so that it is destroyed first, while the interpolator and the
// table it was given still exist.
struct Wave_Osc_Bank::Player
{
    std::unique_ptr<rsplold::InterpPack> interp;
    std::unique_ptr<rsplold::MipMapFlt> table;
    std::unique_ptr<rsplold::ResamplerFlt> resampler;
};

Wave_Osc_Bank::Wave_Osc_Bank(const Frame_for_Ombrel2* frames)
    : players(std::make_unique<Player[]>(2 * kSlots))
{
    log_pitch[0] = -36000.0;
    double x = 0.025;
    for (int k = 1; k < kLogTableSize && x <= 102.0; ++k)
    {
        // 17.3123 is 12 / ln 2, so this is log2(x) in 1/65,536 octaves: x = 1 at k = 40 gives 0, x
        // = 2 at k = 80 gives 65,536.
        log_pitch[k] = std::floor(std::log(x) * 17.31234059231 * (65536.0 / 12.0) + 0.5);
        x += 0.025;
    }

    for (int s = 0; s < kSlots; ++s)
        for (int c = 0; c < 2; ++c)
        {
            Player& p = players[static_cast<size_t>(2 * s + c)];
            p.interp = std::make_unique<rsplold::InterpPack>();
            p.table = std::make_unique<rsplold::MipMapFlt>();
            p.table->set_loop(true);
            p.table->init_sample(kWaveFrameSize, 80, 80, 12, kMipFilter, 41);
            p.table->fill_sample(frames[s], kWaveFrameSize);
            p.table->check_sample_and_build_mip_map();
            p.resampler = std::make_unique<rsplold::ResamplerFlt>();
            p.resampler->set_interp(*p.interp);
            p.resampler->set_sample(*p.table);
            p.resampler->set_playback_pos(0);
            p.resampler->set_pitch(0);
        }
}

Wave_Osc_Bank::~Wave_Osc_Bank() = default;

int32_t Wave_Osc_Bank::pitch_for_rate(double y) const noexcept
{
    // The negated test also turns NaN into 0.01.
    if (!(y > 0.0))
        y = 0.01;
    if (y < 100.0)
    {
        // Entries are 0.025 apart, hence the factor 40. With y below 100, i + 1 stays near 4,000,
        // inside the entries filled up to x = 102.
        const double at = 40.0 * y;
        const auto i = static_cast<int>(at);
        const double f = at - i;
        return static_cast<int32_t>(log_pitch[i] * (1.0 - f) + log_pitch[i + 1] * f);
    }
    return static_cast<int32_t>(std::floor(std::log(std::min(y, 1e6)) * 94548.4622 + 0.5));
}

void Wave_Osc_Bank::set_pitch(int slot, int channel, int32_t pitch) noexcept
{
    players[static_cast<size_t>(2 * slot + channel)].resampler->set_pitch(pitch);
}

void Wave_Osc_Bank::restart(int slot, int channel, double position) noexcept
{
    auto& r = *players[static_cast<size_t>(2 * slot + channel)].resampler;
    r.clear_buffers();
    // floor wraps in both directions: 1,024 becomes 0 and -10 becomes 1,014.
    const double wrapped =
        std::isfinite(position) ? position - std::floor(position / kWaveFrameSize) * kWaveFrameSize : 0.0;
    // The position is 32.32 fixed point, so table sample 512 becomes 2^41.
    r.set_playback_pos(static_cast<int64_t>(wrapped * 4294967296.0));
}

void Wave_Osc_Bank::restart_all() noexcept
{
    for (int i = 0; i < 2 * kSlots; ++i)
    {
        auto& r = *players[static_cast<size_t>(i)].resampler;
        // The pitch first: the clear sets the reading up for the pitch it finds.
        r.set_pitch(0);
        r.clear_buffers();
        r.set_playback_pos(0);
    }
}

void Wave_Osc_Bank::render(int slot, int channel, float* dst, int n) noexcept
{
    players[static_cast<size_t>(2 * slot + channel)].resampler->interpolate_block(dst, n);
}
