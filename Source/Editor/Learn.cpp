/*
 * Turns right clicks and menu keys below a root component into a menu that starts, forgets or
 * lists controller assignments. Choosing to learn marks the control as waiting and covers it with
 * a badge; the outcome arrives later as a change message, which reports it and removes the badge.
 * The mappings stay in the MidiLearn object, and this class keeps only what it shows. It registers
 * itself with the root and with that object until its destructor runs, so both must outlive it.
 */
#include "Learn.h"

#include "Controls.h"
#include "Palette.h"

namespace nimbra::ui
{
namespace
{
// An area of the root in the coordinates of its child `child`, which may be scaled as the root
// scales every child it lays out.
juce::Rectangle<int> inChildSpace(const juce::Component& child, juce::Rectangle<int> rootArea)
{
    // Undoes the child's own scale: for a child scaled by 1.5, a root area 300 wide becomes 200
    // wide. Rounding outwards keeps the whole area covered.
    return rootArea.toFloat().transformedBy(child.getTransform().inverted()).getSmallestIntegerContainer();
}
} // namespace

LearnMenu::LearnMenu(MidiLearn& learned, juce::Component& owner, Say message)
    : learn(learned), root(owner), say(std::move(message))
{
    root.addMouseListener(this, true);
    root.addKeyListener(this);
    root.addChildComponent(badge);
    root.addChildComponent(mappingList);
    root.addComponentListener(this);
    mappingList.onClose = [this] { showList(false); };
    learn.addChangeListener(this);
    // Starts from the present count, so refusals from before this menu existed are not announced.
    shownRefusals = learn.refusals();
}

LearnMenu::~LearnMenu()
{
    learn.removeChangeListener(this);
    root.removeComponentListener(this);
    root.removeKeyListener(this);
    root.removeMouseListener(this);
    // Cancels only while a control of this menu is waiting.
    if (waiting() != nullptr)
        learn.cancel();
}

juce::Component* LearnMenu::learnableAt(juce::Component* component)
{
    // A click often lands on an inner part, such as a dial's value box, so the search climbs to
    // the nearest marked parent.
    for (; component != nullptr; component = component->getParentComponent())
        if (!learnableIds(*component).isEmpty())
            return component;
    return nullptr;
}

juce::String LearnMenu::refusalText(int number)
{
    // The last branch takes every number except 1, 11 and 64, so another kind of refused
    // controller needs its own branch.
    const juce::String meaning = number == 1    ? "the modulation wheel"
                                 : number == 11 ? "expression"
                                 : number == 64 ? "the sustain pedal"
                                                : "a channel mode message";
    return "CC " + juce::String(number) + " is " + meaning + ": move another control";
}

juce::PopupMenu LearnMenu::menuFor(const juce::Component& control) const
{
    juce::PopupMenu menu;
    const auto ids = learnableIds(control);
    for (int n = 0; n < ids.size(); ++n)
    {
        const int parameter = learn.parameterIndex(ids[n]);
        const auto mapping = learn.mappingOf(parameter);
        // A control of one parameter says no more; the pad names its axes.
        const auto suffix = ids.size() > 1 ? " (" + learn.parameterName(parameter) + ")" : juce::String();
        // Items count from 1 because the framework reports 0 for a dismissed menu; choose
        // subtracts the 1 again. A control must have fewer than 100 parameters, or its items would
        // run into listItem.
        menu.addItem(n + 1, (mapping ? "Forget CC " + juce::String(mapping->controller)
                                     : juce::String("Learn MIDI controller")) +
                                suffix);
    }
    menu.addSeparator();
    menu.addItem(listItem, "MIDI controllers...");
    return menu;
}

void LearnMenu::choose(juce::Component& control, int item)
{
    const auto ids = learnableIds(control);
    if (item == listItem)
        return showList(true);
    if (item < 1 || item > ids.size())
        return;
    const int parameter = learn.parameterIndex(ids[item - 1]);
    // The mapping is looked up again, so the state at the time of the pick decides between
    // forgetting and learning, not the text the menu showed.
    if (const auto mapping = learn.mappingOf(parameter))
    {
        learn.forget(parameter);
        say("CC " + juce::String(mapping->controller) + " forgotten");
        return;
    }
    learn.learn(parameter);
    waitingControl = &control;
    badge.setBounds(inChildSpace(badge, root.getLocalArea(&control, control.getLocalBounds())));
    badge.setVisible(true);
    // Comes to the front without taking the keyboard focus from the control.
    badge.toFront(false);
    say("Move a controller for " + learn.parameterName(parameter) + " (Escape cancels)");
}

void LearnMenu::open(juce::Component& control)
{
    menuFor(control).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&control),
        [this, safe = juce::Component::SafePointer<juce::Component>(&control)](int item)
        {
            if (safe != nullptr)
                choose(*safe, item);
        });
}

