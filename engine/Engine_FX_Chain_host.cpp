// Host parameters: one JUCE parameter per master generator with a host index, the per-block pull
// of host values into the generators, and the push back to the host around a preset load.
#include "Engine_FX_Chain.h"

#include "catalogue/HostValueText.h"
#include "catalogue/UnitText.h"
#include "SG_Processor.h"
#include "slot/Engine_FX.h"
#include "clamp01.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{

// Host parameters that count every change of their value (from the host, the editor or the engine)
// into the tree's shared counter.
class CountedFloatParameter final : public juce::AudioParameterFloat
{
public:
    // The counter comes first and the remaining arguments go unchanged to the JUCE constructor, so
    // a call site reads like the base class's own.
    template <typename... Args>
    explicit CountedFloatParameter(std::shared_ptr<std::atomic<uint32_t>> changes, Args&&... args)
        : juce::AudioParameterFloat(std::forward<Args>(args)...)
        , _changes(std::move(changes))
    {
    }

protected:
    // The release pairs with the acquire load in HOST_PARAM_update_from_host, which compares this
    // count with the one it saw last to skip blocks where no value moved.
    void valueChanged(float) override { _changes->fetch_add(1, std::memory_order_release); }

private:
    // Shared ownership, because HOST_PARAM_take_parameters hands the parameters out of the tree;
    // each one keeps the counter alive for its own lifetime.
    std::shared_ptr<std::atomic<uint32_t>> _changes;
};

