// A bounded undo and redo history of owned snapshots.
//
// The owner keeps its current value itself; the history holds only what came before (undo) and
// what an undo replaced (redo). Each list holds at most kCap entries; the oldest ones go first.
// Used on one thread only (the engine's for knob values, the message thread for shapes).
#pragma once

#include <list>
#include <memory>

template <typename T>
class ChangesManager
{
public:
    static constexpr size_t kCap = 169;

    ChangesManager() = default;
    ~ChangesManager() { Clear(); }
    ChangesManager(const ChangesManager&) = delete;
    ChangesManager& operator=(const ChangesManager&) = delete;

    // Records the state before a change; takes ownership. A new change ends every redo.
    void AddPrevValue(T* value)
    {
        clear_list(redo_list);
        push_capped(undo_list, value);
    }

    void Clear()
    {
        clear_list(undo_list);
        clear_list(redo_list);
    }

    // Undo step: `current` goes to the redo list and the newest undo entry becomes current. False
    // (nothing changed) when there is nothing to undo. The caller owns the new current value.
    bool Undo(T*& current) { return step(undo_list, redo_list, current); }
    bool Redo(T*& current) { return step(redo_list, undo_list, current); }

    size_t undo_count() const noexcept { return undo_list.size(); }
    size_t redo_count() const noexcept { return redo_list.size(); }
    // The entry the next undo or redo would make current (null when none).
    const T* next_undo() const noexcept { return undo_list.empty() ? nullptr : undo_list.back(); }
    const T* next_redo() const noexcept { return redo_list.empty() ? nullptr : redo_list.back(); }

private:
    static void clear_list(std::list<T*>& l)
    {
        for (T* v : l)
            delete v;
        l.clear();
    }

    static void push_capped(std::list<T*>& l, T* value)
    {
        l.push_back(value);
        while (l.size() > kCap)
        {
            delete l.front();
            l.pop_front();
        }
    }

    static bool step(std::list<T*>& from, std::list<T*>& to, T*& current)
    {
        if (from.empty())
            return false;
        push_capped(to, current);
        current = from.back();
        from.pop_back();
        return true;
    }

    std::list<T*> undo_list; // oldest first
    std::list<T*> redo_list; // oldest first
};
