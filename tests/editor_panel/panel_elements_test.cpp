// The panel's element model: adopting lists, visualiser slots, masters and slaves, hide and show,
// visual links and the derived state that must not outlive its list.
#include "panel/element_kinds.h"
#include "element_fixtures.h"
#include "panel/element_props.h"
#include "panel/layout_steps.h"
#include "panel/panel_masters.h"

#include "KALP_SHAPE_Short.h"
#include "panel_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>

namespace layout = tessmar::panel::layout;

namespace
{

using tessmar_test::ElementDef;
using tessmar_test::make_list;
using tessmar_test::ShownPanel;

// The four slot indices are asserted before each refusal, so the test can tell a list that was
// never looked at from one that got far enough to reset the slots. The length limit is pinned from
// both sides, with 256 elements refused and 255 adopted.
TEST(PanelList, RefusedNullAndLongListsKeepTheOldListButLongOnesResetTheSlots)
{
    ShownPanel panel;
    auto* first = make_list(
        6,
        { { 1, { 23, "IN:INVISU1", 1.0f } }, { 2, { 23, "OUT:INVISU2", 1.0f } }, { 3, { 9, "V:OUTVISU1:OUTVISU2" } } });
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(first));
    ASSERT_EQ(PanelAccess::visualiser(panel).Visual_Input_Element, (std::array<int32_t, 2> { 1, 2 }));
    // One display carries both output tags, so the same element index 3 stands in both output
    // slots.
    ASSERT_EQ(PanelAccess::visualiser(panel).Visual_Output_Element, (std::array<int32_t, 2> { 3, 3 }));

    // A null list changes nothing at all.
    EXPECT_FALSE(panel.set_FFX_List_And_Rebuild_PANEL(nullptr));
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Input_Element, (std::array<int32_t, 2> { 1, 2 }));

    // 256 entries: refused (the caller keeps it), the old list stays, the four slot indices are gone.
    auto* long_list = make_list(256);
    EXPECT_FALSE(panel.set_FFX_List_And_Rebuild_PANEL(long_list));
    // The model still points at the first list, so its elements stay usable while the slot indices
    // that referred to them are already -1. A caller that gets false back can therefore not assume
    // that nothing changed.
    EXPECT_EQ(PanelAccess::model(panel).FFX_List, first);
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Input_Element, (std::array<int32_t, 2> { -1, -1 }));
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Output_Element, (std::array<int32_t, 2> { -1, -1 }));
    // A refused list is not adopted, so the test still owns it and has to free it. The adopted
    // lists are not freed here.
    tessmar_test::free_list(long_list);

    // 255 entries are a list.
    auto* full = make_list(255);
    EXPECT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(full));
    EXPECT_EQ(panel.element_count(), 255u);
}

// The first list fills each kind of derived state, and the assertions before the second call prove
// that it is there. Without them the checks after the empty list would also pass on a panel that
// had never built anything.
TEST(PanelList, AnEmptyListClearsTheElementsHideListsAndVisualiserImages)
{
    ShownPanel panel;
    auto* first = make_list(5, { { 0, { 23, "SW:H(4)", 1.0f } },
                                 { 1, { 23, "IN:INVISU1", 1.0f } },
                                 { 2, { 9, "V:OUTVISU1" } },
                                 { 3, { 17, "K", 0.0f, 0.0f, 4 } } });
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(first));
    ASSERT_NE(PanelAccess::hide_show(panel).FFX_Hide_List[0], nullptr);
    // Switch 0 stands at 1.0 and names group 4, which is the id of element 3, so that element
    // starts out hidden.
    ASSERT_EQ(PanelAccess::hide_show(panel).FFX_Hidden[3], 1);
    ASSERT_TRUE(PanelAccess::visualiser(panel).Visual_Slot_Image[0].isValid());

    // Unlike a null pointer, an empty list is accepted and replaces the old one, so the result is
    // true and everything derived from the old elements must go.
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(new std::vector<FFX_Element*>()));
    EXPECT_EQ(panel.element_count(), 0u);
    // With no elements left index 0 is out of range, and the lookup answers null instead of
    // reading a stale pointer.
    EXPECT_EQ(panel.element(0), nullptr);
    EXPECT_EQ(PanelAccess::hide_show(panel).FFX_Hide_List[0], nullptr);
    EXPECT_EQ(PanelAccess::hide_show(panel).FFX_Hidden[3], 0);
    EXPECT_FALSE(PanelAccess::visualiser(panel).Visual_Slot_Image[0].isValid());
}

