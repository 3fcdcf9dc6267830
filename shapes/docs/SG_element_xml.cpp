// The shape-generator elements of the structure document and of presets.
//
// Every field has a long attribute name and a short key; the document's flag says which form the
// whole element uses, and only that form is looked up. A missing attribute gives the field's
// default, so reading an element always overwrites every field it covers. Knob positions and
// slot values are modulation values and are kept within 0..1 whatever the document says.
#include "SG.h"
#include "docs/xml_values.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace
{

// Fills a generator's data from one XML element, either in full from a structure document or in
// part from a preset. Both loaders wrap the element in Fields, which picks the attribute name for
// the document's form, reads the value or its default and limits positions. Plain fields are read
// first because later steps use them: the self-follow test needs the IDs, the panel defaults need
// the display kind, and the curve loader looks at the master link and display kind. Curves come
// next, then Update_Morph.
float clamp01(float v) noexcept
{
    return v <= 0.0f ? 0.0f : v >= 1.0f ? 1.0f : v;
}

// Reads one element with the naming form its document uses.
class Fields
{
public:
    // The reader is given the address of this object's own index, so a Fields object should be
    // used where it was built and not copied. The index is declared before the reader and
    // therefore outlives it.
    Fields(sgxml::Element e, bool shortKeys)
        : _index(e)
        , _r(e, shortKeys)
    {
        _r.use_index(&_index);
    }

    const char* name(const char* longName, const char* shortKey) const { return _r.key(longName, shortKey); }
    // Built on the stack: an element reads about 150 indexed names.
    struct IndexedName
    {
        char text[48];
        operator juce::StringRef() const noexcept { return text; }
    };
    IndexedName name(const char* longPrefix, const char* shortPrefix, int index) const noexcept
    {
        IndexedName n;
        const char* prefix = _r.key(longPrefix, shortPrefix);
        // Twelve bytes stay free for the longest int, "-2147483648" with 11 characters, and the
        // closing zero. A prefix longer than 36 characters is cut instead of running past the
        // buffer.
        const size_t length = std::min(std::strlen(prefix), sizeof n.text - 12);
        std::memcpy(n.text, prefix, length);
        *std::to_chars(n.text + length, n.text + sizeof n.text - 1, index).ptr = '\0';
        return n;
    }

    int i(juce::StringRef n, int def) const { return _r.read_int(n, def); }
    bool b(juce::StringRef n, bool def) const { return _r.read_bool(n, def); }
    // Not limited, for fields whose values may lie outside 0..1; positions and slot values go
    // through pos.
    float frac(juce::StringRef n, float def) const { return _r.read_frac(n, def); }
    float pos(juce::StringRef n, float def) const { return clamp01(_r.read_frac(n, def)); }
    double d(juce::StringRef n, double def) const { return _r.read_double(n, def); }
    std::uint32_t colour(juce::StringRef n) const { return _r.read_colour(n, 0); }
    juce::String text(juce::StringRef n) const { return _r.read_text(n); }

private:
    // An element is asked for every field, most of which a document leaves out.
    sgxml::AttrIndex _index;
    sgxml::AttrReader _r;
};

} // namespace

void SG::load_XML_this(juce::XmlElement* element, bool shortKeys)
{
    load_XML_this(sgxml::Element(element), shortKeys);
}

