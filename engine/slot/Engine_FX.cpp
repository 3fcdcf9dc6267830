/*
 * Runs one effect slot: it creates the slot's parameters and the effect object its type calls for,
 * keeps both in step with the sample rate, and processes audio and MIDI in sub-blocks of at most
 * 64 samples. The constructor reads the type first, since that decides how many parameters exist,
 * then builds the effect and lays the saved values over the catalogue's.
 * SG_Process_Construct_LEVEL_FX must run before any processing, because the process methods read
 * parameter i from node SG_PROC[i] and not from the SG itself. process_Sub_Block then routes by
 * FX_TYPE: volume and MIDI directly, the rest through process_other_types.
 */
#include "slot/Engine_FX.h"

#include "SG.h"
#include "SG_Processor.h"
#include "SG_Sync.h"
#include "RZ_FreezeMachine.h"
#include "Voro_VOICE.h"
#include "Turnix_FX_DAD2.h"
#include "Turnix_FX_Volume_Pedal.h"
#include "Turnix_FX_oldFilter.h"
#include "catalogue/EffectCatalogue.h"
#include "catalogue/ParamFill.h"
#include "slot/Engine_FX_Library.h"
#include "slot/Engine_FX_Params.h"
#include "clamp01.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

// Anything that is not a usable rate (below 2,000 Hz, NaN) runs at 44,100 Hz.
double usable_rate(double r)
{
    // NaN already fails the comparison; isfinite is there for infinity, which would pass it.
    return r >= 2000.0 && std::isfinite(r) ? r : 44100.0;
}

// The integer the way C atoi reads it (leading blanks, sign, digits), saturated to the int range.
int32_t atoi_saturated(const char* text)
{
    errno = 0;
    // strtoll stops at its own limits on overflow, and the clamp brings the result into the int
    // range: "3000000000" gives 2147483647. Text without digits gives 0.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The first attribute whose name matches exactly (case-sensitive); 0 when absent.
int32_t read_id(sgxml::Element e, const char* name)
{
    const char* v = e.attribute(name);
    return v != nullptr ? atoi_saturated(v) : 0;
}

} // namespace

// `compact` selects the short attribute names A to D in place of the ID_ names and is passed on to
// each parameter's load. An empty element gives zero ids and leaves the parameters at what
// SG_Init_param set.
Engine_FX::Engine_FX(sgxml::Element element, double sampleRate, int blockSize, bool compact, fast_Bezier* bezier)
{
    ID_RK = read_id(element, compact ? "A" : "ID_RK");
    ID_LV = read_id(element, compact ? "B" : "ID_LV");
    ID_FX = read_id(element, compact ? "C" : "ID_FX");
    FX_TYPE = read_id(element, compact ? "D" : "ID_SG");
    tessmar::library::register_descriptors();

    try
    {
        SG_LIST = new std::vector<SG*>();
        NB_SG = static_cast<int32_t>(tessmar::catalogue::fx_param_count(FX_TYPE));
        // The trailing () sets every pointer to null, and they stay null until
        // SG_Process_Construct_LEVEL_FX fills them. The extra entry keeps the array from being
        // empty for a type without parameters.
        SG_PROC = new SG_Processor*[static_cast<size_t>(NB_SG) + 1]();
        // With the room reserved, push_back cannot throw while the new SG is held by nothing but a
        // local pointer.
        SG_LIST->reserve(static_cast<size_t>(NB_SG));
        for (int i = 0; i < NB_SG; ++i)
        {
            SG* sg = SG::create_new();
            // The parameter goes into the list before it is set up, so release_all still finds it
            // if the setup throws.
            SG_LIST->push_back(sg);
            SG_Init_param(sg, i);
        }
        Init_FX_Base(sampleRate, blockSize, bezier);

        if (element)
        {
            for (int i = 0; i < NB_SG; ++i)
            {
                SG* sg = (*SG_LIST)[static_cast<size_t>(i)];
                if (sg == nullptr)
                    continue;
                const std::string tag = "SG" + std::to_string(i);
                // The search starts from the first child for every parameter, so the children may
                // stand in any order; of two with the same tag the first one counts.
                for (sgxml::Element child = element.first_child(); child; child = child.next_sibling())
                {
                    if (child.tag_is_ignoring_case(tag.c_str()))
                    {
                        sg->load_XML_this(child, compact);
                        // Cleared after the load, so a pencil mode that came with the saved
                        // parameter does not stay switched on.
                        if (sg->data != nullptr)
                            sg->data->SG_PENCIL_MODE = 0;
                        break;
                    }
                }
            }
        }
    }
    catch (...)
    {
        // C++ runs no destructor for an object whose constructor throws, so what has been built so
        // far is released here before the exception goes on.
        release_all();
        throw;
    }
}

Engine_FX::~Engine_FX()
{
    release_all();
}