void LearnMenu::showList(bool show)
{
    // Fits the list to the root's current size before it is shown.
    componentMovedOrResized(root, false, true);
    mappingList.setVisible(show);
    if (show)
    {
        mappingList.toFront(true);
        mappingList.grabKeyboardFocus();
    }
}

void LearnMenu::componentMovedOrResized(juce::Component&, bool, bool)
{
    const auto area = inChildSpace(mappingList, root.getLocalBounds());
    // In an unscaled root of 960 by 640 the insets are 40 and 80, which leaves a list of 880 by
    // 480.
    mappingList.setBounds(area.reduced(area.getWidth() / 24, area.getHeight() / 8));
}

void LearnMenu::cancel()
{
    learn.cancel();
    waitingControl = nullptr;
    badge.setVisible(false);
    say("Learning cancelled");
}

void LearnMenu::mouseDown(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        return;
    // While a control waits, a right click anywhere below the root only cancels; it opens no new
    // menu.
    if (waiting() != nullptr)
        return cancel();
    if (auto* control = learnableAt(e.eventComponent))
        open(*control);
}

bool LearnMenu::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // Escape is consumed only while a control waits, so at other times it stays available to other
    // handlers.
    if (key == juce::KeyPress::escapeKey && waiting() != nullptr)
    {
        cancel();
        return true;
    }
    // The context-menu key (X11's Menu keysym as the framework reports it) or Shift+F10.
    const int extended = juce::KeyPress::F1Key & ~0xff; // the framework's flag for keys without a character
    const int menuKey = extended | 0x67;
    const bool menu = key.getKeyCode() == menuKey ||
                      (key.getKeyCode() == juce::KeyPress::F10Key && key.getModifiers().isShiftDown());
    if (!menu)
        return false;
    if (auto* control = learnableAt(juce::Component::getCurrentlyFocusedComponent()))
    {
        open(*control);
        return true;
    }
    return false;
}

void LearnMenu::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Compares counts, not controller numbers, so the same controller refused twice is announced
    // twice.
    if (learn.refusals() != shownRefusals)
    {
        shownRefusals = learn.refusals();
        say(refusalText(learn.lastRefusal()));
    }
    // After a refusal learning may still be running, and then the badge stays. The value -1 means
    // that no parameter is being learned any more.
    if (waiting() == nullptr || learn.learning() != -1)
        return;
    // Only the control was remembered, not which of its parameters was chosen, so each of them
    // that has a mapping is announced.
    const auto ids = learnableIds(*waiting());
    for (const auto& id : ids)
        if (const auto mapping = learn.mappingOf(learn.parameterIndex(id)))
            say("CC " + juce::String(mapping->controller) + " moves " +
                learn.parameterName(mapping->parameter));
    waitingControl = nullptr;
    badge.setVisible(false);
}

LearnMenu::Badge::Badge()
{
    // Clicks pass through to the control underneath, so a right click on the badge still cancels.
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
}

void LearnMenu::Badge::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(1.0f);
    g.setColour(Palette::ground.withAlpha(0.78f));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(Palette::aqua);
    g.drawRoundedRectangle(area, 6.0f, 1.5f);
    g.setFont(13.0f);
    g.drawFittedText("Move a MIDI\ncontroller", getLocalBounds().reduced(4), juce::Justification::centred, 3);
}

} // namespace nimbra::ui
