// Observable side of the change-notification family. Observers are held by plain, non-owning
// pointers: an observer must outlive its registration (or remove itself first).
#pragma once

namespace fnd
{
namespace util
{

class ObserverInterface;

class ObservableInterface
{
public:
    ObservableInterface() = default;
    ObservableInterface(const ObservableInterface& other) = default;
    ObservableInterface(ObservableInterface&& other) = default;
    virtual ~ObservableInterface() = default;
    ObservableInterface& operator=(const ObservableInterface& other) = default;
    ObservableInterface& operator=(ObservableInterface&& other) = default;

    void add_observer(ObserverInterface& observer) { do_add_observer(observer); }
    void remove_observer(ObserverInterface& observer) { do_remove_observer(observer); }
    void notify_observers() { do_notify_observers(); }

protected:
    virtual void do_add_observer(ObserverInterface& observer) = 0;
    virtual void do_remove_observer(ObserverInterface& observer) = 0;
    virtual void do_notify_observers() = 0;
};

} // namespace util
} // namespace fnd
