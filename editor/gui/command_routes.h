// A component's command ids as a table of routes, as the main frame's posts are: one row per id (or
// per range of ids that carry an index), each naming the member that carries it out. A table is
// checked when compiled: no id may have two rows. Message thread only.
#pragma once

#include <cstddef>
#include <span>

namespace tessmar::gui
{

template <class Owner>
struct CommandRoute
{
    int first;
    int last; // the same as first for a single id
    void (Owner::*run)(int id);

    constexpr bool holds(int id) const noexcept { return id >= first && id <= last; }
};

template <class Owner>
constexpr CommandRoute<Owner> route(int id, void (Owner::*run)(int)) noexcept
{
    return { id, id, run };
}

template <class Owner>
constexpr CommandRoute<Owner> route_range(int first, int last, void (Owner::*run)(int)) noexcept
{
    return { first, last, run };
}

template <class Owner, std::size_t N>
constexpr bool routes_are_distinct(const CommandRoute<Owner> (&routes)[N]) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
    {
        if (routes[i].last < routes[i].first)
            return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (routes[i].first <= routes[j].last && routes[j].first <= routes[i].last)
                return false;
    }
    return true;
}

// Runs the row that holds `id`; false when none does.
template <class Owner>
bool run_route(Owner& owner, std::span<const CommandRoute<Owner>> routes, int id)
{
    for (const auto& r : routes)
        if (r.holds(id))
        {
            (owner.*r.run)(id);
            return true;
        }
    return false;
}

} // namespace tessmar::gui
