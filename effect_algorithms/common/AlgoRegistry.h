// The registered effect algorithms, for the tools and tests that walk all of them. An algorithm
// joins with one tessmar_add_algo call in its folder's algo.cmake.
#pragma once

#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginDescInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <memory>
#include <string_view>
#include <vector>

namespace mfx::pi
{

class AlgoEntry
{
public:
    using MakeFnc = std::unique_ptr<piapi::PluginInterface> (*)(piapi::HostInterface& host);
    using MakeDescFnc = std::unique_ptr<piapi::PluginDescInterface> (*)();

    const char* _id = ""; // the descriptor's unique id
    MakeFnc _make = nullptr;
    MakeDescFnc _make_desc = nullptr;
};

// Every registered algorithm, sorted by id.
const std::vector<AlgoEntry>& get_algo_list();

// Null when no algorithm has that id.
const AlgoEntry* find_algo(std::string_view id);

} // namespace mfx::pi
