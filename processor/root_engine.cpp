/*
 * Adapts the effect tree to the processor's interface, mostly by calls and field accesses on the
 * root chain. Calls that load, rebuild or hand out the tree first mark its generators as written.
 * The knob feed compares each generator's positions with the values last sent and posts the
 * differences; when the editor opens, those remembered values are reset to force a resend. Audio
 * passes gather visualiser snapshots in a list that forward_results() must then turn into posts.
 * Changes inside the tree show as flags, which the take_ methods read and clear.
 */
#include "root_engine.h"

#include "platform_paths.h"
#include "post_storage.h"

#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "default_structure.h"
#include "fast_Bezier.h"
#include "preset_text.h"
#include "slot/Engine_FX.h"
#include "slot/VISUALIZER_Structure.h"

namespace tessmar
{

// The curve tables are made before the body runs because the slot constants and the root take a
// raw pointer to them. `_slot_nodes` owns the 18 constants, while `_editor_slots` is a list of
// borrowed pointers that the root works on. A null document leaves the structure unbuilt here; it
// does not select the default one.
RootEngine::RootEngine(juce::XmlElement* document)
    : _curves(std::make_unique<fast_Bezier>())
{
    _slot_nodes.reserve(18);
    for (int i = 0; i < 18; ++i)
        _slot_nodes.push_back(SG_Processor::make_constant(0.0f, _curves.get()));
    // The root's slot list is its own: a rebuild with the shape editor open writes node-owned
    // constants into it, which must never reach the deletion of the engine's own nodes.
    _editor_slots = _slot_nodes;
    _root = std::make_unique<Engine_FX_Chain>(0, 0, -1, _curves.get(), &_editor_slots, nullptr);
    // Preset texts are written and read only inside the plug-in's presets folder.
    juce::String plugin, prefs;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    _root->PRESETS_FOLDER = juce::File(plugin + "Presets");
    _root->PREFERENCES_FOLDER = juce::File(prefs);
    if (document != nullptr)
        build_structure(document, false);
    // Every pass may add a snapshot per visualiser; room for plenty so the audio thread never grows it.
    _results.reserve(64);
    // The knob feed posts for every generator at once.
    _root->outbox->reserve(4096);
}

// Loads the given document, or the default structure when it is null. The rebuild runs even if
// loading failed, and the return value tells only whether loading succeeded. This also sets the
// tree to 44100 Hz, so prepare() has to follow when another rate is wanted.
bool RootEngine::build_structure(juce::XmlElement* document, bool editor_open)
{
    _root->mark_generators_written();
    _root->prepareToPlay(44100.0, 0);
    _editor_slots = _slot_nodes;
    bool built = false;
    if (document != nullptr)
        built = _root->load_KFX_document(document, &_editor_slots);
    else if (const auto& doc = default_structure())
        built = _root->load_KFX_document(doc.root(), &_editor_slots);
    _root->Rebuild_FX_and_send_to_GUI(editor_open);
    if (!_compute_waveforms)
        _root->set_PREFERENCES_Compute_Waveforms(false);
    return built;
}

// The caller can edit generators through this pointer without passing through this class again, so
// they are marked as written in advance.
Engine_FX_Chain* RootEngine::chain_root() noexcept
{
    _root->mark_generators_written();
    return _root.get();
}

void RootEngine::set_folders(const juce::File& preferences, const juce::File& presets)
{
    _root->PREFERENCES_FOLDER = preferences;
    _root->PRESETS_FOLDER = presets;
}

void RootEngine::set_file_sink(FileSink* sink) noexcept
{
    _root->FILE_SINK = sink;
}

// The records are created first, then the parameters are moved out as unique pointers: the caller
// owns them from here on.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> RootEngine::create_host_parameters()
{
    _root->HOST_PARAM_create_vector();
    return _root->HOST_PARAM_take_parameters();
}

bool RootEngine::load_initial_preset(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    _root->mark_generators_written();
    return _root->Load_TORV_Preset(file.getFullPathName(), nullptr, true, nullptr);
}

// Picks the choice parameters whose name begins with "Chaos Voro", ignoring case, and draws one
// value from 0 up to but excluding 1 for each. The same value goes to the master generator, its
// matching engine generator and the host parameter, so the three agree. Returns how many
// parameters were changed, 0 while there is no parameter vector.
int RootEngine::randomise_chaos_seeds(juce::Random& random)
{
    auto* records = _root->HOST_PARAM_vector;
    if (records == nullptr)
        return 0;
    _root->mark_generators_written();
    int changed = 0;
    for (KALP_HOST_PARAM* rec : *records)
    {
        if (rec == nullptr || !rec->is_choice || rec->choice == nullptr ||
            !juce::String::fromUTF8(rec->name).substring(0, 10).equalsIgnoreCase("Chaos Voro"))
            continue;
        const float r = random.nextFloat();
        SG* master = nullptr;
        if (_root->MASTER_SG_CHAIN != nullptr && rec->master_index >= 0 &&
            rec->master_index < static_cast<int>(_root->MASTER_SG_CHAIN->size()))
            master = (*_root->MASTER_SG_CHAIN)[static_cast<size_t>(rec->master_index)];
        if (master != nullptr)
            if (SG* s =
                    _root->get_SG(master->data->ID_RK, master->data->ID_LV, master->data->ID_FX, master->data->ID_SG))
                for (SG_Data* d : { master->data, s->data })
                {
                    d->SG_GUI_POS_CURRENT_IN = d->SG_GUI_POS_CURRENT_OUT = d->SG_GUI_POS_FOLLOW_OUT = r;
                    // A drawn value is never negative, so -1 in the last-sent fields differs from
                    // it and the next feed cannot take the knob for already sent.
                    d->SG_GUI_LAST_SENT[0] = d->SG_GUI_LAST_SENT[1] = d->SG_GUI_LAST_SENT[2] = -1.0f;
                    d->SG_CHANGED = 1;
                }
        rec->choice->setValueNotifyingHost(r);
        _root->HOST_PARAM_update_all_values_after_preset_Load(false);
        if (_root->SG_CHAIN != nullptr)
            for (SG* s : *_root->SG_CHAIN)
                if (s != nullptr)
                    s->data->SG_CHANGED = s->data->SG_SHAPE_CHANGED = 1;
        ++changed;
    }
    return changed;
}

// Clears the marker together with the height and name, since load_state() takes the height as
// valid only while the marker is set.
void RootEngine::forget_loaded_height()
{
    _root->HOST_STATE_MARKER = false;
    _root->HOST_STATE_GUI_HEIGHT = 0;
    _root->HOST_STATE_PRESET_NAME = {};
}

bool RootEngine::copy_state(PresetState& state)
{
    return _root->copy_preset_state(state);
}

// The marker is cleared before loading so that a height left by an earlier state is not returned:
// only a load that sets it again yields a height, otherwise the result is 0. The host values are
// pushed after the load, when the tree holds the restored ones.
int RootEngine::load_state(juce::XmlElement* preset_data)
{
    _root->mark_generators_written();
    _root->HOST_STATE_MARKER = false;
    _root->Load_XML_KALP_PRESET(preset_data, false, true);
    _root->HOST_PARAM_update_all_values_after_preset_Load(true);
    return _root->HOST_STATE_MARKER ? _root->HOST_STATE_GUI_HEIGHT : 0;
}

void RootEngine::set_midiauto(bool on, bool save)
{
    _root->mark_generators_written();
    _root->set_MIDIAUTO_ON(on, save);
}

uint32_t RootEngine::host_values_pushed() const
{
    return _root->HOST_VALUES_PUSHED;
}

namespace
{

// Counts this node's own effect and then everything below it. A null node counts 0, so null
// children need no test in the loop. A root without an effect whose three children hold a midi_fx,
// a live_control and some other type gives 2.
int count_midi_slots(const Engine_FX_Chain* node)
{
    if (node == nullptr)
        return 0;
    int n = 0;
    if (const Engine_FX* fx = node->ENGINE_FX)
        n += fx->FX_TYPE == EffectType::midi_fx || fx->FX_TYPE == EffectType::live_control ? 1 : 0;
    if (node->FX_CHAIN != nullptr)
        for (const Engine_FX_Chain* child : *node->FX_CHAIN)
            n += count_midi_slots(child);
    return n;
}

} // namespace

int RootEngine::midi_sending_slots() const
{
    return count_midi_slots(_root.get());
}

// Snapshots still in the list were never handed to a post, so their visualisers and points are
// deleted here. The root goes before the slot constants, because its slot list may still point at
// them.
RootEngine::~RootEngine()
{
    for (auto* r : _results)
    {
        if (r != nullptr && r->visualizer != nullptr)
        {
            delete r->visualizer->POINTS;
            delete r->visualizer;
        }
        delete r;
    }
    _root.reset();
    for (auto* n : _slot_nodes)
        delete n;
}

// The slot list is reset to the engine's own constants first, so the rebuild does not start from
// pointers that an earlier one wrote into it.
void RootEngine::rebuild_structure(bool send)
{
    _root->mark_generators_written();
    _editor_slots = _slot_nodes;
    _root->Rebuild_FX_and_send_to_GUI(send);
    // Slots made by the rebuild start with waveforms on.
    if (!_compute_waveforms)
        _root->set_PREFERENCES_Compute_Waveforms(false);
}

void RootEngine::prepare(double sample_rate)
{
    _root->mark_generators_written();
    _root->prepareToPlay(sample_rate, 0);
    _root->prepare_node_caches();
    _root->set_PREFERENCES_Compute_Waveforms(_compute_waveforms);
}

// The setting is stored as well as applied, because prepare() and both rebuild paths consult it
// again after the tree changes.
void RootEngine::set_compute_waveforms(bool on)
{
    _compute_waveforms = on;
    _root->set_PREFERENCES_Compute_Waveforms(on);
}

void RootEngine::read_host_automation(bool force, bool playing)
{
    _root->HOST_PARAM_update_from_host(force, playing);
}

bool RootEngine::take_resync_request()
{
    const bool was = _root->SYNC_CHANGED;
    _root->SYNC_CHANGED = false;
    return was;
}

void RootEngine::update_sync(bool resync, bool clear_buffers)
{
    // With neither flag the tree has nothing to do: no walk over its nodes on every block.
    if (resync || clear_buffers)
    {
        _root->mark_generators_written();
        _root->update_Sync(resync, clear_buffers);
    }
}

void RootEngine::restart_roll(int64_t song_sample)
{
    _root->restart_roll(song_sample);
}

bool RootEngine::take_midi_activity()
{
    const bool seen = _root->MIDI_SEEN;
    _root->MIDI_SEEN = false;
    return seen;
}

namespace
{

void enable_midi_output(Engine_FX_Chain* node, bool on)
{
    node->set_tree_MIDI_ENABLE(on);
}

} // namespace

void RootEngine::set_midi_output_enabled(bool on)
{
    // The flag matters only inside a pass. Switching off after every host block and on again before
    // the next would walk the tree twice per block: the switch-off waits for the next pass instead,
    // and a switch-on before it cancels it. Switching on walks whenever a slot was made since the last
    // walk (a rebuild, a preset load), so those get it too.
    _midi_off_pending = !on;
    if (on)
        enable_midi_output(_root.get(), true);
}

void RootEngine::watch_editor_flag(const std::atomic<uint8_t>* flag)
{
    _root->EDITOR_OPEN = flag;
}

// Finds the index of the master that is not a panel layer and has the same four ids as `sg`, or
// -1. The master list must exist. In the cache -2 means "not looked up yet" and -1 is a remembered
// miss, so a fruitless search is not repeated either. Ids outside the cache's ranges are searched
// for on each call.
int RootEngine::master_position(const SG* sg)
{
    const SG_Data* d = sg->data;
    const auto& masters = *_root->MASTER_SG_CHAIN;
    const bool cached = d->ID_LV >= 0 && d->ID_LV < Engine_FX_Chain::NB_LEVELS && d->ID_SG >= 0 &&
                        d->ID_SG < Engine_FX_Chain::SG_PER_LEVEL;
    // The cache is a flat table, one row per level. If a level held 10 generators, level 2 and
    // generator 3 would use entry 2 * 10 + 3 = 23.
    int32_t* entry = cached ? &_root->MASTER_CACHE[d->ID_LV * Engine_FX_Chain::SG_PER_LEVEL + d->ID_SG] : nullptr;
    if (entry != nullptr && *entry != -2)
        return *entry;
    int found = -1;
    for (size_t i = 0; i < masters.size(); ++i)
    {
        const SG* m = masters[i];
        if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0 && m->data->ID_RK == d->ID_RK &&
            m->data->ID_LV == d->ID_LV && m->data->ID_FX == d->ID_FX && m->data->ID_SG == d->ID_SG)
        {
            found = static_cast<int>(i);
            break;
        }
    }
    if (entry != nullptr)
        *entry = found;
    return found;
}

