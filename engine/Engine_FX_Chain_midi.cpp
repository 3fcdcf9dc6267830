// MIDI learn, the MIDI map and the user's default map file "defaultusermidimapping.dat".
#include "Engine_FX_Chain.h"
#include "post_storage.h"

#include "docs/shape_files.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

namespace
{

// Channel 1..16, controller (130 pitch bend, 131 channel pressure) and the normalised value of a
// message the map follows; false for any other message.
bool mapped_message(const uint8_t* data, int size, int& channel, int& controller, float& v)
{
    // An empty message is refused before its status byte is read. Data bytes that a short message
    // lacks count as 0.
    if (size < 1)
        return false;
    const int kind = data[0] & 0xF0;
    // The low four bits hold the channel counted from 0, so status 0xB2 is a controller message on
    // channel 3.
    channel = (data[0] & 0x0F) + 1;
    const int b1 = size > 1 ? data[1] : 0;
    const int b2 = size > 2 ? data[2] : 0;
    switch (kind)
    {
        case 0xB0:
            controller = b1;
            // Dividing by 128 puts controller value 64 at exactly 0.5; the top value 127 gives
            // about 0.992, not 1.
            v = std::min(float(b2) * (1.0f / 128.0f), 1.0f);
            return true;
        case 0xE0:
            // Controller numbers end at 127, so 130 and 131 can't collide with a real one. The low
            // seven bits come first: bytes 0 and 64 make 8192, the bend's centre, and give 0.5.
            controller = 130;
            v = clamp01(float(b1 + 128 * b2) / 16384.0f);
            return true;
        case 0xD0:
            controller = 131;
            // Pressure is divided by 127, so unlike the two kinds above it does reach 1.
            v = std::min(float(b1) / 127.0f, 1.0f);
            return true;
        default:
            return false;
    }
}

} // namespace

std::vector<MIDIMAP_Structure*>* Engine_FX_Chain::MIDIMAP_create_vector() const
{
    // In the callback the map and its entries come from the post storage (null without room).
    auto* map = tessmar::post_midi_map();
    if (map == nullptr || HOST_PARAM_vector == nullptr)
        return map;
    for (size_t i = 0; i < HOST_PARAM_vector->size(); ++i)
    {
        const KALP_HOST_PARAM* rec = (*HOST_PARAM_vector)[i];
        // A channel or controller below 1 marks a record as unmapped. The third field is the
        // record's index in HOST_PARAM_vector, which is how an entry finds its parameter again.
        if (rec != nullptr && rec->midi_channel >= 1 && rec->midi_cc >= 1)
            tessmar::add_post_mapping(map, MIDIMAP_Structure { rec->midi_channel, rec->midi_cc, int32_t(i) });
    }
    return map;
}

// Carries the mapping from the generators to their masters and from there to the host parameter
// records. The generators are the source: whatever they hold replaces what masters and records
// had.
void Engine_FX_Chain::MIDIMAP_RE_LEARN_PARAM_FROM_SG()
{
    if (SG_CHAIN == nullptr || MASTER_SG_CHAIN == nullptr)
        return;
    for (SG* s : *SG_CHAIN)
    {
        if (s == nullptr || s->data == nullptr || s->data->SG_IS_CONNECTED_TO_MASTER == 0)
            continue;
        const SG_Data& d = *s->data;
        for (SG* m : *MASTER_SG_CHAIN)
            if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0 && m->data->ID_RK == d.ID_RK &&
                m->data->ID_LV == d.ID_LV && m->data->ID_FX == d.ID_FX && m->data->ID_SG == d.ID_SG)
            {
                m->data->SG_MIDIMAP_CH = d.SG_MIDIMAP_CH;
                m->data->SG_MIDIMAP_CC = d.SG_MIDIMAP_CC;
                break;
            }
    }
    if (HOST_PARAM_vector == nullptr)
        return;
    // All records are cleared first, so a mapping that no master holds any more disappears instead
    // of lingering in its record.
    for (auto* rec : *HOST_PARAM_vector)
        if (rec != nullptr)
            rec->midi_channel = rec->midi_cc = 0;
    for (SG* m : *MASTER_SG_CHAIN)
    {
        if (m == nullptr)
            continue;
        const SG_Data& d = *m->data;
        const int p = d.SG_HOST_PARAM_POSITION;
        // Only a complete mapping with a valid position is written. This relies on
        // SG_HOST_PARAM_POSITION being up to date, which HOST_PARAM_relink_masters sees to.
        if (d.SG_MIDIMAP_CH >= 1 && d.SG_MIDIMAP_CC >= 1 && p >= 0 && p < int(HOST_PARAM_vector->size()) &&
            (*HOST_PARAM_vector)[size_t(p)] != nullptr)
        {
            (*HOST_PARAM_vector)[size_t(p)]->midi_channel = d.SG_MIDIMAP_CH;
            (*HOST_PARAM_vector)[size_t(p)]->midi_cc = d.SG_MIDIMAP_CC;
        }
    }
}

