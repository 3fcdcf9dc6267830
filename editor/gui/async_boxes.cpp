#include "async_boxes.h"

#include <deque>

namespace tessmar::gui
{
namespace
{

struct Box
{
    juce::MessageBoxOptions options;
    AsyncBoxes::Resolver resolve;
    std::function<void(int)> finish;
};

struct BoxQueue
{
    std::deque<Box> waiting;
    juce::Component::SafePointer<juce::AlertWindow> open;
    juce::MessageBoxOptions open_options;
    bool busy = false;
};

BoxQueue& queue()
{
    static BoxQueue q;
    return q;
}

void show_next();

void closed(Box box, int result)
{
    auto& q = queue();
    q.busy = false;
    q.open = nullptr;
    q.open_options = {};
    if (!box.resolve || box.resolve())
        if (box.finish)
            box.finish(result);
    show_next();
}

void show_next()
{
    auto& q = queue();
    if (q.busy || q.waiting.empty())
        return;
    Box box = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.busy = true;
    const auto options = box.options;
    q.open_options = options;
    juce::AlertWindow::showAsync(options,
                                 [box = std::move(box)](int result) mutable
                                 {
                                     // Let JUCE finish closing this window before the next one opens.
                                     juce::MessageManager::callAsync([box = std::move(box), result]() mutable
                                                                     { closed(std::move(box), result); });
                                 });
    if (auto* modal = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
        q.open = modal;
}

void enqueue(Box box)
{
    queue().waiting.push_back(std::move(box));
    show_next();
}

} // namespace

void AsyncBoxes::show_message(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                              Resolver resolve, std::function<void()> on_close)
{
    Box box;
    box.options = juce::MessageBoxOptions().withIconType(icon).withTitle(title).withMessage(text).withButton("OK");
    box.resolve = std::move(resolve);
    if (on_close)
        box.finish = [on_close = std::move(on_close)](int) { on_close(); };
    enqueue(std::move(box));
}

void AsyncBoxes::show_ok_cancel(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                                Resolver resolve, std::function<void(bool)> action, const juce::String& ok_text,
                                const juce::String& cancel_text)
{
    Box box;
    box.options =
        juce::MessageBoxOptions().withIconType(icon).withTitle(title).withMessage(text).withButton(ok_text).withButton(
            cancel_text);
    box.resolve = std::move(resolve);
    if (action)
        box.finish = [action = std::move(action)](int result) { action(result == 1); };
    enqueue(std::move(box));
}

juce::AlertWindow* AsyncBoxes::showing()
{
    return queue().open.getComponent();
}

juce::MessageBoxOptions AsyncBoxes::showing_options()
{
    return showing() != nullptr ? queue().open_options : juce::MessageBoxOptions();
}

int AsyncBoxes::queued()
{
    return static_cast<int>(queue().waiting.size());
}

bool AsyncBoxes::answer(int result)
{
    auto* box = showing();
    if (box == nullptr)
        return false;
    box->exitModalState(result);
    return true;
}

} // namespace tessmar::gui