// Two passes run over the generators: the first posts changed master flags, the second feeds the
// knobs. The countdown comes last and runs even when the passes are skipped, so what it marks is
// picked up by a later call that does run them.
void RootEngine::feed_knobs(const juce::AudioPlayHead::CurrentPositionInfo* position, bool editor_open, bool run_passes)
{
    auto* chain = _root->SG_CHAIN;
    auto* masters = _root->MASTER_SG_CHAIN;
    if (run_passes && chain != nullptr && masters != nullptr)
    {
        for (SG* sg : *chain)
        {
            if (sg == nullptr || sg->data->SG_MASTER_CHANGED == 0)
                continue;
            SG_Data* d = sg->data;
            const int pos = master_position(sg);
            d->SG_MASTER_CHANGED = 0;
            _root->send_to(PostTarget::of(*d),
                           posts::element_sg_flag { .panel_index = pos, .master_visible = d->SG_MASTER_VISIBLE });
        }
        for (SG* sg : *chain)
            if (sg != nullptr)
                feed_knob(sg, position);
    }

    if (editor_open_countdown(editor_open, _editor_seen, _countdown) && chain != nullptr)
        for (SG* sg : *chain)
        {
            if (sg == nullptr)
                continue;
            SG_Data* d = sg->data;
            // These marks get each generator past the early exit in feed_knob() and make its
            // positions count as unsent. Only generators shown as 5 have their curve marked too.
            d->SG_GUI_LAST_SENT[0] = d->SG_GUI_LAST_SENT[1] = d->SG_GUI_LAST_SENT[2] = -1.0f;
            d->SG_CHANGED = 1;
            if (d->SG_GUI_SHOWS_AS == 5)
                d->SG_SHAPE_CHANGED = 1;
        }
}

