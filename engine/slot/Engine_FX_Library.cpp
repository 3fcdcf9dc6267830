/*
 * Ties effect types 60 to 90 to algorithms in a registry and runs them behind one wrapper per
 * slot. A type number picks its table row by position; create checks the row against the
 * algorithm's descriptor and builds the one wrapper that the row's kind calls for. Later calls go
 * to that wrapper, some through its own class and some through the common base. In each sub-block,
 * process turns the slot's nodes into pairs, kept in a member array, and picks the wrapper call by
 * kind.
 */
#include "slot/Engine_FX_Library.h"

#include "RZ_MoogLpf.h"
#include "RZ_Wrapper.h"
#include "SG_Processor.h"
#include "catalogue/LibraryParamText.h"
#include "common/AlgoRegistry.h"
#include "verb2/Dazorider.h"

#include <mutex>

namespace tessmar::library
{

namespace
{

// One row per library type, naming its registered algorithm (the library slot tests check both ways).
const TypeInfo type_table[] = {
    // type, algorithm id, parameters, driven, dry/wet, on, dry gate, kind
    { EffectType::vkt_color_me, "colorme", 14, 14, 14, 15, true, Kind::standard },
    { EffectType::vkt_compex, "compex", 7, 7, 9, 10, true, Kind::compex },
    { EffectType::vkt_delay, "delay1", 10, 10, 10, 11, true, Kind::standard },
    { EffectType::vkt_diode_clipper, "dclip", 4, 4, 5, 6, true, Kind::diode_clipper },
    { EffectType::vkt_dist3, "dist3", 14, 14, 14, 15, true, Kind::standard },
    { EffectType::vkt_dist_apf, "distapf", 3, 3, 3, 4, true, Kind::standard },
    { EffectType::vkt_disto_2x, "dist2", 18, 18, 18, 19, true, Kind::standard },
    { EffectType::vkt_disto_pwm, "distpwm", 1, 1, 1, 2, true, Kind::standard },
    { EffectType::vkt_disto_pwm2, "distpwm2", 18, 3, 3, 4, true, Kind::standard },
    { EffectType::vkt_disto_simple, "dist1", 3, 3, 3, 4, true, Kind::standard },
    { EffectType::vkt_dist_tone, "dtone1", 3, 3, 3, 4, true, Kind::standard },
    { EffectType::vkt_flancho, "flancho", 11, 11, 11, 12, false, Kind::standard },
    { EffectType::vkt_freeverb, "freeverb", 8, 8, 8, 9, false, Kind::standard },
    { EffectType::vkt_frequency_shifter, "freqshift1", 1, 1, 1, 2, true, Kind::standard },
    { EffectType::vkt_harmonic_tremolo, "harmotremo", 20, 20, 20, 21, true, Kind::standard },
    { EffectType::vkt_hyper_comb, "hypercomb", 46, 26, 26, 27, false, Kind::standard },
    { EffectType::vkt_moog_lpf, "moog1", 10, 10, 11, 12, true, Kind::ladder },
    { EffectType::vkt_noise_bleach, "noisebleach", 9, 9, 9, 10, true, Kind::noise_gate },
    { EffectType::vkt_noise_chlorine, "noisechlorine", 25, 25, 25, 26, true, Kind::standard },
    { EffectType::vkt_phaser, "phaser1", 15, 15, 15, 16, true, Kind::standard },
    { EffectType::vkt_phaser2, "phaser2", 18, 18, 18, 19, true, Kind::standard },
    { EffectType::vkt_pitch_shifter, "psh1", 2, 2, 2, 3, true, Kind::standard },
    { EffectType::vkt_skool_mood, "smood", 19, 19, 19, 20, true, Kind::standard },
    { EffectType::vkt_speaker_emulator, "spkemu1", 7, 7, 7, 8, true, Kind::standard },
    { EffectType::vkt_squeezer, "lpfs", 5, 5, 5, 6, true, Kind::standard },
    { EffectType::vkt_tremolo, "tremolo1", 5, 5, 5, 6, true, Kind::standard },
    { EffectType::vkt_wah, "wah1", 2, 2, 2, 3, true, Kind::standard },
    { EffectType::vkt_wah2, "wah2", 2, 2, 2, 3, true, Kind::standard },
    { EffectType::vkt_dazorider, "platitude", 20, 20, 20, 21, true, Kind::plate },
    { EffectType::vkt_spectral_freeze, "specfreeze", 14, 14, 15, 16, true, Kind::spectral_freeze },
    { EffectType::vkt_velvet_freeze, "velvetfreeze", 13, 13, 13, 14, true, Kind::standard },
};

// type_info indexes by type - 60, so the rows must also stand in type order: 31 rows for 90 - 60 +
// 1 types, with type 76 in row 16. This checks only the count, not the order.
static_assert(sizeof(type_table) / sizeof(type_table[0]) == last_type - first_type + 1);

const mfx::pi::AlgoEntry* find_entry(const TypeInfo& info)
{
    if (info.algo_id[0] == '\0')
        return nullptr;
    return mfx::pi::find_algo(info.algo_id);
}

inline RZ_Pair pair_of(const SG_Processor* p) noexcept
{
    return RZ_Pair { p->values, static_cast<long>(p->per_sample) };
}

// Reads the first sample only, so a switch changes at sub-block borders; 0.5 itself counts as off.
inline bool switch_of(const SG_Processor* p) noexcept
{
    return p->values[0] > 0.5f;
}

} // namespace

const TypeInfo* type_info(int type) noexcept
{
    if (!is_library_type(type))
        return nullptr;
    return &type_table[type - first_type];
}

// Rows whose algorithm is not found are skipped. The once flag lets a single pass through, so an
// algorithm that joins the registry after that pass is not picked up here.
void register_descriptors()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       for (const TypeInfo& info : type_table)
                           if (const mfx::pi::AlgoEntry* e = find_entry(info))
                               catalogue::set_library_desc_factory(info.type, e->_make_desc);
                   });
}

