// Wah pedal modelled on its circuit: a high-pass input stage with the transistor stage's negative
// gain, then a resonator whose recursion carries an asymmetric soft clipper. The pedal position
// moves the resonator's denominator only.
#pragma once

#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"
#include "wah2/Wah2Desc.h"

#include <array>

namespace mfx::pi::wah2
{

class Wah2 : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_types = 6;
    static constexpr int _nbr_specs = 12;

    explicit Wah2(piapi::HostInterface& host);

    void update_param(bool force);

    // Component values per type: resistors c0..c3, c7, c8, c11 (ohms), current gain c4,
    // capacitors c5, c6 (farads), inductor c10 (henries), c9 how c8 combines (0 alone,
    // 1 parallel with c7, 2 parallel with the transistor's input resistance).
    static const float _spec_arr[_nbr_types][_nbr_specs];

    // Output shaper of the resonator: limits to -0.92..+1.0 with zero slope at both ends.
    static float shape(float v) noexcept;

protected:
    int do_get_state() const override { return _state; }
    double do_get_param_val(piapi::ParamCateg categ, int index, int note) const override;
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    class Channel
    {
    public:
        // Input stage
        float _b0 = 1;
        float _b1 = 0;
        float _a1 = 0;
        float _x_prev = 0;
        float _y_prev = 0;
        // Resonator memories
        float _x1 = 0;
        float _x2 = 0;
        float _y1 = 0;
        float _y2 = 0;

        void clear() noexcept { _x_prev = _y_prev = _x1 = _x2 = _y1 = _y2 = 0; }
    };

    // Resonator coefficients divided by the current a0.
    struct Coefs
    {
        float _b0;
        float _b1;
        float _b2;
        float _a1;
        float _a2;
    };

    void clear_buffers() noexcept;
    static inline float process_sample(Channel& chn, const Coefs& cf, float x_in) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    Wah2Desc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _flag_any;
    fnd::util::NotificationFlagCascadeSingle _flag_pos;
    fnd::util::NotificationFlagCascadeSingle _flag_type;

    float _sample_freq = 0;
    float _inv_fs = 0;
    std::array<Channel, 2> _chn_arr;
    int _type = 0;
    // Resonator: numerator, current denominator, the type's base denominator, the position terms.
    float _b0 = 1;
    float _b1 = 0;
    float _b2 = 0;
    float _a0c = 1;
    float _a1c = 0;
    float _a2c = 0;
    float _a0 = 1;
    float _a1 = 0;
    float _a2 = 0;
    float _d0 = 0;
    float _d1 = 0;
    float _d2 = 0;
    float _inv_a0c = 1;
};

} // namespace mfx::pi::wah2