// Sends one generator's knob state to the panel of its master. Without a flag, a child or a
// refresh request it returns at once. A generator that is itself a master, has no master, or whose
// master is not found gets its flags cleared and sends nothing. Otherwise its positions are copied
// into the master, and a post goes out when a position differs from the last one sent or when a
// curve or display record has to travel with it.
void RootEngine::feed_knob(SG* sg, const juce::AudioPlayHead::CurrentPositionInfo* position)
{
    SG_Data* d = sg->data;
    const auto clear_flags = [d]
    {
        d->SG_CHANGED = 0;
        d->SG_SHAPE_CHANGED = 0;
        d->SG_FEED_READY = 0;
    };

    // A connected child supplies the follow position, and its presence alone prevents the early
    // exit below: this generator's flags do not tell whether the child has moved.
    SG* child = nullptr;
    const int shows = d->SG_GUI_SHOWS_AS;
    if ((shows == 0 || shows == 1 || shows == 5) && d->CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1 &&
        d->CONNECTED_TO_CHILD_GUI_FOLLOW_LV >= 0 && d->ID_SG < static_cast<int>(_root->SG_CHAIN->size()))
        child = _root->get_SG(0, d->CONNECTED_TO_CHILD_GUI_FOLLOW_LV, 0, d->CONNECTED_TO_CHILD_GUI_FOLLOW_SG);

    if (d->SG_CHANGED == 0 && d->SG_FEED_READY == 0 && child == nullptr && d->SG_SHAPE_CHANGED == 0 &&
        !_root->KNOB_REFRESH)
        return;
    if (d->SG_IS_MASTER != 0 || d->SG_IS_CONNECTED_TO_MASTER == 0)
    {
        clear_flags();
        return;
    }
    const int pos = master_position(sg);
    auto& masters = *_root->MASTER_SG_CHAIN;
    if (pos < 0 || pos >= static_cast<int>(masters.size()))
    {
        clear_flags();
        return;
    }

    // The curve belongs to this function until the post takes it, so an exit in between has to
    // drop it.
    KALP_SHAPE_Store* shape = nullptr;
    // A curve that finds no room in the callback's storage goes with a later feed.
    bool shape_waits = false;
    if (d->SG_SHAPE_CHANGED != 0 && sg->SG_LFO_SHAPE_MORPHED != nullptr)
    {
        // At or below the threshold of 0.5 the morphed curve is copied now. Above it the copy
        // already waiting on the generator is taken, and its pointer is cleared so that the same
        // copy cannot be posted twice. Only a failed copy counts as waiting.
        if (d->SG_SHAPE_SEND_THRESHOLD <= 0.5f)
        {
            shape = post_curve_copy(sg->SG_LFO_SHAPE_MORPHED);
            shape_waits = shape == nullptr;
        }
        else
        {
            shape = sg->pending_mix_copy;
            sg->pending_mix_copy = nullptr;
        }
    }

    // A last-sent follow value of -1 marks a forced resend. The follow position is then aligned
    // with the current output, so that an old one is not shown.
    if (d->SG_GUI_LAST_SENT[2] == -1.0f)
        d->SG_GUI_POS_FOLLOW_OUT = d->SG_GUI_POS_CURRENT_OUT;
    float follow = (child != nullptr ? child->data : d)->SG_GUI_POS_FOLLOW_OUT;
    // With double buffering the entry opposite to the feed index is read: index 0 reads entry 1,
    // index 1 reads entry 0. This replaces the child's follow position as well.
    if (d->SG_FEED_DOUBLE_BUFFER != 0)
        follow = d->SG_FEED_FOLLOW[(d->SG_FEED_INDEX + 1) % 2];

    SG* master = masters[static_cast<size_t>(pos)];
    // No post will take the curve on this path, so it is dropped before leaving.
    if (master == nullptr)
    {
        drop_post_curve(shape);
        clear_flags();
        return;
    }
    master->data->SG_GUI_POS_CURRENT_IN = d->SG_GUI_POS_CURRENT_IN;
    master->data->SG_GUI_POS_CURRENT_OUT = d->SG_GUI_POS_CURRENT_OUT;
    master->data->SG_GUI_POS_FOLLOW_OUT = d->SG_GUI_POS_FOLLOW_OUT;
    // Masters whose label starts with "*" show their value as text, which follows the knob.
    if (d->SG_GUI_SHOWS_AS != 5 && master->data->SG_FINAL_LABEL[0] == '*')
        _root->Send_Label_Value_for_this_sg(sg, true);

    KNOB_DISPLAY_RECORD* record = nullptr;
    const bool fed = d->SG_FEED_IN[0] > 0.001f || d->SG_FEED_IN[1] > 0.001f || d->SG_FEED_FOLLOW[0] > 0.001f ||
                     d->SG_FEED_FOLLOW[1] > 0.001f;
    // A feed whose four values are all at or below 0.001 gets no display record unless a refresh
    // was requested. A missing position counts as not playing.
    if ((fed && d->SG_FEED_READY != 0) || _root->KNOB_REFRESH)
    {
        record = post_knob_display(
            KNOB_DISPLAY_RECORD { { d->SG_FEED_IN[0], d->SG_FEED_IN[1], d->SG_FEED_FOLLOW[0], d->SG_FEED_FOLLOW[1],
                                    d->SG_FEED_ACTIVITY[0], d->SG_FEED_ACTIVITY[1] },
                                  d->SG_FEED_INDEX,
                                  d->SG_FEED_DOUBLE_BUFFER,
                                  static_cast<uint8_t>(position != nullptr && position->isPlaying ? 1 : 0),
                                  0 });
        _root->KNOB_REFRESH = false;
    }

    // The comparison is exact. If 0.5, 0.5 and 0.5 were sent last and only the follow position is
    // now 0.6, the third test alone causes a post; with all three equal, only a curve or display
    // record does.
    const float in = d->SG_GUI_POS_CURRENT_IN, out = d->SG_GUI_POS_CURRENT_OUT;
    if (shape != nullptr || record != nullptr || in != d->SG_GUI_LAST_SENT[0] || out != d->SG_GUI_LAST_SENT[1] ||
        follow != d->SG_GUI_LAST_SENT[2])
    {
        const int shapes = sg->SG_LFO_SHAPE != nullptr ? static_cast<int>(sg->SG_LFO_SHAPE->size()) : 1;
        // A master without a panel index of its own (-1) is addressed by its place in the master
        // list; otherwise the generator's panel index is used.
        const int panel = master->data->SG_PANEL_INDEX == -1 ? pos : d->SG_PANEL_INDEX;
        _root->send_to(PostTarget::of(*master->data), posts::element_update { .in = in,
                                                                              .out = out,
                                                                              .follow = follow,
                                                                              .has_child = child != nullptr,
                                                                              .panel_index = panel,
                                                                              .grid_x = d->SG_GRID_X,
                                                                              .grid_y = d->SG_GRID_Y,
                                                                              .shape_count = shapes,
                                                                              .shape = shape,
                                                                              .display = record });
    }
    d->SG_GUI_LAST_SENT[0] = in;
    d->SG_GUI_LAST_SENT[1] = out;
    d->SG_GUI_LAST_SENT[2] = follow;
    // The order matters: clearing wipes the shape flag too, so a curve that found no room is
    // marked again afterwards.
    clear_flags();
    if (shape_waits)
        d->SG_SHAPE_CHANGED = 1;
}