// The choice counterpart of CountedFloatParameter, adding to the same counter, so one comparison
// covers both kinds.
class CountedChoiceParameter final : public juce::AudioParameterChoice
{
public:
    template <typename... Args>
    explicit CountedChoiceParameter(std::shared_ptr<std::atomic<uint32_t>> changes, Args&&... args)
        : juce::AudioParameterChoice(std::forward<Args>(args)...)
        , _changes(std::move(changes))
    {
    }

protected:
    void valueChanged(int) override { _changes->fetch_add(1, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic<uint32_t>> _changes;
};

bool contains_ignore_case(const char* text, const char* what)
{
    // Builds a temporary string, which can allocate, so this serves parameter creation and preset
    // loading; the per-block pull uses morph_source_number instead.
    return juce::String::fromUTF8(text).containsIgnoreCase(what);
}

// The morph-menu source k that a label names with "MORPHMENUSRC<k>" (any case), 0 for none; read in
// place, as the host-value pass runs on the audio thread.
int morph_source_number(const char* label)
{
    // Must stay in upper case: only the label's characters are raised before the comparison.
    static constexpr char tag[] = "MORPHMENUSRC";
    constexpr size_t tag_len = sizeof tag - 1;
    for (const char* p = label; *p != '\0'; ++p)
    {
        size_t i = 0;
        // The test for the terminator keeps the comparison inside the label when it ends in the
        // middle of a partial match.
        while (i < tag_len && p[i] != '\0' && std::toupper(static_cast<unsigned char>(p[i])) == tag[i])
            ++i;
        if (i < tag_len)
            continue;
        // The first full match decides the result, even when no digits follow it, in which case 0
        // is returned.
        const char* q = p + tag_len;
        while (*q == ' ' || *q == '\t')
            ++q;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        int k = 0;
        // Stopping once k reaches 100 keeps the number at 999 or below, so a long run of digits
        // cannot overflow: "1234" gives 123. The caller accepts 1 to 8, so a cut number is
        // rejected just as the full one would be.
        for (; *q >= '0' && *q <= '9' && k < 100; ++q)
            k = k * 10 + (*q - '0');
        return negative ? -k : k;
    }
    return 0;
}

// Stepped value of index i of n entries, exact at both ends.
float choice_value(int i, int n)
{
    // A single entry sits at 1 and an empty list at 0; returning here also keeps n - 1 from being
    // a zero divisor below.
    if (n < 2)
        return n < 1 ? 0.0f : 1.0f;
    if (i >= n - 1)
        return 1.0f;
    if (i <= 0)
        return 0.0f;
    // The inner entries are evenly spaced: with n = 5, index 1 gives 0.25 and index 3 gives 0.75.
    return float(i) * (1.0f / float(n - 1));
}

// Index of normalised v among n entries; fewer than two entries never divide.
int choice_index_of(float v, int n)
{
    if (n < 2)
        return 0;
    if (v >= 1.0f)
        return n - 1;
    // Written as a negated comparison so that NaN also lands on entry 0 instead of reaching the
    // conversion to int.
    if (!(v > 0.0f))
        return 0;
    // Adding half a step before the floor picks the nearest entry. With n = 5, 0.3 gives (0.3 +
    // 0.125) * 4 = 1.7, so entry 1, and 0.4 gives 2.1, so entry 2. The clamp covers rounding at
    // the ends.
    return std::clamp(int(std::floor((v + 0.5f / float(n - 1)) * float(n - 1))), 0, n - 1);
}

} // namespace

// Turns a generator label into the name a host sees, either from an explicit ":NAME_" part or from
// the text before the first colon. For example "*filter;-cut;off:X" becomes "Filter Cut Off", and
// "x:NAME_low cut:Y" becomes "Low Cut". A null or empty label gives an empty name.
std::string host_param_name_from_label(const char* label)
{
    juce::String t = juce::String::fromUTF8(label != nullptr ? label : "");
    // A whole run of the leading mark is removed, but of one kind: "++a" becomes "a", while "+*a"
    // keeps its star.
    if (t.startsWithChar('+'))
        t = t.trimCharactersAtStart("+");
    else if (t.startsWithChar('*'))
        t = t.trimCharactersAtStart("*");

    const int named = t.indexOfIgnoreCase(":NAME_");
    if (named >= 0)
    {
        // Six is the length of ":NAME_". Semicolons in an explicit name are kept, unlike in the
        // other branch.
        t = t.substring(named + 6);
        t = t.upToFirstOccurrenceOf(":", false, false);
    }
    else
    {
        t = t.upToFirstOccurrenceOf(":", false, false);
        // This must come before the plain semicolon replacement, which would leave the dash
        // behind. The first ";-" alone is treated this way, so "a;-b;-c" ends as "a b -c".
        const int dash = t.indexOf(";-");
        if (dash >= 0)
            t = t.replaceSection(dash, 2, " ");
        t = t.replaceCharacter(';', ' ');
    }
    // Repeated because one pass only halves a long run: four spaces become two, then one.
    while (t.contains("  "))
        t = t.replace("  ", " ");

    // Every word ends at a space (one is appended); each is written capitalised.
    t += " ";
    juce::String out;
    juce::String word;
    bool first = true;
    for (auto p = t.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c != ' ')
        {
            word += juce::String::charToString(c);
            continue;
        }
        // The separator is written even when the word before or after it is empty, so a single
        // leading or trailing space in the text survives into the name.
        if (!first)
            out += " ";
        first = false;
        if (word.isNotEmpty())
            out += word.substring(0, 1).toUpperCase() + word.substring(1).toLowerCase();
        word.clear();
    }
    return out.toStdString();
}