void Engine_FX_Chain::HOST_PARAM_relink_masters()
{
    if (HOST_PARAM_vector == nullptr || MASTER_SG_CHAIN == nullptr)
        return;
    for (size_t m = 0; m < MASTER_SG_CHAIN->size(); ++m)
        HOST_PARAM_relink_master(m);
}

void Engine_FX_Chain::HOST_PARAM_relink_master(size_t m)
{
    if (HOST_PARAM_vector == nullptr || MASTER_SG_CHAIN == nullptr || m >= MASTER_SG_CHAIN->size())
        return;
    SG* s = (*MASTER_SG_CHAIN)[m];
    // Masters whose KALP_VPG_VST entry is -1 are left alone and keep the position they have.
    if (s == nullptr || s->data->SG_VPG[KALP_VPG_VST] == -1)
        return;
    // Reset before the search, so a master that no record points to ends at -1 and is skipped when
    // mappings are copied to the records.
    s->data->SG_HOST_PARAM_POSITION = -1;
    for (size_t i = 0; i < HOST_PARAM_vector->size(); ++i)
        if ((*HOST_PARAM_vector)[i] != nullptr && (*HOST_PARAM_vector)[i]->master_index == int(m))
        {
            s->data->SG_HOST_PARAM_POSITION = int(i);
            break;
        }
}

// Rebuilds the map from the generators. The order matters: records must exist and masters must
// know their positions before MIDIMAP_RE_LEARN_PARAM_FROM_SG writes through them, and the map is
// read from the records last.
void Engine_FX_Chain::MIDIMAP_CURRENT_VECTOR_RESET()
{
    MIDIMAP.clear();
    if (HOST_PARAM_vector == nullptr || HOST_PARAM_vector->empty())
        HOST_PARAM_create_vector();
    else
        HOST_PARAM_relink_masters();
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_fill_from_records();
    MIDIMAP_CHANGED = true;
}

void Engine_FX_Chain::MIDIMAP_fill_from_records()
{
    // Clearing a vector keeps its capacity, so the refill below can reuse the same room.
    MIDIMAP.clear();
    if (HOST_PARAM_vector == nullptr)
        return;
    // Into the room the root reserved: a learn gesture on the audio thread allocates nothing.
    for (size_t i = 0; i < HOST_PARAM_vector->size() && MIDIMAP.size() < size_t(kMaxMapRecords); ++i)
    {
        const KALP_HOST_PARAM* rec = (*HOST_PARAM_vector)[i];
        if (rec != nullptr && rec->midi_channel >= 1 && rec->midi_cc >= 1)
            MIDIMAP.push_back({ rec->midi_channel, rec->midi_cc, int32_t(i) });
    }
}