LibrarySlot::LibrarySlot(const TypeInfo& info_)
    : info(&info_)
{
}

// Defined here because the header only forward-declares the wrapper classes, and unique_ptr needs
// the complete type to delete it.
LibrarySlot::~LibrarySlot() = default;

std::unique_ptr<LibrarySlot> LibrarySlot::create(int type, double sample_rate)
{
    const TypeInfo* info = type_info(type);
    if (info == nullptr)
        return nullptr;
    const mfx::pi::AlgoEntry* entry = find_entry(*info);
    if (entry == nullptr)
        return nullptr;
    // An algorithm whose parameter list no longer matches the slot's mapping would receive events
    // for the wrong parameters: the slot then stays empty.
    {
        // The count compared is the full list, not the driven part: hypercomb must report 46
        // parameters although process feeds it 26.
        const auto desc = entry->_make_desc();
        if (desc == nullptr || desc->get_nbr_param(mfx::piapi::ParamCateg_GLOBAL) != info->nbr_param)
            return nullptr;
    }

    // The constructor is private, which make_unique cannot reach, hence the plain new.
    std::unique_ptr<LibrarySlot> slot(new LibrarySlot(*info));
    const auto make = entry->_make;
    switch (info->kind)
    {
        case Kind::compex:
            slot->compex = std::make_unique<RZ_Cpx>(make, info->nbr_param, sample_rate);
            break;
        case Kind::ladder:
            slot->ladder = std::make_unique<RZ_MoogLpf>(make, info->nbr_param, sample_rate);
            break;
        case Kind::spectral_freeze:
            slot->spectral_freeze = std::make_unique<RZ_SpectralFreeze>(make, info->nbr_param, sample_rate);
            break;
        case Kind::standard:
        case Kind::diode_clipper:
        case Kind::noise_gate:
        case Kind::plate:
        {
            // These four kinds share one wrapper class; each of the last three turns on one option
            // of its own, while dry_gate comes from the row.
            RZ_Wrapper::Options o;
            o.dry_gate = info->dry_gate;
            o.reset_on_activate = info->kind == Kind::plate;
            o.limit_input = info->kind == Kind::diode_clipper;
            o.gate_exchange = info->kind == Kind::noise_gate;
            slot->standard = std::make_unique<RZ_Wrapper>(make, info->nbr_param, sample_rate, o);
            break;
        }
    }
    return slot;
}

