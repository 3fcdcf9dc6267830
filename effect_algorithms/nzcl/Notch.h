// Level-dependent notch: subtracts the band around its centre in proportion to how close the
// band's level is to a threshold (all of it at or below the threshold, none from K times above).
#pragma once

#include "mfx/dsp/iir/Biquad.h"

namespace mfx::pi::nzcl
{

class Notch
{
public:
    // band_buf: work buffer of at least max_buf_len samples, shared with other notches.
    void reset(float sample_freq, int max_buf_len, float* band_buf) noexcept;
    void set_freq(float freq) noexcept;
    void set_q(float q) noexcept;
    void set_thr(float thr) noexcept;
    void clear_buffers() noexcept;
    // dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;

    float get_attack_time() const noexcept { return _atk_time; }
    float get_release_time() const noexcept { return _rls_time; }
    float get_envelope() const noexcept { return _env; }

private:
    void update_coef() noexcept;
    float compute_depth(float env) const noexcept;

    float _sample_freq = 0;
    float _inv_fs = 0;
    int _max_buf_len = 0;
    float _freq = 5000;
    float _q = 0.25f;
    float _thr = 1;
    float _ratio = 20; // K
    bool _dirty_flag = true;
    dsp::iir::Biquad _bpf;
    float _env_fs = 44100;
    float _atk_time = 0.001f;
    float _rls_time = 0.1f;
    float _env = 0;
    float _atk_coef = 0.022421f;
    float _rls_coef = 0.00022673f;
    float* _band_ptr = nullptr;
};

} // namespace mfx::pi::nzcl
