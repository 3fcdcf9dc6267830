// Curves a user changes on the displays the panel lets them edit (drawn with a pencil in the shape
// editor, added, removed or replaced by a template from the morph menu) come back from the host
// state and from a preset into a fresh instance, and sound the same there; states and presets
// that carry no such curves leave a user's curves as they are.
#include "PluginProcessor.h"
#include "editor_posts.h"
#include "engine_access.h"
#include "fake_play_head.h"
#include "platform_paths.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "panel/element_kinds.h"
#include "panel/panel_draw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using tessmar_test::make_sg_post;
using tessmar_test::Replies;

struct Identity
{
    int lv = 0, sg = 0;
    bool operator==(const Identity&) const = default;
};

using Segment = std::array<float, 6>;
struct Curve
{
    float st = 0.0f, sp = 1.0f;
    bool li = false;
    std::vector<Segment> segments;
    bool operator==(const Curve&) const = default;
};
struct Curves
{
    int morph_mode = 0;
    std::vector<Curve> curves;
    bool operator==(const Curves&) const = default;
};

// A stroke of the line pencil: straight segments through heights that lie on no grid.
KALP_SHAPE_Store* drawn_line(int seed)
{
    auto* s = new KALP_SHAPE_Store();
    const float xs[] = { 0.0f, 0.21f + 0.013f * float(seed % 5), 0.58f, 0.8317f, 1.0f };
    float y = 0.123456f + 0.0371f * float(seed % 7);
    for (int i = 0; i + 1 < 5; ++i)
    {
        const float next = 1.0f - y * 0.7654321f;
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(xs[i], y, 0.5f, 0.5f, xs[i + 1], next));
        y = next;
    }
    s->ST = 0.0f;
    return s;
}

struct Instance
{
    std::unique_ptr<KALPAudioProcessor> processor = std::make_unique<KALPAudioProcessor>();
    KALPAudioProcessor& p = *processor;

    Instance() { exchange(); }
    // An instance playing a factory preset whose chaos walks the main LFO's curves.
    explicit Instance(const char* factory_preset)
    {
        EXPECT_TRUE(p.load_preset_now(presets_folder() + factory_preset + ".txt"));
        exchange();
    }

    Engine_FX_Chain& root() { return *tessmar::test::chain_root(p); }
    tessmar::RootEngine& engine() { return *static_cast<tessmar::RootEngine*>(p.get_engine()); }

    Replies exchange() { return tessmar_test::exchange_with(p); }
    Replies run(POST_RECORD* post)
    {
        EXPECT_TRUE(p.editor_to_engine_ring().push(post));
        return exchange();
    }
    POST_RECORD* post_to(const Identity& g, int code, int e = 0, void* payload = nullptr)
    {
        auto* q = make_sg_post(code, 0, g.lv, 0, g.sg, e);
        q->payload = payload;
        return q;
    }

    SG& generator(const Identity& g) { return *root().get_SG(0, g.lv, 0, g.sg); }

    // The displays the panel takes presses on to edit their curves, as the panel decides it from
    // the elements the engine sends it; `preset` picks those with (true) or without a preset index.
    // A preset generator's curves travel in its own preset element, the others belong to the
    // structure.
    std::vector<Identity> editable_displays(bool preset)
    {
        Replies r = run(tessmar_test::make_post(PostCode::resend_elements));
        std::vector<Identity> out;
        const auto* list = static_cast<const std::vector<FFX_Element*>*>(r.last(PostCode::element_list)->payload);
        for (const FFX_Element* e : *list)
            if (tessmar::panel::is_curve_display(e->type) && !tessmar::panel::label_has(*e, ":NOEDIT:") &&
                (e->preset_index != -1) == preset)
                out.push_back({ e->level, e->number });
        return out;
    }

    Curves curves_of(const Identity& g)
    {
        SG& s = generator(g);
        Curves c;
        c.morph_mode = s.data->SG_SHAPE_MORPH_MODE;
        for (const KALP_SHAPE_Store* shape : *s.SG_LFO_SHAPE)
        {
            Curve k { shape->ST, shape->SP, shape->LI, {} };
            for (const KALP_SHAPE_SEGMENT_Store* seg : *shape->segments)
                k.segments.push_back({ seg->x0, seg->y0, seg->c1, seg->c2, seg->x1, seg->y1 });
            c.curves.push_back(k);
        }
        return c;
    }

    juce::MemoryBlock host_state()
    {
        juce::MemoryBlock b;
        p.getStateInformation(b);
        return b;
    }
    void restore(const juce::MemoryBlock& b) { p.setStateInformation(b.getData(), int(b.getSize())); }