// create fills exactly one pointer, so the order of the tests does not matter. The result is not
// null for a slot that create returned, and callers use it unchecked.
RZ_Wrapper* LibrarySlot::get_wrapper() noexcept
{
    if (standard != nullptr)
        return standard.get();
    if (compex != nullptr)
        return compex.get();
    if (ladder != nullptr)
        return ladder.get();
    return spectral_freeze.get();
}

void LibrarySlot::set_Samplerate(double sample_rate)
{
    // Called on the concrete class, so a version declared there is used even if the base one is
    // not virtual; get_wrapper would give only the base type. restart does the same.
    if (compex != nullptr)
        compex->set_Samplerate(sample_rate);
    else
        get_wrapper()->set_Samplerate(sample_rate);
}

bool LibrarySlot::is_active() const noexcept
{
    return const_cast<LibrarySlot*>(this)->get_wrapper()->is_active();
}

void LibrarySlot::clear() noexcept
{
    // Only the plate reverb has memory that the slot clears.
    if (info->kind != Kind::plate)
        return;
    // The kind test guarantees that standard is set. A plugin of another class makes the cast
    // null, and nothing is cleared.
    if (auto* plate = dynamic_cast<mfx::pi::verb2::Dazorider*>(standard->get_plugin()))
        plate->clear_buffers();
}

void LibrarySlot::restart(bool on) noexcept
{
    if (compex != nullptr)
        compex->restart(on);
    else if (ladder != nullptr)
        ladder->restart(on);
    else
        get_wrapper()->restart(on);
}

// q must reach as far as the highest index the kind reads, which may lie past the switch: the
// ladder reads q[13] though its switch is q[12].
void LibrarySlot::process(float* left, float* right, SG_Processor* const* q, int n) noexcept
{
    const TypeInfo& t = *info;
    const RZ_Pair dry_wet = pair_of(q[t.dry_wet]);
    switch (t.kind)
    {
        case Kind::standard:
        case Kind::plate:
        case Kind::noise_gate:
            for (int i = 0; i < t.driven; ++i)
                pairs[i] = pair_of(q[i]);
            standard->filter(left, right, pairs, t.driven, dry_wet, switch_of(q[t.on]), n);
            break;
        case Kind::diode_clipper:
            for (int i = 0; i < t.driven; ++i)
                pairs[i] = pair_of(q[i]);
            // q[4] lies just past the four driven parameters and goes in as a separate pair;
            // dry/wet and switch follow at 5 and 6.
            standard->filter_with_level(left, right, pairs, t.driven, pair_of(q[4]), dry_wet, switch_of(q[t.on]), n);
            break;
        case Kind::compex:
            // q[7] above 0.5 takes the gain path, which needs only q[5] besides dry/wet and
            // switch; the pairs are then neither filled nor used.
            if (switch_of(q[7]))
                compex->filter_Gain(left, right, pair_of(q[5]), dry_wet, switch_of(q[t.on]), n);
            else
            {
                for (int i = 0; i < t.driven; ++i)
                    pairs[i] = pair_of(q[i]);
                compex->filter_Compex(left, right, pairs, dry_wet, switch_of(q[t.on]), n);
            }
            break;
        case Kind::ladder:
            // Inputs start one node later because q[0] holds the mode: pairs[0] comes from q[1].
            for (int i = 0; i < RZ_MoogLpf::nbr_inputs; ++i)
                pairs[i] = pair_of(q[i + 1]);
            ladder->filter_MoogLpf(left, right, RZ_MoogLpf::mode_from_value(q[0]->values[0]), pairs, switch_of(q[13]),
                                   dry_wet, switch_of(q[t.on]), n);
            break;
        case Kind::spectral_freeze:
            for (int i = 0; i < RZ_SpectralFreeze::nbr_pairs; ++i)
                pairs[i] = pair_of(q[i]);
            // The switch, q[16], goes in as a pair with its per-sample flag rather than as one
            // bool, so changes within the sub-block reach the wrapper.
            spectral_freeze->filter_SpectralFreeze(left, right, pairs, pair_of(q[13]), dry_wet, pair_of(q[t.on]), n);
            break;
    }
}

} // namespace tessmar::library
