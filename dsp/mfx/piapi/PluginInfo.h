// What an effect descriptor tells about its effect type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mfx
{
namespace piapi
{

class PluginInfo
{
public:
    std::string _unique_id;             // short lower-case word, e.g. "delay1"
    std::string _name;                  // display names, a "\n"-separated variant list
    std::vector<std::string> _tag_list; // classification tags, possibly none
    int32_t _code = 0;                  // descriptor data that nothing in the program reads
};

} // namespace piapi
} // namespace mfx
