/*
 * Inspects a running component tree and operates its popup menus. watch_paints hangs a small
 * recorder on components through JUCE's cached-image hook, and the last_paint functions and the
 * component listing read the times back from there, so they find none until it has run. Menus are
 * recognised by accessibility role, not by class. Listing and picking gather the items with the
 * same walk, so a position in the list is the number to pick.
 */
#include "component_probe.h"

#include "gui/gui_clock.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace editor_host
{

namespace
{

// Paints the component as JUCE would without a cached image, and keeps the time.
class PaintWatcher : public juce::CachedComponentImage
{
public:
    explicit PaintWatcher(juce::Component& owner)
        : _owner(owner)
    {
    }
    // Children paint inside this call, so a parent's span includes theirs. The ticks are stored
    // only after painting returns, while last_ms holds the time it began.
    void paint(juce::Graphics& g) override
    {
        last_ms = tessmar::gui::GuiClock::now_ms();
        const auto start = juce::Time::getHighResolutionTicks();
        _owner.paintEntireComponent(g, true);
        last_ticks = { start, juce::Time::getHighResolutionTicks() };
    }
    // True lets JUCE carry on with the repaint; false would make it stop there, and the component
    // would not be redrawn.
    bool invalidateAll() override { return true; }
    bool invalidate(const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    std::optional<uint32_t> last_ms;
    std::optional<std::pair<int64_t, int64_t>> last_ticks;

private:
    juce::Component& _owner;
};

// typeid on the reference gives the object's real class. The demangled text is allocated with
// malloc, hence std::free; when demangling fails, the raw name is used.
juce::String class_name(const juce::Component& c)
{
    int status = 0;
    const char* mangled = typeid(c).name();
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name != nullptr ? juce::String(name.get()) : juce::String(mangled);
}

juce::String label(const juce::Component& c)
{
    return c.getComponentID().isNotEmpty() ? c.getComponentID() : class_name(c);
}


// Writes each child before its own children. A hidden child drops its whole subtree, and the
// component first passed in gets no line, only its place in the path.
void describe(juce::Component& root, juce::Component& c, const juce::String& path, juce::String& out)
{
    for (auto* child : c.getChildren())
    {
        if (!child->isVisible())
            continue;
        const auto child_path = path + "/" + label(*child);
        const auto painted = last_paint_ms(*child);
        out << "component " << child_path << " " << rect(root.getLocalArea(child, child->getLocalBounds()))
            << " painted " << (painted ? juce::String(*painted) : juce::String("never")) << "\n";
        describe(root, *child, child_path, out);
    }
}

juce::AccessibilityRole role_of(juce::Component& c)
{
    auto* handler = c.getAccessibilityHandler();
    return handler != nullptr ? handler->getRole() : juce::AccessibilityRole::unspecified;
}

// Depth first, and this order defines the item numbers. A hidden item is not counted, but its
// children are still searched.
void collect_items(juce::Component& c, std::vector<juce::Component*>& items)
{
    for (auto* child : c.getChildren())
    {
        if (child->isVisible() && role_of(*child) == juce::AccessibilityRole::menuItem)
            items.push_back(child);
        collect_items(*child, items);
    }
}

} // namespace

juce::String rect(juce::Rectangle<int> r)
{
    return juce::String(r.getX()) + " " + juce::String(r.getY()) + " " + juce::String(r.getWidth()) + " " +
           juce::String(r.getHeight());
}

// The root itself gets no watcher. An existing cached image is kept, so repeated calls preserve
// the recorded times, yet the walk still goes below it to reach new children.
void watch_paints(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (child->getCachedComponentImage() == nullptr)
            child->setCachedComponentImage(new PaintWatcher(*child));
        watch_paints(*child);
    }
}

// None means either no paint so far or no watcher, as when the component has a cached image of
// another kind.
std::optional<uint32_t> last_paint_ms(juce::Component& component)
{
    if (auto* watcher = dynamic_cast<PaintWatcher*>(component.getCachedComponentImage()))
        return watcher->last_ms;
    return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> last_paint_ticks(juce::Component& component)
{
    if (auto* watcher = dynamic_cast<PaintWatcher*>(component.getCachedComponentImage()))
        return watcher->last_ticks;
    return std::nullopt;
}

// Depth first, hidden components included; with duplicate IDs the first one met wins.
juce::Component* find_component(juce::Component& root, const juce::String& name)
{
    if (root.getComponentID() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = find_component(*child, name))
            return found;
    return nullptr;
}

juce::String describe_components(juce::Component& root)
{
    juce::String out;
    describe(root, root, label(root), out);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window != nullptr && window != &root && window->isShowing())
            out << "window " << label(*window) << " " << rect(window->getScreenBounds()) << "\n";
    // The items of each open popup menu, the menu opened first first.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i);
            c != nullptr && c->isShowing() && role_of(*c) == juce::AccessibilityRole::popupMenu)
        {
            std::vector<juce::Component*> items;
            collect_items(*c, items);
            for (auto* item : items)
            {
                // Not null here: collect_items takes only components whose handler reported the
                // menu item role.
                const auto* handler = item->getAccessibilityHandler();
                out << "menu-item " << handler->getTitle() << "\n";
                if (handler->getCurrentState().isChecked())
                    out << "menu-ticked " << handler->getTitle() << "\n";
            }
        }
    return out;
}

juce::String pick_menu_item(const juce::String& which)
{
    auto& desktop = juce::Desktop::getInstance();
    juce::Component* menu = nullptr;
    // Counts down because the desktop keeps its front window last, so an open submenu is found
    // before its parent.
    for (int i = desktop.getNumComponents(); --i >= 0 && menu == nullptr;)
        if (auto* c = desktop.getComponent(i);
            c != nullptr && c->isShowing() && role_of(*c) == juce::AccessibilityRole::popupMenu)
            menu = c;
    if (menu == nullptr)
        return "no popup menu is open";
    std::vector<juce::Component*> items;
    collect_items(*menu, items);
    juce::Component* item = nullptr;
    // Digits alone are always a position, so an item titled "12" cannot be picked by its text.
    // With 3 items, 0 and 4 leave item null and give the error below.
    if (which.containsOnly("0123456789") && which.isNotEmpty())
    {
        const int n = which.getIntValue();
        if (n >= 1 && n <= static_cast<int>(items.size()))
            item = items[static_cast<size_t>(n - 1)];
    }
    else
    {
        for (auto* c : items)
            if (item == nullptr && c->getAccessibilityHandler()->getTitle() == which)
                item = c;
    }
    if (item == nullptr)
        return "the menu has no item " + which + " (" + juce::String(static_cast<int>(items.size())) + " items)";
    if (!item->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press))
        return "menu item " + which + " cannot be picked";
    return {};
}

} // namespace editor_host