void SG::load_XML_this(sgxml::Element element, bool shortKeys)
{
    if (data == nullptr)
        return;
    auto& d = *data;
    const Fields f(element, shortKeys);

    d.ID_RK = f.i(f.name("ID_RK", "A"), 0);
    d.ID_LV = f.i(f.name("ID_LV", "B"), 0);
    d.ID_FX = f.i(f.name("ID_FX", "C"), 0);
    d.ID_SG = f.i(f.name("ID_SG", "D"), 0);
    // The temporary String behind toRawUTF8 lives until the end of this statement, so the pointer
    // is valid for the duration of the call.
    SG_set_text(d.SG_NAME, f.text(f.name("SG_NAME", "E")).toRawUTF8());
    SG_set_text(d.SG_FINAL_LABEL, f.text(f.name("SG_FINAL_LABEL", "F")).toRawUTF8());
    // The brackets are part of the long attribute name as text; no index is added to it.
    d.SG_VPG[KALP_VPG_VST] = f.i(f.name("SG_VPG[KALP_VPG_VST]", "GI"), -1);
    d.SG_VPG[KALP_VPG_PRESET] = f.i(f.name("SG_VPG[KALP_VPG_PRESET]", "GJ"), -1);
    d.SG_VPG[KALP_VPG_MANUAL] = f.i(f.name("SG_VPG[KALP_VPG_MANUAL]", "GJM"), -1);
    d.SG_VPG[KALP_VPG_LOCK] = f.i(f.name("SG_VPG[KALP_VPG_LOCK]", "GJN"), -1);
    d.CONNECTED_TO_PARENT_SG = f.i(f.name("CONNECTED_TO_PARENT_SG", "GA"), -1);
    d.CONNECTED_TO_PARENT_LV = f.i(f.name("CONNECTED_TO_PARENT_LV", "GB"), -1);
    d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = f.i(f.name("CONNECTED_TO_CHILD_GUI_FOLLOW_SG", "GC"), -1);
    d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = f.i(f.name("CONNECTED_TO_CHILD_GUI_FOLLOW_LV", "GD"), -1);
    d.CONNECTED_TO_CHILD_FX_LABEL_LV = f.i(f.name("CONNECTED_TO_CHILD_FX_LABEL_LV", "GE"), -1);
    d.CONNECTED_TO_CHILD_FX_LABEL_FX = f.i(f.name("CONNECTED_TO_CHILD_FX_LABEL_FX", "GF"), -1);
    d.CONNECTED_TO_CHILD_FX_LABEL_SG = f.i(f.name("CONNECTED_TO_CHILD_FX_LABEL_SG", "GG"), -1);
    d.SG_COLOR_DEFAULT = f.i(f.name("SG_COLOR_DEFAULT", "GH"), 0);
    // A generator never follows itself.
    if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == d.ID_LV && d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == d.ID_SG)
    {
        // Both halves go back to -1, the same value a missing attribute gives. Level and generator
        // must both match for this; a link to another generator on the same level is kept.
        d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = -1;
        d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = -1;
    }
    d.SG_IS_MASTER = f.b(f.name("SG_IS_MASTER", "K"), false) ? 1 : 0;
    // The fast-path kind belongs to the curve about to be loaded: work it out again.
    d.SG_FAST_CLASS = -1;
    d.SG_IS_CONNECTED_TO_MASTER = f.b(f.name("SG_IS_CONNECTED_TO_MASTER", "L"), false) ? 1 : 0;
    d.SG_GENERATES_KALP_TRIGS = f.b(f.name("SG_GENERATES_KALP_TRIGS", "LS"), false) ? 1 : 0;
    d.SG_GUI_X = f.frac(f.name("SG_GUI_X", "MA"), 0.0f);
    d.SG_GUI_Y = f.frac(f.name("SG_GUI_Y", "MB"), 0.0f);
    d.SG_GUI_W = f.frac(f.name("SG_GUI_W", "MC"), 0.1f);
    d.SG_GUI_H = f.frac(f.name("SG_GUI_H", "MD"), 1.0f);
    // The default of -1 lies below the 0..1 range, so this must be read with frac; pos would turn
    // it into 0.
    d.SG_MASTER_GUI_X = f.frac(f.name("SG_MASTER_GUI_X", "NA"), -1.0f);
    d.SG_MASTER_GUI_Y = f.frac(f.name("SG_MASTER_GUI_Y", "NB"), 0.0f);
    d.SG_MASTER_GUI_W = f.frac(f.name("SG_MASTER_GUI_W", "NC"), 0.1f);
    d.SG_MASTER_GUI_H = f.frac(f.name("SG_MASTER_GUI_H", "ND"), 1.0f);
    d.SG_MASTER_FINAL_LABEL_X = f.frac(f.name("SG_MASTER_FINAL_LABEL_X", "NE"), 0.5f);
    d.SG_MASTER_FINAL_LABEL_Y = f.frac(f.name("SG_MASTER_FINAL_LABEL_Y", "NF"), 0.5f);
    d.SG_MASTER_FINAL_LABEL_HSIZE = f.frac(f.name("SG_MASTER_FINAL_LABEL_HSIZE", "NG"), 0.25f);
    d.SG_MASTER_FINAL_LABEL_FONT = f.frac(f.name("SG_MASTER_FINAL_LABEL_FONT", "NH"), 0.0f);
    d.SG_MASTER_FINAL_UNIT_X = f.frac(f.name("SG_MASTER_FINAL_UNIT_X", "NI"), 0.5f);
    d.SG_MASTER_FINAL_UNIT_Y = f.frac(f.name("SG_MASTER_FINAL_UNIT_Y", "NJ"), 0.5f);
    d.SG_MASTER_FINAL_UNIT_HSIZE = f.frac(f.name("SG_MASTER_FINAL_UNIT_HSIZE", "NK"), 0.25f);
    d.SG_MASTER_FINAL_UNIT_FONT = f.frac(f.name("SG_MASTER_FINAL_UNIT_FONT", "NL"), 0.0f);
    d.SG_MODE = f.i(f.name("SG_MODE", "O"), 0);
    d.SG_GUI_POS_CURRENT_IN = f.pos(f.name("SG_GUI_POS_CURRENT_IN", "PA"), 0.0f);
    d.SG_GUI_POS_CURRENT_OUT = f.pos(f.name("SG_GUI_POS_CURRENT_OUT", "PB"), 0.0f);
    d.SG_GUI_POS_FOLLOW_OUT = f.pos(f.name("SG_GUI_POS_FOLLOW_OUT", "PC"), 0.0f);
    d.SG_GUI_POS_DEFAULT = f.pos(f.name("SG_GUI_POS_DEFAULT", "PD"), 0.0f);
    d.SG_SYNC = f.i(f.name("SG_SYNC", "PE"), 0);
    d.SG_SYNC_PARENT = f.i(f.name("SG_SYNC_PARENT", "PF"), 0);
    d.SG_SYNC_BAR_IN_SECOND = f.d(f.name("SG_SYNC_BAR_IN_SECOND", "PG"), 4.0);
    // Unlike the other flags read here, this one is on when the attribute is missing.
    d.SG_STICK_SECOND_LFO_TO_HOST = f.b(f.name("SG_STICK_SECOND_LFO_TO_HOST", "PH"), true) ? 1 : 0;
    d.SG_GRID_XY_LINK = f.i(f.name("SG_GRID_XY_LINK", "PI"), 1);
    d.SG_GRID_X = f.i(f.name("SG_GRID_X", "PJ"), 16);
    d.SG_GRID_Y = f.i(f.name("SG_GRID_Y", "PK"), 16);
    d.SG_GRID_SNAP = f.i(f.name("SG_GRID_SNAP", "PL"), 0);
    d.SG_PENCIL_MODE = f.i(f.name("SG_PENCIL_MODE", "PM"), 0);
    d.SG_GUI_SHOWS_AS = f.i(f.name("SG_GUI_SHOWS_AS", "PN"), 0);
    d.SG_GUI_SHOWS_IS = f.i(f.name("SG_GUI_SHOWS_IS", "PO"), 0);
    d.SG_GUI_SHOWS_AS_FORCED = f.i(f.name("SG_GUI_SHOWS_AS_FORCED", "PP"), -1);

    for (int k = 0; k < 13; ++k)
        d.SG_COLOR_[k] = f.colour(f.name("SG_COLOR_", "H", k));

    // Panel parameters 52 and 53 default by display kind: knobs get a visible arc.
    const bool knob = d.SG_GUI_SHOWS_AS == 0 || d.SG_GUI_SHOWS_AS == 1 || d.SG_GUI_SHOWS_AS == 6;
    // The special defaults count only when the attribute is missing. With display kind 6, a
    // missing 52 gives 1 and a missing 53 gives 0.341; with kind 2 both give 0.
    for (int k = 0; k < 64; ++k)
    {
        float def = 0.0f;
        if (knob && k == 52)
            def = 1.0f;
        else if (knob && k == 53)
            def = 0.341f;
        d.FFX_PARAM[k] = f.frac(f.name("FFX_PARAM", "I", k), def);
    }
    for (int k = 0; k < 4; ++k)
        d.FFX_GROUP[k] = f.b(f.name("FFX_GROUP", "J", k), false) ? 1 : 0;
    for (int s = 0; s < SGC_COUNT; ++s)
    {
        d.SGC_GUI_CURRENT_IN[s] = f.pos(f.name("SGC_GUI_CURRENT_IN", "PQ", s), 0.0f);
        d.SGC_GUI_CURRENT_OUT[s] = f.pos(f.name("SGC_GUI_CURRENT_OUT", "PR", s), 0.0f);
        d.SGC_GUI_FOLLOW_OUT[s] = f.pos(f.name("SGC_GUI_FOLLOW_OUT", "PS", s), 0.0f);
        // A missing entry becomes -1, not 0, so it can be told apart from a stored 0.
        d.SGC_P[s] = f.i(f.name("SGC_P", "PT", s), -1);
    }

    d.SG_SHAPE_MORPH_MODE = f.i(f.name("SG_SHAPE_MORPH_MODE", "PU"), 1);
    d.SG_MIDIMAP_CH = f.i(f.name("SG_MIDIMAP_CH", "MCH"), 0);
    d.SG_MIDIMAP_CC = f.i(f.name("SG_MIDIMAP_CC", "MCC"), 0);
    d.SG_UNIT = f.i(f.name("SG_UNIT", "PV"), 0);
    // These three names carry the index 0, so the attributes looked up are "METAFLOAT0" or "PW0"
    // and so on, not the bare names.
    d.METAFLOAT = f.frac(f.name("METAFLOAT", "PW", 0), 0.0f);
    d.METAINT = f.i(f.name("METAINT", "PX", 0), -1);
    d.METABOOL = f.b(f.name("METABOOL", "PY", 0), false) ? 1 : 0;

    if (!element)
        return; // an absent element leaves the curves and morph pairs alone
    // When the child is missing the loader returns before it clears the list, so the present
    // curves stay and Update_Morph still runs on them.
    load_XML_ALL_LFO_SHAPE(sgxml::find_child_ignore_case(element, "all_shapes"));
    Update_Morph();
}