// Number of entries a unit offers as a choice, or -1 for a unit that gets a continuous parameter.
// A result of 0 is still a choice; the creator then pads its list. For unit 51, p is read up to
// index 20, so it must hold at least 21 values; the other units do not touch it.
int host_param_choice_count(int unit, int showsAs, const float* p)
{
    switch (unit)
    {
        case 105:
            return 1;
        case 11:
        case 22:
        case 52:
        case 55:
            return 2;
        case 24:
        case 92:
        case 124:
            return 3;
        case 71:
        case 96:
        case 101:
        case 104:
        case 122:
            return 4;
        case 82:
        case 125:
            return 5;
        case 72:
        case 77:
        case 84:
        case 121:
            return 6;
        case 53:
        case 89:
            return 7;
        case 90:
        case 95:
            return 8;
        case 48:
        case 63:
        case 97:
            return 9;
        case 5:
        case 23:
        case 81:
        case 98:
            return 10;
        case 25:
            return 11;
        case 76:
            return 15;
        case 61:
        case 62:
        case 68:
        case 87:
            return 16;
        case 17:
        case 93:
            return 17;
        case 85:
            return 18;
        case 73:
            return 24;
        case 1:
        case 2:
        case 103:
            return 25;
        case 56:
            return 30;
        case 54:
            return 34;
        case 50:
            return 38;
        case 15:
        case 106:
        case 107:
        case 108:
        case 109:
        case 110:
        case 111:
        case 112:
            return 39;
        case 6:
            return 48;
        case 115:
            return 49;
        case 83:
            return 53;
        case 117:
            return 54;
        case 70:
            return 100;
        case 74:
            return 120;
        case 3:
        case 34:
        case 86:
        case 91:
            return 128;
        case 88:
            return 601;
        case 75:
            return 720;
        case 100:
            return 1024;
        case 51:
        {
            if (showsAs != 2 && showsAs != 3)
                return 0;
            const float scale = p[20] > 0.5f ? 10.0f : 1.0f;
            auto nine = [&](int k)
            {
                // Each setting counts in ninths, or in steps ten times finer when p[20] is above
                // 0.5. With p[16] = 0.5, p[17] = 0.25, p[15] = 0.125 and no scaling, the parts are
                // 4, 2 and 1, and the result is 5 * 3 + 1 = 16.
                const float x = 9.0f * p[k] * scale;
                // Non-finite values count as 0, and the limit of 10000 keeps the product below, at
                // most about 100 million, inside an int.
                return std::isfinite(x) ? int(std::clamp(std::floor(x), 0.0f, 10000.0f)) : 0;
            };
            return (nine(16) + 1) * (nine(17) + 1) + nine(15);
        }
        default:
            return -1;
    }
}

// Looks a master up by index and gives null for a missing list or an index out of range. The entry
// itself may be null too, so callers test the result.
SG* Engine_FX_Chain::master_at(int m) const
{
    if (MASTER_SG_CHAIN == nullptr || m < 0 || m >= int(MASTER_SG_CHAIN->size()))
        return nullptr;
    return (*MASTER_SG_CHAIN)[size_t(m)];
}

// Builds the record and its JUCE parameter for one master, or returns null when the master has no
// host index. The caller owns the record; the parameter is held in _host_param_objects until
// HOST_PARAM_take_parameters moves it out, and the record keeps a plain pointer to it.
KALP_HOST_PARAM* Engine_FX_Chain::HOST_PARAM_get_HOST_PARAM_from_MASTER_SG(SG* master, int m)
{
    if (master == nullptr || master->data == nullptr || master->data->SG_VPG[KALP_VPG_VST] == -1)
        return nullptr;
    SG_Data& d = *master->data;
    // This name becomes both the displayed name and the parameter ID. Hosts use the ID to find
    // saved values and automation, so changing a label or the naming rules changes that identity.
    const std::string name = host_param_name_from_label(d.SG_FINAL_LABEL);
    const juce::String jname = juce::String::fromUTF8(name.c_str());

    auto* rec = new KALP_HOST_PARAM();
    const int n = host_param_choice_count(d.SG_UNIT, d.SG_GUI_SHOWS_AS, d.FFX_PARAM);
    if (n >= 0)
    {
        juce::StringArray entries;
        // Unit 51 has a count that depends on its settings, and its entries are simply numbered
        // from 1; the other units take a text for each stepped value.
        if (d.SG_UNIT == 51)
            for (int i = 1; i <= n; ++i)
                entries.add(juce::String(i));
        else
            for (int i = 0; i < n; ++i)
            {
                juce::String text;
                UNIT_get_LABEL(false, text, d.SG_UNIT, n == 1 ? 1.0f : choice_value(i, n));
                entries.add(text);
            }
        // A host cannot use a choice of fewer than two entries: it sees the one text twice.
        if (entries.isEmpty())
            entries.add("-");
        if (entries.size() < 2)
            entries.add(entries[0]);

        // Copied before the tree is touched, so the default index below still comes from the
        // authored value even if the stored default is set to 0 here.
        const float def = d.SG_GUI_POS_DEFAULT;
        if ((d.SG_GUI_SHOWS_AS == 2 || d.SG_GUI_SHOWS_AS == 3) && def != 0.0f && def != 1.0f)
            if (SG* s = get_SG(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG))
                s->data->SG_GUI_POS_DEFAULT = 0.0f;
        const int defIndex = choice_index_of(def, n);

        auto param =
            std::make_unique<CountedChoiceParameter>(_host_value_changes, juce::ParameterID { jname, 1 }, jname,
                                                     entries, defIndex, juce::AudioParameterChoiceAttributes());
        rec->is_choice = true;
        rec->choice = param.get();
        // Keeps the real count, not the padded one: with n = 1 the host sees two entries, and
        // read_host_value folds the second back onto the first.
        rec->choice_count = n;
        _host_param_objects.push_back(std::move(param));
    }
    else
    {
        // The stored default is normalised while the host range runs from 0 to 100 in steps of
        // 0.01, so 0.25 becomes 25. A non-finite default becomes 0.
        const float def = clamp01_finite_or(d.SG_GUI_POS_DEFAULT, 0.0f);
        juce::NormalisableRange<float> range(0.0f, 100.0f, 0.01f, 1.0f);
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withCategory(juce::AudioProcessorParameter::genericParameter)
                              .withStringFromValueFunction(tessmar::catalogue::host_value_to_text(d.SG_UNIT));
        auto param = std::make_unique<CountedFloatParameter>(_host_value_changes, juce::ParameterID { jname, 1 }, jname,
                                                             range, range.convertFrom0to1(def), attributes);
        rec->is_choice = false;
        rec->param = param.get();
        rec->follow = contains_ignore_case(d.SG_FINAL_LABEL, ":HASFOL:");
        _host_param_objects.push_back(std::move(param));
    }
    rec->host_index = d.SG_VPG[KALP_VPG_VST];
    rec->master_index = m;
    SG_set_text(rec->name, name.c_str());
    return rec;
}

