// The curves a user edits on the panel's displays (with the shape editor or the display's morph
// menu) belong to the structure unless the display is a preset generator, so the "PR" elements of
// the host state and of presets do not bring them back. The root keeps the curves the structure
// gave each generator; the host state and presets carry, in a "Drawn_Curves" element of
// "Preset_Data", every such generator whose curves or morph mode no longer match them.
#pragma once

#include "KALP_SHAPE_Store.h"

#include <cstddef>
#include <vector>

class SG;
struct SG_Data;

namespace tessmar
{

// Tag of the element; older readers take no preset index from it and skip it.
inline constexpr const char* kDrawnCurvesTag = "Drawn_Curves";
// Tag of one generator's entry in it.
inline constexpr const char* kDrawnGeneratorTag = "SG";
// Curves an entry may give a generator: as many as the shape commands let one reach.
inline constexpr int kMaxDrawnCurves = 10;

// Whether master `m` is shown as a curve display that takes the panel's editing presses (the shape
// editor opens on it, its morph menu changes its curves).
bool has_editable_curves(const SG_Data& m) noexcept;

// A generator's curves and morph mode as the structure document gave them.
struct StructureCurves
{
    int rk = 0, lv = 0, fx = 0, sg = 0;
    int morph_mode = 1;
    struct Curve
    {
        float st = 0.0f, sp = 1.0f;
        bool li = false;
        std::size_t first_segment = 0, segments = 0;
    };
    std::vector<Curve> curves;
    std::vector<KALP_SHAPE_SEGMENT_Store> segments;

    static StructureCurves of(const SG& s);
    bool is_of(const SG_Data& d) const noexcept;
    // Whether `s` holds these curves (null segments left out, as the writers leave them out) and this
    // morph mode. Never allocates: the state copy runs on the audio thread.
    bool matches(const SG& s) const noexcept;
    // Gives `s` these curves and this morph mode (allocates).
    void restore(SG& s) const;
};

} // namespace tessmar
