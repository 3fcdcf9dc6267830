// An observer that remembers, as one boolean, that a change happened since it was last reset.
#pragma once

#include "fnd/util/ObserverInterface.h"

namespace fnd
{
namespace util
{

class NotificationFlagInterface : public ObserverInterface
{
public:
    NotificationFlagInterface() = default;
    NotificationFlagInterface(const NotificationFlagInterface& other) = default;
    NotificationFlagInterface(NotificationFlagInterface&& other) = default;
    ~NotificationFlagInterface() override = default;
    NotificationFlagInterface& operator=(const NotificationFlagInterface& other) = default;
    NotificationFlagInterface& operator=(NotificationFlagInterface&& other) = default;

    bool get_state() const { return do_get_state(); }
    // Clears the flag (never notifies anybody).
    void reset() { do_reset(); }
    // Raises the flag as an update would.
    void set() { do_set(); }

protected:
    void do_update(ObservableInterface& subject) override = 0;
    virtual bool do_get_state() const = 0;
    virtual void do_reset() = 0;
    virtual void do_set() = 0;
};

} // namespace util
} // namespace fnd
