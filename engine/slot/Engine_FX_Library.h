// The slot side of the library effects (types 60..90): which algorithm each type runs, which of the
// slot's parameters feed which of its inputs, and the one wrapper a slot of such a type owns.
//
// An algorithm joins its slot type through the algorithm id in the type table (Engine_FX_Library.cpp);
// a type whose algorithm is not in the registry builds no object and passes its sound through.
#pragma once

#include "RZ_Wrapper.h"
#include "catalogue/EffectTypes.gen.h"

#include <memory>

class RZ_Cpx;
class RZ_MoogLpf;
class RZ_SpectralFreeze;
class SG_Processor;

namespace tessmar::library
{

constexpr int first_type = EffectType::first_library;
constexpr int last_type = EffectType::last_library;

inline bool is_library_type(int type) noexcept
{
    return is_library_effect_type(type);
}

enum class Kind
{
    standard,
    compex,         // 61: gain-only mode beside the compressor
    diode_clipper,  // 63: input limit and output level
    ladder,         // 76: modes, cutoff law, two-block mode crossfade
    noise_gate,     // 77: the gate's exchange block
    plate,          // 88: reset when switched on, clearable tank
    spectral_freeze // 89: split at freeze edges, scalar radius, doubled output
};

struct TypeInfo
{
    int type = 0;
    const char* algo_id = ""; // the algorithm's registry id
    int nbr_param = 0;        // the algorithm's parameter count
    int driven = 0;           // parameters 0 .. driven-1 follow the slot's parameters 0 .. driven-1
    int dry_wet = 0;          // slot parameter of the dry/wet
    int on = 0;               // slot parameter of the switch
    bool dry_gate = true;
    Kind kind = Kind::standard;
};

// Null outside 60..90.
const TypeInfo* type_info(int type) noexcept;

// Registers the descriptor of every library type whose algorithm is in the registry with the
// catalogue, so value texts come from the real descriptors. Idempotent.
void register_descriptors();

// The wrapper of one slot. Construction returns null when the type's algorithm is missing.
class LibrarySlot
{
public:
    static std::unique_ptr<LibrarySlot> create(int type, double sample_rate);
    ~LibrarySlot();
    LibrarySlot(const LibrarySlot&) = delete;
    LibrarySlot& operator=(const LibrarySlot&) = delete;

    void set_Samplerate(double sample_rate);
    // One sub-block of n (1..64) samples with the slot's processing nodes.
    void process(float* left, float* right, SG_Processor* const* nodes, int n) noexcept;
    void clear() noexcept;
    // A transport start, with the slot's switch as it stands: the effect forgets everything it
    // played (see RZ_Wrapper::restart).
    void restart(bool on) noexcept;
    bool is_active() const noexcept;

    int get_type() const noexcept { return info->type; }
    RZ_Wrapper* get_wrapper() noexcept;

private:
    explicit LibrarySlot(const TypeInfo& info);

    const TypeInfo* info;
    // The pairs handed to the wrapper, filled each sub-block (kept here: a local array of records
    // with initialisers would be cleared on every call).
    RZ_Pair pairs[64];
    std::unique_ptr<RZ_Wrapper> standard;
    std::unique_ptr<RZ_Cpx> compex;
    std::unique_ptr<RZ_MoogLpf> ladder;
    std::unique_ptr<RZ_SpectralFreeze> spectral_freeze;
};

} // namespace tessmar::library
