/*
 * Builds the algorithm table on first use, sorts it and looks entries up by id. Each entry couples
 * an id with two factory functions, one for the plug-in and one for its descriptor.
 */
#include "common/AlgoRegistry.h"

#include "AlgoHeaders.gen.inc"

#include <algorithm>
#include <cstring>

namespace mfx::pi
{

namespace
{

template <typename P, typename D>
AlgoEntry make_entry(const char* id)
{
    AlgoEntry entry;
    // Only the pointer is kept, so id must stay valid as long as the list.
    entry._id = id;
    entry._make = [](piapi::HostInterface& host) -> std::unique_ptr<piapi::PluginInterface>
    { return std::make_unique<P>(host); };
    entry._make_desc = []() -> std::unique_ptr<piapi::PluginDescInterface> { return std::make_unique<D>(); };
    return entry;
}

std::vector<AlgoEntry> build_list()
{
    std::vector<AlgoEntry> list {
#include "AlgoEntries.gen.inc"
    };
    std::sort(list.begin(), list.end(),
              [](const AlgoEntry& a, const AlgoEntry& b) { return std::strcmp(a._id, b._id) < 0; });
    return list;
}

} // namespace

const std::vector<AlgoEntry>& get_algo_list()
{
    // Never modified once built, so pointers returned by find_algo() stay valid.
    static const std::vector<AlgoEntry> list = build_list();
    return list;
}

const AlgoEntry* find_algo(std::string_view id)
{
    for (const auto& entry : get_algo_list())
    {
        if (id == entry._id)
        {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace mfx::pi
