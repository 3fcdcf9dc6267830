// Presets: the "PRESET" element written from and applied to the master generators, the user-lock
// file, and the preset text files.
#include "Engine_FX_Chain.h"

#include "preset_state.h"
#include "preset_text.h"

#include "docs/shape_files.h"
#include "docs/xml_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{

// The panel writes 256 characters; a file far larger is not a lock file.
constexpr juce::int64 kMaxUserLockBytes = 4096;

// A stored preset name ("*" included) longer than this is cut, at a whole character: no file name
// comes near it. Saved again, every character of a name may become an escape of up to six bytes,
// and the reader refuses a value of many escapes that is also long, so a longer name would make a
// saved state or preset that no longer loads.
constexpr size_t kMaxStoredNameBytes = 511;

juce::String stored_name(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() <= kMaxStoredNameBytes)
        return text;
    char cut[kMaxStoredNameBytes + 1] = {};
    juce::CharPointer_UTF8(cut).writeWithDestByteLimit(text.getCharPointer(), sizeof cut);
    return juce::String::fromUTF8(cut);
}

bool same_identity(const SG_Data& a, const SG_Data& b)
{
    return a.ID_RK == b.ID_RK && a.ID_LV == b.ID_LV && a.ID_FX == b.ID_FX && a.ID_SG == b.ID_SG;
}

// The real path of an existing folder (links resolved), or empty.
juce::String real_path(const juce::File& f)
{
    char buffer[PATH_MAX];
    if (::realpath(f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8(buffer);
}

bool has_dot_component(const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens(path, "/\\", "");
    for (const auto& p : parts)
        if (p == ".." || p == ".")
            return true;
    return false;
}

// True when `target` lies inside `folder` once every link of its existing ancestors is resolved.
bool stays_inside(const juce::File& folder, const juce::File& target)
{
    const juce::String root = real_path(folder);
    if (root.isEmpty())
        return false;
    juce::File existing = target.getParentDirectory();
    while (!existing.exists() && existing != existing.getParentDirectory())
        existing = existing.getParentDirectory();
    const juce::String real = real_path(existing);
    return real == root || real.startsWith(root + "/");
}

} // namespace

int Engine_FX_Chain::master_position_of(SG* s)
{
    if (s == nullptr || MASTER_SG_CHAIN == nullptr)
        return -1;
    const SG_Data& d = *s->data;
    const bool cached =
        d.ID_LV >= 0 && d.ID_LV < NB_LEVELS && d.ID_SG >= 0 && d.ID_SG < SG_PER_LEVEL && MASTER_CACHE != nullptr;
    const int key = cached ? d.ID_LV * SG_PER_LEVEL + d.ID_SG : 0;
    if (cached && MASTER_CACHE[key] != -2)
        return MASTER_CACHE[key];
    int found = -1;
    for (size_t i = 0; i < MASTER_SG_CHAIN->size(); ++i)
    {
        SG* m = (*MASTER_SG_CHAIN)[i];
        if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0 && same_identity(*m->data, d))
        {
            found = int(i);
            break;
        }
    }
    if (cached)
        MASTER_CACHE[key] = found;
    return found;
}

template <typename Each>
void Engine_FX_Chain::for_each_drawable(Each&& each)
{
    if (MASTER_SG_CHAIN == nullptr)
        return;
    for (size_t i = 0; i < MASTER_SG_CHAIN->size(); ++i)
    {
        SG* m = (*MASTER_SG_CHAIN)[i];
        if (m == nullptr || m->data == nullptr || !tessmar::has_editable_curves(*m->data))
            continue;
        const SG_Data& md = *m->data;
        SG* s = get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG);
        if (s == nullptr || s->data == nullptr || s->SG_LFO_SHAPE == nullptr)
            continue;
        // A preset generator's curves stay in its "PR" element: written when its master has curves
        // (mode 0 or 1), taken back unless the generator is tied to a master and shows as another
        // kind than 5.
        const bool in_preset_element = md.SG_VPG[KALP_VPG_PRESET] != -1 && md.SG_MODE < 2 &&
                                       (s->data->SG_IS_CONNECTED_TO_MASTER == 0 || s->data->SG_GUI_SHOWS_AS == 5);
        if (in_preset_element)
            continue;
        const tessmar::StructureCurves* given = nullptr;
        for (const auto& c : STRUCTURE_CURVES)
            if (c.is_of(*s->data))
            {
                given = &c;
                break;
            }
        each(*m, int(i), *s, given);
    }
}