// A master counts as on from 0.5 upwards, the boundary included. The hiding switches tested
// further down treat exactly 0.5 as off, so the two comparisons must not be merged.
TEST(PanelList, MastersEnableTheirSlavesFromTheMainValue)
{
    // The labels' tags name the relation wherever the list puts the elements: element 3 switches
    // master slot 0, whose slaves are 5, 12 and 30; 7 is slot 1's switch and 9 its slave. Element 27
    // carries no tag and depends on nothing.
    struct Case
    {
        // This goes into the fourth field of the definition, while the third stays 0.0 for both
        // masters. Slave 9 is still enabled by its master's 1.0, which shows that the third field
        // does not decide.
        float master0;
        bool slaves_on;
    };
    for (const Case c : { Case { 0.49f, false }, Case { 0.5f, true }, Case { 0.0f, false }, Case { 1.0f, true } })
    {
        // Each case gets a fresh panel, so no enabled state is carried over from the previous
        // master value.
        ShownPanel panel;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(40, { { 3, { 23, "M0:MASTER1", 0.0f, c.master0 } },
                                                                         { 7, { 23, "M1:MASTER2", 0.0f, 1.0f } },
                                                                         { 5, { 17, "A:SLAVE1" } },
                                                                         { 12, { 9, "B:NOEDIT:SLAVE1::help" } },
                                                                         { 30, { 23, "C:SLAVE1" } },
                                                                         { 9, { 17, "D:SLAVE2" } } })));
        EXPECT_EQ(PanelAccess::masters(panel).Master_Element[0], 3);
        EXPECT_EQ(PanelAccess::masters(panel).Master_Element[1], 7);
        EXPECT_FLOAT_EQ(PanelAccess::masters(panel).Master_Level[0], c.master0);
        // The slaves stand on both sides of their master in the list and have three different
        // types, so neither position nor type may matter for the relation.
        for (const int i : { 5, 12, 30 })
            EXPECT_EQ(PanelAccess::masters(panel).FFX_Active[static_cast<size_t>(i)], c.slaves_on)
                << "element " << i << " at " << c.master0;
        // This group must stay enabled in every case: the two masters themselves, slave 9 whose
        // master is at 1.0, and elements without a tag. Element 9 also proves that slot 0 being
        // off does not reach the slaves of slot 1.
        for (const int i : { 3, 7, 9, 10, 17, 23, 27 })
            EXPECT_TRUE(PanelAccess::masters(panel).FFX_Active[static_cast<size_t>(i)])
                << "element " << i << " at " << c.master0;
        // The mask has one bit per master slot, counted from zero while the tags count from one:
        // SLAVE1 gives bit 0, value 1, and SLAVE2 gives bit 1, value 2. A mask of 0 means that the
        // element depends on no master.
        EXPECT_EQ(PanelAccess::masters(panel).Master_Mask[5], 1u);
        EXPECT_EQ(PanelAccess::masters(panel).Master_Mask[9], 2u);
        EXPECT_EQ(PanelAccess::masters(panel).Master_Mask[27], 0u);
    }
}

// Both parsers are run on each label, so a label with slave tags must also leave the master result
// alone, and the other way round.
TEST(PanelList, LabelTagsNameTheMasterSlotAndTheSlaveSlots)
{
    using namespace tessmar::panel;
    struct Case
    {
        const char* label;
        // The slot counts from zero, so MASTER4 is expected as 3. A label without a valid master
        // tag gives kNoMaster, which keeps it apart from slot 0.
        uint16_t master;
        uint64_t slaves;
    };
    // In the row with several slots, SLAVE2 sets bit 1 and slave4 sets bit 3, so the mask is 2 + 8
    // = 10. Slave tags add up, whereas of MASTER2 and Master3 the later one wins and gives slot 2.
    // The row for slot 32 shifts a 64-bit one, because bit 31 would be the sign bit of a plain
    // int.
    const Case cases[] = {
        { "TESS;LEVEL:MASTER1::Activate Chaos on Level", 0, 0 },
        { "TEST;GAUGE:MASTER4::Gauge Activation", 3, 0 },
        { "LEVEL:ISTHISONE1:SLAVE1:NOEDIT:NOTRAIL:NOFLASH:NOBACK:ISBIPOLAR::Tessmared Volume", kNoMaster, 1 },
        { "*OUT CC:SLAVE3::MIDI OUT CONTROLLER", kNoMaster, 4 },
        // Several slots, any case; the last master tag counts; 32 slots.
        { "A:SLAVE2:slave4:MASTER2:Master3", 2, 10 },
        { "A:SLAVE32:MASTER32", 31, uint64_t(1) << 31 },
        // Not tags: the title, the help text, numbers out of 1..32, other words.
        { "SLAVE1:Volume", kNoMaster, 0 },
        { "MASTER1", kNoMaster, 0 },
        { "K::help SLAVE1 :MASTER2:", kNoMaster, 0 },
        { "K:SLAVE33:SLAVE0:SLAVE:MASTER:MASTERX1:SLAVE1X:SLAVE100:XSLAVE1", kNoMaster, 0 },
        { "", kNoMaster, 0 },
    };
    for (const Case& c : cases)
    {
        // The length passed in includes the terminating zero, so the parser also meets the zero
        // inside its range and has to end the label there.
        EXPECT_EQ(master_slot_of(c.label, std::strlen(c.label) + 1), c.master) << c.label;
        EXPECT_EQ(slave_bits_of(c.label, std::strlen(c.label) + 1), c.slaves) << c.label;
    }
    // A label that fills its field has no terminating zero: nothing past the field is read.
    const char full[8] = { 'K', ':', 'S', 'L', 'A', 'V', 'E', '2' };
    // The digit is the last of the eight bytes, so the end of the field has to close the tag just
    // as a colon or a zero would. SLAVE2 then gives bit 1, which is 2.
    EXPECT_EQ(slave_bits_of(full, sizeof full), 2u);
    // None of the 256 entries may yield a master bit.
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(master_bits(ALL_SLAVE_INV[i]), 0u);
}

