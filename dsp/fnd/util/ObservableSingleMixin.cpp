/*
 * Passes a change on to the one stored observer address, or to nobody while it is null.
 */
#include "fnd/util/ObservableSingleMixin.h"

#include "fnd/util/ObserverInterface.h"

namespace fnd
{
namespace util
{

ObservableSingleMixin& ObservableSingleMixin::operator=(const ObservableSingleMixin& other)
{
    _observer_ptr = other._observer_ptr;
    return *this;
}

ObservableSingleMixin& ObservableSingleMixin::operator=(ObservableSingleMixin&& other)
{
    // Copied and not cleared in other, so both objects notify the same observer afterwards.
    _observer_ptr = other._observer_ptr;
    return *this;
}

void ObservableSingleMixin::do_add_observer(ObserverInterface& observer)
{
    _observer_ptr = &observer;
}

void ObservableSingleMixin::do_remove_observer(ObserverInterface& observer)
{
    // After adding A and then B, removing A leaves B registered.
    if (_observer_ptr == &observer)
    {
        _observer_ptr = nullptr;
    }
}

void ObservableSingleMixin::do_notify_observers()
{
    if (_observer_ptr != nullptr)
    {
        _observer_ptr->update(*this);
    }
}

} // namespace util
} // namespace fnd