bool Engine_FX_Chain::copy_preset_state(tessmar::PresetState& state)
{
    state.clear();
    if (MASTER_SG_CHAIN == nullptr || MASTER_SG_CHAIN->empty())
        return true;
    // The generators whose element is written: a master with a preset index and its generator.
    auto for_each_written = [this](auto&& each)
    {
        for (SG* m : *MASTER_SG_CHAIN)
        {
            if (m == nullptr || m->data->SG_IS_PANEL_LAYER != 0 || m->data->SG_VPG[KALP_VPG_PRESET] == -1)
                continue;
            const SG_Data& md = *m->data;
            if (SG* s = get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG))
                each(*m, *s);
        }
    };
    // Counted first: a copy into too little room fails before it starts, and allocates nothing.
    state.needed_generators = state.needed_curves = state.needed_segments = 0;
    const auto count_curves = [&state](const SG& s)
    {
        state.needed_curves += size_t(s.shape_count());
        for (int i = 0; i < s.shape_count(); ++i)
            if (const auto* shape = (*s.SG_LFO_SHAPE)[size_t(i)])
                state.needed_segments += size_t(shape->size());
    };
    for_each_written(
        [&](const SG& m, SG& s)
        {
            ++state.needed_generators;
            if (m.data->SG_MODE < 2)
                count_curves(s);
        });
    // A generator edited on a display is carried whole (all its curves, exactly) once it no longer
    // holds what the structure gave it.
    const auto edited = [](const SG& s, const tessmar::StructureCurves* given)
    { return given == nullptr || !given->matches(s); };
    state.needed_drawn = 0;
    for_each_drawable(
        [&](const SG&, int, const SG& s, const tessmar::StructureCurves* given)
        {
            if (!edited(s, given))
                return;
            ++state.needed_drawn;
            count_curves(s);
        });
    if (state.needed_generators > state.generators.capacity() || state.needed_drawn > state.drawn.capacity() ||
        state.needed_curves > state.curves.capacity() || state.needed_segments > state.segments.capacity())
        return false;

    const auto copy_curves = [&state](const SG& s, size_t& first, size_t& count)
    {
        first = state.curves.size();
        count = size_t(s.shape_count());
        for (int i = 0; i < s.shape_count(); ++i)
        {
            tessmar::PresetState::Curve c;
            if (const auto* shape = (*s.SG_LFO_SHAPE)[size_t(i)])
            {
                c.st = shape->ST;
                c.sp = shape->SP;
                c.li = shape->LI;
                c.first_segment = state.segments.size();
                if (shape->segments != nullptr)
                    for (const auto* seg : *shape->segments)
                        if (seg != nullptr)
                            state.segments.push_back(*seg);
                c.segments = state.segments.size() - c.first_segment;
            }
            state.curves.push_back(c);
        }
    };
    state.has_masters = true;
    state.modified = PRESET_MODIFIED;
    state.name = PRESET_NAME;
    state.favourite = PRESET_FAVOURITE;
    for_each_written(
        [&](const SG& m, SG& s)
        {
            const SG_Data& md = *m.data;
            const SG_Data& d = *s.data;
            tessmar::PresetState::Generator g;
            g.element = md.SG_VPG[KALP_VPG_PRESET] + 1;
            g.position = d.SG_GUI_POS_CURRENT_IN;
            // A generator whose position comes from its parent or its In input shows that moving
            // position as its own: its knob is the value its host parameter holds, and that is
            // what must come back on a load.
            if (d.SG_MODE == 0 && (d.CONNECTED_TO_PARENT_SG != -1 || d.SGC_P[SGC_IN] != -1))
                take_host_value_of_master(&m, g.position);
            g.write_position = d.SG_MODE == 0 && g.position != 0.0f;
            g.has_shapes = md.SG_MODE < 2;
            if (g.has_shapes)
            {
                g.grid_link = d.SG_GRID_XY_LINK;
                g.grid_x = d.SG_GRID_X;
                g.grid_y = d.SG_GRID_Y;
                g.grid_snap = d.SG_GRID_SNAP;
                g.pencil = d.SG_PENCIL_MODE;
                g.morph_mode = d.SG_SHAPE_MORPH_MODE;
                copy_curves(s, g.first_curve, g.curves);
            }
            g.midi_channel = d.SG_MIDIMAP_CH;
            g.midi_cc = d.SG_MIDIMAP_CC;
            g.meta = d.SG_MODE == 6;
            g.meta_float = d.METAFLOAT;
            g.meta_int = d.METAINT;
            g.meta_bool = d.METABOOL;
            state.generators.push_back(g);
        });
    for_each_drawable(
        [&](const SG&, int, const SG& s, const tessmar::StructureCurves* given)
        {
            if (!edited(s, given))
                return;
            const SG_Data& d = *s.data;
            tessmar::PresetState::Drawn g;
            g.rk = d.ID_RK;
            g.lv = d.ID_LV;
            g.fx = d.ID_FX;
            g.sg = d.ID_SG;
            g.morph_mode = d.SG_SHAPE_MORPH_MODE;
            copy_curves(s, g.first_curve, g.curves);
            state.drawn.push_back(g);
        });
    return true;
}

