/*
 * Keeps a duplicate-free list of observer addresses and walks it to pass on a change. Adding and
 * removing both search the list linearly by address. Removing an observer that is not registered
 * does nothing.
 */
#include "fnd/util/ObservableMultiMixin.h"

#include "fnd/util/ObserverInterface.h"

#include <algorithm>

namespace fnd
{
namespace util
{

// Written by hand: the defaulted forms would assign the (empty) virtual base more than once.
ObservableMultiMixin& ObservableMultiMixin::operator=(const ObservableMultiMixin& other)
{
    // Only pointers are copied, so both objects then notify the same observers.
    _observer_list = other._observer_list;
    return *this;
}

ObservableMultiMixin& ObservableMultiMixin::operator=(ObservableMultiMixin&& other)
{
    _observer_list = std::move(other._observer_list);
    return *this;
}

void ObservableMultiMixin::do_add_observer(ObserverInterface& observer)
{
    const auto it = std::find(_observer_list.begin(), _observer_list.end(), &observer);
    if (it == _observer_list.end())
    {
        _observer_list.push_back(&observer);
    }
}

void ObservableMultiMixin::do_remove_observer(ObserverInterface& observer)
{
    const auto it = std::find(_observer_list.begin(), _observer_list.end(), &observer);
    if (it != _observer_list.end())
    {
        _observer_list.erase(it);
    }
}

void ObservableMultiMixin::do_notify_observers()
{
    ObservableInterface& subject = *this;
    // An update() must not add or remove observers on this object, as that can invalidate the
    // iterators of the running loop.
    for (ObserverInterface* observer : _observer_list)
    {
        observer->update(subject);
    }
}

} // namespace util
} // namespace fnd
