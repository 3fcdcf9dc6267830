// Number display shared by the numeric parameter descriptors: an optional natural logarithm, a
// multiplier and an offset, then one of six display kinds (plain, integer, note name, fraction, ratio,
// ratio with infinity). A display preset selects kind, log, multiplier and offset in one step.
// Texts are UTF-8, bounded in bytes, never cut inside a character. Works in fixed stack buffers.
#pragma once

#include <string>

namespace mfx
{
namespace pi
{
namespace param
{

class HelperDispNum
{
public:
    enum Preset : int
    {
        Preset_FLOAT_STD = 0, // the value unchanged
        Preset_FLOAT_PERCENT, // x100
        Preset_FLOAT_MILLI,   // x1000 (seconds shown in ms)
        Preset_FLOAT_MICRO,   // x1e6
        Preset_DB,            // decibels of a linear gain
        Preset_DB_FROM_LOG2,  // decibels of a value in octaves
        Preset_INT_BASE_0,    // whole number
        Preset_INT_BASE_1,    // whole number counted from 1
        Preset_MIDI_NOTE,     // note name of a note number
        Preset_SEMITONES_FROM_RATIO,
        Preset_CENTS_FROM_RATIO,
        Preset_FREQ_NOTE, // note name of a frequency in Hz
        Preset_FRAC_STD,  // whole number and fraction
        Preset_RATIO,     // "x:1" / "1:x"
        Preset_RATIO_INF, // "1:x" / "x:1", 0 shown as infinity

        Preset_NBR_ELT
    };

    enum Kind : int
    {
        Kind_PLAIN = 0,
        Kind_INT,
        Kind_NOTE,
        Kind_FRAC,
        Kind_RATIO,
        Kind_RATIO_INF
    };

    static constexpr int _err_conv = -1000;

    // A preset at or above Preset_NBR_ELT changes nothing. Keeps format and range.
    void set_preset(Preset preset);
    void set_range(double nat_min, double nat_max);
    // Stored as given; it must consume exactly one double (plain, integer and ratio kinds).
    void set_print_format(const char* format);
    void set_scale(double mult) { _mult = mult; }
    void set_offset(double offset) { _offset = offset; }
    void set_log(bool log_flag) { _log_flag = log_flag; }
    void set_kind(Kind kind) { _kind = kind; }

    double get_scale() const { return _mult; }
    double get_offset() const { return _offset; }
    double get_nat_min() const { return _nat_min; }
    double get_nat_max() const { return _nat_max; }
    bool is_log() const { return _log_flag; }
    Kind get_kind() const { return _kind; }
    const std::string& get_print_format() const { return _format; }

    // Writes the display text, at most max_len bytes plus the terminating zero (txt must hold
    // max_len + 1 bytes).
    void conv_to_str(double nat, char* txt, long max_len) const;
    // 0 with nat set (clamped to the range) on success, _err_conv with nat unchanged otherwise.
    int conv_from_str(const char* txt, double& nat) const;

    // Best fraction num/den for 0 <= val < 1 within a length budget, from a fixed denominator list.
    static void find_frac(int& num, int& den, double val, long len);

private:
    double _mult = 1;
    double _offset = 0;
    double _nat_max = 0;
    double _nat_min = 0;
    std::string _format = "%f";
    Kind _kind = Kind_PLAIN;
    bool _log_flag = false;
};

} // namespace param
} // namespace pi
} // namespace mfx
