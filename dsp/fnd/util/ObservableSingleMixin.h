// Observable with at most one observer: adding replaces it.
#pragma once

#include "fnd/util/ObservableInterface.h"

namespace fnd
{
namespace util
{

class ObservableSingleMixin : public virtual ObservableInterface
{
public:
    ObservableSingleMixin() = default;
    ObservableSingleMixin(const ObservableSingleMixin& other) = default;
    ObservableSingleMixin(ObservableSingleMixin&& other) = default;
    ~ObservableSingleMixin() override = default;
    ObservableSingleMixin& operator=(const ObservableSingleMixin& other);
    ObservableSingleMixin& operator=(ObservableSingleMixin&& other);

protected:
    void do_add_observer(ObserverInterface& observer) override;
    // Clears the observer only when it is the one given.
    void do_remove_observer(ObserverInterface& observer) override;
    void do_notify_observers() override;

private:
    ObserverInterface* _observer_ptr = nullptr;
};

} // namespace util
} // namespace fnd