// Turns automatic MIDI mapping on or off. When it goes on, `save` decides the direction: the
// current map is written as the user's default, or the default is read in.
void Engine_FX_Chain::set_MIDIAUTO_ON(bool on, bool save)
{
    MIDIAUTO = on;
    if (!on)
        return;
    const juce::File file = PREFERENCES_FOLDER.getChildFile("defaultusermidimapping.dat");
    // Without a preferences folder there is no default map to save or load, but the mode itself
    // stays switched on.
    if (PREFERENCES_FOLDER == juce::File())
        return;
    if (save)
    {
        // Saved from a command on the engine thread: the sink's writer writes it when there is one.
        if (FILE_SINK == nullptr)
            saveMIDIMappingToFile(MIDIMAP, file);
        else
        {
            juce::MemoryBlock bytes = MIDIMAP_file_bytes(MIDIMAP);
            FILE_SINK->write_file(file, bytes, false);
        }
        return;
    }
    // The default map only fills an empty map; mappings already present are kept.
    if (!file.existsAsFile() || !MIDIMAP.empty())
        return;
    if (!loadMIDIMappingFromFile(file, MIDIMAP))
        return;
    // Each entry goes to the first master at its position and to that master's generator. The
    // generator needs it too, because the relearn below copies from generators to masters and
    // would overwrite a mapping set on the master alone.
    for (const auto& e : MIDIMAP)
        for (SG* m : *MASTER_SG_CHAIN)
            if (m != nullptr && m->data->SG_HOST_PARAM_POSITION == e.position)
            {
                m->data->SG_MIDIMAP_CH = e.channel;
                m->data->SG_MIDIMAP_CC = e.controller;
                if (SG* s = get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG))
                {
                    s->data->SG_MIDIMAP_CH = e.channel;
                    s->data->SG_MIDIMAP_CC = e.controller;
                }
                break;
            }
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_CHANGED = true;
}

juce::MemoryBlock Engine_FX_Chain::MIDIMAP_file_bytes(const std::vector<MIDIMAP_Structure>& map)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope ends the stream before the block is returned: JUCE's memory stream trims
        // the block to the bytes written only when it is flushed or destroyed.
        juce::MemoryOutputStream out(bytes, false);
        // The layout is a count followed by three 32-bit integers per entry, little-endian as
        // writeInt stores them. Two entries take 4 + 2 * 12 = 28 bytes.
        out.writeInt(int(map.size()));
        for (const auto& e : map)
        {
            out.writeInt(e.channel);
            out.writeInt(e.controller);
            out.writeInt(e.position);
        }
    }
    return bytes;
}

void Engine_FX_Chain::saveMIDIMappingToFile(const std::vector<MIDIMAP_Structure>& map, const juce::File& file)
{
    // Renamed over the old map only once every byte is on disk: a failed write keeps the old map.
    sgxml::replace_file_contents(file, MIDIMAP_file_bytes(map));
}

// Returns false, with the map untouched, if the file can't be read as a map. Once the bytes are
// in, the old entries are gone and the result is true, even for a file that holds no entry.
bool Engine_FX_Chain::loadMIDIMappingFromFile(const juce::File& file, std::vector<MIDIMAP_Structure>& map)
{
    if (file == juce::File() || !file.existsAsFile())
        return false;
    juce::MemoryBlock bytes;
    // The map is at most kMaxMapRecords records; a larger file is not a map, nor is a pipe or a device.
    if (!sgxml::read_regular_file(file, 4 + 12 * int64_t(kMaxMapRecords) + 4096, bytes))
        return false;
    map.clear();
    const auto* p = static_cast<const uint8_t*>(bytes.getData());
    const size_t size = bytes.getSize();
    // Reads past the end give 0, so a count larger than the data can't run out of the buffer. With
    // a count of 3 in a 28-byte file, the third entry becomes all zeros.
    auto read_int = [&](size_t at) -> int32_t
    { return at + 4 <= size ? int32_t(juce::ByteOrder::littleEndianInt(p + at)) : 0; };
    if (size < 4)
        return true;
    // The count is capped at kMaxMapRecords, and a negative one gives no entries because the loop
    // doesn't start.
    const int n = std::min(read_int(0), kMaxMapRecords);
    for (int k = 0; k < n; ++k)
    {
        const size_t at = 4 + 12 * size_t(k);
        map.push_back({ read_int(at), read_int(at + 4), read_int(at + 8) });
    }
    return true;
}

