// The editor's post deleter: every payload kind a code carries is freed with the post (a leak
// shows under LeakSanitizer), and floods of random posts, a full ring and a tick without a main
// frame leave nothing behind.
#include "PluginEditor.h"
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

// A post of `code` with the payload its senders give it.
COMMAND_POST* post_with_payload(int code)
{
    auto* p = new COMMAND_POST();
    p->code = code;
    switch (code)
    {
        case 504:
        case 515:
        case 517:
        case 551:
        case 553:
        case 567:
        case 1012:
        case 1013:
        case 1014:
        case 1040:
        case 1042:
        case 1048:
        case 1049:
            p->payload = new KALP_SHAPE_Store();
            break;
        case 545:
        case 547:
        case 548:
        case 1045:
            p->payload = new_sg();
            break;
        case 513:
            p->payload = new std::vector<FFX_Element*> { new FFX_Element(), new FFX_Element() };
            break;
        case 558:
            p->payload = new std::vector<MIDIMAP_Structure*> { new MIDIMAP_Structure() };
            break;
        case 569:
            p->payload = new SG_EDITOR_SGC_FOR_GUI_UPDATE();
            break;
        case 518:
        case 519:
        {
            auto* v = new VISUALIZER_for_WTS_Structure();
            v->POINTS = new std::vector<std::pair<float, float>>(64);
            p->payload = v;
            break;
        }
        case 520:
            p->payload = new VISUALIZER_STATE_RECORD();
            break;
        case 1053:
            p->payload = new int32_t[4] { 3, 2, 1, 0 };
            break;
        case 512:
            p->payload = new float[1] { 0.5f };
            break;
        case 1010:
        case 1011:
            p->payload = text_of("Pack/");
            break;
        case 1019:
            p->payload = new PresetListHolder { std::make_shared<juce::Array<PresetInfo>>() };
            break;
        default:
            break;
    }
    if (code == 515)
        p->payload2 = new KNOB_DISPLAY_RECORD();
    if (code >= 502 && code <= 1078)
        p->text = text_of("text");
    return p;
}

const int kPayloadCodes[] = { 504,  515,  517, 551,  553, 567, 1012, 1013, 1014, 1040, 1042, 1048, 1049,
                              545,  547,  548, 1045, 513, 558, 569,  518,  519,  520,  1053, 512,  1010,
                              1011, 1019, 502, 503,  505, 543, 573,  1002, 1038, 1058, 1078 };

TEST(PostDeleter, FreesEveryPayloadItsCodeCarries)
{
    for (const int code : kPayloadCodes)
    {
        COMMAND_POST* p = post_with_payload(code);
        KALPAudioProcessorEditor::COMMAND_POST_delete(&p);
        EXPECT_EQ(p, nullptr) << code;
    }
    // Nothing to do for a null argument or a null post.
    KALPAudioProcessorEditor::COMMAND_POST_delete(nullptr);
    COMMAND_POST* none = nullptr;
    KALPAudioProcessorEditor::COMMAND_POST_delete(&none);
    // A code outside the post codes owns nothing: its fields are not read.
    auto* stray = new COMMAND_POST();
    stray->code = 2000;
    stray->payload = reinterpret_cast<void*>(0x10);
    stray->text = reinterpret_cast<char*>(0x20);
    KALPAudioProcessorEditor::COMMAND_POST_delete(&stray);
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
    std::vector<COMMAND_POST*> incoming, outgoing, overflow;
    for (auto* list : { &incoming, &outgoing, &overflow })
        list->reserve(2 * tessmar::CommandRing::kSlots);
    tessmar::editor::RingPumpState state;
    state.incoming = &incoming;
    state.outgoing = &outgoing;
    state.overflow = &overflow;

    std::mt19937 random(34);
    std::uniform_int_distribution<size_t> pick(0, std::size(kPayloadCodes) + 2);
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
            COMMAND_POST* p = nullptr;
            if (k < std::size(kPayloadCodes))
                p = post_with_payload(kPayloadCodes[k]);
            else if (k == std::size(kPayloadCodes))
                p = post_with_payload(1500 + static_cast<int>(random() % 100)); // not a post code
            p = k == std::size(kPayloadCodes) + 1 ? nullptr : p;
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
