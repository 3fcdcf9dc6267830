// The effect tree the processor drives: the root chain built from the default structure, behind the
// processor's engine interface.
#pragma once

#include "processor_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class Engine_FX_Chain;
class SG_Processor;
class fast_Bezier;
class FileSink;
class SG;
struct WTS_Structure;
struct VISUALIZER_Holder;

namespace tessmar
{

class RootEngine : public ProcessorEngine
{
public:
    // [engine thread], as every member below (the start-up group: the processor's constructor,
    // before any block runs).
    // Builds the curve evaluator, the 18 constant-slot nodes and the root. Given a "KFX" `document`,
    // also builds the tree from it; otherwise the tree stays empty until build_structure.
    explicit RootEngine(juce::XmlElement* document = nullptr);
    ~RootEngine() override;
    RootEngine(const RootEngine&) = delete;
    RootEngine& operator=(const RootEngine&) = delete;

    Engine_FX_Chain* root() noexcept { return _root.get(); }
    // The engine's curve tables (the editor copies them; their lookup cache is the engine's).
    const fast_Bezier* curves() const noexcept override { return _curves.get(); }

    // Rebuilds the structure's processing nodes (after a structure edit). The shape editor's slot
    // list first points at the engine's own 18 constant nodes again: the rebuild deletes the old
    // nodes, and only a generator under edit puts its own constants into the list.
    void rebuild_structure(bool send);

    // The current-preset fields the root does not keep itself (the next editor shows them), and
    // the two MIDI-map options reported with post midi_map.
    int preset_number = 0;
    bool preset_third_flag = false;
    bool preset_fourth_flag = false;
    bool midi_option_flag = false;
    int midi_option_value = 0;
    // The visualiser histories shown by the panel and the shape editor (slots 0 and 1), each the
    // holder of one visualiser effect, and the master that selects the display mode.
    VISUALIZER_Holder* visualiser_ref[2] = {};
    int display_master = -1;
    int display_mode = 0;

    // ---- start-up, in the constructor's order ----
    // Prepares the root for 44,100 Hz, then replaces the tree with `document` (null: the embedded
    // default structure) and rebuilds it. False (the tree left empty) when the document does not
    // decode or is not a "KFX" tree.
    bool build_structure(juce::XmlElement* document, bool editor_open);
    // Where the tree keeps its preference files (user locks, the default MIDI map) and presets.
    void set_folders(const juce::File& preferences, const juce::File& presets);
    // Where the tree hands the files it writes on the engine thread (null: written at once).
    void set_file_sink(FileSink* sink) noexcept;
    // Makes the host-parameter records once; the JUCE parameters, in ascending host-index order,
    // for the processor to register (it owns them from then on).
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> create_host_parameters();
    // Loads a preset file at start-up (display-only parameters included); false when nothing loaded.
    bool load_initial_preset(const juce::File& file);
    // Gives every stepped host parameter named "Chaos Voro..." a fresh value from `random`.
    // Returns how many it changed.
    int randomise_chaos_seeds(juce::Random& random);
    // Forgets the editor height a loaded preset carried.
    void forget_loaded_height();

    void prepare(double sample_rate) override;
    void read_host_automation(bool force, bool playing) override;
    bool take_resync_request() override;
    void update_sync(bool resync, bool clear_buffers) override;
    void restart_roll(int64_t song_sample) override;
    bool take_midi_activity() override;
    void feed_knobs(const juce::AudioPlayHead::CurrentPositionInfo* position, bool editor_open,
                    bool run_passes) override;
    void push_edited_shape(int rk, int lv, int sg) override;
    void process(const SubBlockPass& pass) override;
    void forward_results() override;
    bool take_midimap_change(int& keep_learned, int& option, void*& map) override;
    bool apply_preset(const juce::String& path, int code, sgxml::Document xml) override;
    const char* device_name() const override;
    bool copy_state(PresetState& state) override;
    int load_state(juce::XmlElement* preset_data) override;
    void set_midiauto(bool on, bool save) override;
    uint32_t host_values_pushed() const override;
    int midi_sending_slots() const override;
    void clear_buffers_after_load() override;
    CurrentPresetRecord current_preset() const override;
    void set_current_preset(const juce::String& name) override;
    void set_lock_mode(int mode) override;
    void collect_posts(std::vector<POST_RECORD*>* out, uint64_t collected_elsewhere) override;
    void set_midi_output_enabled(bool on) override;
    void watch_editor_flag(const std::atomic<uint8_t>* flag) override;
    void set_compute_waveforms(bool on) override;

protected:
    // Whoever reaches the tree this way may write its generators (the processor's commands, tools
    // and tests): the walk's next sub-block then looks for what moved.
    Engine_FX_Chain* chain_root() noexcept override;

private:
    // Position of the generator's master copy (through the root's cache), -1 when it has none.
    int master_position(const SG* sg);
    void feed_knob(SG* sg, const juce::AudioPlayHead::CurrentPositionInfo* position);

    std::unique_ptr<fast_Bezier> _curves;
    std::vector<SG_Processor*> _slot_nodes;   // owned
    std::vector<SG_Processor*> _editor_slots; // the root's list: not owning
    std::unique_ptr<Engine_FX_Chain> _root;
    std::vector<WTS_Structure*> _results;
    // The editor-open countdown of the knob feed.
    bool _editor_seen = false;
    int _countdown = -1;
    int _lock_mode = -1;
    // The waveform preference as last set; a new sample rate keeps it.
    bool _compute_waveforms = true;
    // MIDI output was switched off and the next pass still has to apply it.
    bool _midi_off_pending = false;
    // posts_made() at the last walk of the outboxes; the first collection always walks.
    uint64_t _posts_collected = ~uint64_t { 0 };
};

} // namespace tessmar