// Shared by the destructor and the constructor's failure path, so it must cope with a half-built
// slot. Each pointer is set to null after its delete, which makes a second call do nothing for it.
// Effect objects go before the parameters.
void Engine_FX::release_all() noexcept
{
    delete FX_VOLUME; // waits for a freeze file in progress
    FX_VOLUME = nullptr;
    delete FX_LIBRARY;
    FX_LIBRARY = nullptr;
    delete FX_LIVE_CONTROL;
    FX_LIVE_CONTROL = nullptr;
    delete FX_DAD2; // waits for a running recorder job
    FX_DAD2 = nullptr;
    own_release();
    seed_release();
    if (VISU_HOLDER != nullptr)
    {
        // The structure is reached through the holder, so it has to go first.
        delete VISU_HOLDER->structure;
        delete VISU_HOLDER;
        VISU_HOLDER = nullptr;
    }
    if (SG_LIST != nullptr)
    {
        for (SG*& sg : *SG_LIST)
        {
            delete sg;
            sg = nullptr;
        }
        delete SG_LIST;
        SG_LIST = nullptr;
    }
    // Frees the array only; the SG_Processor nodes it points to are not deleted by this class.
    delete[] SG_PROC;
    SG_PROC = nullptr;
    procs_ready = false;
}

void Engine_FX::SG_Init_param(SG* sg, int index)
{
    SG_Init_param_from_catalogue(sg, FX_TYPE, NB_SG, ID_RK, ID_LV, ID_FX, index);
}

// The ranges depend on the numeric order of the EffectType values, so a new type placed inside one
// of them counts as having an object. prepareToPlay pairs this with object_exists to find an
// effect that still has to be built.
bool Engine_FX::has_object_type() const noexcept
{
    const int t = FX_TYPE;
    return (t >= EffectType::delay && t <= EffectType::recorder) ||
           (t >= EffectType::wavetable && t <= EffectType::seed_voice) ||
           (t >= EffectType::first_library && t <= EffectType::freeze_machine);
}

// The three families answer for themselves before the switch, which handles the types with a
// pointer of their own. A type with no object gives false.
bool Engine_FX::object_exists() const noexcept
{
    if (tessmar::library::is_library_type(FX_TYPE))
        return FX_LIBRARY != nullptr;
    if (own_type(FX_TYPE))
        return own_exists();
    if (seed_type(FX_TYPE))
        return seed_exists();
    switch (FX_TYPE)
    {
        case EffectType::volume:
            return FX_VOLUME != nullptr;
        case EffectType::live_control:
            return FX_LIVE_CONTROL != nullptr;
        case EffectType::recorder:
            return FX_DAD2 != nullptr;
        default:
            return false;
    }
}

// May run again on a slot that is already set up, as prepareToPlay does when the object is
// missing: the null checks in the switch keep an existing object from being replaced and leaked.
void Engine_FX::Init_FX_Base(double sampleRate, int blockSize, fast_Bezier* bezier)
{
    // -1 stands for nothing taken yet, so the first process_midi call sees any other parameter
    // value as a change and derives its integers.
    std::fill(std::begin(MIDI_LAST_VALUES), std::end(MIDI_LAST_VALUES), -1.0f);
    std::fill(std::begin(MIDI_INT_VALUES), std::end(MIDI_INT_VALUES), -1);

    if (own_type(FX_TYPE))
        own_init(sampleRate, bezier);
    if (seed_type(FX_TYPE))
        seed_init(usable_rate(sampleRate), bezier);
    switch (FX_TYPE)
    {
        case EffectType::volume:
            if (FX_VOLUME == nullptr)
                FX_VOLUME = new Turnix_FX_Volume_Pedal(usable_rate(sampleRate));
            break;
        case EffectType::live_control:
            if (FX_LIVE_CONTROL == nullptr)
            {
                FX_LIVE_CONTROL = new Turnix_FX_oldFilter(usable_rate(sampleRate));
                FX_LIVE_CONTROL->key_source = KEY_STATE;
            }
            break;
        case EffectType::recorder:
            if (FX_DAD2 == nullptr)
                FX_DAD2 = new Turnix_FX_DAD2(usable_rate(sampleRate));
            break;
        case EffectType::visualiser:
            if (VISU_HOLDER == nullptr)
                VISU_HOLDER = new VISUALIZER_Holder();
            break;
        // release() passes the new slot from its smart pointer to FX_LIBRARY, which release_all
        // deletes.
        default:
            // Library types build their wrapper; the rest have no effect object and pass sound through.
            if (tessmar::library::is_library_type(FX_TYPE) && FX_LIBRARY == nullptr)
                FX_LIBRARY = tessmar::library::LibrarySlot::create(FX_TYPE, usable_rate(sampleRate)).release();
            break;
    }
    // Comes last so that the objects just created receive the rate too, and SAMPLE_RATE and
    // MAX_BLOCK are set.
    set_Samplerate(sampleRate, blockSize);
}

