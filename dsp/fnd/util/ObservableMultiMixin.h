// Observable with any number of observers, notified in the order they were added.
#pragma once

#include "fnd/util/ObservableInterface.h"

#include <vector>

namespace fnd
{
namespace util
{

class ObservableMultiMixin : public virtual ObservableInterface
{
public:
    ObservableMultiMixin() = default;
    ObservableMultiMixin(const ObservableMultiMixin& other) = default;
    ObservableMultiMixin(ObservableMultiMixin&& other) = default;
    ~ObservableMultiMixin() override = default;
    ObservableMultiMixin& operator=(const ObservableMultiMixin& other);
    ObservableMultiMixin& operator=(ObservableMultiMixin&& other);

protected:
    // Adding an observer that is already registered does nothing. May throw std::bad_alloc.
    void do_add_observer(ObserverInterface& observer) override;
    // Removes the first occurrence and keeps the order of the others.
    void do_remove_observer(ObserverInterface& observer) override;
    void do_notify_observers() override;

private:
    std::vector<ObserverInterface*> _observer_list;
};

} // namespace util
} // namespace fnd
