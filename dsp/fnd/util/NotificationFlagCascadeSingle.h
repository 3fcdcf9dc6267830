// Cascading notification flag passing its notifications on to one observer (usually the effect's main flag).
#pragma once

#include "fnd/util/NotificationFlagCascadeMixin.h"
#include "fnd/util/ObservableSingleMixin.h"

#include <utility>

namespace fnd
{
namespace util
{

// Combines NotificationFlagCascadeMixin with a slot for one observer, so that the flag can pass
// changes on to an object it does not own. The three hooks forward to ObservableSingleMixin
// through qualified calls, which bypass virtual dispatch and so cannot end up back in themselves.
// Assignment runs through both direct bases in turn.
class NotificationFlagCascadeSingle : public NotificationFlagCascadeMixin, public virtual ObservableSingleMixin
{
public:
    NotificationFlagCascadeSingle() = default;
    NotificationFlagCascadeSingle(const NotificationFlagCascadeSingle& other) = default;
    NotificationFlagCascadeSingle(NotificationFlagCascadeSingle&& other) = default;
    ~NotificationFlagCascadeSingle() override = default;
    NotificationFlagCascadeSingle& operator=(const NotificationFlagCascadeSingle& other)
    {
        NotificationFlagCascadeMixin::operator=(other);
        // This brings the observer pointer along, so both flags then report to the same observer.
        ObservableSingleMixin::operator=(other);
        return *this;
    }
    NotificationFlagCascadeSingle& operator=(NotificationFlagCascadeSingle&& other)
    {
        NotificationFlagCascadeMixin::operator=(std::move(other));
        // The single-observer move copies the pointer too, so the moved-from flag stays connected.
        ObservableSingleMixin::operator=(std::move(other));
        return *this;
    }

protected:
    // ObservableInterface hooks come from the observable mixin.
    void do_add_observer(ObserverInterface& observer) override { ObservableSingleMixin::do_add_observer(observer); }
    void do_remove_observer(ObserverInterface& observer) override
    {
        ObservableSingleMixin::do_remove_observer(observer);
    }
    void do_notify_observers() override { ObservableSingleMixin::do_notify_observers(); }
};

} // namespace util
} // namespace fnd