// The cases combine hide groups, show groups and masters and then look at the one enabled flag in
// which all three meet. An element is expected to be enabled when no hiding switch holds it, its
// show group, if it has one, is on, and its master, if it has one, is on.
TEST(PanelList, SwitchesHideAndShowElementsOfTheirGroup)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, ElementDef>> elements;
        std::vector<int> disabled; // every other element stays enabled
    };
    // Hide and show groups combine their controllers differently. For H(5) the controllers run in
    // list order and the last one decides, so A at 1.0 followed by B at 0.0 leaves element 2
    // visible. For S(7) one controller above 0.5 is enough in either order, and 0.0 together with
    // 0.5 counts as all off. In the last case element 10 is shown by its group, but its master at
    // 0.2 is below 0.5, so it stays disabled.
    const Case cases[] = {
        { "a switch at exactly 0.5 is off",
          { { 0, { 23, "SW:H(5)", 0.5f } }, { 1, { 17, "K", 0, 0, 5 } }, { 2, { 9, "C", 0, 0, 5 } } },
          {} },
        { "a switch above 0.5 hides its group's hideable types only",
          { { 0, { 23, "SW:H(5)", 0.51f } },
            { 1, { 17, "K", 0, 0, 5 } },
            { 2, { 9, "C", 0, 0, 5 } },
            { 3, { 1, "BACK", 0, 0, 5 } },
            { 4, { 17, "K", 0, 0, 6 } } },
          { 1, 2 } },
        { "only type 23 owns hide lists", { { 0, { 17, "SW:H(5)", 1.0f } }, { 1, { 17, "K", 0, 0, 5 } } }, {} },
        { "a negative id names nobody", { { 0, { 23, "SW:H(-1)", 1.0f } }, { 1, { 17, "K", 0, 0, -1 } } }, {} },
        { "shown while any controller is on",
          { { 0, { 23, "A:S(7)", 1.0f } }, { 1, { 23, "B:S(7)", 0.0f } }, { 2, { 17, "K", 0, 0, 7 } } },
          {} },
        { "shown while any controller is on, the other way",
          { { 0, { 23, "A:S(7)", 0.0f } }, { 1, { 23, "B:S(7)", 1.0f } }, { 2, { 17, "K", 0, 0, 7 } } },
          {} },
        { "hidden while every controller is off",
          { { 0, { 23, "A:S(7)", 0.0f } }, { 1, { 23, "B:S(7)", 0.5f } }, { 2, { 17, "K", 0, 0, 7 } } },
          { 2 } },
        { "the second show group counts too",
          { { 0, { 23, "A:S(3):S(7)", 0.0f } }, { 1, { 17, "K", 0, 0, 7 } }, { 2, { 17, "K", 0, 0, 3 } } },
          { 1, 2 } },
        { "a later hiding switch overrides an earlier one",
          { { 0, { 23, "A:H(5)", 1.0f } }, { 1, { 23, "B:H(5)", 0.0f } }, { 2, { 17, "K", 0, 0, 5 } } },
          {} },
        { "a slave of an off master stays off when shown",
          { { 0, { 23, "A:S(7)", 1.0f } }, { 10, { 17, "K:SLAVE1", 0, 0, 7 } }, { 27, { 23, "M0:MASTER1", 0, 0.2f } } },
          { 10 } },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(32, c.elements)));
        // All 32 places are checked, the untouched filler elements included, so a group that
        // reaches an element it does not name is noticed too.
        for (int i = 0; i < 32; ++i)
        {
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), i) != c.disabled.end();
            EXPECT_EQ(PanelAccess::masters(panel).FFX_Active[static_cast<size_t>(i)], !off)
                << c.what << ": element " << i;
        }
    }
}

