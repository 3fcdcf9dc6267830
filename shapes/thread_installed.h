// An object the calling thread installs for a scope, found again by whatever that thread runs inside
// it (the engine's callback installs its storages so that code deep below takes from them).
#pragma once

namespace tessmar
{

template <class T>
class ThreadInstalled
{
public:
    // The object installed for the calling thread, or null.
    static T* current() noexcept { return t_current; }

    class Scope
    {
    public:
        explicit Scope(T& object) noexcept
            : _previous(t_current)
        {
            t_current = &object;
        }
        ~Scope() { t_current = _previous; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        T* _previous;
    };

private:
    static inline thread_local T* t_current = nullptr;
};

} // namespace tessmar
