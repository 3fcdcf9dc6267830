// Engine_FX: one effect slot of the effect tree. Its effect-type number (0..91) selects everything
// through switches: the parameter count (the catalogue's), the effect object it builds, how that
// object is re-initialised for a sample rate, cleared, asked for activity and deleted, and the
// processing that runs on each sub-block. Every parameter is a shape generator that the slot owns;
// its processing node belongs to the chain, and the slot only points to it.
//
// Types without an effect object (permutator and the empty types) pass the sound through untouched.
// The slot runs two types itself: the MIDI effect and the visualiser feed. EffectType names them all.
//
// Threads: construction, prepareToPlay, SG_Process_Construct_LEVEL_FX and destruction on the threads
// that build and prepare the processor; process_Stereo, Clear_Buffers and get_is_active on the thread
// that runs the engine, never on two threads at once.
#pragma once

#include "catalogue/EffectTypes.gen.h"
#include "command_post.h"
#include "slot/VISUALIZER_Structure.h"
#include "docs/xml_document.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class SG;
class SG_Processor;
class fast_Bezier;
class Turnix_FX_Volume_Pedal;
namespace tessmar::library
{
class LibrarySlot;
}
class Turnix_FX_Delay;
class Turnix_FX_Filter;
class Turnix_FX_Distortion;
class Turnix_FX_Flanger;
class Turnix_FX_Phaser;
class Turnix_FX_Freeverb;
class Turnix_FX_BitRed;
class Turnix_FX_Reverb;
class Turnix_FX_RingMod;
class Turnix_FX_Flux;
class Turnix_FX_Ombrel2;
class Turnix_FX_Noise_Bleach;
class RZ_FreezeMachine;
class Voro_FX;
class Voro_VOICE;
class Turnix_FX_oldFilter;
struct Live_Key_State;
class Turnix_FX_DAD2;

class Engine_FX : public POST_SENDER
{
public:
    // Builds the slot from one "FX" + n element (null: a type-0 slot with catalogue defaults), the
    // chain's rate and host block size, the document's compact-keys flag and the curve evaluator.
    Engine_FX(sgxml::Element element, double sampleRate, int blockSize, bool compact, fast_Bezier* bezier);
    ~Engine_FX();
    Engine_FX(const Engine_FX&) = delete;
    Engine_FX& operator=(const Engine_FX&) = delete;

    // Builds the effect object of FX_TYPE (never replaces one), then set_Samplerate.
    void Init_FX_Base(double sampleRate, int blockSize, fast_Bezier* bezier);
    // Re-derives the effect object for a rate (below 2,000 Hz: 44,100) and host block size.
    void set_Samplerate(double sampleRate, int blockSize);
    // Re-initialises only when the rate or host block size changed; always takes the sub-block size
    // and gives every parameter generator the rate and sub-block size.
    void prepareToPlay(double sampleRate, int subBlockSize, int hostBlockSize, fast_Bezier* bezier);
    // Creates one processing node per parameter, appended to `nodes` (which owns them).
    void SG_Process_Construct_LEVEL_FX(std::vector<SG_Processor*>* nodes, fast_Bezier* bezier);
    // Fills parameter `index` of FX_TYPE from the catalogue.
    void SG_Init_param(SG* sg, int index);

    // Runs the slot's effect on one sub-block in place; always returns 0.0. Arguments as the chain
    // hands them: left, right, host channels 3 and 4 (may be null), the tree's dry input copies, the
    // 67 trigger words, the host position, the sync flag and offset outputs, the playing flag, the
    // visual results (may be null), the host block's MIDI buffer, the sub-block's start in the host
    // block, a pass-through value, the fine-volume output, n (1..64), visual results wanted, is-type-2.
    double process_Stereo(float* left, float* right, float* aux3, float* aux4, float* dryL, float* dryR, int* trigWords,
                          juce::AudioPlayHead::CurrentPositionInfo* pos, bool* syncFlag, float* syncOffset,
                          bool playing, std::vector<WTS_Structure*>* visualResults, juce::MidiBuffer& midi,
                          int subBlockStart, int passThrough, float* fineVolume, int n, bool visualWanted,
                          bool isDistortion);