void Engine_FX::set_Samplerate(double sampleRate, int blockSize)
{
    const double r = usable_rate(sampleRate);
    // Stores the usable rate, not the one passed in: a call with 1000 leaves 44100 here, and the
    // effects get the same number.
    SAMPLE_RATE = r;
    MAX_BLOCK = blockSize;
    if (FX_LIBRARY != nullptr)
        FX_LIBRARY->set_Samplerate(r);
    if (own_type(FX_TYPE))
        own_set_rate(r);
    if (seed_type(FX_TYPE))
        seed_set_rate(r);
    switch (FX_TYPE)
    {
        case EffectType::volume:
            if (FX_VOLUME != nullptr)
                FX_VOLUME->set_Samplerate(r);
            break;
        case EffectType::live_control:
            if (FX_LIVE_CONTROL != nullptr)
                FX_LIVE_CONTROL->set_Samplerate(r);
            break;
        case EffectType::recorder:
            if (FX_DAD2 != nullptr)
                FX_DAD2->set_Samplerate(r);
            break;
        default:
            break;
    }
}

// Takes two sizes: the host's block is kept in MAX_BLOCK and, together with the rate, decides
// whether the effects are told anything; the sub-block size goes to BLOCK_SIZE and the parameters.
void Engine_FX::prepareToPlay(double sampleRate, int subBlockSize, int hostBlockSize, fast_Bezier* bezier)
{
    if (!(sampleRate == SAMPLE_RATE && hostBlockSize == MAX_BLOCK))
    {
        // Provisional: both branches below end in set_Samplerate, which replaces this with the
        // usable rate.
        SAMPLE_RATE = sampleRate;
        MAX_BLOCK = hostBlockSize;
        if (has_object_type() && !object_exists())
            Init_FX_Base(sampleRate, hostBlockSize, bezier);
        else
            set_Samplerate(sampleRate, hostBlockSize);
    }
    // Stands outside the test above, so a change of the sub-block size alone still reaches every
    // parameter.
    BLOCK_SIZE = subBlockSize;
    if (SG_LIST != nullptr)
    {
        for (SG* sg : *SG_LIST)
        {
            if (sg == nullptr || sg->data == nullptr)
                continue;
            if (sg->data->SG_SAMPLE_RATE != sampleRate)
                sg->data->SG_SAMPLE_RATE = sampleRate;
            if (sg->data->SG_BLOCK_SIZE != subBlockSize)
                sg->data->SG_BLOCK_SIZE = subBlockSize;
        }
    }
}

// Creates one node for each parameter, at the same index in SG_PROC as in SG_LIST; the fixed
// numbers in the process methods, such as q[3], rely on that. The nodes are also added to the
// caller's list when there is one. The slot holds the pointers but does not delete the nodes.
void Engine_FX::SG_Process_Construct_LEVEL_FX(std::vector<SG_Processor*>* nodes, fast_Bezier* bezier)
{
    if (SG_LIST == nullptr || SG_PROC == nullptr)
        return;
    const size_t count = SG_LIST->size();
    bool all = true;
    for (size_t i = 0; i < count; ++i)
    {
        SG* sg = (*SG_LIST)[i];
        if (sg == nullptr)
        {
            // One missing parameter leaves a null in SG_PROC and keeps procs_ready false for the
            // whole slot, since the process methods read their nodes without a null check.
            all = false;
            continue;
        }
        auto* node = new SG_Processor(sg, bezier);
        SG_PROC[i] = node;
        if (nodes != nullptr)
            nodes->push_back(node);
    }
    procs_ready = all;
}

void Engine_FX::Clear_Buffers()
{
    if (FX_LIBRARY != nullptr)
        FX_LIBRARY->clear();
    // Only the delay and reverberation types (0, 5, 10, 88) hold memory worth clearing.
    if (own_type(FX_TYPE))
        own_clear();
    switch (FX_TYPE)
    {
        default:
            break;
    }
}

// Looks for the first parameter marked as the effect's on/off switch and reads its present value
// from the node. A slot whose nodes are not ready, or whose type has no such switch, counts as on.
bool Engine_FX::switched_on() const noexcept
{
    if (!params_ready() || SG_LIST == nullptr)
        return true;
    // The second bound matters for SG_PROC, which has room for NB_SG nodes and one more, whatever
    // the list's length.
    for (size_t i = 0; i < SG_LIST->size() && i < static_cast<size_t>(NB_SG); ++i)
    {
        const SG* g = (*SG_LIST)[i];
        if (g != nullptr && g->data != nullptr && g->data->SG_IS_FX_ONOFF != 0)
            return fx_param::on(SG_PROC[i]->values);
    }
    return true;
}

void Engine_FX::Clear_Memory() noexcept
{
    // An effect's on/off fade stands where its switch does: a switch that stays on through the
    // start neither dips to the dry input nor fades in again.
    const bool on = switched_on();
    if (FX_LIBRARY != nullptr)
        FX_LIBRARY->restart(on);
    if (own_type(FX_TYPE))
        own_restart(on);
    if (FX_TYPE == EffectType::live_control && FX_LIVE_CONTROL != nullptr)
        FX_LIVE_CONTROL->restart();
    if (FX_TYPE == EffectType::volume && FX_VOLUME != nullptr)
        FX_VOLUME->restart(on);
    if (FX_TYPE == EffectType::seed_voice && FX_VORO_VOICE != nullptr)
        FX_VORO_VOICE->restart();
    for (RZ_FreezeMachine* m : { FX_FREEZE_MACHINE, FX_FREEZE_MACHINE_VKT })
        if (m != nullptr)
            m->restart(on);
}

