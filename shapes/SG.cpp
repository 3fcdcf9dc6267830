// Shape generator record: creation defaults, copy, destruction and child records.
#include "SG.h"

#include <algorithm>

// Indexed by SGC_SLOT, so the order must match the enum: entry 4, "MORPH", belongs to SGC_MORPH. A
// change to the enum needs the same change here and in SGC_SLOT_DEFAULTS.
const char* const SGC_SLOT_NAMES[SGC_COUNT] = { "In",   "Up",  "Down",  "Inertia", "MORPH", "Rate",
                                                "Sync", "REC", "Range", "Offset",  "A",     "D",
                                                "S",    "R",   "Trig",  "Other",   "Proc",  "Mixer" };

// set_data_defaults copies each value to the slot's input, output and follow fields alike.
const float SGC_SLOT_DEFAULTS[SGC_COUNT] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.81f, 0.0f, 0.5f, 1.0f,
                                             0.5f, 0.0f, 0.1f, 0.5f, 0.2f, 0.0f,  0.0f, 0.0f, 0.5f };

// The text must not lie inside `field`, which is cleared before the text is measured.
void SG_set_text(char (&field)[SG_TEXT_SIZE], const char* text)
{
    // Clearing the whole field supplies the closing NUL and leaves no bytes of a longer, earlier
    // text behind it in a block that is copied byte for byte.
    std::memset(field, 0, SG_TEXT_SIZE);
    if (text == nullptr)
        return;
    // text[n] is the first byte left out. If a three-byte character occupies bytes 125 to 127, n
    // steps from 127 back to its first byte, 125, and the copy ends before the character.
    size_t n = std::strlen(text);
    if (n > SG_TEXT_SIZE - 1)
    {
        n = SG_TEXT_SIZE - 1;
        // Step back over continuation bytes so a multi-byte character is never cut in half.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, n);
}

// Null shapes and null segments are not counted.
SG_Need need_of(const SG& sg, bool with_morphed) noexcept
{
    const auto segments_of = [](const KALP_SHAPE_Store& s)
    {
        size_t n = 0;
        if (s.segments != nullptr)
            for (const KALP_SHAPE_SEGMENT_Store* seg : *s.segments)
                n += seg != nullptr ? 1 : 0;
        return n;
    };
    SG_Need need;
    if (sg.SG_LFO_SHAPE != nullptr)
        for (const KALP_SHAPE_Store* s : *sg.SG_LFO_SHAPE)
            if (s != nullptr)
            {
                const size_t n = segments_of(*s);
                ++need.shapes;
                need.segments += n;
                need.tuples += s->tuples.size();
                need.longest = std::max(need.longest, n);
            }
    // The morphed curve adds to the segment and tuple totals only; `shapes` and `longest` describe
    // the shape list alone.
    if (with_morphed && sg.SG_LFO_SHAPE_MORPHED != nullptr)
    {
        need.segments += segments_of(*sg.SG_LFO_SHAPE_MORPHED);
        need.tuples += sg.SG_LFO_SHAPE_MORPHED->tuples.size();
    }
    return need;
}

namespace
{
// Emptying the vector keeps its capacity, so the room reserved by new_shape_list survives and
// later additions within it do not allocate.
void delete_shape_list_contents(SG::ShapeList* list)
{
    if (list == nullptr)
        return;
    for (KALP_SHAPE_Store* s : *list)
        delete s;
    list->clear();
}

// Sets only the defaults that differ from zero, so the block must be zero-filled beforehand.
// SG_PROC_ALWAYS is left to the caller.
void set_data_defaults(SG_Data& d)
{
    d.SG_MODE = 1;
    for (float& v : d.SG_GUI_LAST_SENT)
        v = -1.0f;
    // Makes the next is_in_out_fast_process call classify the curve instead of using a cached
    // kind.
    d.SG_FAST_CLASS = -1;
    d.SG_FAST_COEF[0] = 1.0f;
    d.SG_FAST_COEF[1] = 0.0f;
    d.SG_FAST_COEF[2] = 1.0f;
    d.SG_FAST_COEF[3] = 0.0f;
    d.SG_FAST_COEF[4] = 0.5f;
    for (int32_t& v : d.SG_VPG)
        v = -1;
    d.SG_LABEL_SENT_KIND = -1;
    d.SG_LABEL_SENT_VALUE = -1.0f;
    d.SG_LABEL_SENT_COUNT = 0;
    d.CONNECTED_TO_PARENT_SG = -1;
    d.CONNECTED_TO_PARENT_LV = -1;
    d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = -1;
    d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = -1;
    d.SG_FOLLOW_CHILD_INDEX = -1;
    d.CONNECTED_TO_CHILD_FX_LABEL_LV = -1;
    d.CONNECTED_TO_CHILD_FX_LABEL_FX = -1;
    d.CONNECTED_TO_CHILD_FX_LABEL_SG = -1;
    d.SG_FFX_FLAG = 1;
    d.SG_FEED_PERIOD = 64;
    d.SG_GUI_W = 0.1f;
    d.SG_GUI_H = 1.0f;
    d.SG_MASTER_GUI_X = -1.0f;
    d.SG_MASTER_GUI_W = 0.1f;
    d.SG_MASTER_GUI_H = 1.0f;
    d.SG_MASTER_FINAL_LABEL_X = 0.5f;
    d.SG_MASTER_FINAL_LABEL_Y = 0.5f;
    d.SG_MASTER_FINAL_LABEL_HSIZE = 0.25f;
    d.SG_MASTER_FINAL_UNIT_X = 0.5f;
    d.SG_MASTER_FINAL_UNIT_Y = 0.5f;
    d.SG_MASTER_FINAL_UNIT_HSIZE = 0.25f;
    d.SG_FX_ACTIVE = 1;
    d.SG_SYNC_BAR_IN_SECOND = 4.0;
    d.SG_LFO_PHASE_STEP = 1.0 / 44100.0;
    d.SG_STICK_SECOND_LFO_TO_HOST = 1;
    d.SG_VELOCITY = 1.0f;
    d.SG_VELOCITY_PENDING = 1.0f;
    d.SG_VELOCITY_COUNTDOWN = -1;
    d.SG_GRID_XY_LINK = 1;
    d.SG_GRID_X = 16;
    d.SG_GRID_Y = 16;
    d.SG_GUI_SHOWS_AS_FORCED = -1;
    for (int i = 0; i < SGC_COUNT; ++i)
    {
        d.SGC_GUI_CURRENT_IN[i] = SGC_SLOT_DEFAULTS[i];
        d.SGC_GUI_CURRENT_OUT[i] = SGC_SLOT_DEFAULTS[i];
        // The follow value of SGC_MORPH starts at 0, so morph_position() is 0 on a new generator.
        d.SGC_GUI_FOLLOW_OUT[i] = SGC_SLOT_DEFAULTS[i];
        d.SGC_P[i] = -1;
    }
    d.SG_SHAPE_MORPH_MODE = 1;
    d.SG_MIDIMAP_CH = -1;
    d.SG_MIDIMAP_CC = -1;
    d.SG_CHAOS_AMPLITUDE = 1.0f;
    d.SG_CHAOS_RESEED_COUNTDOWN = -1;
    d.SG_CHAOS_SEED_BASE = -1;
    d.SG_LOOKUP_CACHE[0] = -2;
    d.SG_LOOKUP_CACHE[1] = -2;
    d.SG_HOST_PARAM_POSITION = -1;
    d.SG_MORPH_MENU_LINK = -2;
    d.SG_PANEL_INDEX = -1;
    d.SG_MASTER_VISIBLE = 1;
    d.SG_IS_NEW = 1;
}
} // namespace

KALP_SHAPE_Store* SG::new_default_shape()
{
    auto* s = new KALP_SHAPE_Store();
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    return s;
}

SG::ShapeList* SG::new_shape_list()
{
    auto* list = new ShapeList();
    list->reserve(static_cast<size_t>(max_command_shapes));
    return list;
}

SG* SG::create_new()
{
    auto* sg = new SG();
    sg->data = new SG_Data(); // value-initialised: zero-filled
    sg->data->SG_PROC_ALWAYS = -1;
    sg->init_SG();
    return sg;
}

// The lists come first, then the default shape and the data defaults, and the morphed curve last,
// because it is computed from the shapes and the morph position. Settings made in the data block
// before this call are lost, except SG_PROC_ALWAYS.
void SG::init_SG()
{
    if (data == nullptr)
    {
        data = new SG_Data();
        data->SG_PROC_ALWAYS = -1;
    }

    // A second call must not leak what the first one built.
    if (SG_LFO_SHAPE != nullptr)
        clear_SG_LFO_SHAPE();
    else
        SG_LFO_SHAPE = new_shape_list();
    if (SG_LFO_MORPH_START != nullptr)
        clear_SG_LFO_MORPH_START();
    else
        SG_LFO_MORPH_START = new_shape_list();
    if (SG_LFO_MORPH_END != nullptr)
        clear_SG_LFO_MORPH_END();
    else
        SG_LFO_MORPH_END = new_shape_list();
    if (childs == nullptr)
        childs = new std::vector<SG_Child*>();
    if (most_bottom_child_list == nullptr)
        most_bottom_child_list = new std::vector<SG*>();
    if (most_bottom_child_list_STOP_AT_SGC == nullptr)
        most_bottom_child_list_STOP_AT_SGC = new std::vector<SG*>();
    delete_childs();
    if (UNDO_LFO_SHAPE != nullptr)
    {
        delete_shape_list_contents(UNDO_LFO_SHAPE);
        delete UNDO_LFO_SHAPE;
        UNDO_LFO_SHAPE = nullptr;
    }
    delete_store(SG_DISPLAY_SHAPE);
    delete_store(pending_mix_copy);
    display_changed = 0;

    SG_LFO_SHAPE->push_back(new_default_shape());

    // Every field to its default; the creator's not-computed marker survives.
    const int32_t proc_always = data->SG_PROC_ALWAYS;
    *data = SG_Data {};
    data->SG_PROC_ALWAYS = proc_always;
    set_data_defaults(*data);

    // An existing store is reused, so pointers to the morphed curve remain valid across a second
    // call.
    if (SG_LFO_SHAPE_MORPHED == nullptr)
        SG_LFO_SHAPE_MORPHED = new KALP_SHAPE_Store();
    // morph_position() lies in 0..1 and shape_count() is never negative, so these keys match
    // nothing and the curve is recomputed on its first use.
    last_morph_position = -1.0f;
    last_shape_count = -1;
    morph_dirty = 0;
    deleted = 0;

    reserve_morph_storage();
    bool changed = false;
    Update_SG_LFO_SHAPE_MORPHED(&changed, true);
}

// Builds a complete default generator first, then replaces its parts with the source's; a null
// source leaves the defaults.
SG::SG(SG* source)
{
    data = new SG_Data();
    data->SG_PROC_ALWAYS = -1;
    init_SG();
    if (source == nullptr)
        return;

    // This includes the identity and the parent and child links, so the copy names the same
    // generators as its source until the caller changes them.
    if (source->data != nullptr)
        std::memcpy(data, source->data, sizeof(SG_Data));
    deleted = source->deleted;

    // Removes the default shape init_SG added, which would otherwise stand before the copied ones.
    clear_SG_LFO_SHAPE();
    if (source->SG_LFO_SHAPE != nullptr)
    {
        SG_LFO_SHAPE->reserve(source->SG_LFO_SHAPE->size());
        for (KALP_SHAPE_Store* s : *source->SG_LFO_SHAPE)
            if (s != nullptr)
                SG_LFO_SHAPE->push_back(new KALP_SHAPE_Store(s));
    }

    // Must come after the shapes, from which it builds the pairs, and before the cache key is
    // copied below, because it marks the morphed curve dirty.
    Update_Morph();
    delete_childs();

    // Carry the source's morphed curve with its cache key: a copy whose key claims "current" must
    // hold the curve that key describes, not the default line init_SG computed.
    if (source->SG_LFO_SHAPE_MORPHED != nullptr)
    {
        KALP_SHAPE_Store* m = SG_LFO_SHAPE_MORPHED;
        // The list is sized for every source entry, then cut to those copied: five entries with
        // one null fill places 0 to 3 and leave four segments. Assigning by value keeps the
        // segments this generator already owns.
        resize_segments(m, source->SG_LFO_SHAPE_MORPHED->size());
        int i = 0;
        for (KALP_SHAPE_SEGMENT_Store* s : *source->SG_LFO_SHAPE_MORPHED->segments)
            if (s != nullptr)
                *(*m->segments)[static_cast<size_t>(i++)] = *s;
        resize_segments(m, i);
        m->LI = source->SG_LFO_SHAPE_MORPHED->LI;
        m->ST = source->SG_LFO_SHAPE_MORPHED->ST;
        m->SP = source->SG_LFO_SHAPE_MORPHED->SP;
        std::copy(std::begin(source->SG_LFO_SHAPE_MORPHED->extra_values),
                  std::end(source->SG_LFO_SHAPE_MORPHED->extra_values), std::begin(m->extra_values));
        m->tuples = source->SG_LFO_SHAPE_MORPHED->tuples;
        m->last_segment_index = 0;
        ++morph_generation; // another curve in the same store
        last_morph_position = source->last_morph_position;
        // Null shapes were dropped above. If that makes this copy's count differ from the key, the
        // next use recomputes the curve.
        last_shape_count = source->last_shape_count;
        morph_dirty = source->morph_dirty;
    }
    else
    {
        morph_dirty = 1;
    }
}

// The steps also cope with an empty shell that never went through init_SG: deleting null does
// nothing and the list helpers test for it.
SG::~SG()
{
    delete_childs();
    delete childs;
    childs = nullptr;
    // Only the vector goes: the generators it points to belong to their own owners.
    delete most_bottom_child_list;
    most_bottom_child_list = nullptr;
    delete most_bottom_child_list_STOP_AT_SGC;
    most_bottom_child_list_STOP_AT_SGC = nullptr;
    delete data;
    data = nullptr;
    delete_store(SG_LFO_SHAPE_MORPHED);
    if (UNDO_LFO_SHAPE != nullptr)
    {
        delete_shape_list_contents(UNDO_LFO_SHAPE);
        delete UNDO_LFO_SHAPE;
        UNDO_LFO_SHAPE = nullptr;
    }
    clear_SG_LFO_SHAPE();
    delete SG_LFO_SHAPE;
    SG_LFO_SHAPE = nullptr;
    clear_SG_LFO_MORPH_START();
    delete SG_LFO_MORPH_START;
    SG_LFO_MORPH_START = nullptr;
    clear_SG_LFO_MORPH_END();
    delete SG_LFO_MORPH_END;
    SG_LFO_MORPH_END = nullptr;
    delete_store(SG_DISPLAY_SHAPE);
    delete_store(pending_mix_copy);
    // The spare segments are in no curve, so no store deletes them.
    for (KALP_SHAPE_SEGMENT_Store* s : morph_spare)
        delete s;
    morph_spare.clear();
}

// The parameters are not in the record's order: slot comes before gui_x here but is the last field
// of SG_Child.
void SG::add_child(int lv, int fx, int sg, int slot, float gui_x, bool flag)
{
    if (childs == nullptr)
        childs = new std::vector<SG_Child*>();
    childs->push_back(new SG_Child { lv, fx, sg, gui_x, static_cast<uint8_t>(flag ? 1 : 0), slot });
}

// The two caches hold plain pointers to driven generators, so they are emptied along with the
// records and must be filled again after children are added.
void SG::delete_childs()
{
    if (childs != nullptr)
    {
        for (SG_Child* c : *childs)
            delete c;
        childs->clear();
    }
    if (most_bottom_child_list != nullptr)
        most_bottom_child_list->clear();
    if (most_bottom_child_list_STOP_AT_SGC != nullptr)
        most_bottom_child_list_STOP_AT_SGC->clear();
}

// Only the first entry counts: if it is null the default shape is returned, even when others
// follow.
KALP_SHAPE_Store* SG::get_Current_Follow_Curve() const
{
    if (SG_LFO_SHAPE != nullptr && !SG_LFO_SHAPE->empty() && SG_LFO_SHAPE->front() != nullptr)
        return new KALP_SHAPE_Store(SG_LFO_SHAPE->front());
    return new_default_shape();
}

// Each list deletes its own entries, so a store must not be put in two of them; the pair lists
// need copies of the shapes.
void SG::clear_SG_LFO_SHAPE()
{
    delete_shape_list_contents(SG_LFO_SHAPE);
}

void SG::clear_SG_LFO_MORPH_START()
{
    delete_shape_list_contents(SG_LFO_MORPH_START);
}

void SG::clear_SG_LFO_MORPH_END()
{
    delete_shape_list_contents(SG_LFO_MORPH_END);
}
