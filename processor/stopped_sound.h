#pragma once
// While the host's transport stands the plug-in still plays (on its own clock, or through the slots
// that keep running while stopped, with modulation that runs free), so a roll that started from the
// dry input would step on live input. This keeps what the stopped plug-in did to its input as a 2x2 gain map, fitted over
// the last millisecond, for the start fade to begin from. Silence while standing (a host
// playing back a track) leaves the map at identity, so such a roll starts the same way every time.
// [audio thread only]

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tessmar
{

class StoppedSound
{
public:
    struct Map
    {
        // out_left = ll * in_left + lr * in_right, out_right = rl * in_left + rr * in_right
        float ll = 1.0f, lr = 0.0f, rl = 0.0f, rr = 1.0f;
        bool identity = true;
    };

    void prepare(double sample_rate) noexcept;
    void reset() noexcept
    {
        _s = {};
        _quiet = _quiet_limit;
        _last_in = _last_out = {};
    }
    // One sub-block (at most 64 samples) of what the stopped plug-in took in and gave out.
    void add(const float* in_l, const float* in_r, const float* out_l, const float* out_r, int n) noexcept;

    Map map() const noexcept
    {
        const Sums& s = _s;
        Map m;
        if (!known())
            return m;
        double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
        const double det = s.ll * s.rr - s.lr * s.lr;
        if (s.ll > least && s.rr > least && det > 0.1 * s.ll * s.rr)
        {
            // Channels apart enough to tell them: each output from both inputs.
            a = (s.ol_l * s.rr - s.ol_r * s.lr) / det;
            b = (s.ol_r * s.ll - s.ol_l * s.lr) / det;
            c = (s.or_l * s.rr - s.or_r * s.lr) / det;
            d = (s.or_r * s.ll - s.or_l * s.lr) / det;
        }
        else if (s.ll >= s.rr)
        {
            // One channel, or two alike: everything is told by the left.
            a = s.ol_l / s.ll;
            c = s.or_l / s.ll;
            if (s.rr > least)
            {
                // Alike channels: the right input carries the same sound, so each output keeps
                // its own channel's share.
                d = s.or_r / s.rr;
                c = 0.0;
            }
        }
        else
        {
            d = s.or_r / s.rr;
            b = s.ol_r / s.rr;
            if (s.ll > least)
            {
                a = s.ol_l / s.ll;
                b = 0.0;
            }
        }
        const auto fit = [](double v, float& to)
        {
            if (!std::isfinite(v))
                return false;
            to = static_cast<float>(std::clamp(v, -4.0, 4.0));
            return true;
        };
        Map out;
        if (!fit(a, out.ll) || !fit(b, out.lr) || !fit(c, out.rl) || !fit(d, out.rr))
            return m;
        // A stopped plug-in that passed its input through: the plain start fade, bit for bit.
        constexpr float near = 1e-5f;
        out.identity = std::fabs(out.ll - 1.0f) < near && std::fabs(out.lr) < near && std::fabs(out.rl) < near &&
                       std::fabs(out.rr - 1.0f) < near;
        return out.identity ? m : out;
    }

    // What the last output held beyond `m` of the last input, each side: what a start that fades in
    // from `m` would cut at once (a tail the stopped plug-in played, a gain that moved within the
    // window). Nothing when the sound is not known, so a roll after silence starts alike every time.
    std::array<float, 2> residual(const Map& m) const noexcept
    {
        if (!known())
            return {};
        const float l = _last_out[0] - (m.ll * _last_in[0] + m.lr * _last_in[1]);
        const float r = _last_out[1] - (m.rl * _last_in[0] + m.rr * _last_in[1]);
        if (!std::isfinite(l) || !std::isfinite(r))
            return {};
        return { l, r };
    }

private:
    static constexpr float kFloor = 1e-4f; // -80 dBFS

    // About -80 dBFS over the window: too little sound to tell a gain by.
    static constexpr double least = 1e-6;
    bool known() const noexcept { return _quiet < _quiet_limit && _s.ll + _s.rr > least; }

    struct Sums
    {
        double ll = 0.0, rr = 0.0, lr = 0.0, ol_l = 0.0, ol_r = 0.0, or_l = 0.0, or_r = 0.0;
    };
    Sums _s;
    // What the sums keep after n more samples, for n = 0 .. 64.
    std::array<double, 65> _keep {};
    // The weight of a sample j places before a block's end: _weight[63 - j].
    std::array<float, 64> _weight {};
    int64_t _quiet_limit = 1;
    int64_t _quiet = 1;
    // The last sample of each side taken in and given out.
    std::array<float, 2> _last_in {}, _last_out {};
};

} // namespace tessmar