bool Engine_FX::get_is_active()
{
    const int t = FX_TYPE;
    if (t == EffectType::midi_fx || t == EffectType::visualiser)
    {
        if (!params_ready())
            return false;
        // These are the switches process_midi and process_visualiser test themselves: parameter 3
        // for MIDI, parameter 0 for the visualiser.
        return fx_param::on(SG_PROC[t == EffectType::midi_fx ? 3 : 0]->values);
    }
    // Reported as active without asking an object; a type outside the catalogue is included,
    // although process_Sub_Block does nothing for it.
    if (t == EffectType::live_control || t == EffectType::permutator || is_empty_effect_type(t) ||
        !is_catalogue_effect_type(t))
        return true;
    if (own_type(t))
        return own_active();
    if (seed_type(t))
        return seed_active();
    switch (t)
    {
        case EffectType::volume:
            return FX_VOLUME != nullptr && FX_VOLUME->is_active();
        case EffectType::recorder:
            return FX_DAD2 != nullptr && FX_DAD2->is_active();
        default:
            if (FX_LIBRARY != nullptr)
                return FX_LIBRARY->is_active();
            // No effect object: the slot passes sound through unchanged.
            return false;
    }
}

// Packs the long argument list into a Sub_Block and hands it on. The unnamed arguments have no
// effect, and the result is 0.0 in every case.
double Engine_FX::process_Stereo(float* left, float* right, float* aux3, float* aux4, float* dryL, float* dryR,
                                 int* trigWords, juce::AudioPlayHead::CurrentPositionInfo* pos, bool* syncFlag,
                                 float* syncOffset, bool /*playing*/, std::vector<WTS_Structure*>* visualResults,
                                 juce::MidiBuffer& midi, int subBlockStart, int /*passThrough*/, float* fineVolume,
                                 int n, bool visualWanted, bool /*isDistortion*/)
{
    process_Sub_Block({ left, right, aux3, aux4, dryL, dryR, trigWords, pos, syncFlag, syncOffset, visualResults, &midi,
                        fineVolume, subBlockStart, n, visualWanted });
    return 0.0;
}

void Engine_FX::process_Sub_Block(const Sub_Block& b)
{
    if (b.left == nullptr)
        return;
    // The catalogue test has to precede the routing, because process_other_types uses FX_TYPE as
    // an index into its table.
    if (SAMPLE_RATE < 0.0 || BLOCK_SIZE < 0 || !is_catalogue_effect_type(FX_TYPE))
        return;
    // Parameters are read from the processing nodes; without them there is nothing to run.
    if (!params_ready())
        return;
    // At most 64 samples are handled in one call: with b.n at 100 the remaining 36 are left as
    // they are, so a caller has to split longer blocks.
    const int n = b.n > 64 ? 64 : b.n;
    // The two types the engine runs on most slots end the call here, without a frame of its own;
    // neither belongs to the own or seed families.
    static_assert(!own_type(EffectType::volume) && !seed_type(EffectType::volume) && !own_type(EffectType::midi_fx) &&
                  !seed_type(EffectType::midi_fx));
    switch (FX_TYPE)
    {
        case EffectType::volume:
            if (b.right != nullptr)
                return process_volume(b, n);
            return;
        // Needs no right channel, because it writes MIDI events and leaves the audio alone.
        case EffectType::midi_fx:
            return process_midi(*b.midi, b.subBlockStart, n);
        default:
            return process_other_types(b, n);
    }
}

void Engine_FX::process_other_types(const Sub_Block& b, int n)
{
    float* const left = b.left;
    float* const right = b.right;
    // One table read instead of the type ranges on every sub-block of every slot.
    constexpr uint8_t family_own = 1;
    constexpr uint8_t family_seed = 2;
    struct Families
    {
        uint8_t at[EffectType::count] {};
    };
    static constexpr Families families = []
    {
        Families t;
        // The two families are separate bits, so a type belonging to both would hold 3 and run
        // both paths below, own first.
        for (int i = 0; i < EffectType::count; ++i)
            t.at[i] = uint8_t((own_type(i) ? family_own : 0) | (seed_type(i) ? family_seed : 0));
        return t;
    }();
    const uint8_t route = families.at[FX_TYPE];
    // own_process runs first, and own_process_inputs then works on the same left and right
    // buffers, so swapping the two would change what each receives.
    if ((route & family_own) != 0 && right != nullptr)
    {
        own_process(left, right, n);
        own_process_inputs(left, right, b.aux3, b.aux4, b.trigWords, n);
    }
    if ((route & family_seed) != 0 && right != nullptr)
        seed_process(left, right, b.visualResults, *b.midi, n);
    switch (FX_TYPE)
    {
        case EffectType::live_control:
            if (right != nullptr)
                process_live_control(left, right, *b.midi, b.subBlockStart, n);
            break;
        case EffectType::recorder:
            if (right != nullptr)
                process_recorder(left, right, n);
            break;
        case EffectType::visualiser:
            if (right != nullptr)
                process_visualiser(left, right, b.pos, b.visualResults, n, b.visualWanted);
            break;
        default:
            if (FX_LIBRARY != nullptr && right != nullptr && n >= 1)
                FX_LIBRARY->process(left, right, SG_PROC, n);
            break;
    }
}

