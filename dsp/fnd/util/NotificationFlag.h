// The plain notification flag: the end of a notification chain, tested and cleared by its owner.
#pragma once

#include "fnd/util/NotificationFlagInterface.h"

namespace fnd
{
namespace util
{

class NotificationFlag : public NotificationFlagInterface
{
public:
    NotificationFlag() = default;
    NotificationFlag(const NotificationFlag& other) = default;
    NotificationFlag(NotificationFlag&& other) = default;
    ~NotificationFlag() override = default;
    NotificationFlag& operator=(const NotificationFlag& other) = default;
    NotificationFlag& operator=(NotificationFlag&& other) = default;

protected:
    void do_update(ObservableInterface& /*subject*/) override { do_set(); }
    bool do_get_state() const override { return _flag; }
    void do_reset() override { _flag = false; }
    void do_set() override { _flag = true; }

private:
    bool _flag = false;
};

} // namespace util
} // namespace fnd