// Builds the list once: it needs the master chain, and it returns at once when the list already
// has records. The order matters, since the records are sorted by host index and each master then
// learns its final position.
void Engine_FX_Chain::HOST_PARAM_create_vector()
{
    if (MASTER_SG_CHAIN == nullptr)
        return;
    if (HOST_PARAM_vector == nullptr)
    {
        HOST_PARAM_vector = new std::vector<KALP_HOST_PARAM*>();
        // Marks this node as the owner of the list; the children receive the same pointer.
        _owns_host_params = true;
        for (auto* c : *FX_CHAIN)
            if (c != nullptr)
                c->HOST_PARAM_vector = HOST_PARAM_vector;
    }
    else if (!HOST_PARAM_vector->empty())
        return;
    for (size_t m = 0; m < MASTER_SG_CHAIN->size(); ++m)
    {
        SG* s = (*MASTER_SG_CHAIN)[m];
        if (s == nullptr || s->data->SG_VPG[KALP_VPG_VST] == -1)
            continue;
        if (auto* rec = HOST_PARAM_get_HOST_PARAM_from_MASTER_SG(s, int(m)))
        {
            s->data->SG_HOST_PARAM_POSITION = int(HOST_PARAM_vector->size());
            HOST_PARAM_vector->push_back(rec);
        }
    }
    // Stable: equal host indices keep master order, so every build shows hosts the same order.
    std::stable_sort(HOST_PARAM_vector->begin(), HOST_PARAM_vector->end(),
                     [](const KALP_HOST_PARAM* a, const KALP_HOST_PARAM* b) { return a->host_index < b->host_index; });
    // Sorting moved the records, so the positions stored while filling the list are replaced.
    // take_host_value_of_master relies on them to find a master's record.
    for (size_t i = 0; i < HOST_PARAM_vector->size(); ++i)
        if (SG* s = master_at((*HOST_PARAM_vector)[i]->master_index))
            s->data->SG_HOST_PARAM_POSITION = int(i);
}

// Moves ownership of the parameters to the caller; a second call returns an empty list. The
// records still point at them, so the parameters must outlive any later pull or push through those
// records.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> Engine_FX_Chain::HOST_PARAM_take_parameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> out;
    if (HOST_PARAM_vector == nullptr)
        return out;
    // In list order, whatever order they were made in.
    for (auto* rec : *HOST_PARAM_vector)
        for (auto& p : _host_param_objects)
            if (p != nullptr && (p.get() == static_cast<juce::RangedAudioParameter*>(rec->choice) ||
                                 p.get() == static_cast<juce::RangedAudioParameter*>(rec->param)))
                out.push_back(std::move(p));
    _host_param_objects.clear();
    return out;
}

