/*
 * Stores a flag and relays each set to the observers; an update from an observed subject takes the
 * same path through do_set.
 */
#include "fnd/util/NotificationFlagCascadeMixin.h"

namespace fnd
{
namespace util
{

NotificationFlagCascadeMixin& NotificationFlagCascadeMixin::operator=(const NotificationFlagCascadeMixin& other)
{
    // Only the state is copied, and observers aren't notified.
    _flag = other._flag;
    return *this;
}

NotificationFlagCascadeMixin& NotificationFlagCascadeMixin::operator=(NotificationFlagCascadeMixin&& other)
{
    _flag = other._flag;
    return *this;
}

void NotificationFlagCascadeMixin::do_update(ObservableInterface& /*subject*/)
{
    do_set();
}

bool NotificationFlagCascadeMixin::do_get_state() const
{
    return _flag;
}

void NotificationFlagCascadeMixin::do_reset()
{
    _flag = false;
}

void NotificationFlagCascadeMixin::do_set()
{
    // Raised before notifying, so observers that query it see it set.
    _flag = true;
    notify_observers();
}

} // namespace util
} // namespace fnd
