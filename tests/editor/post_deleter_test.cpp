// The editor's post deleter: every payload kind a code carries is freed with the post (a leak
// shows under LeakSanitizer), and floods of random posts, a full ring and a tick without a main
// frame leave nothing behind.
#include "PluginEditor.h"
#include "post_codes.h"
#include "window/ring_pump.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "preset_info.h"
#include "slot/VISUALIZER_Structure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

char* text_of(const char* s)
{
    char* out = new char[std::strlen(s) + 1];
    std::strcpy(out, s);
    return out;
}

SG* new_sg()
{
    auto* sg = new SG();
    sg->init_SG();
    return sg;
}

// A payload of this kind as its senders make it.
void* payload_of(PostPayload kind)
{
    switch (kind)
    {
        case PostPayload::shape_store:
            return new KALP_SHAPE_Store();
        case PostPayload::shape_generator:
            return new_sg();
        case PostPayload::element_list:
            return new std::vector<FFX_Element*> { new FFX_Element(), new FFX_Element() };
        case PostPayload::midi_map:
            return new std::vector<MIDIMAP_Structure*> { new MIDIMAP_Structure() };
        case PostPayload::knob_state:
            return new SG_EDITOR_SGC_FOR_GUI_UPDATE();
        case PostPayload::visualiser:
        {
            auto* v = new VISUALIZER_for_WTS_Structure();
            v->POINTS = new std::vector<std::pair<float, float>>(64);
            return v;
        }
        case PostPayload::visualiser_state:
            return new VISUALIZER_STATE_RECORD();
        case PostPayload::status_value:
            return new float[1] { 0.5f };
        case PostPayload::text:
            return text_of("Pack/");
        case PostPayload::order:
            return new int32_t[4] { 3, 2, 1, 0 };
        case PostPayload::preset_list:
            return new PresetListHolder { std::make_shared<juce::Array<PresetInfo>>() };
        case PostPayload::none:
            break;
    }
    return nullptr;
}

// A post of `code` with the payloads its senders give it.
POST_RECORD* post_with_payload(int code)
{
    auto* p = new POST_RECORD();
    p->code = code;
    p->payload = payload_of(post_payload(code));
    if (code == PostCode::element_update)
        p->payload2 = new KNOB_DISPLAY_RECORD();
    if (code == PostCode::load_preset)
        p->payload2 = new juce::XmlElement("Preset_Data");
    if (is_post_code(code))
        p->text = text_of("text");
    return p;
}

// Every code that carries a payload, and a few that carry only a text.
std::vector<int> sample_codes()
{
    std::vector<int> codes {
        PostCode::shape_preview_pulse, PostCode::shape_previews_clear, PostCode::panel_proportion,
        PostCode::preset_state,        PostCode::preference_changed,   PostCode::open_shape_editor,
        PostCode::set_editor_height,   PostCode::resend_value_text,    PostCode::wake_knob_refresh
    };
    for (int code = kFirstEditorPost; code <= kLastEngineCommand; ++code)
        if (post_payload(code) != PostPayload::none)
            codes.push_back(code);
    return codes;
}

TEST(PostDeleter, FreesEveryPayloadItsCodeCarries)
{
    // Dropped unexecuted (a flood, no main frame), these payloads must not stay behind either.
    for (const int code : { PostCode::engine_value, PostCode::element_shape, PostCode::editor_refresh,
                            PostCode::midi_map, PostCode::shape_replace })
        EXPECT_NE(post_payload(code), PostPayload::none) << code;
    for (int code = kFirstEditorPost; code <= kLastEngineCommand; ++code)
    {
        POST_RECORD* p = post_with_payload(code);
        KALPAudioProcessorEditor::POST_RECORD_delete(&p);
        EXPECT_EQ(p, nullptr) << code;
    }
    // Nothing to do for a null argument or a null post.
    KALPAudioProcessorEditor::POST_RECORD_delete(nullptr);
    POST_RECORD* none = nullptr;
    KALPAudioProcessorEditor::POST_RECORD_delete(&none);
    // A code outside the post codes owns nothing: its fields are not read.
    auto* stray = new POST_RECORD();
    stray->code = 2000;
    stray->payload = reinterpret_cast<void*>(0x10);
    stray->text = reinterpret_cast<char*>(0x20);
    KALPAudioProcessorEditor::POST_RECORD_delete(&stray);
    EXPECT_EQ(stray, nullptr);
}

// The pump with no main frame behind it: nothing executes, everything drained is deleted.
class NoFrame : public tessmar::editor::RingPumpLink
{
public:
    bool closing() const override { return false; }
    bool suspended() const override { return false; }
    uint64_t block_counter() const override { return 0; }
    uint32_t last_callback_ms() const override { return 0; }
    tessmar::CommandRing& to_editor() override { return ring; }
    tessmar::CommandRing& to_engine() override { return engine; }
    bool try_engine_ring_routine() override { return true; }
    tessmar::CommandRing ring;
    tessmar::CommandRing engine;
};

TEST(PostDeleter, RandomFloodsFullRingsAndNoFrameLeaveNothing)
{
    NoFrame link;
    std::vector<POST_RECORD*> incoming, outgoing, overflow;
    for (auto* list : { &incoming, &outgoing, &overflow })
        list->reserve(2 * tessmar::CommandRing::kSlots);
    tessmar::editor::RingPumpState state;
    state.incoming = &incoming;
    state.outgoing = &outgoing;
    state.overflow = &overflow;

    const std::vector<int> codes = sample_codes();
    std::mt19937 random(34);
    std::uniform_int_distribution<size_t> pick(0, codes.size() + 1);
    std::uniform_int_distribution<int> batch(1, 12000);
    int made = 0;
    int pumps = 0;
    while (made < 100000)
    {
        // Batches past the ring's 8192 slots: the rest find it full and are deleted there.
        const int n = batch(random);
        for (int i = 0; i < n && made < 100000; ++i, ++made)
        {
            const size_t k = pick(random);
            POST_RECORD* p = nullptr;
            if (k < codes.size())
                p = post_with_payload(codes[k]);
            else if (k == codes.size())
                p = post_with_payload(1500 + static_cast<int>(random() % 100)); // not a post code
            if (p != nullptr && random() % 5 == 0)
                p->active = 0;
            link.ring.push(p);
        }
        tessmar::editor::pump_rings(
            link, state, 0, 1, [] {}, [](int64_t, bool) {});
        ++pumps;
        EXPECT_EQ(link.ring.read_count(), link.ring.write_count());
        EXPECT_TRUE(incoming.empty());
        EXPECT_TRUE(overflow.empty());
    }
    EXPECT_GT(pumps, 10);
}

} // namespace
