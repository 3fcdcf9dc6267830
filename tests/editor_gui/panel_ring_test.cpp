// The panel's message ring, written here as its single writer and drained into a recording panel:
// coalescing per element, refused messages, a full ring and counters past 32 bits. Every payload is
// owned once, so the sanitizers see a leak or a double free.
#include "panel/panel_ring.h"
#include "panel_fixtures.h"

#include "slot/VISUALIZER_Structure.h"

#include <gtest/gtest.h>

namespace
{

using Message = FINAL_FX_PANEL_RING_MESSAGE;
using tessmar::panel::PanelRing;

// Builds an element update whose marker is stored three times: in i1, in f1, and as y1 of the
// shape's one segment. If a shape is carried over to a newer update, its marker still tells which
// push it came from, while i1 and f1 tell which update delivered it. The caller owns the result
// until a push takes it.
Message* update(uint32_t index, int marker, bool with_shape)
{
    auto* m = new Message();
    m->kind = Message::element_update;
    m->index = index;
    m->i1 = marker;
    m->f1 = static_cast<float>(marker);
    m->trail = new KNOB_DISPLAY_RECORD();
    if (with_shape)
    {
        m->shape = new KALP_SHAPE_Store();
        m->shape->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, static_cast<float>(marker)));
    }
    return m;
}

// STOP_INDEX serves as the marker here, since MarkingPanel reads it back to tell blocks of one
// element apart.
Message* visualiser(uint32_t index, int marker)
{
    auto* m = new Message();
    m->kind = Message::visualiser_data;
    m->index = index;
    m->visualizer = new VISUALIZER_for_WTS_Structure();
    m->visualizer->STOP_INDEX = marker;
    m->visualizer->POINTS = new std::vector<std::pair<float, float>>(4);
    return m;
}

// Records the marker of each update's shape and each visualiser block, besides the calls.
class MarkingPanel : public tessmar_test::RecordingPanel
{
public:
    explicit MarkingPanel(tessmar_test::Calls& log)
        : RecordingPanel(log)
        , _log(log)
    {
    }
    void set_FFX_UPDATE_PANEL(const posts::element_update& u) override
    {
        // Reads the first segment without a check, so a shape used with this panel needs at least
        // one. A missing shape gives -1, which can't collide with the markers used here, as those
        // start at 1.
        shape_markers.push_back(u.shape != nullptr ? static_cast<int>((*u.shape->segments)[0]->y1) : -1);
        RecordingPanel::set_FFX_UPDATE_PANEL(u);
    }
    void set_FFX_UPDATE_VISUALIZER_PANEL(VISUALIZER_for_WTS_Structure* data) override
    {
        visualiser_markers.push_back(data->STOP_INDEX);
        _log.push_back(tessmar_test::call("panel.set_FFX_UPDATE_VISUALIZER_PANEL", data->ELEMENT));
    }
    std::vector<int> shape_markers;
    std::vector<int> visualiser_markers;

private:
    // The same log the base class was given, so both kinds of call land in one sequence. It has to
    // outlive the panel.
    tessmar_test::Calls& _log;
};