TEST(PanelList, TheHideIdIsTheCachedOneListedOncePerGroup)
{
    ShownPanel panel;
    // The label property block holds the count of ":H(" groups and one id: every group lists it.
    auto* list =
        make_list(4, { { 0, { 23, "SW:H(3):H(5)", 1.0f } }, { 1, { 17, "K", 0, 0, 5 } }, { 2, { 17, "K", 0, 0, 3 } } });
    // The id is read from the element's property block instead of being written down here, so the
    // test does not depend on which of the two groups in the label ends up cached.
    const int id = (*list)[0]->props[tessmar::panel::prop::hide_id];
    ASSERT_EQ((*list)[0]->props[tessmar::panel::prop::hide_count], 2);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    ASSERT_NE(PanelAccess::hide_show(panel).FFX_Hide_List[0], nullptr);
    // Element 1 has id 5 and element 2 has id 3, so the cached id decides which of them is named
    // by the switch and which must stay enabled.
    const int other = id == 5 ? 2 : 1;
    const int named = id == 5 ? 1 : 2;
    // Two groups with one cached id list the same element twice, for instance 1 and 1 if the id is
    // 5. The duplicate has to be harmless, since the list is not reduced to distinct entries.
    EXPECT_EQ(*PanelAccess::hide_show(panel).FFX_Hide_List[0], (std::vector<int32_t> { named, named }));
    EXPECT_FALSE(PanelAccess::masters(panel).FFX_Active[static_cast<size_t>(named)]);
    EXPECT_TRUE(PanelAccess::masters(panel).FFX_Active[static_cast<size_t>(other)]);
}

// The lists are planted directly after the panel has been built, because the regular build would
// not produce such entries. They cover negative indices, the first index past the end, and values
// beyond the 256 places of the state arrays.
TEST(PanelList, HideAndShowEntriesOutsideTheListAreSkipped)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(
        make_list(4, { { 0, { 23, "SW", 1.0f } }, { 2, { 23, "SHOW", 0.0f } }, { 3, { 17, "K" } } })));
    // Entries that no list of this panel could hold: before, at and far past its end.
    PanelAccess::set_hide_list(panel, 0, new std::vector<int32_t> { -1, 4, 255, 100000, 1 });
    // Of these entries 3 alone is a valid index. Its controller, element 2, stands at 0.0, so
    // element 3 should become show-controlled and disabled although two bad entries come before
    // it.
    PanelAccess::set_show_list(panel, 2, new std::vector<int32_t> { -5, 4, 3 });
    // A null element in the list is skipped as a controller and as a target.
    delete (*PanelAccess::model(panel).FFX_List)[1];
    (*PanelAccess::model(panel).FFX_List)[1] = nullptr;
    // The hide list belongs to the place of the element that was just removed. If the pass read a
    // switch value there it would go through a null pointer, and if it took the controller as on
    // it would hide element 3.
    PanelAccess::set_hide_list(panel, 1, new std::vector<int32_t> { 3 });
    // The pass has to be started by hand, because the lists were changed after the panel had
    // already derived its state from the adopted list.
    panel.update_HIDE_SHOW_FFX();
    // Switch 0 is on and its list ends with index 1, which is inside the list but holds null, so
    // nothing may be marked there.
    EXPECT_EQ(PanelAccess::hide_show(panel).FFX_Hidden[1], 0);
    EXPECT_EQ(PanelAccess::hide_show(panel).FFX_Hidden[3], 0);
    // Element 3 is disabled through its show group and not through the hide list at place 1, which
    // is why both flags are checked separately.
    EXPECT_EQ(PanelAccess::hide_show(panel).FFX_Show_Controlled[3], 1);
    EXPECT_FALSE(PanelAccess::masters(panel).FFX_Active[3]);
    EXPECT_TRUE(PanelAccess::masters(panel).FFX_Active[0]);
    EXPECT_TRUE(PanelAccess::masters(panel).FFX_Active[1]);
    // The places from 4 up lie past the list but inside the arrays, so a write through entry 4 or
    // 255 would not crash and has to be looked for. The three flags are joined with a bitwise or,
    // so a single nonzero one fails the check.
    for (size_t i = 4; i < 256; ++i)
        ASSERT_EQ(PanelAccess::hide_show(panel).FFX_Hidden[i] | PanelAccess::hide_show(panel).FFX_Show_Controlled[i] |
                      PanelAccess::hide_show(panel).FFX_Show_State[i],
                  0)
            << i;
}