// Chooses between a cheap pass, which leaves the audio untouched, and the full
// process_volume_block. The cheap pass still has to store the switches and write the reports the
// caller reads after the call.
void Engine_FX::process_volume(const Sub_Block& b, int n)
{
    if (FX_VOLUME == nullptr)
        return;
    SG_Processor* const* q = SG_PROC;
    Turnix_FX_Volume_Pedal& v = *FX_VOLUME;
    // Most volume slots of a tree are switched off or sit at unity: such a block stores three switches
    // and writes the reports, without the effect's full parameter record.
    if (n < 1 || fx_param::on(q[6]->values) || fx_param::on(q[17]->values))
        return process_volume_block(b, n);
    // The condition depends on the switch in q[4]. When it is on, the block is skipped only at
    // unity; when it is off, only once the fade-out is complete, so a slot just switched off keeps
    // running until its fade ends.
    if (fx_param::on(q[4]->values)
            ? !v.at_unity(fx_param::on(q[9]->values), fx_param::on(q[15]->values), q[0]->values, q[0]->per_sample,
                          q[1]->values, q[1]->per_sample, q[3]->values, q[3]->per_sample)
            : !v.faded_out())
        return process_volume_block(b, n);
    const bool main_dw = fx_param::on(q[2]->values);
    v.pass_block(main_dw, fx_param::on(q[11]->values), fx_param::on(q[9]->values));
    // The report takes the block's last value when the parameter moves per sample: with n = 64 it
    // reads values[63]. A constant parameter has its value in values[0].
    if (b.fineVolume != nullptr && fx_param::on(q[15]->values))
    {
        const SG_Processor* f = q[13];
        *b.fineVolume = Turnix_FX_Volume_Pedal::fine_db(f->values[f->per_sample != 0 ? n - 1 : 0],
                                                        fx_param::step_index(q[14]->values[0], 35));
    }
    // Only a slot with the q[2] switch on reports sync, so other volume slots leave the caller's
    // flag and offset as they were. A null pointer skips that report.
    if (main_dw)
    {
        if (b.syncFlag != nullptr)
            *b.syncFlag = fx_param::on(q[5]->values);
        if (b.syncOffset != nullptr)
            *b.syncOffset = fx_param::first(q[8]->values);
    }
}

void Engine_FX::process_volume_block(const Sub_Block& b, int n)
{
    SG_Processor* const* q = SG_PROC;
    // Every field named, so the record is built in place rather than cleared and then filled.
    const Volume_Inputs p {
        .level = q[0]->values,
        .level_ps = q[0]->per_sample,
        .pan = q[1]->values,
        .pan_ps = q[1]->per_sample,
        .main_dw = fx_param::on(q[2]->values),
        .dry_wet = q[3]->values,
        .dry_wet_ps = q[3]->per_sample,
        .on = fx_param::on(q[4]->values),
        .sync = fx_param::on(q[5]->values),
        .wet_rec = fx_param::on(q[6]->values),
        .record = fx_param::on(q[7]->values),
        .offset16 = fx_param::first(q[8]->values),
        .ph_inv = fx_param::on(q[9]->values),
        .ph_shf = fx_param::first(q[10]->values),
        .read_ahead = fx_param::on(q[11]->values),
        .pan_law = fx_param::step_index(q[12]->values[0], 3),
        .vol_fine = q[13]->values,
        .vol_fine_ps = q[13]->per_sample,
        .vf_db = fx_param::step_index(q[14]->values[0], 35),
        .vf_on = fx_param::on(q[15]->values),
        .has_dly = fx_param::on(q[17]->values),
    };
    // FX_VOLUME is not tested here: process_volume, which calls this, has already returned when it
    // is null.
    FX_VOLUME->process(b.left, b.right, b.dryL, b.dryR, b.pos, b.syncFlag, b.syncOffset, b.fineVolume, p, n);
}

