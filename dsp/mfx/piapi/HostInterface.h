// The host object handed to every effect constructor. The effect keeps the reference (the host must
// outlive it) and never calls it.
#pragma once

namespace mfx
{
namespace piapi
{

class HostInterface
{
public:
    HostInterface() = default;
    HostInterface(const HostInterface& other) = default;
    HostInterface(HostInterface&& other) = default;
    virtual ~HostInterface() = default;
    HostInterface& operator=(const HostInterface& other) = default;
    HostInterface& operator=(HostInterface&& other) = default;
};

} // namespace piapi
} // namespace mfx