TEST(PanelList, VisualiserButtonsDisplaysAndTheRateElementAreFound)
{
    ShownPanel panel;
    auto* list = make_list(12, { { 2, { 23, "IN:INVISU1" } },
                                 { 3, { 23, "OUT:INVISU2" } },
                                 { 4, { 23, "X:INVISU3" } },
                                 { 5, { 23, "D:ISDISPLAY" } },
                                 { 6, { 9, "A:OUTVISU1" } },
                                 { 7, { 10, "B:OUTVISU2" } },
                                 { 8, { 17, "C:OUTVISU1:OUTVISU2" } },
                                 { 9, { 17, "*VISUAL RATE:NAME_Rate" } },
                                 { 10, { 23, "E:INVISU2:ISDISPLAY" } } });
    const float colour[4] = { 12.9f, 200.0f, 255.0f, 10.0f };
    // The colour has to be in place before the list is adopted, because the slot colour is taken
    // from the input button during that call.
    std::copy(colour, colour + 4, (*list)[2]->colours[1]);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    // INVISU3 sets no slot; a later INVISU2 takes slot 1 and is no display-mode button.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Input_Element, (std::array<int32_t, 2> { 2, 10 }));
    // Element 8 carries both output tags and comes last, yet it does not take the slots: its type
    // is 17, while the displays that do are of types 9 and 10.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Output_Element, (std::array<int32_t, 2> { 6, 7 }));
    // Element 10 is tagged as a display button too and comes later, but its INVISU2 tag takes
    // precedence, so element 5 keeps the role.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Display_Mode_Element, 5);
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Rate_Element, 9);
    // The channels are cut to whole numbers, not rounded: 12.9 becomes 12, which is 0c, 200 is c8
    // and 255 is ff. The fourth value, 10, is not used, since the alpha byte is ff regardless.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Colour[0], 0xff0cc8ffu);
}

// The traces are levels: the display with the dB grid (":SHOWDBVISU:") takes the slots it is tagged
// for, wherever it stands in the list; without one the later tagged display still wins.
TEST(PanelList, TheDbGridDisplayTakesTheTraceSlotsItIsTaggedFor)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, tessmar_test::ElementDef>> at;
        std::array<int32_t, 2> slots;
    };
    // The preference is settled for each slot on its own. In the third case the dB display is
    // tagged for slot 0 and keeps it, while slot 1 goes to element 6, giving 3 and 6. In the last
    // case the grid tag sits on a type 17 element, which is passed over, so slot 0 goes to element
    // 6 and slot 1 stays at -1.
    const Case cases[] = {
        { "dB display before the main LFO's",
          { { 3, { 10, "VISUALIZER:OUTVISU1:NOEDIT:OUTVISU2:SHOWDBVISU:NOTRAIL" } },
            { 6, { 10, "* :MORPHMENUDST1:OUTVISU1:OUTVISU2:ISZOOMABLE" } } },
          { 3, 3 } },
        { "dB display after it",
          { { 3, { 10, "* :OUTVISU1:OUTVISU2" } }, { 6, { 9, "V:SHOWDBVISU:OUTVISU2:OUTVISU1" } } },
          { 6, 6 } },
        { "dB display tagged for one slot",
          { { 3, { 9, "V:OUTVISU1:SHOWDBVISU:" } }, { 6, { 10, "* :OUTVISU1:OUTVISU2" } } },
          { 3, 6 } },
        { "no dB display", { { 3, { 9, "A:OUTVISU1:OUTVISU2" } }, { 6, { 10, "B:OUTVISU1:OUTVISU2" } } }, { 6, 6 } },
        { "a dB grid that is no curve display",
          { { 3, { 17, "K:OUTVISU1:SHOWDBVISU:" } }, { 6, { 9, "A:OUTVISU1" } } },
          { 6, -1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShownPanel panel;
        // The cases are const, so the two buttons are added to a copy of the element list.
        auto at = c.at;
        // Both buttons are switched on in every case. Whether a slot gets an image then depends on
        // its display alone, which the loop at the end relies on.
        at.push_back({ 1, { 23, "IN:INVISU1", 1.0f } });
        at.push_back({ 2, { 23, "OUT:INVISU2", 1.0f } });
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(8, at)));
        EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Output_Element, c.slots);
        // The slot images take the size of the display that receives the trace.
        for (size_t k = 0; k < 2; ++k)
            EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Image[k].isValid(), c.slots[k] >= 0) << k;
    }
}

