// The slot side of Live Control (type 9) and the recorder (type 13): the forms in which each
// parameter's sub-block values reach the effect.
#include "slot/Engine_FX.h"

#include "SG_Processor.h"
#include "Turnix_FX_DAD2.h"
#include "Turnix_FX_oldFilter.h"
#include "slot/Engine_FX_Params.h"

void Engine_FX::process_live_control(float* left, float* right, juce::MidiBuffer& midi, int subBlockStart, int n)
{
    if (FX_LIVE_CONTROL == nullptr)
        return;
    SG_Processor* const* q = SG_PROC;
    // The level taken at start-up is "Level"'s last value by its own per-sample flag.
    FX_LIVE_CONTROL->process(left, right, n, midi, subBlockStart, fx_param::on(q[11]->values),
                             fx_param::step_index(q[1]->values[0], 15), fx_param::step_index(q[2]->values[0], 15),
                             fx_param::on(q[3]->values), fx_param::last(q[6]->values, q[6]->per_sample, n));
}

void Engine_FX::set_Key_State(const Live_Key_State* keys) noexcept
{
    KEY_STATE = keys;
    if (FX_LIVE_CONTROL != nullptr)
        FX_LIVE_CONTROL->key_source = keys;
}

void Engine_FX::process_recorder(float* left, float* right, int n)
{
    if (FX_DAD2 == nullptr)
        return;
    SG_Processor* const* q = SG_PROC;
    DAD2_Inputs in;
    for (size_t i = 0; i < in.on.size(); ++i)
        in.on[i] = fx_param::on(q[i]->values);
    in.gate = fx_param::first(q[2]->values);
    in.trig = fx_param::first(q[3]->values);
    in.decay = fx_param::first(q[4]->values);
    in.dry_wet = q[26]->values;
    in.dry_wet_ps = q[26]->per_sample;
    FX_DAD2->process(left, right, n, in);
}
