// Value labels: the value text of a master knob posted to the editor (value_text), with repeats of an
// unchanged text thinned out.
#include "Engine_FX_Chain.h"

#include "catalogue/UnitText.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace
{

// Unit shown for a generator running in sync mode s (1..9); 10 and above show unit 0.
int sync_unit(int s)
{
    // Modes 1 to 4 map to units 0 to 3, and 5 to 9 share unit 7, so mode 3 shows unit 2 and mode 6
    // shows unit 7.
    switch (s)
    {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        default:
            return s >= 5 && s <= 9 ? 7 : 0;
    }
}

// The post's own 128-byte text: at most 127 bytes, never a cut character.
char* copy_text(const char* text)
{
    char* out = new_post_text(128);
    if (text != nullptr)
    {
        // The copy writes no terminator; the limit of 127 leaves the last of the 128 bytes
        // untouched. A null text skips the copy and hands back the buffer as new_post_text made
        // it.
        const std::string_view all(text);
        std::memcpy(out, text, tessmar::catalogue::utf8_fit(all, 127));
    }
    return out;
}

bool same_identity(const SG_Data& d, int RK, int LV, int FX, int SGn)
{
    return d.ID_RK == RK && d.ID_LV == LV && d.ID_FX == FX && d.ID_SG == SGn;
}

} // namespace

void Engine_FX_Chain::Send_Label_Value_for_this_sg(SG* sg, bool fromKnobFeed)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    SG_Data& d = *sg->data;
    float value = d.SG_GUI_POS_CURRENT_IN;
    int unit = d.SG_UNIT;
    // A generator linked to a child label shows that child's value but keeps its own unit. If the
    // child can't be found, its own value stands.
    if (d.CONNECTED_TO_CHILD_FX_LABEL_SG != -1)
        if (SG* shown = get_SG(0, d.CONNECTED_TO_CHILD_FX_LABEL_LV, d.CONNECTED_TO_CHILD_FX_LABEL_FX,
                               d.CONNECTED_TO_CHILD_FX_LABEL_SG))
            value = shown->data->SG_GUI_POS_CURRENT_IN;
    if (d.SG_SYNC > 0)
        unit = sync_unit(d.SG_SYNC);

    // While unit and value stay the same, counts 0 to 9 still post and 10 to 48 return here, which
    // drops 39 repeats. Count 49 posts and sets the count back to 9, so the next repeat posts too
    // before the dropping resumes. A changed value leaves the count as it is.
    if (unit == d.SG_LABEL_SENT_KIND && value == d.SG_LABEL_SENT_VALUE)
    {
        const int c = d.SG_LABEL_SENT_COUNT;
        d.SG_LABEL_SENT_COUNT = c + 1;
        if (c >= 10 && c <= 48)
            return;
        if (c >= 49)
            d.SG_LABEL_SENT_COUNT = 9;
    }
    // Stored before the checks below, so a call that ends there without posting still makes the
    // next equal one a repeat.
    d.SG_LABEL_SENT_KIND = unit;
    d.SG_LABEL_SENT_VALUE = value;

    // Nobody would read the text: host automation without an editor builds none.
    if (d.SG_IS_CONNECTED_TO_MASTER == 0 || MASTER_SG_CHAIN == nullptr || !labels_wanted())
        return;
    // The text is built only once a matching master outside the panel layer is found, so a
    // generator without one costs no formatting.
    for (SG* m : *MASTER_SG_CHAIN)
        if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0 &&
            same_identity(*m->data, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG))
        {
            tessmar::catalogue::LabelText text;
            UNIT_get_LABEL(false, text, unit, value);
            post_label(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG, text.c_str(), fromKnobFeed);
            return;
        }
}

bool Engine_FX_Chain::labels_wanted() const noexcept
{
    // Without an EDITOR_OPEN flag to ask, labels count as wanted.
    return EDITOR_OPEN == nullptr || EDITOR_OPEN->load(std::memory_order_acquire) != 0;
}

void Engine_FX_Chain::FX_SG_MASTER_KNOB_send_Label_Value_to_GUI(int RK, int LV, int FX, int SGn, bool dropText,
                                                                char* text, bool flag)
{
    // The caller's text is always released here.
    std::unique_ptr<char[]> owned(text);
    // Dropping the text turns the post into a resend: post_label then gets null and builds the
    // text from the master's own value.
    if (dropText)
        owned.reset();
    post_label(RK, LV, FX, SGn, owned.get(), flag, dropText);
}

void Engine_FX_Chain::post_label(int RK, int LV, int FX, int SGn, const char* text, bool flag, bool resend)
{
    if (MASTER_SG_CHAIN == nullptr)
        return;

    // In the cache -2 means not searched yet and -1 means searched without a match, so a failed
    // search is remembered as well. A level or number outside the table is searched for on each
    // call.
    const bool cached = LV >= 0 && LV < NB_LEVELS && SGn >= 0 && SGn < SG_PER_LEVEL && MASTER_CACHE != nullptr;
    int position = cached ? MASTER_CACHE[LV * SG_PER_LEVEL + SGn] : -2;
    if (position == -2)
    {
        position = -1;
        for (size_t i = 0; i < MASTER_SG_CHAIN->size(); ++i)
        {
            SG* m = (*MASTER_SG_CHAIN)[i];
            if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0 && same_identity(*m->data, RK, LV, FX, SGn))
            {
                position = int(i);
                break;
            }
        }
        if (cached)
            MASTER_CACHE[LV * SG_PER_LEVEL + SGn] = position;
    }
    // A cached position may be older than the list, so it is checked against the current size and
    // for an empty entry before use.
    if (position < 0 || position >= int(MASTER_SG_CHAIN->size()) || (*MASTER_SG_CHAIN)[size_t(position)] == nullptr)
        return;
    const SG_Data& md = *(*MASTER_SG_CHAIN)[size_t(position)]->data;
    char* out = nullptr;
    // A given text wins over a resend; with neither, the post goes out with a null text.
    if (text != nullptr)
        out = copy_text(text);
    else if (resend)
    {
        // A resend request: the master's own text, so the label is never blanked.
        tessmar::catalogue::LabelText t;
        UNIT_get_LABEL(false, t, md.SG_UNIT, md.SG_GUI_POS_CURRENT_IN);
        out = copy_text(t.c_str());
    }
    send_to(PostTarget::of(md), posts::value_text { .panel_index = position, .flash = flag, .text = out });
}
