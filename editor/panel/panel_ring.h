// The visual panel's own message ring: element lists, shape replacements, element updates and
// visualiser data for the panel, written by one producer thread and drained by the panel's timer on
// the message thread. No locks: the writer publishes with a release store of the write counter, the
// reader frees slots with a release store of the read counter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

struct FFX_Element;
struct KNOB_DISPLAY_RECORD;
struct VISUALIZER_for_WTS_Structure;
class KALP_SHAPE_Store;

namespace tessmar::editor
{
class PanelReceiver;
}

// One message of the ring. Until it is dispatched it owns everything it carries, so a message that
// is dropped or coalesced away frees its list, shape, trail and visualiser data with it.
struct FINAL_FX_PANEL_RING_MESSAGE
{
    enum Kind : int32_t
    {
        element_list = 0,
        shape_replacement = 1,
        element_update = 2,
        visualiser_data = 3
    };

    FINAL_FX_PANEL_RING_MESSAGE() = default;
    ~FINAL_FX_PANEL_RING_MESSAGE();
    FINAL_FX_PANEL_RING_MESSAGE(const FINAL_FX_PANEL_RING_MESSAGE&) = delete;
    FINAL_FX_PANEL_RING_MESSAGE& operator=(const FINAL_FX_PANEL_RING_MESSAGE&) = delete;

    int32_t kind = element_list;
    std::vector<FFX_Element*>* list = nullptr; // kind 0, with its elements
    uint32_t index = 0;                        // element index; 256 or more is refused
    int32_t i1 = 0, i2 = 0, i3 = 0;            // kind 2: as set_FFX_UPDATE_PANEL takes them
    float f1 = 0.0f, f2 = 0.0f, f3 = 0.0f;
    bool flag = false;
    KALP_SHAPE_Store* shape = nullptr;                  // kinds 1 and 2
    KNOB_DISPLAY_RECORD* trail = nullptr;               // kind 2, optional
    VISUALIZER_for_WTS_Structure* visualizer = nullptr; // kind 3, with its samples
};

namespace tessmar::panel
{

class PanelRing
{
public:
    static constexpr uint64_t kSlots = 8192;
    static constexpr uint32_t kElementLimit = 256;
    // Visualiser messages kept per element and drain; older ones are dropped.
    static constexpr int kVisualiserBudget = 50;

    // [the panel's thread: the message thread]
    PanelRing() = default;
    // Messages written and never drained are freed. [message thread]
    ~PanelRing();
    PanelRing(const PanelRing&) = delete;
    PanelRing& operator=(const PanelRing&) = delete;

    // Stores the message and publishes it. False when the reader is a whole ring behind; the message
    // then stays the caller's. [the single writer's thread]
    bool push(FINAL_FX_PANEL_RING_MESSAGE* message) noexcept;

    // Takes every published message, drops null ones and those naming an element of 256 or more,
    // keeps per element of the first `element_count` only the newest update (carrying the newest
    // shape of all its updates) and the 50 newest visualiser messages, then dispatches the rest
    // oldest first and frees them. No allocation. [message thread]
    void drain(tessmar::editor::PanelReceiver& panel, size_t element_count);

    std::atomic<uint64_t> RING_Write { 0 };
    std::atomic<uint64_t> RING_Read { 0 };
    std::array<FINAL_FX_PANEL_RING_MESSAGE*, kSlots> RING_Slots {};

private:
    void coalesce(size_t taken, size_t element_count) noexcept;

    std::array<FINAL_FX_PANEL_RING_MESSAGE*, kSlots> _taken {};
    std::array<uint16_t, kElementLimit> _count {};
};

} // namespace tessmar::panel