// Turns the movement of parameter 0 into controller or pitch-bend messages. The settings are
// converted to integers only when they change, and MIDI_INT_VALUES[0] remembers the last data
// value sent, across blocks.
void Engine_FX::process_midi(juce::MidiBuffer& midi, int subBlockStart, int n)
{
    SG_Processor* const* q = SG_PROC;
    if (!MIDI_ENABLE || !fx_param::on(q[3]->values))
        return;

    // Returns true and remembers the value when parameter i differs from the last block's; the
    // conversions below run only then. It reads the first value only, so these settings change
    // once per sub-block.
    auto take = [this, q](int i)
    {
        const float v = q[i]->values[0];
        if (v == MIDI_LAST_VALUES[i])
            return false;
        MIDI_LAST_VALUES[i] = v;
        return true;
    };
    if (take(1))
        MIDI_INT_VALUES[1] = fx_param::step_index(MIDI_LAST_VALUES[1], 127);
    if (take(2))
        MIDI_INT_VALUES[2] = fx_param::step_index(MIDI_LAST_VALUES[2], 15);
    take(6);
    take(7);
    take(8);
    take(10);
    // Holds the thinning step as a power of two: index 0 gives 1, index 3 gives 8, index 6 gives
    // 64.
    if (take(9))
        MIDI_INT_VALUES[9] = 1 << fx_param::step_index(MIDI_LAST_VALUES[9], 6);

    // Controller number 0 selects pitch bend, so no controller message with number 0 goes out.
    const bool bend = MIDI_INT_VALUES[1] == 0;
    // The channel is added to the status byte, so a number outside 0 to 15 would turn it into
    // another kind of message.
    const int channel = std::clamp(MIDI_INT_VALUES[2], 0, 15);
    const int controller = std::clamp(MIDI_INT_VALUES[1], 0, 127);
    const float* val = q[0]->values;

    auto send = [&](int value, int sample)
    {
        uint8_t msg[3];
        if (bend)
        {
            msg[0] = static_cast<uint8_t>(0xE0 + channel);
            // Pitch bend sends its low 7 bits first. The centre, 8192, becomes the bytes 0 and 64.
            msg[1] = static_cast<uint8_t>(value & 0x7F);
            msg[2] = static_cast<uint8_t>((value >> 7) & 0x7F);
        }
        else
        {
            msg[0] = static_cast<uint8_t>(0xB0 + channel);
            msg[1] = static_cast<uint8_t>(controller);
            msg[2] = static_cast<uint8_t>(value & 0x7F);
        }
        MIDI_INT_VALUES[0] = value;
        // The event's time is counted from the host block's start: sample 5 of a sub-block
        // starting at 128 is stamped 133.
        midi.addEvent(msg, 3, subBlockStart + sample);
    };
    // 16384 needs a 15th bit; split into two 7-bit bytes it would come out as 0 and 0, the lowest
    // bend instead of the highest. Hence the cap at 16383.
    auto bend_value = [](float v) { return std::min(fx_param::step_index(v, 16384), 16383); };

    // A message goes out only when its data value (7 bits, 14 for pitch bend) differs from the last
    // one sent: a value that wanders inside one step would otherwise flood a MIDI port.
    if (q[0]->per_sample == 0)
    {
        // MIDI_LAST_SENT holds the last raw value looked at, even when its data value was the same
        // and no message went out. It spares an unmoving parameter the conversion.
        if (val[0] == MIDI_LAST_SENT)
            return;
        MIDI_LAST_SENT = val[0];
        if (const int value = bend ? bend_value(val[0]) : fx_param::step_index(val[0], 126);
            value != MIDI_INT_VALUES[0])
            send(value, 0);
        return;
    }
    if (n < 1)
        return;
    // A fast move sends every changed sample; a slow one at most one message per thinning step.
    const int skip = std::fabs(val[0] - val[n - 1]) > 0.037f ? 0 : std::max(MIDI_INT_VALUES[9], 1) - 1;
    int i = 0;
    while (i < n)
    {
        if (val[i] == MIDI_LAST_SENT)
        {
            ++i;
            continue;
        }
        MIDI_LAST_SENT = val[i];
        const int value = bend ? bend_value(val[i]) : fx_param::step_index(val[i], 127);
        if (value == MIDI_INT_VALUES[0])
        {
            ++i;
            continue;
        }
        send(value, i);
        // Thinning applies only after a message: with a step of 8, skip is 7, and after sending at
        // sample 0 the next one looked at is sample 8. Samples without a new data value advance by
        // one.
        i += skip + 1;
    }
}