void RootEngine::push_edited_shape(int rk, int lv, int sg)
{
    // A generator gone since the editor opened it, or never there, sends nothing.
    _root->mark_generators_written();
    _root->SG_EDITOR_SGC_Global_Update_to_GUI(rk, lv, sg, false);
}

// Runs one pass and lets the tree append its snapshots to `_results`. `pass.midi` is dereferenced
// and must be set, although the field defaults to null.
void RootEngine::process(const SubBlockPass& pass)
{
    // Carries out the switch-off that set_midi_output_enabled() left pending, before the pass it
    // has to affect. Clearing the flag limits this to one walk per request.
    if (_midi_off_pending)
    {
        _midi_off_pending = false;
        enable_midi_output(_root.get(), false);
    }
    if (!pass.idle)
        _root->READAHEAD = _root->get_READAHEAD();
    // Set on every pass, so the tree does not keep the clock pointer of an earlier callback.
    _root->_block_clock_ms = pass.now_ms;
    _root->process_Stereo(pass.idle, pass.position, pass.left, pass.right, nullptr, nullptr, pass.dry_left,
                          pass.dry_right, pass.activity, pass.host_transport, pass.sync_offset, *pass.midi, pass.start,
                          pass.length, &_results, pass.status, pass.latency, pass.has_editor, pass.midi_value);
}

