// The shape editor's file commands: COPY and PASTE through the clipboard file every instance shares,
// saving a shape or a whole morph with the time in its name, and the save-and-read round trip that
// the grid chop of all shapes sends to the engine. The files are outside input once written: what is
// read back goes through the guarded shape reader. Failed writes leave no file behind and are not
// reported. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class KALP_SHAPE;
class KALP_SHAPE_Store;
class SG;
class fast_Bezier;

namespace tessmar::editor
{

// "Clipboard.xml" in the shapes folder.
juce::File clipboard_file();

// Writes the part of `shape` between lo and hi, rescaled to 0..1, as a shape file at `file` (an old
// file is replaced in one step). False, `file` untouched, when lo >= hi, nothing lies in the range or
// the write fails.
bool copy_shape_part(const KALP_SHAPE& shape, float lo, float hi, fast_Bezier* evaluator, const juce::File& file);

// Puts `part` squeezed into [lo, hi] of `shape` (lo < hi), cutting the curve at lo and hi first so
// that its course outside the range stays, then repairs the shape.
void paste_shape_part(KALP_SHAPE& shape, const KALP_SHAPE& part, float lo, float hi, fast_Bezier* evaluator);

// The time part of a saved file's name: the local date and time with seconds on the 12-hour clock,
// every ":" as "_".
juce::String save_time_text(juce::Time time);

// "Curve " + T, made distinct from every group already in `folder`: when any "Curve T_*.xml" exists
// there, " (2)", " (3)" ... is appended to T.
juce::String free_save_stem(const juce::File& folder, const juce::String& time_text);

// Saves `count` shapes of `sg` from index `first` as stem + "_" + k + ".xml" (k = 0 ..) in `folder`.
// All or nothing: when one write fails, the files written so far are removed again.
bool save_shape_files(SG& sg, const juce::File& folder, const juce::String& stem, int first, int count);

// Shape `index` of `sg` as a shape file would give it back: written to a private temporary file in
// `folder` and read again; the file is gone afterwards. Null when either step fails.
std::unique_ptr<KALP_SHAPE_Store> round_trip_shape(SG& sg, int index, const juce::File& folder);

} // namespace tessmar::editor