namespace
{

// The normalised host value of a record; false when it has no parameter, or when a host has set it
// to NaN (JUCE keeps one as it is): the structure then keeps the value it has.
bool read_host_value(const KALP_HOST_PARAM* rec, float& v)
{
    if (rec->is_choice)
    {
        if (rec->choice == nullptr)
            return false;
        const int n = rec->choice_count;
        // Brings an index on a padding entry back to the last real one. With no real entries the
        // index becomes 0 and the value is 0.
        const int index = std::min(rec->choice->getIndex(), std::max(0, n - 1));
        v = n < 1 ? 0.0f : choice_value(index, n);
        return true;
    }
    if (rec->param == nullptr)
        return false;
    // Goes from the host's 0 to 100 range back to 0 to 1, so 25 reads as 0.25.
    const float x = rec->param->getNormalisableRange().convertTo0to1(rec->param->get());
    // v is left as it was, so a caller may preload it with a fallback.
    if (std::isnan(x))
        return false;
    v = clamp01(x);
    return true;
}

} // namespace

// Replaces position with the host's current value, but only once a pull or a preset push has tied
// the record to the engine. In every other case position is left alone.
void Engine_FX_Chain::take_host_value_of_master(const SG* master, float& position) const
{
    if (master == nullptr || HOST_PARAM_vector == nullptr)
        return;
    const int at = master->data->SG_HOST_PARAM_POSITION;
    if (at < 0 || at >= int(HOST_PARAM_vector->size()))
        return;
    const KALP_HOST_PARAM* rec = (*HOST_PARAM_vector)[size_t(at)];
    float v = 0.0f;
    // The stored position is checked against the record's own master index, so a position that
    // belongs to another master is ignored.
    if (rec == nullptr || !rec->holds_engine_value || master_at(rec->master_index) != master ||
        !read_host_value(rec, v))
        return;
    // An authored value between two entries stays as it is while the host shows its entry.
    if (rec->is_choice && choice_index_of(position, rec->choice_count) == choice_index_of(v, rec->choice_count))
        return;
    position = v;
}

// Carries a master's value to the generator it stands for: first to the copy reachable from this
// node, then down the effect tree to the node at the generator's level, where it reaches an effect
// parameter or a structure generator. The master and its data must not be null.
void Engine_FX_Chain::publish_to_node(SG* master, float v, bool gesture, bool resendFlag)
{
    const SG_Data& md = *master->data;
    if (md.ID_LV < 0)
        return;
    if (SG* s = get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG))
    {
        s->data->SGC_GUI_CURRENT_IN[SGC_IN] = v;
        s->data->SG_HELD = gesture ? 1 : 0;
    }
    Engine_FX_Chain* node = this;
    // Steps down through the children at index ID_FX until the node's level is no longer above the
    // generator's; a missing child ends the call with the first write already done.
    while (node->NODE_LV > md.ID_LV)
    {
        if (md.ID_FX < 0 || md.ID_FX >= int(node->FX_CHAIN->size()) || (*node->FX_CHAIN)[size_t(md.ID_FX)] == nullptr)
            return;
        node = (*node->FX_CHAIN)[size_t(md.ID_FX)];
    }
    if (node->ENGINE_FX != nullptr)
    {
        auto* params = node->ENGINE_FX->SG_LIST;
        if (params == nullptr || md.ID_SG < 0 || md.ID_SG >= int(params->size()))
            return;
        SG* p = (*params)[size_t(md.ID_SG)];
        // An unchanged parameter is skipped, so its label is not sent again on each pass of a long
        // gesture.
        if (p != nullptr && p->data->SG_GUI_POS_CURRENT_IN != v)
        {
            p->data->SG_GUI_POS_CURRENT_IN = v;
            Send_Label_Value_for_this_sg(p, false);
        }
        return;
    }
    SG* t = node->get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG);
    // A held generator goes through even when its value has not moved, which is how a gesture
    // keeps being published.
    if (t != nullptr && (t->data->SG_GUI_POS_CURRENT_IN != v || t->data->SG_HELD != 0))
    {
        node->FORCE_REINIT = true;
        t->data->SG_GUI_POS_CURRENT_IN = v;
        Send_Label_Value_for_this_sg(t, resendFlag && node == this);
    }
}