    juce::String presets_folder()
    {
        juce::String folder, unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        return folder;
    }
    juce::String save_preset(const juce::String& name)
    {
        const juce::String path = presets_folder() + name + ".txt";
        EngineOwner::Scope owner(p.engine_owner(), true);
        EXPECT_TRUE(root().Save_TORV_Preset(path, true, {}, false));
        return path;
    }

    // Two seconds of a fixed input through the instance on a playing 120 bpm transport, with the
    // chaos seeds every instance is given here (an instance draws its own).
    std::vector<float> render()
    {
        juce::Random seeds(7);
        engine().randomise_chaos_seeds(seeds);
        FakePlayHead head;
        head.info.setBpm(120.0);
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.info.setIsPlaying(true);
        p.setPlayHead(&head);
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int64_t at = 0; at < 2 * 48000; at += 512)
        {
            head.info.setTimeInSamples(at);
            head.info.setPpqPosition(double(at) / 24000.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, 0.5f * std::sin(0.0191f * float(at + i) * float(ch + 1)));
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert(out.end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + 512);
        }
        p.setPlayHead(nullptr);
        return out;
    }
};

constexpr const char* kPlaying = "CHAOS FAST Level 6dB";

// A pencil stroke on curve `k` as the shape editor sends it: the drawn curve, then, from the
// editor's timer, the morph refresh.
void draw(Instance& i, const Identity& g, int k, int seed)
{
    i.run(i.post_to(g, PostCode::commit_shape, k, drawn_line(seed)));
    i.run(i.post_to(g, PostCode::refresh_morph, 1));
}

using Edit = std::function<void(Instance&, const Identity&, int seed)>;

struct EditCase
{
    const char* name;
    Edit edit;
};

const EditCase kEdits[] = {
    { "a line drawn on every curve",
      [](Instance& i, const Identity& g, int seed)
      {
          const int n = i.generator(g).shape_count();
          for (int k = 0; k < n; ++k)
              draw(i, g, k, seed + k);
      } },
    { "a drawn curve added from the morph menu", [](Instance& i, const Identity& g, int seed)
      { i.run(i.post_to(g, PostCode::append_shape, 0, drawn_line(seed))); } },
    { "the first curve removed and a line drawn on the next",
      [](Instance& i, const Identity& g, int seed)
      {
          if (i.generator(g).shape_count() > 1)
              i.run(i.post_to(g, PostCode::remove_morph, 0));
          draw(i, g, 0, seed);
      } },
    { "a morph template", [](Instance& i, const Identity& g, int) { i.run(i.post_to(g, PostCode::basic_morphs, 2)); } },
};

// Heights and bends of a preset element's curves are kept in hundred-thousandths.
bool within_stored_precision(const Curves& a, const Curves& b)
{
    if (a.morph_mode != b.morph_mode || a.curves.size() != b.curves.size())
        return false;
    for (size_t k = 0; k < a.curves.size(); ++k)
    {
        if (a.curves[k].segments.size() != b.curves[k].segments.size())
            return false;
        for (size_t j = 0; j < a.curves[k].segments.size(); ++j)
            for (size_t v = 0; v < 6; ++v)
                if (std::abs(a.curves[k].segments[j][v] - b.curves[k].segments[j][v]) > 1.01e-5f)
                    return false;
    }
    return true;
}

TEST(DrawnCurves, ComeBackFromTheHostStateAndFromAPresetAndSoundTheSame)
{
    Instance untouched(kPlaying);
    const std::vector<Identity> displays = untouched.editable_displays(false);
    const std::vector<Identity> preset_displays = untouched.editable_displays(true);
    ASSERT_FALSE(displays.empty());
    ASSERT_FALSE(preset_displays.empty());
    std::vector<Curves> structure;
    for (const Identity& g : displays)
        structure.push_back(untouched.curves_of(g));
    const std::vector<float> untouched_sound = untouched.render();

    for (const EditCase& c : kEdits)
    {
        SCOPED_TRACE(c.name);
        Instance drawn(kPlaying);
        for (size_t k = 0; k < displays.size(); ++k)
            c.edit(drawn, displays[k], int(3 * k));
        // A preset display drawn on too: its own element still brings it back beside them.
        draw(drawn, preset_displays[0], 0, 11);
        std::vector<Curves> edited;
        for (const Identity& g : displays)
            edited.push_back(drawn.curves_of(g));
        const Curves preset_edited = drawn.curves_of(preset_displays[0]);
        const juce::MemoryBlock state = drawn.host_state();
        const juce::String preset = drawn.save_preset("Drawn");

        Instance from_state, from_preset;
        from_state.restore(state);
        ASSERT_TRUE(from_preset.p.load_preset_now(preset));
        for (size_t k = 0; k < displays.size(); ++k)
        {
            SCOPED_TRACE("display " + std::to_string(displays[k].lv) + "/" + std::to_string(displays[k].sg));
            EXPECT_NE(edited[k], structure[k]);
            EXPECT_EQ(from_state.curves_of(displays[k]), edited[k]) << "host state";
            EXPECT_EQ(from_preset.curves_of(displays[k]), edited[k]) << "preset";
        }
        EXPECT_TRUE(within_stored_precision(from_state.curves_of(preset_displays[0]), preset_edited));
        EXPECT_TRUE(within_stored_precision(from_preset.curves_of(preset_displays[0]), preset_edited));

        // The preset display comes back as its element stores it: the same in all three.
        drawn.restore(state);
        const std::vector<float> sound = drawn.render();
        EXPECT_NE(sound, untouched_sound);
        EXPECT_TRUE(from_state.render() == sound) << "host state";
        EXPECT_TRUE(from_preset.render() == sound) << "preset";
    }
}

