// A bounded undo and redo history of plain values kept in fixed room: adding, stepping and clearing
// never allocate, so the audio thread can keep one (the knob history).
//
// As with ChangesManager, the owner keeps its current value itself; the history holds what came
// before (undo) and what an undo replaced (redo), each list at most kCap entries, the oldest ones
// going first.
#pragma once

#include <array>
#include <cstddef>

template <typename T>
class ValueHistory
{
public:
    static constexpr size_t kCap = 169;

    // Records the value before a change. A new change ends every redo.
    void add(const T& value) noexcept
    {
        redo_list.clear();
        undo_list.push(value);
    }

    void clear() noexcept
    {
        undo_list.clear();
        redo_list.clear();
    }

    // Undo step: `current` goes to the redo list and the newest undo entry becomes current. False
    // (nothing changed) when there is nothing to undo.
    bool undo(T& current) noexcept { return step(undo_list, redo_list, current); }
    bool redo(T& current) noexcept { return step(redo_list, undo_list, current); }

    size_t undo_count() const noexcept { return undo_list.count; }
    size_t redo_count() const noexcept { return redo_list.count; }
    // The entry the next undo or redo would make current (null when none).
    const T* next_undo() const noexcept { return undo_list.newest(); }
    const T* next_redo() const noexcept { return redo_list.newest(); }

private:
    // The newest kCap values pushed, in a ring.
    struct Ring
    {
        std::array<T, kCap> items {};
        size_t first = 0; // the oldest
        size_t count = 0;

        void clear() noexcept { first = count = 0; }
        void push(const T& value) noexcept
        {
            if (count == kCap)
            {
                items[first] = value;
                first = (first + 1) % kCap;
                return;
            }
            items[(first + count) % kCap] = value;
            ++count;
        }
        const T* newest() const noexcept { return count == 0 ? nullptr : &items[(first + count - 1) % kCap]; }
        T pop_newest() noexcept { return items[(first + --count) % kCap]; }
    };

    static bool step(Ring& from, Ring& to, T& current) noexcept
    {
        if (from.count == 0)
            return false;
        to.push(current);
        current = from.pop_newest();
        return true;
    }

    Ring undo_list;
    Ring redo_list;
};
