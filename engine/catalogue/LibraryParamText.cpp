/*
 * Keeps one factory pointer per library type and uses it to turn a normalised value into text.
 * Registration and lookup share the table and the same type check, and the table is the only state
 * kept between calls. A conversion fetches the factory, builds a descriptor for this call alone,
 * checks the index against it and only then formats.
 */
#include "catalogue/LibraryParamText.h"

#include "catalogue/LabelText.h"

#include <atomic>
#include <cstring>
#include <string>

namespace tessmar::catalogue
{

namespace
{

constexpr int library_type_count = library_type_last - library_type_first + 1;

std::atomic<LibraryDescFactory> g_factories[library_type_count] = {};

bool is_library_type(int type) noexcept
{
    return type >= library_type_first && type <= library_type_last;
}

} // namespace

bool set_library_desc_factory(int type, LibraryDescFactory factory) noexcept
{
    if (!is_library_type(type))
        return false;
    // Pairs with the acquire load in the getter: a thread that sees the pointer also sees what was
    // written before registration.
    g_factories[type - library_type_first].store(factory, std::memory_order_release);
    return true;
}

LibraryDescFactory get_library_desc_factory(int type) noexcept
{
    if (!is_library_type(type))
        return nullptr;
    return g_factories[type - library_type_first].load(std::memory_order_acquire);
}

} // namespace tessmar::catalogue

int UNIT_get_RZ_String_from_Norm(int type, int index, float norm, char* valueOut)
{
    using namespace tessmar::catalogue;

    const LibraryDescFactory factory = get_library_desc_factory(type);
    if (factory == nullptr)
        return -1;
    const std::unique_ptr<mfx::piapi::PluginDescInterface> desc = factory();
    if (desc == nullptr)
        return -1;
    const int count = desc->get_nbr_param(mfx::piapi::ParamCateg_GLOBAL);
    if (index < 0 || index >= count)
        return -1;
    // A null buffer asks for the count only, yet the index has to be valid even then.
    if (valueOut == nullptr)
        return count;

    constexpr int max_len = 512;
    const mfx::piapi::ParamDescInterface& param = desc->get_param_info(mfx::piapi::ParamCateg_GLOBAL, index);
    const double nat = param.conv_nrm_to_nat(static_cast<double>(norm));
    const std::string number = param.conv_nat_to_str(nat, max_len);
    const std::string unit = param.get_unit(max_len);

    // Signs go, decimal commas become points; one space, then the unit (even an empty one).
    std::string text;
    text.reserve(number.size() + 1 + unit.size());
    // A minus sign stays: "+3,50" with unit "dB" becomes "3.50 dB".
    for (const char c : number)
    {
        if (c == '+')
            continue;
        text.push_back(c == ',' ? '.' : c);
    }
    text.push_back(' ');
    text += unit;

    // One of the 512 bytes is reserved for the terminator.
    const size_t n = utf8_fit(text, max_len - 1);
    std::memcpy(valueOut, text.data(), n);
    valueOut[n] = '\0';
    return count;
}
