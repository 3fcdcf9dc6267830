// The visual panel's element list (post element_list): one element per master generator with its place,
// colours, values, value text, curve and the properties parsed from its label tags.
#include "Engine_FX_Chain.h"

#include "catalogue/UnitText.h"
#include "post_storage.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The curve of a follow display whose generator has no shape, made before any callback asks for it.
const std::unique_ptr<KALP_SHAPE_Store> kDefaultLine(SG::new_default_shape());
// The returned curve stays owned by kDefaultLine, so a caller must copy it before giving it to an
// element, whose destructor deletes its curve.
const KALP_SHAPE_Store* default_line() noexcept
{
    return kDefaultLine.get();
}

bool has_ic(const juce::String& text, const char* tag)
{
    return text.containsIgnoreCase(tag);
}

// atoi of the text: optional sign, leading digits, 0 when there are none; saturates.
int read_number(const juce::String& text)
{
    const juce::String t = text.trimStart();
    int i = 0;
    bool negative = false;
    // On empty text t[0] reads the terminating zero, so neither this test nor the digit loop
    // matches and the result is 0.
    if (t[0] == '-' || t[0] == '+')
    {
        negative = t[0] == '-';
        ++i;
    }
    int64_t n = 0;
    // Capping at 2^31 after each digit keeps n * 10 far from overflowing 64 bits, however many
    // digits follow. The cap is one above INT32_MAX so that -2147483648 can still be reached:
    // "99999999999" ends as 2147483647 and "-99999999999" as -2147483648.
    for (; t[i] >= '0' && t[i] <= '9'; ++i)
        n = std::min<int64_t>(n * 10 + (t[i] - '0'), int64_t(1) << 31);
    n = negative ? -n : n;
    return int(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// The number after `tag` (ignoring case) in text; `found` tells whether the tag is there.
int number_after(const juce::String& text, const char* tag, bool& found)
{
    // The first occurrence of the tag counts. With the tag ":ISUNITSRC(" the text ":ISUNITSRC(12)"
    // gives 12, as reading stops at the bracket. A tag with no digits behind it gives 0 with found
    // true, so found is what tells it from a missing tag.
    const int at = text.indexOfIgnoreCase(tag);
    found = at >= 0;
    return found ? read_number(text.substring(at + int(std::strlen(tag)))) : 0;
}

// Group count and the value of the last group of `opener` (ignoring case).
int count_groups(const juce::String& text, const char* opener, int& last)
{
    // `last` is written once per group and left untouched when there is none, so a caller's
    // earlier value survives. For ":H(3):H(7)" the count is 2 and `last` ends as 7.
    int count = 0;
    juce::String rest = text;
    for (int at = rest.indexOfIgnoreCase(opener); at >= 0; at = rest.indexOfIgnoreCase(opener))
    {
        // Cutting the text behind the opener moves the search forward; without it the loop would
        // find the same group again and not end.
        rest = rest.substring(at + int(std::strlen(opener)));
        last = read_number(rest.upToFirstOccurrenceOf(")", false, false));
        ++count;
    }
    return count;
}

} // namespace

FFX_Element::FFX_Element()
{
    // -2 marks a property as not yet parsed. set_all_FFX_PROPS_FINAL_LABEL relies on it: its first
    // positions are filled just where they still hold -2.
    std::fill(std::begin(props), std::end(props), -2);
}

// Copies the values but neither `shape` nor `props`. The destructor deletes `shape`, so sharing
// the pointer would delete the curve twice, and `props` stays at -2 until the copy's label is
// parsed. A null source gives a blank element.
FFX_Element::FFX_Element(const FFX_Element* source)
    : FFX_Element()
{
    if (source == nullptr)
        return;
    level = source->level;
    number = source->number;
    host_param_position = source->host_param_position;
    type = source->type;
    x = source->x;
    y = source->y;
    w = source->w;
    h = source->h;
    grid_x = source->grid_x;
    grid_y = source->grid_y;
    shape_count = source->shape_count;
    std::memcpy(label_place, source->label_place, sizeof(label_place));
    lock_proportion = source->lock_proportion;
    sg_flag = source->sg_flag;
    std::memcpy(colours, source->colours, sizeof(colours));
    std::memcpy(params, source->params, sizeof(params));
    std::memcpy(groups, source->groups, sizeof(groups));
    knob = source->knob;
    output = source->output;
    follow = source->follow;
    default_value = source->default_value;
    unit = source->unit;
    lock_group = source->lock_group;
    manual_order = source->manual_order;
    preset_index = source->preset_index;
    std::memcpy(label, source->label, sizeof(label));
    std::memcpy(value_text, source->value_text, sizeof(value_text));
    std::memcpy(value_text2, source->value_text2, sizeof(value_text2));
    panel_field = source->panel_field;
    std::memcpy(trail, source->trail, sizeof(trail));
    trail_index = source->trail_index;
    std::memcpy(trail_flags, source->trail_flags, sizeof(trail_flags));
    panel_flag = source->panel_flag;
    visible = source->visible;
}

FFX_Element::~FFX_Element()
{
    delete shape;
}

// Returns the value of the k-th ":S(" group of the label, counted from 0, or -1 when there are
// fewer groups. Each pass cuts the text behind one opener and counts k down: for ":S(4):S(9)", k =
// 1 gives 9. A negative k acts like 0. props[37] holds the number of these groups after parsing.
int FFX_Element::get_SHOW_FFX_PRESET(int k) const
{
    juce::String text = juce::String::fromUTF8(label);
    for (;;)
    {
        const int at = text.indexOfIgnoreCase(":S(");
        if (at < 0)
            return -1;
        text = text.substring(at + 3);
        if (k <= 0)
            return read_number(text.upToFirstOccurrenceOf(")", false, false));
        --k;
    }
}

// Turns the label into the numbered properties. Positions 0 to 18 are filled once and then kept;
// most later ones are written again on every call. Positions 4, 60 and 64 to 71 are not touched
// here, so they keep what they held before. The numbers are a contract with the readers of
// `props`, so a position must not be moved.
void FFX_Element::set_all_FFX_PROPS_FINAL_LABEL()
{
    const juce::String l = juce::String::fromUTF8(label);
    // Some tags count in just one part of the label, split at its first colon. "RATE:PITCH24"
    // gives first "RATE", firstWithColon "RATE:" and after "PITCH24". Without a colon the whole
    // label is the first part and `after` is empty.
    const int colon = l.indexOfChar(':');
    const juce::String first = colon >= 0 ? l.substring(0, colon) : l;
    const juce::String firstWithColon = colon >= 0 ? l.substring(0, colon + 1) : l;
    const juce::String after = colon >= 0 ? l.substring(colon + 1) : juce::String();
    // `ic` ignores case and `cs` does not, so a tag tested with `cs` must be spelled in the label
    // exactly as here.
    auto ic = [&](const char* tag) { return has_ic(l, tag) ? 1 : 0; };
    auto cs = [&](const char* tag) { return l.contains(tag) ? 1 : 0; };
    // A position that already holds a value is kept, so parsing the same element again after a
    // label change does not refresh these positions.
    auto early = [&](int pos, int value)
    {
        if (props[pos] == -2)
            props[pos] = value;
    };

    // The ":NO..." tags are stored inverted: 1 means the feature is on, which is the result when
    // the tag is absent.
    early(0, ic(":NOTRAIL:") ? 0 : 1);
    early(1, ic(":NOFLASH:") ? 0 : 1);
    early(2, ic(":NOBACK:") ? 0 : 1);
    early(3, ic(":ISBIPOLAR:"));
    early(5, ic(":ISRESPONS:"));
    early(6, ic(":ISZOOMABLE:"));
    early(7, ic(":ISTHISONE1:"));
    early(8, ic(":DBCLRAND:"));
    // One flag for both tags that the panel reads at this position.
    early(9, (ic(":NOCURVEDRAW:") | ic(":SHOWDBVISU:")));
    early(10, ic(":NOEDIT:") ? 0 : 1);
    // The lowest number present wins: ":WTSAL3:" gives 3, and a label without such a tag gives -1.
    int wtsal = -1;
    for (int k = 0; k <= 7 && wtsal < 0; ++k)
        if (has_ic(l, (":WTSAL" + juce::String(k) + ":").toRawUTF8()))
            wtsal = k;
    early(11, wtsal);
    early(12, l.startsWith("LIN:") ? 1 : 0);
    bool found = false;
    // `found` is not looked at for these two, so a missing tag reads as 0, the same as an explicit
    // 0.
    early(13, number_after(l, ":ISUNITSRC(", found));
    early(14, number_after(l, ":ISUNITDST(", found));
    early(15, cs(":UPDATEALLPROC"));
    early(16, cs(":MOUSEUPDEFAULT"));
    early(17, ic(":ISDYNA:"));
    early(18, ic(":ISCHO:"));

    // firstWithColon has a single colon, its last character, so this holds just when the text
    // before the label's first colon ends in "NOTE", in any case. The "+LFE" tests at position 30
    // work the same way.
    props[19] = has_ic(firstWithColon, "NOTE:") ? 1 : 0;
    props[20] = ic(":NAME_OSC_PHASE_GLOBAL:");
    props[21] = has_ic(first, "CHAOS") ? 1 : 0;
    props[22] = cs(":MORPHMENUSRC");
    props[23] = cs(":FREEZEIN1");
    props[24] = cs(":FREEZEIN2");
    props[25] = cs(":FREEZEINON");
    props[26] = l.startsWith("FILTER") ? 1 : 0;
    props[27] = cs(":FREEZEOUT");
    props[28] = has_ic(first, "RATE") ? 1 : 0;
    props[29] = 0;
    props[30] = (has_ic(firstWithColon, "+LFE:") || has_ic(firstWithColon, "+LFE*:")) ? 1 : 0;
    props[31] = has_ic(after, "PITCH24") ? 1 : 0;
    props[32] = has_ic(after, "PITCH1212") ? 1 : 0;
    props[33] = has_ic(after, "SEEDSHAPETYPE") ? 1 : 0;
    props[34] = ic(":VISUAL");
    props[35] = count_groups(l, ":H(", props[36]);
    props[37] = count_groups(l, ":S(", props[38]);
    const char* visual[4] = { "VISUALDST", "VISUALRNG", "VISUALOFS", "VISUALSHP" };
    for (int i = 0; i < 4; ++i)
    {
        // The label counts from 1 and the property from 0: "VISUALDST3" stores 2. A missing tag, a
        // tag without a number, and 0 all store -1.
        const int n = number_after(after, visual[i], found);
        props[39 + i] = found && n >= 1 ? n - 1 : -1;
    }
    props[43] = ic("MIDISHOT");
    props[44] = ic(":KICKEDIT(");
    props[45] = ic("LFE::Multiplies");
    props[46] = ic(":NAME_VEL to LFE RESPONS:");
    props[47] = ic(":NAME_Start Delay:");
    props[48] = ic(":INVISU");
    props[49] = ic(":ISDISPLAY");
    // Positions 50 to 53 are written just when their tag is present; otherwise they keep their
    // earlier value, which is -2 in a new element, not 0.
    for (int k = 1; k <= 4; ++k)
        if (has_ic(l, (":OUTVISU" + juce::String(k)).toRawUTF8()))
            props[49 + k] = 1;
    props[54] = l.startsWithIgnoreCase("*VISUAL RATE:") ? 1 : 0;
    props[55] = ic(":POINTNAME[");
    props[56] = cs(":ISTHEME");
    props[57] = ic("NAME_SELECT COLOR 1");
    props[58] = ic("NAME_SELECT COLOR 2");
    props[59] = ic("FILTER CIRCUIT");
    props[61] = ic("POST:SLAVE1");
    props[62] = ic(":MORPHMENUDST1:");
    props[63] = 0;
    props[72] = ic(":ISMENUSYMBOL:");
}

// Rebuilds the master list and posts all its elements at once. make_panel_element gets no list
// here, so it takes the allocating path, which also parses labels and fills the cache that lent
// elements depend on. Neither bool argument is used.
void Engine_FX_Chain::PANEL_Send_FFX_Data(bool, bool)
{
    MASTER_SG_CHAIN_Rebuild();
    if (!MASTER_SG_CHAIN->empty())
    {
        auto* list = new std::vector<FFX_Element*>();
        list->reserve(MASTER_SG_CHAIN->size());
        for (size_t i = 0; i < MASTER_SG_CHAIN->size(); ++i)
        {
            SG* m = (*MASTER_SG_CHAIN)[i];
            if (m == nullptr)
                continue;
            // The position passed is the index in the master list, not in `list`: the two drift
            // apart once a null master is skipped, and the property cache is keyed by the former.
            list->push_back(make_panel_element(m, int(i)));
        }
        send(posts::element_list {
            .proportion = LOCK_WH_PROPORTION, .edited = PANEL_EDITED, .complete = true, .elements = list });
    }
    send_panel_labels();
}

// Appends the elements of masters `from` up to but not including `to`, so a list can be built in
// several steps before send_panel_elements posts it. A `to` past the end is cut. The master list
// is not rebuilt here, so it must stay the same between the steps.
void Engine_FX_Chain::add_panel_elements(std::vector<FFX_Element*>& list, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < MASTER_SG_CHAIN->size(); ++i)
        if (SG* m = (*MASTER_SG_CHAIN)[i])
            list.push_back(make_panel_element(m, int(i), &list));
}

