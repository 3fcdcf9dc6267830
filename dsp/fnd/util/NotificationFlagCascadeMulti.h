// Cascading notification flag passing its notifications on to any number of observers (a parameter's flag, observed by group flags).
#pragma once

#include "fnd/util/NotificationFlagCascadeMixin.h"
#include "fnd/util/ObservableMultiMixin.h"

#include <utility>

namespace fnd
{
namespace util
{

class NotificationFlagCascadeMulti : public NotificationFlagCascadeMixin, public virtual ObservableMultiMixin
{
public:
    NotificationFlagCascadeMulti() = default;
    NotificationFlagCascadeMulti(const NotificationFlagCascadeMulti& other) = default;
    NotificationFlagCascadeMulti(NotificationFlagCascadeMulti&& other) = default;
    ~NotificationFlagCascadeMulti() override = default;
    NotificationFlagCascadeMulti& operator=(const NotificationFlagCascadeMulti& other)
    {
        NotificationFlagCascadeMixin::operator=(other);
        ObservableMultiMixin::operator=(other);
        return *this;
    }
    NotificationFlagCascadeMulti& operator=(NotificationFlagCascadeMulti&& other)
    {
        NotificationFlagCascadeMixin::operator=(std::move(other));
        ObservableMultiMixin::operator=(std::move(other));
        return *this;
    }

protected:
    // ObservableInterface hooks come from the observable mixin.
    void do_add_observer(ObserverInterface& observer) override { ObservableMultiMixin::do_add_observer(observer); }
    void do_remove_observer(ObserverInterface& observer) override
    {
        ObservableMultiMixin::do_remove_observer(observer);
    }
    void do_notify_observers() override { ObservableMultiMixin::do_notify_observers(); }
};

} // namespace util
} // namespace fnd