void Engine_FX_Chain::fill_XML_KALP_PRESET(juce::XmlElement* root, int editorHeight, bool withNameAndFavourite)
{
    if (root == nullptr)
        return;
    tessmar::PresetState state;
    while (!copy_preset_state(state))
        state.make_room();
    tessmar::add_preset_state_element(*root, state, editorHeight, withNameAndFavourite);
}

void Engine_FX_Chain::_TORV_get_all_lock_user(bool* flags)
{
    const juce::File file =
        PREFERENCES_FOLDER == juce::File() ? juce::File() : PREFERENCES_FOLDER.getChildFile("userlock.txt");
    if (file != juce::File() && file.existsAsFile())
    {
        // Characters beyond the file's end read as unlocked. Only a regular file within the cap is
        // read (a pipe or a device reads as empty): loads run on the audio thread.
        juce::MemoryBlock text;
        sgxml::read_regular_file(file, kMaxUserLockBytes, text);
        const auto* c = static_cast<const char*>(text.getData());
        for (size_t i = 0; i < 256; ++i)
            flags[i] = i < text.getSize() && c[i] == '1';
        return;
    }
    for (int i = 0; i < 256; ++i)
        flags[i] = true;
    if (file == juce::File() || file.exists())
        return;
    // A load may run on the audio thread: the sink's writer creates the file when there is one (a
    // sink with no room leaves it to the next load).
    juce::MemoryBlock ones(256);
    ones.fillWith('1');
    if (FILE_SINK != nullptr)
        FILE_SINK->write_file(file, ones, true);
    else
        sgxml::replace_file_contents(file, ones);
}