    // The arguments of process_Stereo that every slot of a sub-block shares, as the chain's walk over
    // its slots hands them on (the playing flag, pass-through value and is-type-2 are read by no type).
    struct Sub_Block
    {
        float* left;
        float* right;
        float* aux3;
        float* aux4;
        float* dryL;
        float* dryR;
        int* trigWords;
        juce::AudioPlayHead::CurrentPositionInfo* pos;
        bool* syncFlag;
        float* syncOffset;
        std::vector<WTS_Structure*>* visualResults;
        juce::MidiBuffer* midi;
        float* fineVolume;
        int subBlockStart;
        int n;
        bool visualWanted;
    };
    // process_Stereo with the arguments gathered once for all slots of the sub-block.
    void process_Sub_Block(const Sub_Block& b);

    // Clears delay and reverberation memory (after preset loads and resyncs).
    void Clear_Buffers();
    // A transport start: the effect forgets everything it carries from what it played (tails,
    // filter and oscillator states, ramps, fades), so a roll sounds the same whatever came before.
    void Clear_Memory() noexcept;
    // Whether the effect currently changes the sound.
    bool get_is_active();
    // The drawn-curve distortion (type 2) sends its transfer curve on its next three processed sub-blocks.
    void Refresh_Curve_Display() noexcept;

    // MIDI output of the MIDI effect: on while the engine runs inside the host's audio callback (its
    // MIDI buffer goes to the host), off while the editor drives silent blocks.
    void set_MIDI_ENABLE(bool enabled) noexcept { MIDI_ENABLE = enabled; }

    // The Page Up and Page Down state that Live Control (type 9) reads: its processor's, not owned;
    // null reads no key held.
    void set_Key_State(const Live_Key_State* keys) noexcept;
    const Live_Key_State* KEY_STATE = nullptr;

    VISUALIZER_Holder* VISU_HOLDER = nullptr; // visualiser only, owned
    int32_t ID_RK = 0;
    int32_t ID_LV = 0;
    int32_t ID_FX = 0;
    float MIDI_LAST_VALUES[16];
    int32_t MIDI_INT_VALUES[16];
    int32_t NB_SG = 0;
    std::vector<SG*>* SG_LIST = nullptr; // owned, with the generators
    SG_Processor** SG_PROC = nullptr;    // owned array of NB_SG entries; the nodes are the chain's
    float MIDI_LAST_SENT = -1.0f;
    bool MIDI_ENABLE = false;
    Turnix_FX_Volume_Pedal* FX_VOLUME = nullptr;         // volume, owned
    tessmar::library::LibrarySlot* FX_LIBRARY = nullptr; // the library types, owned
    // The freeze machines of freeze and freeze_machine (one holder each), the seed effect and voice, owned.
    RZ_FreezeMachine* FX_FREEZE_MACHINE = nullptr;
    RZ_FreezeMachine* FX_FREEZE_MACHINE_VKT = nullptr;
    Voro_FX* FX_VORO = nullptr;
    Voro_VOICE* FX_VORO_VOICE = nullptr;
    // Own effects without side inputs (Engine_FX_own.cpp), owned.
    Turnix_FX_Delay* FX_DELAY = nullptr;
    Turnix_FX_Filter* FX_FILTER = nullptr;
    Turnix_FX_Distortion* FX_DISTORTION = nullptr;
    Turnix_FX_Flanger* FX_FLANGER = nullptr;
    Turnix_FX_Phaser* FX_PHASER = nullptr;
    Turnix_FX_Freeverb* FX_FREEVERB = nullptr;
    Turnix_FX_BitRed* FX_BITRED = nullptr;
    Turnix_FX_Reverb* FX_REVERB = nullptr;
    // Own effects that also read the trigger words: ring_mod, flux, wavetable, owned.
    Turnix_FX_RingMod* FX_RINGMOD = nullptr;
    Turnix_FX_Flux* FX_FLUX = nullptr;
    Turnix_FX_Ombrel2* FX_OMBREL2 = nullptr;
    Turnix_FX_Noise_Bleach* FX_NOISE_BLEACH = nullptr; // noise_gate, also takes the side chain
    Turnix_FX_oldFilter* FX_LIVE_CONTROL = nullptr;    // live_control, owned
    Turnix_FX_DAD2* FX_DAD2 = nullptr;                 // recorder, owned
    int32_t FX_TYPE = 0;
    double SAMPLE_RATE = -1.0;
    int32_t BLOCK_SIZE = -1;
    int32_t MAX_BLOCK = 0;
    bool COMPUTE_WAVEFORMS = true;
    double READAHEAD_VALUE = 0.0;

private:
    bool has_object_type() const noexcept;
    bool object_exists() const noexcept;
    void release_all() noexcept;
    bool params_ready() const noexcept { return procs_ready; }

