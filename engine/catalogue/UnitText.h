// Value text of a parameter: the unit names and the text of a normalised value for a unit code.
//
// Every function appends to a string the caller owns and keeps no state, so any thread may call
// it at any time. The LabelText overloads never allocate for the own unit codes 0..126 (library
// codes of 10000 and above build the effect's descriptor); the engine thread uses those. The
// juce::String overloads produce the same text for the editor, the host and the processor.
// The system installs no translation table, so every fixed word appears as written.
#pragma once

#include "catalogue/LabelText.h"

#include <juce_core/juce_core.h>

namespace tessmar::catalogue
{

// Choice index rule for a list of n + 1 entries: n at v >= 1, 0 at v <= 0 (and for NaN), else
// floor((v + 0.5/n) x n) in single precision, limited to n.
int choice_index(float v, int n) noexcept;

// Unit name of a code 0..126, nullptr for every other code.
const char* unit_name(int unit) noexcept;

// Appends the text of v for the unit code. NaN shows as 0.
void unit_label(LabelText& out, bool shortForm, int unit, float v);

} // namespace tessmar::catalogue

void UNIT_get_LABEL(bool shortForm, juce::String& out, int unit, float v);
void UNIT_get_LABEL(bool shortForm, tessmar::catalogue::LabelText& out, int unit, float v);

// Appends the unit's name; codes outside 0..126 append nothing.
void UNIT_getString_UNIT(juce::String& out, int unit);

// Sharp note name and octave, note 60 being "C3"; a negative note appends nothing.
void UNIT_note_to_string(juce::String& out, int note);
void UNIT_note_to_string(tessmar::catalogue::LabelText& out, int note) noexcept;

// The value-text formatters, each in both forms.
#define TESSMAR_UNIT_FORMATTERS(X)                     \
    X(UNIT_getString_Time_Second_or_MS)                \
    X(UNIT_getString_Pan)                              \
    X(UNIT_getString_Percent_DW)                       \
    X(UNIT_getString_CrossFade)                        \
    X(UNIT_getString_CrossFadeSqr)                     \
    X(UNIT_getString_dB)                               \
    X(UNIT_getString_dB_expX)                          \
    X(UNIT_getString_KALP_UNIT_RZ_SF_GAIN)             \
    X(UNIT_getString_STABLE_FILTER_FREQ)               \
    X(UNIT_getString_MOOGFILTER_FREQ)                  \
    X(UNIT_getString_Mult_100)                         \
    X(UNIT_getString_Mult_10)                          \
    X(UNIT_getString_KALP_UNIT_KS_ENV_TIME)            \
    X(UNIT_getString_KALP_UNIT_KALP_VORO_VC_OSC2_TYPE) \
    X(UNIT_getString_RZ_COLORME_VOWELS)                \
    X(UNIT_getString_RZ_COLORME_VOWELS_N_SET)          \
    X(UNIT_getString_RZ_COLORME_VOWEL_NUM)             \
    X(UNIT_getString_KALP_UNIT_RZ_MOOGLPF_MODE)        \
    X(UNIT_getString_VOCAL_FREEZE_MODE)                \
    X(UNIT_getString_KALP_UNIT_RZ_SF_SYNTH_MODE)       \
    X(UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE)       \
    X(UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE_s)     \
    X(UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE)      \
    X(UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE_s)    \
    X(UNIT_getString_KALP_UNIT_KALP_VORO_FX_TYPE)      \
    X(UNIT_getString_KALP_UNIT_KALP_VORO_VC_O_WS_TYPE) \
    X(UNIT_getString_KALP_UNIT_MIDI_FX_COLOR)          \
    X(UNIT_getString_16TH_OFFSET)                      \
    X(UNIT_getString_RINGMOD_OSYNC_DIV)                \
    X(UNIT_getString_VISUALIZER_MODE)                  \
    X(UNIT_getString_PAN_LAW)                          \
    X(UNIT_getString_LOOP_DELAY_MODE)                  \
    X(UNIT_getString_RATE_BAR_X_16)

#define TESSMAR_DECLARE_UNIT_FORMATTER(name) \
    void name(juce::String& out, float v);   \
    void name(tessmar::catalogue::LabelText& out, float v) noexcept;
TESSMAR_UNIT_FORMATTERS(TESSMAR_DECLARE_UNIT_FORMATTER)
#undef TESSMAR_DECLARE_UNIT_FORMATTER