// The visualiser pointer moves into the post, so only the small record around it is deleted here.
// Clearing the list keeps its reserved room for the next passes.
void RootEngine::forward_results()
{
    for (auto* r : _results)
    {
        if (r != nullptr && r->visualizer != nullptr)
            _root->send(posts::panel_visualiser { .snapshot = r->visualizer });
        delete r;
    }
    _results.clear();
}

// The outputs are meaningful only when this returns true: when the payload finds no room, the two
// option fields have already been written but the map has not.
bool RootEngine::take_midimap_change(int& keep_learned, int& option, void*& map)
{
    if (!_root->MIDIMAP_CHANGED)
        return false;
    _root->MIDIMAP_CHANGED = false;
    keep_learned = _root->KEEP_MIDI_LEARN ? 1 : 0;
    option = midi_option_value != 0 && midi_option_flag ? 1 : 0;
    auto* copy = post_midi_map();
    if (copy == nullptr)
    {
        // No room in this callback: the map goes with a later one.
        _root->MIDIMAP_CHANGED = true;
        return false;
    }
    // Entries with a channel or controller below 1 are left out: channel 1 with controller 7 is
    // added, channel 0 with controller 7 is not.
    for (const auto& m : _root->MIDIMAP)
        if (m.channel >= 1 && m.controller >= 1)
            add_post_mapping(copy, m);
    map = copy;
    return true;
}

