// A notification flag that also passes every notification on to its own observers, so flags chain:
// parameter -> group of parameters -> whole effect. The observable half comes from a sibling mixin
// through the virtual ObservableInterface base.
#pragma once

#include "fnd/util/NotificationFlagInterface.h"
#include "fnd/util/ObservableInterface.h"

namespace fnd
{
namespace util
{

class NotificationFlagCascadeMixin : public NotificationFlagInterface, public virtual ObservableInterface
{
public:
    NotificationFlagCascadeMixin() = default;
    NotificationFlagCascadeMixin(const NotificationFlagCascadeMixin& other) = default;
    NotificationFlagCascadeMixin(NotificationFlagCascadeMixin&& other) = default;
    ~NotificationFlagCascadeMixin() override = default;
    NotificationFlagCascadeMixin& operator=(const NotificationFlagCascadeMixin& other);
    NotificationFlagCascadeMixin& operator=(NotificationFlagCascadeMixin&& other);

protected:
    void do_update(ObservableInterface& subject) override;
    bool do_get_state() const override;
    // Clears without notifying.
    void do_reset() override;
    // Raises the flag, then notifies the observers (again, even when it was already raised).
    void do_set() override;

private:
    bool _flag = false;
};

} // namespace util
} // namespace fnd