    // Every type but the volume and MIDI effects: out of line, so those two are reached without a frame.
    [[gnu::noinline]] void process_other_types(const Sub_Block& b, int n);
    void process_volume(const Sub_Block& b, int n);
    // The volume effect's own processing of the block: out of line, so the blocks the slot settles
    // itself do not pay for its frame.
    [[gnu::noinline]] void process_volume_block(const Sub_Block& b, int n);
    void process_midi(juce::MidiBuffer& midi, int subBlockStart, int n);
    // The own effects built and run here: build, rate, clear, activity, release and processing.
    static constexpr bool own_type(int type) noexcept
    {
        return (type >= EffectType::delay && type <= EffectType::reverb) ||
               (type >= EffectType::ring_mod && type <= EffectType::bit_reducer) ||
               (type >= EffectType::vudadizi && type <= EffectType::noise_gate) || type == EffectType::wavetable;
    }
    bool own_exists() const noexcept;
    void own_init(double sampleRate, fast_Bezier* bezier);
    void own_set_rate(double rate);
    void own_clear() noexcept;
    void own_restart(bool on) noexcept;
    // The slot's on/off switch as its last evaluation left it (true without one).
    bool switched_on() const noexcept;
    bool own_active() const noexcept;
    void own_release() noexcept;
    void own_process(float* left, float* right, int n);
    void process_distortion(float* left, float* right, int n);
    // The own types that also take the side-chain buffers or the trigger words (ring_mod, flux, noise_gate,
    // wavetable).
    void own_process_inputs(float* left, float* right, float* aux3, float* aux4, const int* trig, int n);
    // Live control and the recorder: Engine_FX_live_recorder.cpp.
    void process_live_control(float* left, float* right, juce::MidiBuffer& midi, int subBlockStart, int n);
    void process_recorder(float* left, float* right, int n);
    void process_visualiser(const float* left, const float* right, const juce::AudioPlayHead::CurrentPositionInfo* pos,
                            std::vector<WTS_Structure*>* results, int n, bool visualWanted);

    // The seed types, seed_type() (Engine_FX_seed.cpp): build, rate, activity, release and processing.
    static constexpr bool seed_type(int type) noexcept
    {
        return type == EffectType::freeze || type == EffectType::seed_effect || type == EffectType::seed_voice ||
               type == EffectType::freeze_machine;
    }
    bool seed_exists() const noexcept;
    void seed_init(double sampleRate, fast_Bezier* bezier);
    void seed_set_rate(double rate);
    bool seed_active() const noexcept;
    void seed_release() noexcept;
    void seed_process(float* left, float* right, std::vector<WTS_Structure*>* results, const juce::MidiBuffer& midi,
                      int n);

    bool procs_ready = false;
};
