// The slot side of the freeze machine (types 16 "Zidarizu" and 91 "VKT Freeze Machine"), the seed
// effect (17, built and never run) and the seed voice (18): which object each type builds, and which
// parameters feed which input.
#include "slot/Engine_FX.h"

#include "RZ_FreezeMachine.h"
#include "SG_Processor.h"
#include "Voro_FX.h"
#include "Voro_VOICE.h"
#include "slot/Engine_FX_Params.h"

namespace
{

// Hands on a parameter's values together with its per_sample setting, so the effect receives both.
// It reads p unchecked, so p must not be null.
inline RZ_Pair pair_of(const SG_Processor* p) noexcept
{
    return RZ_Pair { p->values, static_cast<long>(p->per_sample) };
}
} // namespace

// Looks only at the pointer that belongs to the current FX_TYPE: an object left from another of
// these types does not count, and a type outside the four reports false.
bool Engine_FX::seed_exists() const noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::freeze:
            return FX_FREEZE_MACHINE != nullptr;
        case EffectType::freeze_machine:
            return FX_FREEZE_MACHINE_VKT != nullptr;
        case EffectType::seed_effect:
            return FX_VORO != nullptr;
        case EffectType::seed_voice:
            return FX_VORO_VOICE != nullptr;
        default:
            return false;
    }
}

// Builds the current type's object only when its pointer is null. A repeated call keeps the
// existing object with its state and ignores r, so a rate change has to go through seed_set_rate.
void Engine_FX::seed_init(double r, fast_Bezier* bezier)
{
    switch (FX_TYPE)
    {
        // Both freeze types build the same class with the same arguments but keep it in separate
        // pointers, so neither type picks up the other's instance.
        case EffectType::freeze:
            if (FX_FREEZE_MACHINE == nullptr)
                FX_FREEZE_MACHINE = new RZ_FreezeMachine(r, 64);
            break;
        case EffectType::freeze_machine:
            if (FX_FREEZE_MACHINE_VKT == nullptr)
                FX_FREEZE_MACHINE_VKT = new RZ_FreezeMachine(r, 64);
            break;
        case EffectType::seed_effect:
            if (FX_VORO == nullptr)
                FX_VORO = new Voro_FX(r);
            break;
        case EffectType::seed_voice:
            if (FX_VORO_VOICE == nullptr)
                FX_VORO_VOICE = new Voro_VOICE(r, bezier);
            break;
        default:
            break;
    }
}

// Passes the rate to the current type's object alone. With none built, r is not remembered, so a
// later seed_init must be given the rate itself.
void Engine_FX::seed_set_rate(double r)
{
    switch (FX_TYPE)
    {
        case EffectType::freeze:
            if (FX_FREEZE_MACHINE != nullptr)
                FX_FREEZE_MACHINE->set_Samplerate(r);
            break;
        case EffectType::freeze_machine:
            if (FX_FREEZE_MACHINE_VKT != nullptr)
                FX_FREEZE_MACHINE_VKT->set_Samplerate(r);
            break;
        case EffectType::seed_effect:
            if (FX_VORO != nullptr)
                FX_VORO->set_Samplerate(r);
            break;
        case EffectType::seed_voice:
            if (FX_VORO_VOICE != nullptr)
                FX_VORO_VOICE->set_Samplerate(r);
            break;
        default:
            break;
    }
}

// The null test stands first in each case, so && stops before is_active() is called through a null
// pointer; an object not yet built counts as inactive.
bool Engine_FX::seed_active() const noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::freeze:
            return FX_FREEZE_MACHINE != nullptr && FX_FREEZE_MACHINE->is_active();
        case EffectType::freeze_machine:
            return FX_FREEZE_MACHINE_VKT != nullptr && FX_FREEZE_MACHINE_VKT->is_active();
        case EffectType::seed_effect:
            return FX_VORO != nullptr && FX_VORO->is_active();
        case EffectType::seed_voice:
            return FX_VORO_VOICE != nullptr && FX_VORO_VOICE->is_active();
        default:
            return false;
    }
}

// Deletes all four objects whatever FX_TYPE says, so one built under an earlier type goes too.
// Deleting null does nothing, and the cleared pointers allow a second call and let seed_init build
// again.
void Engine_FX::seed_release() noexcept
{
    delete FX_FREEZE_MACHINE;
    FX_FREEZE_MACHINE = nullptr;
    delete FX_FREEZE_MACHINE_VKT;
    FX_FREEZE_MACHINE_VKT = nullptr;
    delete FX_VORO;
    FX_VORO = nullptr;
    delete FX_VORO_VOICE;
    FX_VORO_VOICE = nullptr;
}