void Engine_FX_Chain::Load_XML_KALP_PRESET(sgxml::Element presetData, bool applyLockMode, bool loadEverything)
{
    if (!presetData)
        return;
    const bool sho = presetData.int_attribute("SHO", 0) != 0;
    const int guih = presetData.int_attribute("GUIH", 0);
    const juce::String lp = stored_name(presetData.string_attribute("LP"));
    PRESET_FAVOURITE = presetData.int_attribute("FV", 0) != 0;
    if (guih >= 1 && lp.length() >= 3)
    {
        HOST_STATE_MARKER = true;
        HOST_STATE_GUI_HEIGHT = guih;
        if (lp.startsWithChar('*'))
        {
            PRESET_MODIFIED = true;
            PRESET_NAME = lp.substring(1);
        }
        else
            PRESET_NAME = lp;
        HOST_STATE_PRESET_NAME = PRESET_NAME.to_string();
    }

    bool locks[256] = {};
    _TORV_get_all_lock_user(locks);

    // Several generators may share one preset index; the writer gives each its own element in
    // master order, so the k-th element of an index goes to the k-th master of that index. An
    // element beyond the masters of its index goes to the first generator tied to a master of it.
    // Both lists are made once, so a document of many elements costs no walk over the tree each.
    std::unordered_map<int, std::vector<SG*>> masters_of;
    std::unordered_map<int, SG*> tied_of;
    if (SG_CHAIN != nullptr)
    {
        if (MASTER_SG_CHAIN != nullptr)
            for (SG* m : *MASTER_SG_CHAIN)
                if (m != nullptr && m->data->SG_IS_PANEL_LAYER == 0)
                    if (SG* s = get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG))
                        masters_of[m->data->SG_VPG[KALP_VPG_PRESET]].push_back(s);
        for (SG* s : *SG_CHAIN)
            if (s != nullptr && s->data->SG_IS_CONNECTED_TO_MASTER != 0)
                tied_of.try_emplace(s->data->SG_VPG[KALP_VPG_PRESET], s);
    }
    std::unordered_map<int, size_t> seen;
    sgxml::Element drawn;
    for (auto child = presetData.first_child(); child; child = child.next_sibling())
    {
        if (!drawn && child.tag_is_ignoring_case(tessmar::kDrawnCurvesTag))
        {
            drawn = child;
            continue;
        }
        const int n = child.tag_name().removeCharacters("PR").getIntValue();
        if (n < 1 || SG_CHAIN == nullptr)
            continue;
        const size_t occurrence = seen[n]++;
        SG* target = nullptr;
        if (const auto m = masters_of.find(n - 1); m != masters_of.end() && occurrence < m->second.size())
            target = m->second[occurrence];
        else if (const auto t = tied_of.find(n - 1); t != tied_of.end())
            target = t->second;
        const int position = master_position_of(target);
        SG* master = position >= 0 ? (*MASTER_SG_CHAIN)[size_t(position)] : nullptr;
        if (target == nullptr || master == nullptr)
            continue;
        if (!preset_element_applies(*master->data, position, applyLockMode, loadEverything, locks))
            continue;
        const bool applyMidi = !KEEP_MIDI_LEARN || loadEverything;
        target->load_XML_this_PRESET(child, sho, applyMidi);
    }
    // Without the element (older states and presets, the factory presets) the curves stay as they are.
    if (drawn)
        load_drawn_curves(drawn, applyLockMode, loadEverything, locks);
}

bool Engine_FX_Chain::preset_element_applies(const SG_Data& md, int position, bool applyLockMode, bool loadEverything,
                                             const bool* userLocks) const
{
    if (!loadEverything && (std::strstr(md.SG_FINAL_LABEL, ":ISDISPLAY") != nullptr ||
                            std::strstr(md.SG_FINAL_LABEL, ":INVISU") != nullptr ||
                            std::strstr(md.SG_FINAL_LABEL, ":DBCLRAND:") != nullptr))
        return false;
    if (applyLockMode && LOCK_MODE != -1)
    {
        const int g = md.SG_VPG[KALP_VPG_LOCK];
        const int masks[3] = { 0x59, 0x6A, 0x74 };
        if (LOCK_MODE >= 0 && LOCK_MODE <= 2 && g >= 0 && g <= 6 && ((masks[LOCK_MODE] >> g) & 1) != 0)
            return false;
        if (LOCK_MODE == 3 && position >= 0 && position < 256 && md.SG_IS_MASTER != 0 && userLocks[position])
            return false;
    }
    return true;
}