// Draws the sound against a phase signal. Each chosen sample goes into a ring at the cell its
// phase points to, and at the end the points not yet handed out are taken from the ring and
// appended to `results` as one snapshot. The ring and its counters live in VISU_HOLDER's structure
// and carry over between blocks.
void Engine_FX::process_visualiser(const float* left, const float* right,
                                   const juce::AudioPlayHead::CurrentPositionInfo* pos,
                                   std::vector<WTS_Structure*>* results, int n, bool visualWanted)
{
    SG_Processor* const* q = SG_PROC;
    const SG_Processor* phase = q[2];
    // Without a wish for visual results nothing at all happens: the chain's slot walk relies on it
    // and skips the call.
    if (!visualWanted || phase->per_sample != 1 || n < 1 || !(phase->values[n - 1] > 0.0f) || results == nullptr)
        return;
    if (!fx_param::on(q[0]->values) || VISU_HOLDER == nullptr || VISU_HOLDER->structure == nullptr)
        return;
    VISUALIZER_Structure& s = *VISU_HOLDER->structure;
    const double r = SAMPLE_RATE;
    // The structure must carry both this effect's id and the slot number set in parameter 5;
    // otherwise it is left alone.
    if (fx_param::step_index(q[5]->values[0], 8) != s.SLOT_ID || !(r > 0.0) || ID_FX != s.FX_ID)
        return;
    // The ranges are tested as !(x >= 0) so that NaN is refused as well.
    if (s.VIEW_X < 0 || s.VIEW_Y < 0 || s.VIEW_W < 1 || s.VIEW_H < 1 || !(s.RANGE_LO >= 0.0f) ||
        !(s.RANGE_HI >= 0.0f) || s.CHANNEL_MODE < 0)
        return;

    const int k = fx_param::step_index(q[6]->values[0], 24);
    const float range = s.RANGE_HI - s.RANGE_LO;
    // An empty or reversed range maps no phase into the ring (and would re-dimension every block).
    if (!(range > 0.0f))
        return;
    // A negative step forces the setup below to run again, in this same call when the block has at
    // least 3 samples.
    if (k != s.RATE_INDEX)
        s.POINT_STEP = -1.0f;
    if (n >= 3 && (s.POINT_STEP < 0.0f || s.ROWS < 0))
    {
        s.RATE_INDEX = k;
        const double m = mult_values[k];
        const double mi = mult_values_INV[k];
        float t = static_cast<float>(m) * 16.0f;
        t = t < 1.0f ? 1.0f : std::min(t, 64.0f);
        const float root = std::cbrt(t);
        // The row count is t to the power 2/3, rounded: a multiplier of 0.5 gives t = 8, root = 2
        // and 4 rows; a multiplier of 4 or more gives the maximum of 16.
        const int rows = std::clamp(static_cast<int>(root * root + 0.5f), 1, 16);
        // Without a host position, 120 bpm in 4/4 is assumed.
        const double bpm = pos != nullptr ? pos->bpm : 120.0;
        const double num = pos != nullptr ? pos->timeSigNumerator : 4;
        double qv = bpm * num / 4.0;
        if (!std::isfinite(qv))
            qv = 0.0;
        // 1/12 is 5/60, so a tempo below 5, or one replaced by 0 above, counts as 5. This keeps f
        // above zero for the division that follows.
        double f = qv < 5.0 ? 1.0 / 12.0 : std::min(qv, 10000.0) / 60.0;
        f /= rows;
        const double P = r / f;
        const float sp = static_cast<float>(mi / P);
        if (sp > 0.0f)
        {
            // sp is above zero here, which the division needs. With a range of 1, sp at 0.00001, a
            // width of 100 and 4 rows, the step is 250.
            const float step = range / (sp * static_cast<float>(s.VIEW_W) * static_cast<float>(rows));
            const float displayA = std::sqrt(sp) * static_cast<float>(s.VIEW_W) * 0.25f / range;
            const float displayB = static_cast<float>(P / (r * mi));
            s.VISUALIZER_reset(s.ELEMENT, s.VIEW_X, s.VIEW_Y, s.VIEW_W, s.VIEW_H, s.CHANNEL_MODE, s.RANGE_LO,
                               s.RANGE_HI, rows, step, displayA, displayB, true);
        }
    }
    if (!(s.POINT_STEP > 0.0f) || s.ROWS < 1)
        return;

    int skipped = 0;
    bool written = false;
    const float* v = phase->values;
    for (int i = 0; i < n; ++i)
    {
        // A phase of zero, below zero or NaN gives no point, but is counted so that the next point
        // can start at the left edge.
        if (!(v[i] > 0.0f))
        {
            ++skipped;
            continue;
        }
        // Maps the visible part of the phase to 0..1: with a range from 0.25 to 0.75, a phase of
        // 0.5 lands at 0.5.
        const float pp = (v[i] - s.RANGE_LO) / range;
        if (!(pp >= 0.0f && pp <= 1.0f))
        {
            s.HOLD_L = left[i];
            s.HOLD_R = right[i];
            continue;
        }
        // Lets one sample in POINT_STEP through. With a step of 3 a point leaves 3 - 1 = 2 here,
        // the next two samples count it down to 0, and the third is taken. Fractions carry over,
        // so a step of 2.5 alternates between gaps of 3 and 2.
        if (s.COUNTDOWN > 0.0f)
        {
            s.COUNTDOWN -= 1.0f;
            continue;
        }
        float position = pp;
        if (skipped > 0)
        {
            position = 0.0f;
            skipped = 0;
        }
        position = clamp01(position);
        if (s.HIST_SIZE >= 1 && s.HIST_A != nullptr && s.HIST_B != nullptr)
        {
            const int32_t size = s.HIST_SIZE;
            // A position of exactly 1 would give the index `size`, one past the end; the remainder
            // turns it into cell 0.
            const int32_t j = static_cast<int32_t>(std::floor(position * static_cast<float>(size))) % size;
            // Samples that fall into the cell of the last point are dropped, so the first one to
            // reach a cell sets its value.
            if (j != s.LAST_INDEX)
            {
                // With no earlier point there is nothing to connect to, so the first one only
                // records its cell.
                if (s.LAST_INDEX == -1)
                    s.LAST_INDEX = j;
                else
                {
                    if (s.CHANNEL_MODE < 2)
                        s.HIST_A[j] = -(left[i] + right[i]) / 2.0f;
                    else
                    {
                        s.HIST_A[j] = -left[i];
                        s.HIST_B[j] = -right[i];
                    }
                    const int32_t last = s.LAST_INDEX;
                    const float x = s.HIST_A[last];
                    const float y = s.HIST_B[last];
                    // A jump back of more than half the ring is a new sweep, not a gap: from cell
                    // 500 to cell 3 of 512 is 497, above 256. Nothing is filled in between; the
                    // old cell's values are only held.
                    if (last > j && last - j > size / 2)
                    {
                        s.HOLD_L = x;
                        s.HOLD_R = y;
                    }
                    else
                    {
                        const bool valid = x > -1000.0f && y > -1000.0f;
                        // The last cell may have been emptied to -1000 by the previous snapshot;
                        // the held values then stand in for it.
                        const float fl = valid ? x : s.HOLD_L;
                        const float fr = valid ? y : s.HOLD_R;
                        const int32_t e = last <= j ? j : j + size;
                        // Fills the cells the phase jumped over with the previous point's value:
                        // from 10 to 14, cells 10 to 13 get the value of cell 10, while 14 keeps
                        // its own. When j lies behind, e is past the end and the remainder wraps
                        // the index.
                        if (e - last >= 2)
                        {
                            for (int32_t idx = last; idx < e; ++idx)
                            {
                                const int32_t w = idx % size;
                                s.HIST_A[w] = fl;
                                s.HIST_B[w] = fr;
                            }
                        }
                        s.HOLD_L = fl;
                        s.HOLD_R = fr;
                    }
                    s.LAST_INDEX = j;
                }
            }
        }
        s.COUNTDOWN += s.POINT_STEP;
        written = true;
        s.COUNTDOWN -= 1.0f;
    }
    // A block that took no sample makes no snapshot, even if older points are still in the ring.
    if (!written)
        return;
    if (s.LAST_INDEX < 0 || s.RATE_INDEX < 0 || s.ROWS < 0 || s.HIST_A == nullptr || s.HIST_B == nullptr)
        return;

    // Count first, so the snapshot's points are allocated once at their size.
    const int32_t size = s.HIST_SIZE;
    int count = 0;
    int32_t j = s.LAST_INDEX;
    // Walks back from the newest point to the first emptied cell, which holds -1000; -999 is the
    // dividing line. The walk also ends at 1500 points or after one full turn of the ring.
    while (count < 1500 && s.HIST_A[j] > -999.0f)
    {
        ++count;
        // Adding size first keeps the remainder from going negative: from cell 0 of 512 the walk
        // continues at 511.
        j = (j - 1 + size) % size;
        if (j == s.LAST_INDEX)
            break;
    }
    if (count == 0)
        return;
    std::vector<std::pair<float, float>>* points = nullptr;
    if (count < 1500)
    {
        points = new std::vector<std::pair<float, float>>();
        points->reserve(static_cast<size_t>(count));
    }
    j = s.LAST_INDEX;
    for (int taken = 0; taken < count; ++taken)
    {
        if (points != nullptr)
            points->emplace_back(std::clamp(s.HIST_A[j], -1.0f, 1.0f), std::clamp(s.HIST_B[j], -1.0f, 1.0f));
        // Marks the cell as taken, so the next snapshot holds only points written after this one.
        s.HIST_A[j] = -1000.0f;
        s.HIST_B[j] = -1000.0f;
        j = (j - 1 + size) % size;
    }
    if (points == nullptr)
        return; // 1,500 points: dropped, and the points taken stay consumed
    // The points were gathered from newest to oldest; the snapshot lists them oldest first.
    std::reverse(points->begin(), points->end());

    auto* snap = new VISUALIZER_for_WTS_Structure();
    snap->SLOT_ID = s.SLOT_ID;
    snap->ELEMENT = s.ELEMENT;
    snap->VIEW_X = s.VIEW_X;
    snap->VIEW_Y = s.VIEW_Y;
    snap->VIEW_W = s.VIEW_W;
    snap->VIEW_H = s.VIEW_H;
    snap->CHANNEL_MODE = s.CHANNEL_MODE;
    // After the loop above, j is the cell just before the oldest point taken.
    snap->STOP_INDEX = j;
    snap->POINT_COUNT = count;
    snap->POINTS = points;
    snap->ROWS = s.ROWS;
    snap->DISPLAY_A = s.DISPLAY_A;
    snap->DISPLAY_B = s.DISPLAY_B;
    auto* entry = new WTS_Structure();
    entry->visualizer = snap;
    // Ownership leaves with this entry, which holds the snapshot, which in turn holds the points:
    // no pointer to them is kept here, so whoever empties `results` has to delete all three.
    results->push_back(entry);
}