// Pulls host values into the masters and on to their generators. force takes in every readable
// record, changed or not; stampTime records when the host moved a continuous value, which the
// preset push later uses to decide who wins.
void Engine_FX_Chain::HOST_PARAM_update_from_host(bool force, bool stampTime, bool)
{
    if (HOST_PARAM_vector == nullptr)
        return;
    // Read before the records: a change made during the pass counts for the next block.
    const uint32_t changes = _host_value_changes->load(std::memory_order_acquire);
    // The early exit also needs no gesture in the last pass, because held records are published
    // without any value moving, and an unchanged list size, because new records have not been read
    // yet.
    if (!force && !_host_gesture_read && changes == _host_changes_read &&
        HOST_PARAM_vector->size() == _host_records_read)
        return; // no value moved since the last pass, which left every record at its value
    mark_generators_written();
    _host_changes_read = changes;
    _host_records_read = HOST_PARAM_vector->size();
    // Rebuilt by the loop below, so the pass after the last gesture still runs once before blocks
    // can be skipped again.
    _host_gesture_read = false;
    for (KALP_HOST_PARAM* rec : *HOST_PARAM_vector)
    {
        float v = 0.0f;
        if (rec == nullptr || !read_host_value(rec, v))
            continue;
        const bool gesture = rec->gesture.load(std::memory_order_relaxed);
        _host_gesture_read = _host_gesture_read || gesture;
        if (v == rec->last_value && !gesture && !force)
            continue;
        rec->last_value = v;
        rec->holds_engine_value = true;
        // Zero means no recent host change. A value that the preset push set itself is not
        // stamped, or the next preset would treat it as the user's and leave it in place.
        if (!rec->is_choice)
            rec->host_change_ms = stampTime && !rec->set_by_engine ? juce::Time::getMillisecondCounter() : 0;
        // Cleared after the stamp is decided, so the flag covers exactly one taken-in value.
        rec->set_by_engine = false;
        SG* master = master_at(rec->master_index);
        if (master == nullptr)
            continue;
        master->data->SG_GUI_POS_CURRENT_IN = v;

        // Sources 1 to 8 map to marks 0 to 7, so a label with "MORPHMENUSRC3" raises SGC_MARKS[2];
        // a missing, negative or larger number is ignored.
        if (!rec->is_choice && SGC_LINK_ON)
            if (const int k = morph_source_number(master->data->SG_FINAL_LABEL); k >= 1 && k <= 8)
                ++SGC_MARKS[k - 1];
        publish_to_node(master, v, gesture, rec->is_choice && gesture);
    }
}

// Reads one master's continuous value at once, outside the per-block pull, and publishes it the
// same way. The answer is the midpoint 0.5 when the master has no record or its record is a
// choice.
float Engine_FX_Chain::get_HOST_PARAM_shape_morph(int m)
{
    if (HOST_PARAM_vector == nullptr)
        return 0.5f;
    mark_generators_written();
    for (KALP_HOST_PARAM* rec : *HOST_PARAM_vector)
    {
        if (rec == nullptr || rec->master_index != m)
            continue;
        if (rec->is_choice || rec->param == nullptr)
            return 0.5f;
        // Starts from the last value taken, which remains the answer when the host's value is NaN.
        float v = rec->last_value;
        read_host_value(rec, v);
        // The next pull then finds no difference and skips this record, unless it is forced or a
        // gesture is under way.
        rec->last_value = v;
        rec->holds_engine_value = true;
        if (SG* master = master_at(m))
        {
            master->data->SG_GUI_POS_CURRENT_IN = v;
            publish_to_node(master, v, rec->gesture.load(std::memory_order_relaxed), false);
        }
        return v;
    }
    return 0.5f;
}

