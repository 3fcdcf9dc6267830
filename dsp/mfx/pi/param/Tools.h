// Helpers shared by the parameter descriptors.
#pragma once

#include <string>

namespace mfx
{
namespace pi
{
namespace param
{

class Tools
{
public:
    // From a "\n"-separated list of variants of different lengths, in any order: the longest variant
    // of at most max_len characters (UTF-8 code points), or when none fits the shortest one cut to
    // max_len characters. Empty variants are skipped; ties keep the earlier variant. Empty text: "".
    static std::string print_name_bestfit(unsigned long max_len, const char* txt);

    // Same rule for the descriptors' get_name / get_unit: len 0 gives the whole list unchanged.
    static std::string get_name_variant(const std::string& list, int len);

    // Formats a name template with the descriptor's index passed to every conversion it holds, into
    // at most 1023 bytes, never cutting a UTF-8 character.
    static std::string format_name(const char* name_template, int index);
};

} // namespace param
} // namespace pi
} // namespace mfx