TEST(PanelRing, OnlyTheNewestUpdateOfAnElementGoesOutWithTheNewestShape)
{
    struct Case
    {
        const char* what;
        std::vector<bool> shapes; // oldest first
        // Marker of the push whose shape should arrive, counted from 1, or -1 for none. With {
        // true, false, false } the third update goes out carrying shape 1.
        int want_shape;
    };
    const Case cases[] = {
        { "only the oldest has one", { true, false, false }, 1 },
        { "the newest keeps its own", { true, true, true }, 3 },
        { "the middle one's moves up", { false, true, false }, 2 },
        { "none", { false, false, false }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        tessmar_test::Calls log;
        MarkingPanel panel(log);
        PanelRing ring;
        ASSERT_TRUE(ring.push(update(2, 7, true))); // another element, alone: untouched
        for (size_t k = 0; k < c.shapes.size(); ++k)
            ASSERT_TRUE(ring.push(update(5, static_cast<int>(k) + 1, c.shapes[k])));
        ring.drain(panel, 8);
        // Both strings expect the newest marker, 3, in i1 and f1. Only the second-to-last number
        // differs: 1 when a shape came along, 0 when none did.
        const char* newest = c.want_shape > 0 ? "panel.set_FFX_UPDATE_PANEL 5 3 0 0 3 0 0 0 1 1"
                                              : "panel.set_FFX_UPDATE_PANEL 5 3 0 0 3 0 0 0 0 1";
        EXPECT_EQ(log, (tessmar_test::Calls { "panel.set_FFX_UPDATE_PANEL 2 7 0 0 7 0 0 0 1 1", newest }));
        EXPECT_EQ(panel.shape_markers, (std::vector<int> { 7, c.want_shape }));
    }

    // An element beyond the list is not coalesced.
    tessmar_test::Calls log;
    MarkingPanel panel(log);
    PanelRing ring;
    ring.push(update(5, 1, true));
    ring.push(update(5, 2, false));
    // A list of 5 holds elements 0 to 4, so element 5 lies just past it. Both updates go out, and
    // the second doesn't inherit the first one's shape.
    ring.drain(panel, 5);
    EXPECT_EQ(panel.shape_markers, (std::vector<int> { 1, -1 }));
}

TEST(PanelRing, KeepsTheFiftyNewestVisualiserBlocksOfAnElement)
{
    tessmar_test::Calls log;
    MarkingPanel panel(log);
    PanelRing ring;
    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE(ring.push(visualiser(3, k)));
    // Element 4's block doesn't count against element 3's fifty: markers 0 to 9 are dropped, 10 to
    // 59 stay, and 100 follows them.
    ASSERT_TRUE(ring.push(visualiser(4, 100)));
    ring.drain(panel, 10);
    std::vector<int> want;
    for (int k = 10; k < 60; ++k)
        want.push_back(k);
    want.push_back(100);
    EXPECT_EQ(panel.visualiser_markers, want);
}

TEST(PanelRing, RefusesNullMessagesAndElementsFrom256)
{
    tessmar_test::Calls log;
    tessmar_test::RecordingPanel panel(log);
    PanelRing ring;
    ring.push(nullptr);
    // 256 is the first index refused; 255 below is the last one accepted. The test ignores the
    // push results and deletes none of these messages, so freeing them is left to the ring.
    ring.push(update(256, 1, true));
    ring.push(visualiser(300, 2));
    auto* no_shape = new Message();
    no_shape->kind = Message::shape_replacement;
    // A replacement without a shape is still delivered, and is logged with 0 for the shape.
    no_shape->index = 255;
    ring.push(no_shape);
    auto* no_data = new Message();
    no_data->kind = Message::visualiser_data;
    ring.push(no_data);
    auto* unknown = new Message();
    unknown->kind = 9;
    // Gives the unknown kind a payload, so that dropping the message without freeing its shape
    // would show up as a leak.
    unknown->shape = tessmar_test::make_shape();
    ring.push(unknown);
    ring.drain(panel, 256);
    EXPECT_EQ(log, (tessmar_test::Calls { "panel.set_FFX_UPDATE_WTS_PANEL 255 0" }));
    // Refused messages must not stay behind as unread slots, so the counters have to meet again.
    EXPECT_EQ(ring.RING_Read.load(), ring.RING_Write.load());
}

TEST(PanelRing, ElementListsAreAdoptedOrFreedAndRedrawn)
{
    tessmar_test::Calls log;
    tessmar_test::RecordingPanel panel(log);
    PanelRing ring;
    auto* adopted = new Message();
    adopted->list = tessmar_test::make_elements(3);
    ring.push(adopted);
    ring.drain(panel, 0);
    panel.refuse_lists = true;
    auto* refused = new Message();
    // The test never deletes this list, so it has to be freed even though the panel turns it down.
    // The redraw is expected either way.
    refused->list = tessmar_test::make_elements(2);
    ring.push(refused);
    ring.drain(panel, 3);
    EXPECT_EQ(log, (tessmar_test::Calls { "panel.set_FFX_List_And_Rebuild_PANEL 3", "panel.redraw_all",
                                          "panel.set_FFX_List_And_Rebuild_PANEL 2", "panel.redraw_all" }));
}

TEST(PanelRing, FullRingRefusesTheWriterAndCountersPass32Bits)
{
    tessmar_test::Calls log;
    tessmar_test::RecordingPanel panel(log);
    PanelRing ring;
    // Two below 2^32, so the third push already works with a counter that no longer fits in 32
    // bits.
    const uint64_t start = 0xfffffffeull;
    ring.RING_Write = start;
    ring.RING_Read = start;
    for (uint64_t k = 0; k < PanelRing::kSlots; ++k)
        ASSERT_TRUE(ring.push(update(static_cast<uint32_t>(k % 200), 0, false)));
    auto* extra = update(1, 0, true);
    EXPECT_FALSE(ring.push(extra));
    // A push that fails on a full ring leaves the message with the caller.
    delete extra;

    ring.drain(panel, 0); // no elements: nothing is coalesced
    EXPECT_EQ(log.size(), PanelRing::kSlots);
    EXPECT_EQ(ring.RING_Read.load(), start + PanelRing::kSlots);
    // Draining freed the slots, so the writer is accepted again with both counters past 32 bits.
    ASSERT_TRUE(ring.push(update(1, 0, false)));
    // Messages left in the ring go with it.
    ASSERT_TRUE(ring.push(visualiser(1, 0)));
}

} // namespace
