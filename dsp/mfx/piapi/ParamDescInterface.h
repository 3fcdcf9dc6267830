// Describes one parameter: names and unit (variant lists), natural range, the law between the
// normalised value 0..1 carried by events and the natural value the algorithm uses, and the
// conversions to and from display text. Immutable after construction: any thread may read it.
#pragma once

#include <cstdint>
#include <string>

namespace mfx
{
namespace piapi
{

class ParamDescInterface
{
public:
    enum Range : int
    {
        Range_CONTINUOUS = 0,
        Range_DISCRETE = 1
    };

    ParamDescInterface() = default;
    ParamDescInterface(const ParamDescInterface& other) = default;
    ParamDescInterface(ParamDescInterface&& other) = default;
    virtual ~ParamDescInterface() = default;
    ParamDescInterface& operator=(const ParamDescInterface& other) = default;
    ParamDescInterface& operator=(ParamDescInterface&& other) = default;

    // len 0: the whole variant list; otherwise the longest variant of at most len characters, or the
    // shortest one cut to len characters.
    std::string get_name(int len) const { return do_get_name(len); }
    std::string get_unit(int len) const { return do_get_unit(len); }
    int get_range() const { return do_get_range(); }
    int get_categ() const { return do_get_categ(); }
    int32_t get_flags() const { return do_get_flags(); }
    double get_nat_min() const { return do_get_nat_min(); }
    double get_nat_max() const { return do_get_nat_max(); }
    // Display text of a natural value, at most len bytes (len 0: no limit below 1024), never cutting
    // a UTF-8 character.
    std::string conv_nat_to_str(double nat, int len) const { return do_conv_nat_to_str(nat, len); }
    // Parses display text; true with nat set on success, false on unreadable text.
    bool conv_str_to_nat(double& nat, const std::string& txt) const { return do_conv_str_to_nat(nat, txt); }
    double conv_nrm_to_nat(double nrm) const { return do_conv_nrm_to_nat(nrm); }
    double conv_nat_to_nrm(double nat) const { return do_conv_nat_to_nrm(nat); }

protected:
    virtual std::string do_get_name(int len) const = 0;
    virtual std::string do_get_unit(int len) const = 0;
    virtual int do_get_range() const = 0;
    virtual int do_get_categ() const = 0;
    virtual int32_t do_get_flags() const = 0;
    virtual double do_get_nat_min() const = 0;
    virtual double do_get_nat_max() const = 0;
    virtual std::string do_conv_nat_to_str(double nat, int len) const = 0;
    virtual bool do_conv_str_to_nat(double& nat, const std::string& txt) const = 0;
    virtual double do_conv_nrm_to_nat(double nrm) const = 0;
    virtual double do_conv_nat_to_nrm(double nat) const = 0;
};

} // namespace piapi
} // namespace mfx