namespace
{

// Whether a lock keeps a master's value through a reset. Modes 0 to 2 test bit g of a fixed mask:
// 0x59 keeps groups 0, 3, 4 and 6, 0x6A keeps 1, 3, 5 and 6, and 0x74 keeps 2, 4, 5 and 6. Mode 3
// looks up the user's lock by master index. The range tests also keep the shift and the array
// access valid.
bool keeps_value(int lockMode, int g, int m, const bool* userLocks)
{
    switch (lockMode)
    {
        case 0:
            return g >= 0 && g <= 6 && ((0x59 >> g) & 1) != 0;
        case 1:
            return g >= 0 && g <= 6 && ((0x6A >> g) & 1) != 0;
        case 2:
            return g >= 0 && g <= 6 && ((0x74 >> g) & 1) != 0;
        case 3:
            return m >= 0 && m < 256 && userLocks[m];
        default:
            return false;
    }
}

} // namespace

// Puts unlocked values back to their defaults ahead of a preset load, so what the preset does not
// mention starts from a known state. It changes the tree alone;
// HOST_PARAM_update_all_values_after_preset_Load is what brings the host parameters in line.
void Engine_FX_Chain::HOST_PARAM_init_all_values_before_preset_Load(bool resetAll)
{
    mark_generators_written();
    if (HOST_PARAM_vector == nullptr)
        return;
    // The size matches the index limit in keeps_value; masters from 256 up count as unlocked in
    // mode 3.
    bool locks[256] = {};
    if (LOCK_MODE == 3)
        _TORV_get_all_lock_user(locks);
    for (KALP_HOST_PARAM* rec : *HOST_PARAM_vector)
    {
        if (rec == nullptr || (rec->is_choice ? rec->choice == nullptr : rec->param == nullptr))
            continue;
        SG* master = master_at(rec->master_index);
        if (master == nullptr)
            continue;
        SG_Data& md = *master->data;
        if (keeps_value(LOCK_MODE, md.SG_VPG[KALP_VPG_LOCK], rec->master_index, locks))
            continue;
        SG* s = get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG);
        const float def = md.SG_GUI_POS_DEFAULT;
        if (!rec->is_choice)
        {
            if (s == nullptr)
                continue;
            // The output and follow positions are reset with the input, in both the generator and
            // its master, so no old position remains beside the new default.
            for (SG_Data* d : { s->data, master->data })
                d->SG_GUI_POS_CURRENT_IN = d->SG_GUI_POS_CURRENT_OUT = d->SG_GUI_POS_FOLLOW_OUT = def;
            continue;
        }
        const bool display =
            contains_ignore_case(md.SG_FINAL_LABEL, ":ISDISPLAY") || contains_ignore_case(md.SG_FINAL_LABEL, ":INVISU");
        // Display and invisible choices keep their value unless the caller asks for a full reset.
        const bool r = display ? resetAll : true;
        // This search is case-sensitive, unlike the two label tests above.
        if (std::strstr(md.SG_FINAL_LABEL, ":DBCLRAND:") != nullptr)
            continue;
        if (r && s != nullptr)
        {
            s->data->SG_GUI_POS_CURRENT_IN = def;
            md.SG_GUI_POS_CURRENT_IN = def;
        }
    }
}