// Loading goes ahead only with LOAD_OK and a document. LOAD_OK without a document is posted as
// LOAD_BAD_XML, and any other code is posted as it is. The path argument is not used, and
// ownership of the document passes to the root.
bool RootEngine::apply_preset(const juce::String&, int code, sgxml::Document xml)
{
    if (code != tessmar::presets::LOAD_OK || !xml)
    {
        _root->Post_TORV_Preset_Failure(code != tessmar::presets::LOAD_OK ? code : tessmar::presets::LOAD_BAD_XML);
        return false;
    }
    _root->mark_generators_written();
    return _root->Load_TORV_Preset({}, nullptr, false, std::move(xml));
}

const char* RootEngine::device_name() const
{
    return _root->DEVICE_NAME;
}

void RootEngine::clear_buffers_after_load()
{
    _root->mark_generators_written();
    _root->Clear_Buffer_After_Load_Preset();
}

// The first flag carries the tree's modified mark and the second its favourite mark.
CurrentPresetRecord RootEngine::current_preset() const
{
    CurrentPresetRecord r;
    r.name = _root->PRESET_NAME;
    r.first_flag = _root->PRESET_MODIFIED;
    r.second_flag = _root->PRESET_FAVOURITE;
    r.third_flag = preset_third_flag;
    r.fourth_flag = preset_fourth_flag;
    r.number = preset_number;
    return r;
}

void RootEngine::set_current_preset(const juce::String& name)
{
    _root->PRESET_NAME = name;
    _root->PRESET_MODIFIED = false;
}

void RootEngine::set_lock_mode(int mode)
{
    _lock_mode = mode;
    _root->LOCK_MODE = mode;
}

void RootEngine::collect_posts(std::vector<POST_RECORD*>* out, uint64_t collected_elsewhere)
{
    // Most blocks post nothing, or only the processor's own status and meter posts: the walk over
    // every node's outbox runs only after a new post that may be in the tree.
    const uint64_t made = posts_made();
    // Example: 100 posts at the last call, 103 now and 3 collected by the caller gives 103 - 3 =
    // 100, so the walk is skipped. With 104 one post is unaccounted for and the walk runs. The new
    // total is stored before the early return, so posts collected elsewhere are not subtracted
    // from an outdated count next time.
    const bool none_in_tree = made - collected_elsewhere == _posts_collected;
    _posts_collected = made;
    if (none_in_tree)
        return;
    _root->COMMAND_get_ENGINE_POST_To_GUI(out);
}

} // namespace tessmar