void Engine_FX_Chain::load_drawn_curves(sgxml::Element drawn, bool applyLockMode, bool loadEverything,
                                        const bool* userLocks)
{
    bool changed = false;
    for_each_drawable(
        [&](const SG& m, int position, SG& s, const tessmar::StructureCurves* given)
        {
            if (!preset_element_applies(*m.data, position, applyLockMode, loadEverything, userLocks))
                return;
            const SG_Data& d = *s.data;
            sgxml::Element entry;
            for (auto e = drawn.first_child(); e && !entry; e = e.next_sibling())
                if (e.tag_is_ignoring_case(tessmar::kDrawnGeneratorTag) && e.int_attribute("A", -1) == d.ID_RK &&
                    e.int_attribute("B", -1) == d.ID_LV && e.int_attribute("C", -1) == d.ID_FX &&
                    e.int_attribute("D", -1) == d.ID_SG)
                    entry = e;
            // An entry that brings no curve counts as missing: the generator goes back to the
            // structure's curves, as a generator the save found unedited does.
            SG::ShapeList read;
            if (entry)
            {
                const int count = std::min(entry.int_attribute("HS", 0), tessmar::kMaxDrawnCurves);
                const sgxml::IndexedChildren shapes(entry, "SH");
                for (int i = 0; i < count; ++i)
                {
                    const auto child = shapes.get(i);
                    if (!child)
                        break;
                    KALP_SHAPE_Store* store = SG::load_XML_LFO_SHAPE(child);
                    if (store != nullptr && store->size() == 0)
                    {
                        delete store;
                        store = nullptr;
                    }
                    if (store != nullptr)
                        read.push_back(store);
                }
            }
            if (!read.empty())
            {
                s.clear_SG_LFO_SHAPE();
                s.SG_LFO_SHAPE->insert(s.SG_LFO_SHAPE->end(), read.begin(), read.end());
                s.data->SG_SHAPE_MORPH_MODE =
                    entry.int_attribute("PU", given != nullptr ? given->morph_mode : s.data->SG_SHAPE_MORPH_MODE);
            }
            else if (given != nullptr)
                given->restore(s);
            else
                return;
            s.data->SG_FAST_CLASS = -1;
            s.Update_Morph();
            s.morph_dirty = 1;
            changed = true;
        });
    if (changed)
        Update_Morph_TRANSFORMED();
}

bool Engine_FX_Chain::Save_TORV_Preset(const juce::String& path, bool user, const juce::String& namePrefix,
                                       bool favourite)
{
    const auto preset = make_preset_element();
    const auto result = write_preset_file(*preset, path, user, namePrefix, favourite,
                                          juce::String::fromUTF8(DEVICE_NAME) + "_PRESET", PRESETS_FOLDER);
    if (result == PresetWrite::refused)
        Post_TORV_Preset_Failure(tessmar::presets::LOAD_NO_FILE);
    return result == PresetWrite::written;
}

std::unique_ptr<juce::XmlElement> Engine_FX_Chain::make_preset_element()
{
    auto preset = std::make_unique<juce::XmlElement>("PRESET");
    fill_XML_KALP_PRESET(preset.get(), 0, false);
    return preset;
}