// Takes over `list` on every path: it is either posted or given back, and the caller must not use
// it afterwards. The proportion post goes out first in all cases, with panel mode 0 when the panel
// is not shown.
void Engine_FX_Chain::send_panel_elements(std::vector<FFX_Element*>* list)
{
    const bool shown = panel_shown();
    POST_SENDER::send(posts::panel_proportion {
        .proportion = LOCK_WH_PROPORTION, .panel_mode = shown ? PANEL_MODE : 0, .locked = LOCK_WH });
    if (!shown || MASTER_SG_CHAIN->empty())
    {
        // The list goes back the way it was obtained: through the post storage when there is a
        // current one, otherwise by freeing the payload.
        if (tessmar::PostStorage* storage = tessmar::PostStorage::current())
            storage->drop_element_list(list);
        else if (list != nullptr)
            free_post_payload(PostPayload::element_list, list);
        if (shown)
            send_panel_labels();
        return;
    }
    if (list == nullptr)
        list = new std::vector<FFX_Element*>();
    send(posts::element_list {
        .proportion = LOCK_WH_PROPORTION, .edited = PANEL_EDITED, .complete = true, .elements = list });
    send_panel_labels();
}

void Engine_FX_Chain::send_panel_labels()
{
    // Label values are sent in panel mode 2 with at least three masters and a filled generator
    // tree.
    if (PANEL_MODE == 2 && MASTER_SG_CHAIN->size() >= 3 && SG_CHAIN != nullptr && !SG_CHAIN->empty())
        for (SG* m : *MASTER_SG_CHAIN)
        {
            if (m == nullptr)
                continue;
            // The label tested is that of the tree's generator with the master's identity, not the
            // master's own; a master without such a generator is skipped.
            SG* s = get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
            if (s != nullptr && (s->data->SG_FINAL_LABEL[0] == '*' || s->data->SG_FINAL_LABEL[0] == '+'))
                Send_Label_Value_for_this_sg(s, false);
        }
}

