// The editor's read-only view of the host-parameter records.
//
// The engine makes the records before the host sees its parameters and keeps them for the
// processor's whole life, so the view stays valid while any editor exists. What each field of a
// record may be used for, and by which thread, is written in the record (command_post.h).
#pragma once

#include "command_post.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessmar
{

class HostParamView
{
public:
    HostParamView() = default;
    // Implicit, so a list of records can stand for its view (tests build their own lists).
    HostParamView(const std::vector<KALP_HOST_PARAM*>* records) noexcept
        : _records(records)
    {
    }

    // Whether the processor handed over a list at all (none without an effect tree).
    bool attached() const noexcept { return _records != nullptr; }
    size_t size() const noexcept { return _records != nullptr ? _records->size() : 0; }
    // Whether a host-parameter position lies inside the list (its record may still be null).
    bool contains(int64_t position) const noexcept { return position >= 0 && static_cast<size_t>(position) < size(); }
    // The record at a host-parameter position; null outside the list or for a missing record.
    const KALP_HOST_PARAM* at(int64_t position) const noexcept
    {
        if (!contains(position))
            return nullptr;
        return (*_records)[static_cast<size_t>(position)];
    }

private:
    const std::vector<KALP_HOST_PARAM*>* _records = nullptr;
};

} // namespace tessmar