Engine_FX_Chain::PresetWrite Engine_FX_Chain::write_preset_file(const juce::XmlElement& preset,
                                                                const juce::String& path, bool user,
                                                                const juce::String& namePrefix, bool favourite,
                                                                const juce::String& header,
                                                                const juce::File& presetsFolder, int* error)
{
    using namespace tessmar::presets;
    const auto failed = [error](int code)
    {
        if (error != nullptr)
            *error = code;
        return PresetWrite::failed;
    };
    // Outside input names the file: it must stay inside the presets folder.
    const bool absolute = juce::File::isAbsolutePath(path);
    const juce::File target = absolute ? juce::File(path) : juce::File();
    if (!absolute || presetsFolder == juce::File() || has_dot_component(path) || has_dot_component(namePrefix) ||
        !target.isAChildOf(presetsFolder) || !stays_inside(presetsFolder, target))
        return PresetWrite::refused;
    if (target.isDirectory())
        return failed(EISDIR);
    const juce::File folder = target.getParentDirectory();
    if (namePrefix.isNotEmpty() && !folder.isDirectory())
    {
        errno = 0;
        if (!folder.createDirectory().wasOk())
            return failed(folder.exists() ? ENOTDIR : errno != 0 ? errno : EACCES);
    }

    const juce::String name = target.getFileNameWithoutExtension();
    const juce::String tag = juce::String("(A") + (user ? "1" : "0") + (favourite ? "1)" : "0)");
    const juce::String text = encode_preset_text(header, name + ".xml", preset, namePrefix + name, tag);
    if (text.isEmpty())
        return failed(ENOMEM);
    // Renamed over the old file once complete: a failed save never leaves a partial preset.
    const juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return sgxml::replace_file_contents(target, bytes, error) ? PresetWrite::written : PresetWrite::failed;
}

int Engine_FX_Chain::Read_TORV_Preset(const juce::String& path, const char* device, sgxml::Document& xml)
{
    using namespace tessmar::presets;
    xml = {};
    const juce::File file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    if (file == juce::File() || !file.existsAsFile())
        return LOAD_NO_FILE;
    // A text far larger than any preset is not read at all.
    if (file.getSize() > kMaxTextBytes)
        return LOAD_BAD_BASE64;
    // Only a regular file is read, never past the cap: a pipe or a device there is no preset.
    juce::MemoryBlock text;
    if (!sgxml::read_regular_file(file, kMaxTextBytes, text))
        return LOAD_NO_FILE;
    // Another writer may still be filling the file.
    for (int retry = 0; retry < 10 && count_characters(static_cast<const char*>(text.getData()), text.getSize()) < 10;
         ++retry)
    {
        juce::Thread::sleep(1);
        sgxml::read_regular_file(file, kMaxTextBytes, text);
    }
    if (count_characters(static_cast<const char*>(text.getData()), text.getSize()) < 10)
        return LOAD_TOO_SHORT;
    return decode_preset_text(static_cast<const char*>(text.getData()), text.getSize(),
                              juce::String::fromUTF8(device != nullptr ? device : "") + "_PRESET", xml);
}

void Engine_FX_Chain::Post_TORV_Preset_Failure(int code)
{
    send(posts::load_failure { .error = code });
}

bool Engine_FX_Chain::Load_TORV_Preset(const juce::String& path, const char* expectedDevice, bool firstLoad,
                                       sgxml::Document xml, int)
{
    using namespace tessmar::presets;
    if (!xml)
    {
        const int code = Read_TORV_Preset(path, expectedDevice != nullptr ? expectedDevice : DEVICE_NAME, xml);
        if (code != LOAD_OK)
        {
            Post_TORV_Preset_Failure(code);
            return false;
        }
    }

    const bool isPreset = xml.root().tag_is_ignoring_case("PRESET");
    if (isPreset)
    {
        HOST_PARAM_init_all_values_before_preset_Load(firstLoad);
        Load_XML_KALP_PRESET(xml.root().first_child(), true, false);
    }
    xml = {};
    HOST_PARAM_update_all_values_after_preset_Load(false);
    if (!isPreset)
    {
        Post_TORV_Preset_Failure(LOAD_NOT_PRESET);
        return false;
    }
    return true;
}
