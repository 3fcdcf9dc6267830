// The slot side of the own effects of types 0 to 5, 8 and 10: which object each type builds, how it
// follows the rate, the clear and the activity test, and the forms in which each parameter's
// sub-block values are handed to the effect.
#include "slot/Engine_FX.h"

#include "SG_Processor.h"
#include "Turnix_FX_BitRed.h"
#include "Turnix_FX_Delay.h"
#include "Turnix_FX_Flanger.h"
#include "Turnix_FX_Phaser.h"
#include "slot/Engine_FX_Params.h"

bool Engine_FX::own_type(int type) noexcept
{
    switch (type)
    {
        case 0:
        case 3:
        case 4:
        case 8:
            return true;
        default:
            return false;
    }
}

bool Engine_FX::own_exists() const noexcept
{
    switch (FX_TYPE)
    {
        case 0:
            return FX_DELAY != nullptr;
        case 3:
            return FX_FLANGER != nullptr;
        case 4:
            return FX_PHASER != nullptr;
        case 8:
            return FX_BITRED != nullptr;
        default:
            return false;
    }
}

void Engine_FX::own_init(double sampleRate, fast_Bezier* /*bezier*/)
{
    const double r = sampleRate >= 2000.0 ? sampleRate : 44100.0;
    switch (FX_TYPE)
    {
        case 0:
            if (FX_DELAY == nullptr)
                FX_DELAY = new Turnix_FX_Delay(r);
            break;
        case 3:
            if (FX_FLANGER == nullptr)
                FX_FLANGER = new Turnix_FX_Flanger(r);
            break;
        case 4:
            if (FX_PHASER == nullptr)
                FX_PHASER = new Turnix_FX_Phaser(r);
            break;
        case 8:
            if (FX_BITRED == nullptr)
                FX_BITRED = new Turnix_FX_BitRed(r);
            break;
        default:
            break;
    }
}

void Engine_FX::own_set_rate(double r)
{
    switch (FX_TYPE)
    {
        case 0:
            if (FX_DELAY != nullptr)
                FX_DELAY->set_Samplerate(r);
            break;
        case 3:
            if (FX_FLANGER != nullptr)
                FX_FLANGER->set_Samplerate(r);
            break;
        case 4:
            if (FX_PHASER != nullptr)
                FX_PHASER->set_Samplerate(r);
            break;
        case 8:
            if (FX_BITRED != nullptr)
                FX_BITRED->set_Samplerate(r);
            break;
        default:
            break;
    }
}

void Engine_FX::own_clear() noexcept
{
    switch (FX_TYPE)
    {
        case 0:
            if (FX_DELAY != nullptr)
                FX_DELAY->clear();
            break;
        default:
            break;
    }
}

bool Engine_FX::own_active() const noexcept
{
    switch (FX_TYPE)
    {
        case 0:
            return FX_DELAY != nullptr && FX_DELAY->is_active();
        case 3:
            return FX_FLANGER != nullptr && FX_FLANGER->is_active();
        case 4:
            return FX_PHASER != nullptr && FX_PHASER->is_active();
        case 8:
            return FX_BITRED != nullptr && FX_BITRED->is_active();
        default:
            return false;
    }
}

void Engine_FX::own_release() noexcept
{
    delete FX_DELAY;
    FX_DELAY = nullptr;
    delete FX_FLANGER;
    FX_FLANGER = nullptr;
    delete FX_PHASER;
    FX_PHASER = nullptr;
    delete FX_BITRED;
    FX_BITRED = nullptr;
}

void Engine_FX::own_process(float* left, float* right, int n)
{
    SG_Processor* const* q = SG_PROC;
    switch (FX_TYPE)
    {
        case 0:
            if (FX_DELAY != nullptr)
                FX_DELAY->process(left, right, fx_param::last(q[0]->values, q[0]->per_sample, n),
                                  fx_param::last(q[1]->values, q[1]->per_sample, n),
                                  fx_param::last(q[2]->values, q[2]->per_sample, n), q[3]->values, q[3]->per_sample,
                                  fx_param::first(q[4]->values), fx_param::on(q[5]->values), n);
            break;
        case 3:
            if (FX_FLANGER != nullptr)
                FX_FLANGER->process(left, right, q[0]->values, q[0]->per_sample, q[1]->values, q[1]->per_sample,
                                    q[2]->values[0] < 0.5f ? 1.0f : -1.0f, q[3]->values, q[3]->per_sample, q[4]->values,
                                    q[4]->per_sample, fx_param::on(q[5]->values), n);
            break;
        case 4:
            if (FX_PHASER != nullptr)
                FX_PHASER->process(left, right, q[0]->values, q[0]->per_sample, q[1]->values, q[1]->per_sample,
                                   q[2]->values, q[2]->per_sample, q[3]->values, q[3]->per_sample,
                                   fx_param::on(q[4]->values), n);
            break;
        case 8:
            if (FX_BITRED != nullptr)
                FX_BITRED->process(left, right, fx_param::first(q[0]->values), fx_param::first(q[1]->values),
                                   fx_param::step_index(q[2]->values[0], 16), q[3]->values, q[3]->per_sample,
                                   fx_param::first(q[4]->values), fx_param::on(q[5]->values),
                                   fx_param::on(q[6]->values), fx_param::on(q[7]->values), fx_param::on(q[8]->values),
                                   fx_param::on(q[9]->values), q[10]->values, q[10]->per_sample,
                                   fx_param::on(q[11]->values), n);
            break;
        default:
            break;
    }
}
