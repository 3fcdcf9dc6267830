/*
 * Holds message boxes, OK/Cancel questions and one-line text questions in a single queue and shows
 * them one after another without blocking the caller. The public calls build a Box and pass it to
 * enqueue, and show_next launches the front one when no other is in progress. When a box ends, by
 * a click or through answer(), its modal callback posts closed to the message loop; that frees the
 * queue, runs the stored action if the resolver agrees and starts the next box. The queue has no
 * lock, so all of this relies on running on the message thread.
 */
#include "async_boxes.h"

#include <deque>

namespace tessmar::gui
{
namespace
{

// Travels by move from the queue into the window's callback and on to closed, so the callback owns
// it while the box is on screen.
struct Box
{
    juce::MessageBoxOptions options;
    AsyncBoxes::Resolver resolve;
    std::function<void(int)> finish;
    // A text question: the field's name, first text and label; `finish_text` replaces `finish`.
    bool asks_text = false;
    juce::String field;
    juce::String initial;
    juce::String label;
    std::function<void(int, const juce::String&)> finish_text;
};

struct BoxQueue
{
    std::deque<Box> waiting;
    // Turns null by itself when JUCE deletes the window.
    juce::Component::SafePointer<juce::AlertWindow> open;
    juce::MessageBoxOptions open_options;
    juce::String text_field; // the open text question's field
    // Stays true from taking a box off the queue until closed runs. `open` can be null earlier,
    // since the window is deleted before the posted closed call arrives, and a box asked for in
    // between must still wait.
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
    // Freed before the action runs, so an action that asks for another box can start the next one
    // at once; busy is then true again and the show_next below does nothing.
    q.busy = false;
    q.open = nullptr;
    q.open_options = {};
    // When the target is gone only the action is dropped; show_next must still run or the boxes
    // behind would stay waiting.
    if (!box.resolve || box.resolve())
        if (box.finish)
            box.finish(result);
    show_next();
}

void show_text_question(Box box)
{
    auto& q = queue();
    const auto& o = box.options;
    auto* window = new juce::AlertWindow(o.getTitle(), o.getMessage(), juce::MessageBoxIconType::NoIcon);
    window->addTextEditor(box.field, box.initial, box.label);
    window->addButton(o.getButtonText(0), 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton(o.getButtonText(1), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    q.open = window;
    q.text_field = box.field;
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    // Copied out because the box itself is moved into the callback.
    const juce::String field = box.field;
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [box = std::move(box), safe, field](int result) mutable
                                {
                                    // The window is deleted after its callbacks have run.
                                    juce::String typed;
                                    if (safe != nullptr)
                                        typed = safe->getTextEditorContents(field);
                                    // Binds the text now, while the window still exists, and so
                                    // turns the text question into the plain form that closed
                                    // understands.
                                    box.finish = [f = std::move(box.finish_text), typed](int r)
                                    {
                                        if (f)
                                            f(r, typed);
                                    };
                                    juce::MessageManager::callAsync([box = std::move(box), result]() mutable
                                                                    { closed(std::move(box), result); });
                                }),
                            true);
}

void show_next()
{
    auto& q = queue();
    if (q.busy || q.waiting.empty())
        return;
    Box box = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.busy = true;
    // A separate copy, because the box is moved away in the same call that reads the options.
    const auto options = box.options;
    q.open_options = options;
    if (box.asks_text)
    {
        show_text_question(std::move(box));
        return;
    }
    juce::AlertWindow::showAsync(options,
                                 [box = std::move(box)](int result) mutable
                                 {
                                     // Let JUCE finish closing this window before the next one opens.
                                     juce::MessageManager::callAsync([box = std::move(box), result]() mutable
                                                                     { closed(std::move(box), result); });
                                 });
    // The new window is picked up as the current modal component. If that is no AlertWindow,
    // `open` stays null and answer() returns false, while busy still holds the queue.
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

void AsyncBoxes::ask_text(const juce::String& title, const juce::String& text, const juce::String& field,
                          const juce::String& initial, const juce::String& label, Resolver resolve,
                          std::function<void(bool, const juce::String&)> action, const juce::String& ok_text,
                          const juce::String& cancel_text)
{
    Box box;
    // The text window takes only the title, message and button texts from these; showing_options
    // returns the whole set.
    box.options = juce::MessageBoxOptions()
                      .withIconType(juce::MessageBoxIconType::NoIcon)
                      .withTitle(title)
                      .withMessage(text)
                      .withButton(ok_text)
                      .withButton(cancel_text);
    box.resolve = std::move(resolve);
    box.asks_text = true;
    box.field = field;
    box.initial = initial;
    box.label = label;
    if (action)
        box.finish_text = [action = std::move(action)](int result, const juce::String& typed)
        { action(result == 1, typed); };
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
    // Ends the box through the same callback as a click. That callback runs later from the message
    // loop, so the action has not run yet when this returns.
    box->exitModalState(result);
    return true;
}

bool AsyncBoxes::answer(int result, const juce::String& typed)
{
    auto* box = showing();
    if (box == nullptr)
        return false;
    // The text goes in before the modal state ends, because the callback reads it from the field.
    // A plain box has no such field and `typed` is ignored.
    if (auto* editor = box->getTextEditor(queue().text_field))
        editor->setText(typed, false);
    box->exitModalState(result);
    return true;
}

} // namespace tessmar::gui
