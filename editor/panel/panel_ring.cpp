/*
 * Passes panel messages from the producer thread to the message thread and thins out bursts before
 * dispatch. A pushed pointer waits in its slot until drain moves it to a private batch; coalesce
 * frees superseded entries there, and the survivors go to the panel. Both counters only grow: a
 * counter modulo kSlots gives the slot, and their difference is the number waiting. Ownership
 * moves with the pointer, from ring to batch, then to the panel or to delete.
 */
#include "panel_ring.h"

#include "command_post.h"
#include "posts/post_receivers.h"

#include "KALP_SHAPE_Store.h"

#include <algorithm>

// Frees only what is still attached: drain nulls a list, shape or trail before handing it to the
// panel, or it would be freed twice.
FINAL_FX_PANEL_RING_MESSAGE::~FINAL_FX_PANEL_RING_MESSAGE()
{
    free_post_payload(PostPayload::element_list, list);
    delete shape;
    delete trail;
    free_post_payload(PostPayload::visualiser, visualizer);
}

namespace tessmar::panel
{

PanelRing::~PanelRing()
{
    const uint64_t end = RING_Write.load(std::memory_order_acquire);
    // The writer must have stopped by now: a message pushed after end was read would not be freed.
    for (uint64_t r = RING_Read.load(std::memory_order_relaxed); r != end; ++r)
    {
        delete RING_Slots[r % kSlots];
        RING_Slots[r % kSlots] = nullptr;
    }
}

bool PanelRing::push(FINAL_FX_PANEL_RING_MESSAGE* message) noexcept
{
    const uint64_t w = RING_Write.load(std::memory_order_relaxed);
    // With the write counter at 8192 and the read counter at 0 the push is refused, because slot 0
    // still holds an undrained message.
    if (w - RING_Read.load(std::memory_order_acquire) >= kSlots)
        return false;
    RING_Slots[w % kSlots] = message;
    RING_Write.store(w + 1, std::memory_order_release);
    return true;
}

void PanelRing::drain(tessmar::editor::PanelReceiver& panel, size_t element_count)
{
    // Fixing the batch size here keeps a busy writer from prolonging the loop, and bounds it to
    // what _taken can hold.
    const auto n =
        static_cast<uint32_t>(RING_Write.load(std::memory_order_acquire) - RING_Read.load(std::memory_order_relaxed));
    if (n == 0)
        return;

    _count.fill(0);
    size_t taken = 0;
    for (uint32_t k = 0; k < n; ++k)
    {
        const uint64_t r = RING_Read.load(std::memory_order_relaxed);
        if (r == RING_Write.load(std::memory_order_acquire))
            break;
        FINAL_FX_PANEL_RING_MESSAGE* m = RING_Slots[r % kSlots];
        RING_Slots[r % kSlots] = nullptr;
        // Released only after the slot is cleared; the other way round, the clear could wipe a
        // pointer the writer had just stored.
        RING_Read.store(r + 1, std::memory_order_release);
        if (m == nullptr)
            continue;
        // Must come before the index is used on the 256-entry _count.
        if (m->index >= kElementLimit)
        {
            delete m;
            continue;
        }
        if (m->kind == FINAL_FX_PANEL_RING_MESSAGE::element_update ||
            m->kind == FINAL_FX_PANEL_RING_MESSAGE::visualiser_data)
            ++_count[m->index];
        _taken[taken++] = m;
    }

    coalesce(taken, element_count);

    for (size_t i = 0; i < taken; ++i)
    {
        FINAL_FX_PANEL_RING_MESSAGE* m = _taken[i];
        _taken[i] = nullptr;
        if (m == nullptr)
            continue;
        switch (m->kind)
        {
            case FINAL_FX_PANEL_RING_MESSAGE::element_list:
            {
                auto* list = m->list;
                m->list = nullptr;
                // A refused list is still owned here; an accepted one is the panel's.
                if (list != nullptr && !panel.set_FFX_List_And_Rebuild_PANEL(list))
                    free_post_payload(PostPayload::element_list, list);
                panel.redraw_all();
                break;
            }
            case FINAL_FX_PANEL_RING_MESSAGE::shape_replacement:
            {
                auto* shape = m->shape;
                m->shape = nullptr;
                panel.set_FFX_UPDATE_WTS_PANEL(static_cast<int>(m->index), shape);
                break;
            }
            case FINAL_FX_PANEL_RING_MESSAGE::element_update:
            {
                const posts::element_update update { .in = m->f1,
                                                     .out = m->f2,
                                                     .follow = m->f3,
                                                     .has_child = m->flag,
                                                     .panel_index = static_cast<int32_t>(m->index),
                                                     .grid_x = m->i1,
                                                     .grid_y = m->i2,
                                                     .shape_count = m->i3,
                                                     .shape = m->shape,
                                                     .display = m->trail };
                m->shape = nullptr;
                m->trail = nullptr;
                panel.set_FFX_UPDATE_PANEL(update);
                break;
            }
            case FINAL_FX_PANEL_RING_MESSAGE::visualiser_data:
                // Lent for the call only: the pointer stays in m, so the delete below frees the
                // data.
                if (m->visualizer != nullptr)
                    panel.set_FFX_UPDATE_VISUALIZER_PANEL(m->visualizer);
                break;
            default:
                break;
        }
        delete m;
    }
}

void PanelRing::coalesce(size_t taken, size_t element_count) noexcept
{
    // One walk from the newest message back, with each element's state kept apart.
    const size_t elements = std::min(element_count, static_cast<size_t>(kElementLimit));
    std::array<int, kElementLimit> budget;
    std::array<KALP_SHAPE_Store*, kElementLimit> carried {};
    std::array<FINAL_FX_PANEL_RING_MESSAGE*, kElementLimit> newest {};
    budget.fill(kVisualiserBudget);

    for (size_t j = taken; j-- > 0;)
    {
        FINAL_FX_PANEL_RING_MESSAGE* m = _taken[j];
        const uint32_t e = m->index;
        // With fewer than two counted messages there is nothing to merge.
        if (e >= elements || _count[e] < 2)
            continue;
        if (m->kind == FINAL_FX_PANEL_RING_MESSAGE::element_update)
        {
            // For updates with shape A, shape B and no shape, oldest first, the walk takes B,
            // frees A with its message, and the loop below gives B to the newest update.
            if (carried[e] == nullptr && m->shape != nullptr)
            {
                carried[e] = m->shape;
                m->shape = nullptr;
            }
            if (newest[e] == nullptr)
                newest[e] = m;
            else
            {
                delete m;
                _taken[j] = nullptr;
            }
        }
        else if (m->kind == FINAL_FX_PANEL_RING_MESSAGE::visualiser_data)
        {
            // Of 53 visualiser messages for one element, the three oldest find the budget at 0 and
            // are freed.
            if (budget[e] > 0)
                --budget[e];
            else
            {
                delete m;
                _taken[j] = nullptr;
            }
        }
    }

    for (size_t e = 0; e < elements; ++e)
    {
        if (carried[e] == nullptr)
            continue;
        if (newest[e] != nullptr && newest[e]->shape == nullptr)
            newest[e]->shape = carried[e];
        else
            delete carried[e];
    }
}

} // namespace tessmar::panel