// Runs after the preset's values are in the tree: refreshes the processors, then pushes the values
// to the host parameters, and last marks the structure for redraw. Without a processor list it
// returns before any push.
void Engine_FX_Chain::HOST_PARAM_update_all_values_after_preset_Load(bool reloadMidiMap)
{
    mark_generators_written();
    if (SG_PROC_CHAIN_LIST == nullptr)
        return;
    for (SG_Processor* p : *SG_PROC_CHAIN_LIST)
        if (p != nullptr && p->sg != nullptr && p->sg->data != nullptr)
        {
            // The processors hold their own copies of the positions, so these are reloaded from
            // the generators.
            p->in = p->sg->data->SG_GUI_POS_CURRENT_IN;
            p->out = p->sg->data->SG_GUI_POS_CURRENT_OUT;
            p->follow = p->sg->data->SG_GUI_POS_FOLLOW_OUT;
        }
    if (!KEEP_MIDI_LEARN || reloadMidiMap)
    {
        MIDIMAP_CHANGED = true;
        MIDIMAP_CURRENT_VECTOR_RESET();
        set_MIDIAUTO_ON(MIDIAUTO, false);
    }
    Clear_Buffer_After_Load_Preset();

    if (HOST_PARAM_vector != nullptr)
    {
        // Taken once, so all records are judged against the same moment.
        const uint32_t now = juce::Time::getMillisecondCounter();
        for (KALP_HOST_PARAM* rec : *HOST_PARAM_vector)
        {
            if (rec == nullptr)
                continue;
            SG* master = master_at(rec->master_index);
            SG* s = master != nullptr
                        ? get_SG(master->data->ID_RK, master->data->ID_LV, master->data->ID_FX, master->data->ID_SG)
                        : nullptr;
            const float v = s != nullptr ? s->data->SG_GUI_POS_CURRENT_IN : 0.0f;
            // Set as a host sets them: one change notification per parameter would reach a host as
            // that many edits (written as automation where it records), and from this thread
            // several wrappers would not show them at all.
            const auto push = [rec](float value)
            {
                juce::AudioProcessorParameter* param =
                    rec->is_choice ? static_cast<juce::AudioProcessorParameter*>(rec->choice) : rec->param;
                if (param == nullptr)
                    return;
                // setValue does not notify the host, but it does reach valueChanged and so raises
                // the change counter, which makes the next pull run.
                param->setValue(value);
                // The next pull takes the value in as it takes the host's, but it is no change of
                // the host's: a second preset loaded soon after sets its own values too.
                float now_shown = 0.0f;
                // Set only when the next pull will see a difference. Otherwise that pull would
                // skip the record, and the flag would stay on and hide the time stamp of a later
                // change by the host.
                rec->set_by_engine = read_host_value(rec, now_shown) && now_shown != rec->last_value;
            };
            if (rec->is_choice)
            {
                // s was found through master, so master is not null here.
                if (s != nullptr)
                    master->data->SG_GUI_POS_CURRENT_IN = v;
                // The entry the tree reads the value as: an authored value between two entries would
                // otherwise show the entry JUCE rounds it to, which may be the other one.
                push(choice_value(choice_index_of(v, rec->choice_count), rec->choice_count));
            }
            else
            {
                // A value the host set in the last ten seconds wins over the preset's.
                rec->holds_engine_value = true;
                // The shift counts in units of 16 ms, and 625 of them make 10 seconds: a change
                // 8000 ms old gives 500, so the host's value stays. Unsigned subtraction keeps the
                // age right when the millisecond counter wraps.
                const uint32_t age = (now - rec->host_change_ms) >> 4;
                if (rec->host_change_ms == 0 || age >= 625)
                {
                    if (master != nullptr && s != nullptr)
                        master->data->SG_GUI_POS_CURRENT_IN = v;
                    push(v);
                }
                else if (float kept = 0.0f; master != nullptr && read_host_value(rec, kept))
                {
                    // The tree plays the value the host shows, not the preset's.
                    master->data->SG_GUI_POS_CURRENT_IN = kept;
                    // Overwrites the preset's value in the generator and its node, so the label
                    // sent below shows the kept one.
                    publish_to_node(master, kept, false, false);
                }
            }
            if (s != nullptr)
                Send_Label_Value_for_this_sg(s, false);
        }
        ++HOST_VALUES_PUSHED;
    }

    if (SG_CHAIN != nullptr)
        for (SG* s : *SG_CHAIN)
            if (s != nullptr && s->data != nullptr)
                s->data->SG_CHANGED = s->data->SG_SHAPE_CHANGED = 1;
    send_to(PostTarget {}, posts::show_hide_changed {});
    REINIT_COUNT = 3;
    // Taking the smaller value can bring the timer forward but not delay it: 0.5 becomes 0.017,
    // and 0.01 stays.
    REINIT_TIMER = std::min(REINIT_TIMER, 0.017);
    LAST_POLL_MS = 0;
    // Comes last, so the flags and timers above are already set when the panel wakes.
    Wake_Up_GUI();
}