// What a load does to curves a user drew, by what the state or preset holds: one without the
// drawn-curves element (written before it existed) leaves them as they are, one saved while the
// curves were the structure's brings those back, unless the display is locked.
TEST(DrawnCurves, LoadsWithoutTheElementKeepThemAndUneditedSavesBringBackTheStructures)
{
    Instance untouched;
    const Identity lfo = untouched.editable_displays(false).at(0);
    const Curves structure = untouched.curves_of(lfo);
    const juce::MemoryBlock unedited_state = untouched.host_state();
    const juce::String unedited_preset = untouched.save_preset("Unedited");

    // The same state as a version without the element wrote it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(unedited_state.getData(), int(unedited_state.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* data = xml->getChildByName("Preset_Data");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->getChildByName("Drawn_Curves"), nullptr);
    data->removeChildElement(data->getChildByName("Drawn_Curves"), true);
    juce::MemoryBlock older_state;
    juce::AudioProcessor::copyXmlToBinary(*xml, older_state);
    const juce::String older_preset = untouched.presets_folder() + "Older.txt";
    ASSERT_EQ(Engine_FX_Chain::write_preset_file(*xml, older_preset, true, {}, false, "TORV Tessmar_PRESET",
                                                 juce::File(untouched.presets_folder())),
              Engine_FX_Chain::PresetWrite::written);

    enum class Expect
    {
        drawn,
        structures
    };
    struct Case
    {
        const char* name;
        std::function<void(Instance&)> load;
        Expect curves;
    };
    const auto lock_lfo = [lfo](Instance& i)
    {
        Engine_FX_Chain& root = i.root();
        std::string locks(256, '0');
        for (size_t m = 0; m < root.MASTER_SG_CHAIN->size() && m < 256; ++m)
        {
            const SG_Data& d = *(*root.MASTER_SG_CHAIN)[m]->data;
            if (d.SG_IS_PANEL_LAYER == 0 && d.ID_LV == lfo.lv && d.ID_SG == lfo.sg)
                locks[m] = '1';
        }
        ASSERT_TRUE(root.PREFERENCES_FOLDER.getChildFile("userlock.txt").replaceWithText(locks));
        root.LOCK_MODE = 3;
    };
    const Case cases[] = {
        { "a state written without the element", [&](Instance& i) { i.restore(older_state); }, Expect::drawn },
        { "a preset written without the element", [&](Instance& i) { ASSERT_TRUE(i.p.load_preset_now(older_preset)); },
          Expect::drawn },
        { "a factory preset (made on the structure's curves)",
          [](Instance& i) { ASSERT_TRUE(i.p.load_preset_now(i.presets_folder() + kPlaying + ".txt")); },
          Expect::structures },
        { "a state saved unedited", [&](Instance& i) { i.restore(unedited_state); }, Expect::structures },
        { "a preset saved unedited", [&](Instance& i) { ASSERT_TRUE(i.p.load_preset_now(unedited_preset)); },
          Expect::structures },
        { "a preset saved unedited, the display user-locked",
          [&](Instance& i)
          {
              lock_lfo(i);
              ASSERT_TRUE(i.p.load_preset_now(unedited_preset));
          },
          Expect::drawn },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance i;
        for (int k = 0; k < i.generator(lfo).shape_count(); ++k)
            draw(i, lfo, k, 5 + k);
        const Curves drawn = i.curves_of(lfo);
        ASSERT_NE(drawn, structure);
        c.load(i);
        EXPECT_EQ(i.curves_of(lfo), c.curves == Expect::drawn ? drawn : structure);
    }
}

} // namespace