// Each case checks both ends of a link, the source's target, id and kind and the values stored at
// the destination. Only the elements a case lists are compared, apart from the places past the
// list, which must keep their initial -1.
TEST(PanelList, VisualLinksFindTheirDestinations)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, ElementDef>> elements;
        // Kind 1 is range, 2 is offset and 3 is shape, and -1 means that the element is no source.
        // The kind is also the index at which the source's value is stored in the four values.
        std::vector<std::array<int, 4>> links; // element, target, id, kind
        std::vector<std::pair<int, std::array<float, 4>>> values;
    };
    // Link ids in the label count from 1; the property block holds them from 0.
    const Case cases[] = {
        { "two destinations three places apart: the later one",
          { { 0, { 17, "R:VISUALRNG1", 0, 0.3f } }, { 2, { 9, "D:VISUALDST1" } }, { 5, { 9, "D:VISUALDST1" } } },
          { { 0, 5, 0, 1 }, { 2, 0, -1, -1 }, { 5, 0, -1, -1 } },
          { { 5, { -1.0f, 0.3f, -1.0f, -1.0f } }, { 2, { -1.0f, -1.0f, -1.0f, -1.0f } } } },
        { "two destinations two places apart: the earlier one",
          { { 0, { 17, "R:VISUALRNG1", 0, 0.3f } }, { 2, { 9, "D:VISUALDST1" } }, { 4, { 9, "D:VISUALDST1" } } },
          { { 0, 2, 0, 1 } },
          { { 2, { -1.0f, 0.3f, -1.0f, -1.0f } } } },
        { "a destination holds its sources' range, offset and shape values",
          { { 1, { 17, "R:VISUALRNG4", 0, 0.25f } },
            { 2, { 17, "O:VISUALOFS4", 0, 0.5f } },
            { 3, { 17, "S:VISUALSHP4", 0, 0.75f } },
            { 6, { 10, "D:VISUALDST4", 0, 0.9f } } },
          { { 1, 6, 3, 1 }, { 2, 6, 3, 2 }, { 3, 6, 3, 3 }, { 6, 3, -1, -1 } },
          { { 6, { -1.0f, 0.25f, 0.5f, 0.75f } }, { 1, { -1.0f, 0.25f, -1.0f, -1.0f } } } },
        { "range comes before offset in one label",
          { { 1, { 17, "R:VISUALOFS2:VISUALRNG2", 0, 0.4f } }, { 3, { 9, "D:VISUALDST2" } } },
          { { 1, 3, 1, 1 } },
          { { 3, { -1.0f, 0.4f, -1.0f, -1.0f } } } },
        { "a source whose id matches no destination writes nothing",
          { { 1, { 17, "R:VISUALSHP9", 0, 0.4f } }, { 3, { 9, "D:VISUALDST2" } } },
          { { 1, -1, 8, 3 }, { 3, 1, -1, -1 } },
          { { 1, { -1.0f, -1.0f, -1.0f, 0.4f } }, { 3, { -1.0f, -1.0f, -1.0f, -1.0f } } } },
        { "without the ':VISUAL' tag no link is made",
          { { 1, { 17, "R VISUALRNG1", 0, 0.4f } }, { 3, { 9, "D:VISUALDST1" } } },
          { { 1, -1, -1, -1 } },
          { { 3, { -1.0f, -1.0f, -1.0f, -1.0f } } } },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(8, c.elements)));
        for (const auto& [i, target, id, kind] : c.links)
        {
            EXPECT_EQ(PanelAccess::links(panel).Visual_Link_Target[static_cast<size_t>(i)], target)
                << c.what << ": element " << i;
            EXPECT_EQ(PanelAccess::links(panel).Visual_Link_Id[static_cast<size_t>(i)], id)
                << c.what << ": element " << i;
            EXPECT_EQ(PanelAccess::links(panel).Visual_Link_Kind[static_cast<size_t>(i)], kind)
                << c.what << ": element " << i;
        }
        for (const auto& [i, v] : c.values)
            EXPECT_EQ(PanelAccess::links(panel).Visual_Link_Values[static_cast<size_t>(i)], v)
                << c.what << ": element " << i;
        // Nothing is written outside the list.
        for (size_t i = 8; i < 256; ++i)
            ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Values[i],
                      (std::array<float, 4> { -1.0f, -1.0f, -1.0f, -1.0f }))
                << i;
    }
}

TEST(PanelList, ANewListLeavesNoLinkOfTheOldOne)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(
        make_list(8, { { 3, { 17, "R:VISUALRNG1", 0, 0.3f } }, { 6, { 9, "D:VISUALDST1" } } })));
    // The link must exist first, otherwise the checks for -1 below would prove nothing.
    ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Target[3], 6);
    // What the display handles remembered of the old list's range and offset controls.
    PanelAccess::remember_band_sources(panel, { 3, 3 }, { 5, 5 });

    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(8)));
    // The whole arrays are checked and not just the eight new places, since a leftover index
    // beyond the new list would point at an element that no longer exists.
    for (size_t i = 0; i < 256; ++i)
    {
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Target[i], -1) << i;
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Id[i], -1) << i;
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Kind[i], -1) << i;
        ASSERT_EQ(PanelAccess::links(panel).Visual_Link_Values[i],
                  (std::array<float, 4> { -1.0f, -1.0f, -1.0f, -1.0f }))
            << i;
    }
    // These remembered sources are kept apart from the per-element links, so they need a reset of
    // their own. Otherwise 3 and 5 would now refer to unrelated elements of the new list.
    EXPECT_EQ(PanelAccess::links(panel).Visual_Range_Source, (std::array<int32_t, 2> { -1, -1 }));
    EXPECT_EQ(PanelAccess::links(panel).Visual_Offset_Source, (std::array<int32_t, 2> { -1, -1 }));
}