// Builds one element from a master: plain values first, then type and curve by display kind, then
// the value text and the label properties. `m` and its data must not be null. Without a lending
// list all memory comes from the heap. `position` serves the property cache alone.
FFX_Element* Engine_FX_Chain::make_panel_element(SG* m, int position, const std::vector<FFX_Element*>* list)
{
    // In the callback, an element of a list from the post storage comes from there too, with its
    // curve: what the editor needs is made without allocating.
    const bool lent = list != nullptr && tessmar::PostStorage::current() != nullptr &&
                      tessmar::PostStorage::current()->lends_element_list(list);
    FFX_Element* e = lent ? tessmar::post_element(*list) : new FFX_Element();
    const auto curve_copy = [&](const KALP_SHAPE_Store* source) -> KALP_SHAPE_Store*
    {
        // A curve that finds no room still goes with the list: there is no later feed to take it.
        KALP_SHAPE_Store* copy = lent ? tessmar::post_curve_copy(source) : nullptr;
        return copy != nullptr ? copy : new KALP_SHAPE_Store(const_cast<KALP_SHAPE_Store*>(source));
    };
    // A generator's first shape, or the default line (get_Current_Follow_Curve).
    const auto follow_curve = [&]() -> KALP_SHAPE_Store*
    {
        // The element's destructor deletes its curve, so what is returned here must be the
        // element's own and not one the master still holds.
        if (!lent)
            return m->get_Current_Follow_Curve();
        const KALP_SHAPE_Store* first =
            m->SG_LFO_SHAPE != nullptr && !m->SG_LFO_SHAPE->empty() ? m->SG_LFO_SHAPE->front() : nullptr;
        return curve_copy(first != nullptr ? first : default_line());
    };
    const SG_Data& d = *m->data;
    e->level = d.ID_LV;
    e->number = d.ID_SG;
    e->host_param_position = d.SG_HOST_PARAM_POSITION;
    e->x = d.SG_GUI_X;
    e->y = d.SG_GUI_Y;
    e->w = d.SG_GUI_W;
    e->h = d.SG_GUI_H;
    e->grid_x = d.SG_GRID_X;
    e->grid_y = d.SG_GRID_Y;
    e->shape_count = m->shape_count();
    // The order is fixed: label x, y, height and font, then the same four for the unit.
    const float place[8] = { d.SG_MASTER_FINAL_LABEL_X,    d.SG_MASTER_FINAL_LABEL_Y,  d.SG_MASTER_FINAL_LABEL_HSIZE,
                             d.SG_MASTER_FINAL_LABEL_FONT, d.SG_MASTER_FINAL_UNIT_X,   d.SG_MASTER_FINAL_UNIT_Y,
                             d.SG_MASTER_FINAL_UNIT_HSIZE, d.SG_MASTER_FINAL_UNIT_FONT };
    std::memcpy(e->label_place, place, sizeof(place));
    e->lock_proportion = LOCK_WH_PROPORTION;
    e->sg_flag = d.SG_FFX_FLAG;
    for (int c = 0; c < 13; ++c)
    {
        // The colour is packed as 0xAARRGGBB and stored as red, green, blue, alpha in 0 to 255,
        // not scaled to 1: 0x80FF4000 becomes 255, 64, 0, 128.
        const uint32_t argb = d.SG_COLOR_[c];
        e->colours[c][0] = float((argb >> 16) & 0xFF);
        e->colours[c][1] = float((argb >> 8) & 0xFF);
        e->colours[c][2] = float(argb & 0xFF);
        e->colours[c][3] = float(argb >> 24);
    }
    std::memcpy(e->params, d.FFX_PARAM, sizeof(e->params));
    std::memcpy(e->groups, d.FFX_GROUP, sizeof(e->groups));
    e->knob = d.SG_GUI_POS_CURRENT_IN;
    e->output = d.SG_GUI_POS_CURRENT_OUT;
    e->follow = d.SG_GUI_POS_FOLLOW_OUT;
    e->default_value = d.SG_GUI_POS_DEFAULT;
    e->unit = d.SG_UNIT;
    e->lock_group = d.SG_VPG[KALP_VPG_LOCK];
    e->manual_order = d.SG_VPG[KALP_VPG_MANUAL];
    e->preset_index = d.SG_VPG[KALP_VPG_PRESET];
    std::memcpy(e->label, d.SG_FINAL_LABEL, sizeof(e->label));
    // Ends the text even when the source fills the buffer, since the parser reads the label up to
    // its zero byte.
    e->label[127] = 0;
    e->trail[0] = d.SG_FEED_IN[0];
    e->trail[1] = d.SG_FEED_IN[1];
    e->trail[2] = d.SG_FEED_FOLLOW[0];
    e->trail[3] = d.SG_FEED_FOLLOW[1];
    e->trail[4] = d.SG_FEED_ACTIVITY[0];
    e->trail[5] = d.SG_FEED_ACTIVITY[1];
    e->trail_index = d.SG_FEED_INDEX;
    e->trail_flags[0] = d.SG_FEED_READY;
    e->trail_flags[1] = d.SG_FEED_DOUBLE_BUFFER;

    // Element type, curve and the special kinds' fixed order by display kind.
    auto special = [&](int type, int order)
    {
        // This replaces the manual order and preset index copied from SG_VPG above, so it has to
        // run after them. The orders go down from 999 for kind 7 to 991 for kind 17.
        e->type = type;
        e->manual_order = e->preset_index = order;
    };
    auto morph_mix = [&]() -> KALP_SHAPE_Store*
    {
        // The allocating path refreshes the morph before taking its mix; the lent path copies the
        // current mix as it stands, without calling Update_Morph.
        if (!lent)
        {
            m->Update_Morph();
            return m->get_Current_Morph_Mix();
        }
        // A master's morph pairs are made with it and stay while its shapes do.
        return curve_copy(m->current_morph_mix_in_place());
    };
    switch (d.SG_GUI_SHOWS_AS)
    {
        case 0:
        case 1:
        case 6:
            e->type = ElementType::knob;
            break;
        case 2:
        case 3:
            e->type = ElementType::button;
            break;
        case 4:
            // This kind keeps the follow type even when it carries the morph mix (mode 1). In
            // modes other than 0 and 1 no curve is set.
            e->type = ElementType::curve_follow;
            if (d.SG_MODE == 0)
                e->shape = follow_curve();
            else if (d.SG_MODE == 1)
                e->shape = morph_mix();
            break;
        case 5:
            // Unlike kind 4, this kind has a type of its own for the morph mix, and modes other
            // than 0, 1 and 4 show a title without a curve.
            if (d.SG_MODE == 0 || d.SG_MODE == 4)
            {
                e->type = ElementType::curve_follow;
                e->shape = follow_curve();
            }
            else if (d.SG_MODE == 1)
            {
                e->type = ElementType::curve_morph_mix;
                e->shape = morph_mix();
            }
            else
                e->type = ElementType::title_only;
            break;
        case 11:
        case 15:
            e->type = ElementType::undrawn;
            break;
        case 7:
            special(ElementType::back, 999);
            break;
        case 8:
            special(ElementType::front, 998);
            break;
        case 9:
            special(ElementType::plaque_1, 997);
            break;
        case 10:
            special(ElementType::plaque_2, 996);
            break;
        case 12:
            special(ElementType::superform_1, 995);
            break;
        case 13:
            special(ElementType::superform_2, 994);
            break;
        case 14:
            special(ElementType::superform_3, 993);
            break;
        case 16:
            special(ElementType::superform_4, 992);
            break;
        case 17:
            special(ElementType::superform_5, 991);
            break;
        default:
            e->type = ElementType::none;
            break;
    }

    tessmar::catalogue::LabelText text;
    UNIT_get_LABEL(false, text, d.SG_UNIT, d.SG_GUI_POS_CURRENT_IN);
    // Both value texts start out equal. The copies take SG_TEXT_SIZE bytes, so the element's two
    // buffers must be at least that large.
    char field[SG_TEXT_SIZE];
    SG_set_text(field, text.c_str());
    std::memcpy(e->value_text, field, sizeof(field));
    std::memcpy(e->value_text2, field, sizeof(field));

    // Parsed once per master position and label: a rebuilt master list with the same label at a
    // position reads the cache (parsing every label again took most of an element list's time).
    // Positions past the cache are parsed on every feed.
    const bool cached = position >= 0 && position < NB_PROPS && FFX_PROPS_MARKER != nullptr;
    // A marker of -1 means the slot has never been filled. The whole label buffer is compared,
    // including bytes behind the terminator, so a difference there costs a new parse but cannot
    // give wrong properties.
    if (cached && FFX_PROPS_MARKER[position] != -1 &&
        std::memcmp(FFX_PROPS_LABEL[position], e->label, sizeof(e->label)) == 0)
        std::memcpy(e->props, FFX_PROPS_CACHE[position], sizeof(e->props));
    else if (lent)
    {
        // Parsing allocates: the receiving side parses what the cache does not hold.
    }
    else
    {
        e->set_all_FFX_PROPS_FINAL_LABEL();
        if (cached)
        {
            // There is one slot per position, and the newest label replaces the old one.
            // Properties and label must be stored together, as the label is what proves on a later
            // feed that the properties still fit.
            std::memcpy(FFX_PROPS_CACHE[position], e->props, sizeof(e->props));
            std::memcpy(FFX_PROPS_LABEL[position], e->label, sizeof(e->label));
            FFX_PROPS_MARKER[position] = 1;
        }
    }
    return e;
}
