#include "launcher.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace tessmar::gui
{
namespace
{

// Keeps the started openers until they exit, so none is left a zombie.
class Reaper : public juce::Timer, private juce::DeletedAtShutdown
{
public:
    ~Reaper() override
    {
        stopTimer();
        instance = nullptr;
    }

    static inline Reaper* instance = nullptr;

    void add(std::unique_ptr<juce::ChildProcess> process)
    {
        _running.push_back(std::move(process));
        if (!isTimerRunning())
            startTimer(250);
    }

    int count()
    {
        reap();
        return static_cast<int>(_running.size());
    }

    void timerCallback() override
    {
        reap();
        if (_running.empty())
            stopTimer();
    }

    juce::String program = "xdg-open";

private:
    void reap()
    {
        std::erase_if(_running, [](const std::unique_ptr<juce::ChildProcess>& p) { return !p->isRunning(); });
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> _running;
};

// Deleted with JUCE's GUI shutdown, before the timer thread goes.
Reaper& reaper()
{
    if (Reaper::instance == nullptr)
        Reaper::instance = new Reaper();
    return *Reaper::instance;
}

} // namespace

bool Launcher::open(const juce::String& target)
{
    if (target.isEmpty())
        return false;
    auto process = std::make_unique<juce::ChildProcess>();
    // An argument list is passed to execvp as it is: no shell sees the target.
    if (!process->start(juce::StringArray { reaper().program, target }, 0))
        return false;
    reaper().add(std::move(process));
    return true;
}

void Launcher::set_program(const juce::String& program)
{
    reaper().program = program.isEmpty() ? juce::String("xdg-open") : program;
}

juce::String Launcher::program()
{
    return reaper().program;
}

int Launcher::running()
{
    return reaper().count();
}

} // namespace tessmar::gui