// Routes the slot's parameters, by their position in SG_PROC, into the current type's object for n
// samples. Each early return leaves left and right as they came in, so a missing object means the
// input passes through.
void Engine_FX::seed_process(float* left, float* right, std::vector<WTS_Structure*>* results,
                             const juce::MidiBuffer& midi, int n)
{
    // Each minimum below is one more than the highest index its case reads: q[51] gives 52, q[54]
    // gives 55 and q[119] gives 120. Raise it with any higher index, or the case reads past the
    // list.
    SG_Processor* const* q = SG_PROC;
    // The catalogue's parameter counts; a slot with fewer parameters has nothing to feed the effect.
    if (NB_SG < (FX_TYPE == EffectType::freeze           ? 52
                 : FX_TYPE == EffectType::freeze_machine ? 55
                 : FX_TYPE == EffectType::seed_voice     ? 120
                                                         : 0))
        return;
    switch (FX_TYPE)
    {
        case EffectType::freeze:
        {
            if (FX_FREEZE_MACHINE == nullptr)
                return;
            const int note = RZ_FreezeMachine::trigger_note(midi);
            FX_FREEZE_MACHINE->results = results;
            // One default-made VoiceSettings fills the four places that the other freeze type
            // fills from its parameters.
            const RZ_FreezeMachine::VoiceSettings none;
            const RZ_Pair levels[4] = { pair_of(q[7]), pair_of(q[8]), pair_of(q[9]), pair_of(q[10]) };
            // Inputs made by pair_of keep their per_sample setting; those read through
            // fx_param::first or fx_param::on are taken once, as one value for the whole call.
            FX_FREEZE_MACHINE->filter_FreezeMachine(
                left, right, pair_of(q[0]), none, levels, fx_param::first(q[1]->values), pair_of(q[15]),
                fx_param::first(q[16]->values), none, none, none, note, pair_of(q[50]), fx_param::on(q[51]->values), n);
            break;
        }
        case EffectType::freeze_machine:
        {
            if (FX_FREEZE_MACHINE_VKT == nullptr)
                return;
            const int note = RZ_FreezeMachine::trigger_note(midi);
            // Reads four neighbouring parameters in the member order of VoiceSettings: voice(31)
            // takes q[31] to q[34], so the next groups start at 35 and 39.
            auto voice = [q](int first)
            {
                return RZ_FreezeMachine::VoiceSettings { fx_param::first(q[first]->values),
                                                         fx_param::first(q[first + 1]->values),
                                                         fx_param::first(q[first + 2]->values),
                                                         fx_param::first(q[first + 3]->values) };
            };
            // The levels sit at 11 to 14 here but at 7 to 10 for the other freeze type, so indices
            // cannot be carried over between the two cases.
            const RZ_Pair levels[4] = { pair_of(q[11]), pair_of(q[12]), pair_of(q[13]), pair_of(q[14]) };
            FX_FREEZE_MACHINE_VKT->filter_FreezeMachine(left, right, pair_of(q[0]), voice(4), levels,
                                                        fx_param::first(q[15]->values), pair_of(q[16]),
                                                        fx_param::first(q[17]->values), voice(31), voice(35), voice(39),
                                                        note, pair_of(q[53]), fx_param::on(q[54]->values), n);
            break;
        }
        case EffectType::seed_voice:
        {
            // The voice needs the results list as well as its object and does not run without it.
            if (FX_VORO_VOICE == nullptr || results == nullptr)
                return;
            const int note = Voro_VOICE::block_note(midi);
            Voro_VOICE::Inputs in;
            in.lfo_o1v = pair_of(q[0]);
            in.lfo_o1p = pair_of(q[1]);
            in.lfo_o1s = pair_of(q[2]);
            in.lfo_o2v = pair_of(q[4]);
            in.lfo_o2s = pair_of(q[6]);
            in.o1v = pair_of(q[8]);
            in.o1v_depth = pair_of(q[9]);
            in.o1p = pair_of(q[12]);
            in.o1p_depth = pair_of(q[13]);
            in.o1s = pair_of(q[16]);
            in.o1s_depth = pair_of(q[17]);
            in.o1_width = pair_of(q[20]);
            in.grain_rand = fx_param::first(q[23]->values);
            // k steps through runs of four neighbouring parameters: k = 3 reads q[27], q[31],
            // q[35], q[55], q[63] and q[119].
            for (int k = 0; k < 4; ++k)
            {
                const size_t s = static_cast<size_t>(k);
                in.o1_level[s] = pair_of(q[24 + k]);
                in.o1_pitch[s] = pair_of(q[28 + k]);
                in.o1_pan[s] = pair_of(q[32 + k]);
                in.o2_level[s] = pair_of(q[52 + k]);
                in.o2_pan[s] = pair_of(q[60 + k]);
                in.grain_size[s] = fx_param::first(q[116 + k]->values);
            }
            in.o2v = pair_of(q[36]);
            in.o2v_depth = pair_of(q[37]);
            in.o2s = pair_of(q[44]);
            in.o2s_depth = pair_of(q[45]);
            in.o2_width = pair_of(q[48]);
            in.wide = fx_param::on(q[114]->values);
            FX_VORO_VOICE->process(left, right, in, note, results, n);
            break;
        }
        default:
            // Type 17 has no processing: the block passes unchanged.
            break;
    }
}