// The loop gives each parameter its own index divided by 100, so an expected value tells directly
// which parameter it was read from.
TEST(PanelList, CurveDisplaysKeepCompactShapesAndButtonsTheirHighlight)
{
    ShownPanel panel;
    auto* list = make_list(5, { { 0, { 9, "C" } }, { 1, { 11, "T" } }, { 2, { 17, "K" } }, { 3, { 23, "B" } } });
    (*list)[0]->shape = tessmar_test::make_store({ { 0, 0, 0, 0 }, { 0, 0, 1, 1 } });
    (*list)[1]->shape = tessmar_test::make_store({ { 0, 0, 0.5f, 1 }, { 0.5f, 1, 1, 0 } });
    (*list)[2]->shape = tessmar_test::make_store({ { 0, 0, 1, 1 } });
    FFX_Element& button = *(*list)[3];
    button.params[layout::overlay] = 1.0f;
    for (int k = 25; k < 40; ++k)
        button.params[k] = static_cast<float>(k) / 100.0f;
    // This is set after the loop, so that the loop cannot overwrite it. The value 0.6 is expected
    // to come out as the whole number 1.
    button.params[layout::overlay_inner_shape] = 0.6f;
    const float c10[4] = { 255.0f, 127.9f, 0.0f, 255.0f };
    std::copy(c10, c10 + 4, button.colours[10]);
    // An old cache at a knob's place stays; one at a curve display's place is replaced.
    PanelAccess::leave_short_shape(panel, 0, new KALP_SHAPE_Short());
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));

    ASSERT_NE(PanelAccess::model(panel).FFX_Short_Shape[0], nullptr);
    // Two rows go in and one segment comes out, as the first row starts and ends at the same
    // point. The two rows of element 1 both have an extent and both survive.
    EXPECT_EQ(PanelAccess::model(panel).FFX_Short_Shape[0]->segments.size(), 1u);
    ASSERT_NE(PanelAccess::model(panel).FFX_Short_Shape[1], nullptr);
    EXPECT_EQ(PanelAccess::model(panel).FFX_Short_Shape[1]->segments.size(), 2u);
    // Element 2 has a shape of its own, but type 17 gets no compact copy, so the place stays null
    // and readers have to expect that.
    EXPECT_EQ(PanelAccess::model(panel).FFX_Short_Shape[2], nullptr);

    const auto& o = PanelAccess::overlay(panel).Element_Overlay;
    EXPECT_EQ(o.kind, 17);
    // The value 0.26 is parameter 26, so the outer group starts at 25. The inner group starts at
    // 33 and its last checked entry, 0.39, is parameter 39, the last one the loop sets.
    EXPECT_FLOAT_EQ(o.outer[1], 0.26f);
    EXPECT_FLOAT_EQ(o.outer[6], 0.31f);
    EXPECT_EQ(o.inner_shape, 1);
    EXPECT_FLOAT_EQ(o.inner[0], 0.33f);
    EXPECT_FLOAT_EQ(o.inner[6], 0.39f);
    // The green channel is cut from 127.9 to 127 before it is divided, so this fraction and the 7f
    // byte in the packed colour below agree.
    EXPECT_FLOAT_EQ(o.green, 127.0f / 255.0f);
    EXPECT_EQ(o.colour, 0xffff7f00u);
}

