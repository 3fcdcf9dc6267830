// Simple oversampled distortion: input high-pass, a level-dependent offset (bias), gain, 4x
// oversampling around a fixed asymmetric soft saturator.
#pragma once

#include "dist1/DistoSimpleDesc.h"
#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "fnd/AllocAlign.h"
#include "fnd/SingleObj.h"
#include "fnd/util/NotificationFlag.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"

#include <array>
#include <vector>

namespace mfx::pi::dist1
{

// Turns a signal into an asymmetrically saturated one, with all the curvature in shape() and the
// rest of the class preparing its input and holding state between blocks. do_reset() sizes the
// buffers and sets the oversampling filters, so it has to come before do_process_block(). Each
// channel owns its filters and base-rate buffers, while the 4x buffer is shared.
class DistoSimple final : public distcommon::FxFrame<DistoSimpleDesc>
{
public:
    explicit DistoSimple(piapi::HostInterface& host);

    // The saturator on one oversampled value.
    static inline float shape(float u) noexcept
    {
        // The shift moves the working point off the centre of the curve, and taking it away again
        // at the end keeps silence at practically zero.
        const float v = u + 0.025f;
        const float c = std::min(std::max(v, -0.125f), 0.125f);
        float y;
        if (c >= 0)
        {
            const float c2 = c * c;
            const float c4 = c2 * c2;
            // The slope reaches zero at c = 0.125, where y is about 0.111, so the curve meets the
            // clamp without a corner.
            y = c - 1864135.125f * (c4 * c4 * c);
        }
        else
        {
            // Here the slope reaches zero at c = -0.125 with y = -0.0625, so this side bends
            // earlier and flattens lower.
            y = c + 4 * c * c;
        }
        return y - 0.025f;
    }

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    class Channel
    {
    public:
        Channel() = default;
        distcommon::FirstOrder _hpf;
        algo::BiquadDbl _env_lpf;
        fnd::SingleObj<dsp::iir::Upsampler4xSimd<3, 8>> _us;
        fnd::SingleObj<dsp::iir::Downsampler4xSimd<3, 8>> _ds;
        BufAlign _buf_sig;
        BufAlign _buf_env;
    };

    void clear_buffers() noexcept;
    void update_hpf() noexcept;

    fnd::util::NotificationFlag _param_change_flag;
    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _gain = 0.1f;
    // 0 means not read yet; it lies below the parameter's range, so the first cutoff read counts
    // as a change.
    float _hpf_freq = 0;
    // Twice the bias parameter, as reached at the end of the last block.
    float _bias_term = 1;
    BufAlign _buf_ovr;
    std::array<Channel, 2> _chn_arr;
};

} // namespace mfx::pi::dist1
