// Text of a parameter of a DSP-library effect (types 60..90), shown through the effect's own
// parameter descriptor. The unit code 10000 + 100 x (type - 60) + index names descriptor
// parameter `index` of effect `type`.
//
// The library effects provide their descriptors through a factory per type, registered once at
// start-up (set_library_desc_factory); a type without a factory has no parameters to show.
#pragma once

#include <memory>
#include <string>

namespace tessmar::catalogue
{

// The view of one library effect's descriptor that the value text needs: its parameters of the
// global category.
class LibraryParamDesc
{
public:
    virtual ~LibraryParamDesc() = default;

    virtual int get_nbr_param() const = 0;
    // The callers check the index against get_nbr_param first.
    virtual double conv_nrm_to_nat(int index, double nrm) const = 0;
    // The natural value in the descriptor's display format, at most max_len bytes.
    virtual std::string conv_nat_to_str(int index, double nat, int max_len) const = 0;
    // The variant of the unit list that best fits max_len characters.
    virtual std::string get_unit(int index, int max_len) const = 0;
};

// Builds a fresh descriptor; every conversion uses its own instance.
using LibraryDescFactory = std::unique_ptr<LibraryParamDesc> (*)();

constexpr int library_type_first = 60;
constexpr int library_type_last = 90;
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