// Handles one range of MIDI events: first it finishes a waiting learn, then it sets the host
// parameters mapped to each message. The message that was just learned also passes through the new
// map and moves its parameter.
void Engine_FX_Chain::MIDIMAP_process_events(juce::MidiBufferIterator first, juce::MidiBufferIterator last)
{
    // Channel messages only: a longer one (a system-exclusive dump) is none.
    const auto channel_message = [](const juce::MidiMessageMetadata& m) { return m.numBytes <= 3; };
    if (LEARN_POSITION != -1)
    {
        int channel = 0, controller = 0;
        float v = 0.0f;
        bool found = false;
        for (auto it = first; it != last; ++it)
            if (const auto m = *it; channel_message(m) && mapped_message(m.data, m.numBytes, channel, controller, v))
            {
                found = true;
                break;
            }
        // Without a usable message learning stays armed, and the mapped parameters don't follow
        // this range.
        if (!found)
            return;
        const int position = LEARN_POSITION, level = LEARN_LV, number = LEARN_SG;
        // The request is copied and disarmed before its target is checked, so a target that no
        // longer exists ends the learn instead of leaving it waiting.
        LEARN_POSITION = LEARN_LV = LEARN_SG = -1;
        LEARN_DONE = true;
        LEARN_MARK = -1;
        if (HOST_PARAM_vector != nullptr && position >= 0 && position < int(HOST_PARAM_vector->size()) &&
            (*HOST_PARAM_vector)[size_t(position)] != nullptr && level >= 0 && SG_CHAIN != nullptr &&
            number < int(SG_CHAIN->size()))
            if (SG* s = get_SG(0, level, 0, number))
            {
                // The generator must hold the mapping before the reset below, which clears the
                // records and fills them again from the generators.
                s->data->SG_MIDIMAP_CH = channel;
                s->data->SG_MIDIMAP_CC = controller;
                (*HOST_PARAM_vector)[size_t(position)]->midi_channel = channel;
                (*HOST_PARAM_vector)[size_t(position)]->midi_cc = controller;
                MIDIMAP_CURRENT_VECTOR_RESET();
            }
        MIDIMAP_fill_from_records();
    }
    if (MIDIMAP.empty() || HOST_PARAM_vector == nullptr)
        return;
    for (auto it = first; it != last; ++it)
    {
        const auto m = *it;
        int channel = 0, controller = 0;
        float v = 0.0f;
        if (!channel_message(m) || !mapped_message(m.data, m.numBytes, channel, controller, v))
            continue;
        for (const auto& e : MIDIMAP)
        {
            // The loop goes on after a match, so one controller can drive several parameters.
            // Positions are checked here because entries read from a file may not fit the current
            // records.
            if (e.channel != channel || e.controller != controller || e.position < 0 ||
                e.position >= int(HOST_PARAM_vector->size()))
                continue;
            KALP_HOST_PARAM* rec = (*HOST_PARAM_vector)[size_t(e.position)];
            // An entry counts only while its record is mapped too, so one whose record has been
            // cleared does nothing.
            if (rec == nullptr || rec->midi_channel < 1 || rec->midi_cc < 1)
                continue;
            if (!rec->is_choice)
            {
                if (rec->param != nullptr)
                    rec->param->setValueNotifyingHost(v);
                continue;
            }
            // The value is rounded to the nearest of n evenly spaced choices. With n = 4,
            // controller value 40 gives 0.3125, then (0.3125 + 0.1667) * 3 = 1.44, so choice 1 is
            // sent as 1/3. Value 127 gives 3.48 and reaches the last choice as exactly 1. One
            // choice gives 1, none gives 0.
            const int n = rec->choice_count;
            float value = 0.0f;
            if (v >= 1.0f)
                value = n < 1 ? 0.0f : 1.0f;
            else if (n < 2)
                value = n < 1 ? 0.0f : 1.0f;
            else
            {
                const int i =
                    v <= 0.0f ? 0 : std::clamp(int(std::floor((v + 0.5f / float(n - 1)) * float(n - 1))), 0, n - 1);
                value = i == n - 1 ? 1.0f : (i == 0 ? 0.0f : float(i) / float(n - 1));
            }
            if (rec->choice != nullptr)
                rec->choice->setValueNotifyingHost(value);
        }
    }
}