void SG::load_XML_this_PRESET(sgxml::Element pr, bool shortKeys, bool applyMidi)
{
    // Unlike the full load, a missing element changes nothing here, not even to defaults.
    if (!pr || data == nullptr)
        return;
    auto& d = *data;
    const Fields f(pr, shortKeys);

    // A preset supplies a single position, and the incoming, outgoing and follow values all start
    // from it. A missing attribute puts the three at 0.
    const float p = f.pos(f.name("SG_GUI_POS_CURRENT_IN", "PA"), 0.0f);
    d.SG_GUI_POS_CURRENT_IN = p;
    d.SG_GUI_POS_CURRENT_OUT = p;
    d.SG_GUI_POS_FOLLOW_OUT = p;

    // On a "PR" element "HS" means has-shape; on its all-shapes child it is the curve count.
    if (!f.b(f.name("has_shape", "HS"), true))
        Update_Morph();
    else
    {
        // Grid, snap, pencil and morph settings travel with the curve: a preset without a shape
        // leaves the generator's own values in place.
        d.SG_GRID_XY_LINK = f.i(f.name("SG_GRID_XY_LINK", "PI"), 1);
        d.SG_GRID_X = f.i(f.name("SG_GRID_X", "PJ"), 16);
        d.SG_GRID_Y = f.i(f.name("SG_GRID_Y", "PK"), 16);
        d.SG_GRID_SNAP = f.i(f.name("SG_GRID_SNAP", "PL"), 0);
        d.SG_PENCIL_MODE = f.i(f.name("SG_PENCIL_MODE", "PM"), 0);
        d.SG_SHAPE_MORPH_MODE = f.i(f.name("SG_SHAPE_MORPH_MODE", "PU"), 1);
        if (applyMidi)
        {
            // With applyMidi set, a preset that lacks these attributes resets the mapping to 0;
            // without it the present mapping survives the preset.
            d.SG_MIDIMAP_CH = f.i(f.name("SG_MIDIMAP_CH", "MCH"), 0);
            d.SG_MIDIMAP_CC = f.i(f.name("SG_MIDIMAP_CC", "MCC"), 0);
        }
        if (const auto all = sgxml::find_child_ignore_case(pr, "all_shapes"))
        {
            // The loader empties the curve list before it reads, so the preset's curves replace
            // the old ones and are not added to them. Update_Morph follows so that it works from
            // the new list.
            load_XML_ALL_LFO_SHAPE(all);
            Update_Morph();
        }
    }

    if (d.SG_MODE == 6)
    {
        // The mode tested is the one the generator already has, since this method does not read
        // SG_MODE from the preset. In other modes the three values keep what they held.
        d.METAFLOAT = f.frac(f.name("METAFLOAT", "PW", 0), 0.0f);
        d.METAINT = f.i(f.name("METAINT", "PX", 0), -1);
        d.METABOOL = f.b(f.name("METABOOL", "PY", 0), false) ? 1 : 0;
    }
}
