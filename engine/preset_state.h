// The values and curves a "PRESET" element holds, copied out of the engine, and that element made
// from such a copy: as a juce::XmlElement, or written straight as the bytes
// juce::AudioProcessor::copyXmlToBinary writes for it. The host state is saved by copying under the
// engine-owner flag and writing after it, and the text writer keeps a long curve from costing a
// tree of elements.
#pragma once

#include "KALP_SHAPE_Store.h"
#include "preset_name.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace tessmar
{

struct PresetState
{
    // One "PR" element, for one master with a preset index.
    struct Generator
    {
        int element = 1; // "PR" + element
        bool write_position = false;
        float position = 0.0f; // "PA"
        bool has_shapes = false;
        int grid_link = 0, grid_x = 0, grid_y = 0, grid_snap = 0, pencil = 0, morph_mode = 0;
        std::size_t first_curve = 0, curves = 0;
        int midi_channel = 0, midi_cc = 0; // written when the channel is at least 1
        bool meta = false;
        float meta_float = 0.0f;
        int meta_int = -1, meta_bool = 0;
    };
    // One entry of the drawn-curves element: a generator edited on a display, whose curves or morph
    // mode differ from what the structure gave it.
    struct Drawn
    {
        int rk = 0, lv = 0, fx = 0, sg = 0;
        int morph_mode = 1;
        std::size_t first_curve = 0, curves = 0;
    };
    // One curve with its segments (null ones left out) at first_segment.
    struct Curve
    {
        float st = 0.0f, sp = 1.0f;
        bool li = false;
        std::size_t first_segment = 0, segments = 0;
    };

    bool has_masters = false; // without masters the element stays empty
    bool modified = false;    // written as "*" before the name
    PresetName name;
    bool favourite = false;
    std::vector<Generator> generators;
    std::vector<Drawn> drawn; // written with the masters, also when empty
    std::vector<Curve> curves;
    std::vector<KALP_SHAPE_SEGMENT_Store> segments;

    // Counts a copy needs; a copy into too little room sets them and fails without allocating.
    std::size_t needed_generators = 0, needed_drawn = 0, needed_curves = 0, needed_segments = 0;

    void clear() noexcept;
    // Gives the lists the room the last failed copy asked for (allocates).
    void make_room();
};

// Appends the "Preset_Data" element of `state` to `preset` (nothing without masters); the editor
// height as "GUIH" when at least 1, the name and favourite when `with_name_and_favourite`.
void add_preset_state_element(juce::XmlElement& preset, const PresetState& state, int editor_height,
                              bool with_name_and_favourite);

// The bytes copyXmlToBinary writes for a "PRESET" element filled by add_preset_state_element(..., true).
void write_preset_state(const PresetState& state, int editor_height, juce::MemoryBlock& out);

} // namespace tessmar