TEST(PanelList, VisualiserSlotsPostTheDisplayRectangleAndHoldAClearedImage)
{
    ShownPanel panel;
    auto* list = make_list(6, { { 0, { 23, "IN:INVISU1", 1.0f } },
                                { 1, { 23, "OUT:INVISU2", 0.0f } },
                                { 2, { 9, "A:OUTVISU1:OUTVISU2" } },
                                { 3, { 23, "D:ISDISPLAY", 0.4f } } });
    (*list)[2]->x = 0.1004f;
    (*list)[2]->y = 0.25f;
    (*list)[2]->w = 0.3f;
    (*list)[2]->h = 0.5f;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    auto posts = tessmar_test::take_posts(panel);
    // Slot 1 has a display but its button is at 0.0, so a single post is expected, the one for
    // slot 0.
    ASSERT_EQ(posts.size(), 1u);
    const auto& p = posts[0];
    EXPECT_EQ(p.code, PostCode::reset_visualisers);
    EXPECT_EQ(p.flag, 1);
    EXPECT_EQ((std::array<float, 4> { p.v1, p.v2, p.v3, p.v4 }), (std::array<float, 4> { 0, 2, 0, 1 }));
    // The rectangle is in whole pixels. A width of 0.3 gives 300 and a height of 0.5 gives 200, so
    // the panel measures 1000 by 400. The left edge 0.1004 comes to 100.4 and ends up as 100, and
    // the top 0.25 gives 100.
    EXPECT_EQ((std::array<int, 4> { p.e, p.f, p.g, p.h }), (std::array<int, 4> { 100, 100, 300, 200 }));
    ASSERT_TRUE(PanelAccess::visualiser(panel).Visual_Slot_Image[0].isValid());
    // The image has the size of the display but starts at 0, 0, so its coordinates are relative to
    // the display and not to the panel.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Image[0].getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Image[0].getPixelAt(150, 100).getARGB(), 0u);
    EXPECT_FALSE(PanelAccess::visualiser(panel).Visual_Slot_Image[1].isValid());
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Mode, 1);

    // Switching the output button on makes slot 1's image; the trace state starts over.
    auto end = PanelAccess::visualiser(panel).Visual_Trace[0];
    // A value other than the starting one is planted, so that the later check for -1 shows a real
    // reset.
    end.last_start = 0.5f;
    PanelAccess::set_trace_end(panel, 0, end);
    panel.element(1)->knob = 1.0f;
    panel.VISUALIZER_Update_States(1);
    // Two posts are expected although one button changed, because both slots are on now and both
    // are set up again. The trace of slot 0 starts over for the same reason.
    EXPECT_EQ(tessmar_test::codes(tessmar_test::take_posts(panel)),
              (std::vector<int> { PostCode::reset_visualisers, PostCode::reset_visualisers }));
    EXPECT_TRUE(PanelAccess::visualiser(panel).Visual_Slot_Image[1].isValid());
    EXPECT_FLOAT_EQ(PanelAccess::visualiser(panel).Visual_Trace[0].last_start, -1.0f);

    // A hidden panel changes nothing.
    const auto image = PanelAccess::visualiser(panel).Visual_Slot_Image[0];
    // Both knobs are changed before the panel is hidden, so an update that ran anyway would show:
    // slot 0 would lose its image and the mode would go from 1 to 3.
    panel.element(0)->knob = 0.0f;
    panel.element(3)->knob = 1.0f;
    panel.setVisible(false);
    panel.VISUALIZER_Update_States(-1);
    EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
    // Comparing two JUCE images tests whether they share the same pixel data, so an image that was
    // made anew with the same size would fail here.
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Image[0], image);
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Mode, 1);

    // Shown again: the input button is off, so slot 0 lets its image go; the display mode is 3.
    panel.setVisible(true);
    panel.VISUALIZER_Update_States(-1);
    EXPECT_FALSE(PanelAccess::visualiser(panel).Visual_Slot_Image[0].isValid());
    EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Mode, 3);
}

// The marks are cleared before each call, so a mark seen afterwards comes from that call. The
// first flash marks the knob and makes it live. The second one still carries the value along, from
// 0.7 to 0.8, but leaves the mark unset.
TEST(PanelList, AFlashMarksAKnobOnlyUntilItIsLive)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(3)));
    panel.element(1)->follow = 0.7f;
    PanelAccess::unmark_elements(panel);
    panel.FFX_OR_repaint(1, nullptr, true);
    EXPECT_TRUE(PanelAccess::marks(panel).FFX_Dirty[1]);
    EXPECT_EQ(PanelAccess::live_values(panel).Live_Knob[1], 1);
    EXPECT_FLOAT_EQ(PanelAccess::live_values(panel).Live_Value[1], 0.7f);
    PanelAccess::unmark_elements(panel);
    panel.element(1)->follow = 0.8f;
    panel.FFX_OR_repaint(1, nullptr, true);
    EXPECT_FALSE(PanelAccess::marks(panel).FFX_Dirty[1]);
    EXPECT_FLOAT_EQ(PanelAccess::live_values(panel).Live_Value[1], 0.8f);
    // Outside the list nothing happens.
    panel.FFX_OR_repaint(3, nullptr, true);
    // With three elements, index 3 is the first one past the end and -1 lies before the start, so
    // both sides of the range check are covered.
    panel.FFX_OR_repaint(-1, nullptr, false);
    EXPECT_EQ(PanelAccess::live_values(panel).Live_Knob[3], 0);
}

// The numbers go through text and back into a float, so they carry the error a parsed marker has.
// As a float 0.29 lies slightly below 0.29, and cutting off a hundred times that value would give
// 28, so the count has to be rounded to the nearest whole number.
TEST(PanelSteps, StepCountsFromFiveDecimalMarkers)
{
    for (int k = 2; k <= 64; ++k)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.5f", k / 100.0);
        EXPECT_EQ(tessmar::panel::layout_step_count(std::strtof(text, nullptr)), k) << text;
    }
    EXPECT_EQ(tessmar::panel::layout_step_count(0.0f), 0);
    EXPECT_EQ(tessmar::panel::layout_step_count(-0.5f), 0);
    // NaN and infinity have to be caught before the conversion to an integer, which is undefined
    // for them in C++. They give 0 just as zero and negative markers do.
    EXPECT_EQ(tessmar::panel::layout_step_count(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(tessmar::panel::layout_step_count(std::numeric_limits<float>::infinity()), 0);
}

} // namespace
