// Observer side of the change-notification family: something that wants to hear about changes of an
// observable. Public calls forward to protected do_ hooks, as everywhere in the library.
#pragma once

namespace fnd
{
namespace util
{

class ObservableInterface;

class ObserverInterface
{
public:
    ObserverInterface() = default;
    ObserverInterface(const ObserverInterface& other) = default;
    ObserverInterface(ObserverInterface&& other) = default;
    virtual ~ObserverInterface() = default;
    ObserverInterface& operator=(const ObserverInterface& other) = default;
    ObserverInterface& operator=(ObserverInterface&& other) = default;

    // Called by an observable when it changed. [caller's thread]
    void update(ObservableInterface& subject) { do_update(subject); }

protected:
    virtual void do_update(ObservableInterface& subject) = 0;
};

} // namespace util
} // namespace fnd
