// Text of a parameter of a DSP-library effect (types 60..90), shown through the effect's own
// parameter descriptor. The unit code 10000 + 100 x (type - 60) + index names descriptor
// parameter `index` of effect `type`.
//
// The library effects provide their descriptors through a factory per type, registered once at
// start-up (set_library_desc_factory); a type without a factory has no parameters to show.
#pragma once

#include "catalogue/EffectTypes.gen.h"
#include "mfx/piapi/PluginDescInterface.h"

#include <memory>

namespace tessmar::catalogue
{

// Builds a fresh descriptor of the effect; every conversion uses its own instance. The text uses
// the descriptor's parameters of the global category.
using LibraryDescFactory = std::unique_ptr<mfx::piapi::PluginDescInterface> (*)();

// The factory of a descriptor class with a default constructor.
template <class Desc>
std::unique_ptr<mfx::piapi::PluginDescInterface> make_library_desc()
{
    return std::make_unique<Desc>();
}

constexpr int library_type_first = EffectType::first_library;
constexpr int library_type_last = EffectType::last_library;
constexpr int library_unit_base = 10000;

// Registers (or, with nullptr, removes) the factory of a library type 60..90. Returns false for
// any other type. Safe against concurrent conversions; meant for start-up.
bool set_library_desc_factory(int type, LibraryDescFactory factory) noexcept;
LibraryDescFactory get_library_desc_factory(int type) noexcept;

// Unit code of descriptor parameter `index` of library type `type`.
constexpr int library_unit_code(int type, int index) noexcept
{
    return library_unit_base + 100 * (type - library_type_first) + index;
}

} // namespace tessmar::catalogue

// Writes the value text of descriptor parameter `index` of library effect `type` at normalised
// value `norm` into valueOut (512 bytes, UTF-8, zero-terminated; may be null) and returns the
// descriptor's parameter count. Returns -1 and writes nothing when the type is outside 60..90, has
// no descriptor, or the index is not one of its parameters.
int UNIT_get_RZ_String_from_Norm(int type, int index, float norm, char* valueOut);
