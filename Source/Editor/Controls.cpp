/*
 * Turns mouse, key and menu input on the editor's boxes and sliders into value changes the host
 * can follow. A dial writes its parameter itself inside one gesture, while a slider passed to
 * tabStop keeps the framework's stepping and has a key listener wrap it in one. Preset changes are
 * sent synchronously from the key handler or the popup's callback. The learn menu's parameter
 * identifiers travel with a component as one property, written by learnable and read back by
 * learnableIds.
 */
#include "Controls.h"

namespace nimbra::ui
{

bool PresetBox::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::upKey && code != juce::KeyPress::downKey)
        return ComboBox::keyPressed(key);
    const int step = code == juce::KeyPress::downKey ? 1 : -1;
    // The clamp stops at both ends instead of wrapping. With nothing selected the index is -1, so
    // Down gives 0 and Up gives -2, clamped to 0: both pick the first item.
    setSelectedItemIndex(juce::jlimit(0, getNumItems() - 1, getSelectedItemIndex() + step),
                         juce::sendNotificationSync);
    return true;
}

void PresetBox::showPopup()
{
    // The framework's own popup, with the pick decided when the menu closes (a tick may have
    // changed the shown preset while the menu was open) and applied at once, before a tick can
    // show the old values' preset again.
    auto menu = *getRootMenu();
    // Recomputes the ticks from the selected id at each opening; the iterator is recursive, so
    // presets in submenus are covered too.
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        items.getItem().isTicked = items.getItem().itemID == getSelectedId();
    juce::Label* text = nullptr;
    for (auto* child : getChildren())
        if (text == nullptr)
            text = dynamic_cast<juce::Label*>(child);
    if (text == nullptr)
        return;
    menu.setLookAndFeel(&getLookAndFeel());
    // The menu is asynchronous and the box may be deleted while it is open, hence the safe
    // pointer.
    menu.showMenuAsync(getLookAndFeel().getOptionsForComboBoxPopupMenu(*this, *text),
                       [safe = juce::Component::SafePointer<PresetBox>(this)](int result)
                       {
                           if (safe == nullptr)
                               return;
                           // Runs before the check for a dismissed menu (result 0), because the
                           // base class must learn in either case that its popup has closed before
                           // it opens another.
                           safe->hidePopup();
                           if (result == 0)
                               return;
                           if (result != safe->getSelectedId())
                               safe->setSelectedId(result, juce::sendNotificationSync);
                           else if (safe->onPickedAgain != nullptr)
                               safe->onPickedAgain();
                       });
}

// Press, drag and release share one test, so the base slider gets no drag for a press that was
// withheld from it.
void MenuSlider::mouseDown(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        Slider::mouseDown(e);
}

void MenuSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        Slider::mouseDrag(e);
}

void MenuSlider::mouseUp(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        Slider::mouseUp(e);
}

namespace
{
const juce::Identifier learnKey{"learnParameters"};
}

void learnable(juce::Component& control, const juce::StringArray& ids)
{
    // The space is the separator, so an identifier must not contain one.
    control.getProperties().set(learnKey, ids.joinIntoString(" "));
}

juce::StringArray learnableIds(const juce::Component& control)
{
    // A control that was never marked has no such property, which reads as empty text and gives an
    // empty list.
    return juce::StringArray::fromTokens(control.getProperties()[learnKey].toString(), " ", "");
}

Knob::Knob()
{
    setWantsKeyboardFocus(true);
    // Tab stops at the dial, not at its value box inside.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
}

bool Knob::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    if (code == juce::KeyPress::returnKey && isTextBoxEditable())
    {
        showTextBox();
        return true;
    }
    if (direction == 0 || parameter == nullptr || !isEnabled())
        return false;
    // Steps in plain units, so a skewed range still moves evenly. For a range of 0 to 200 a step
    // is 2: from 199.5, Up gives 201.5, clamped to 200. A choice moves by one whole index.
    const auto& range = parameter->getNormalisableRange();
    const float step = steppedByChoice ? 1.0f : 0.01f * (range.end - range.start);
    const float plain =
        juce::jlimit(range.start, range.end,
                     range.convertFrom0to1(parameter->getValue()) + static_cast<float>(direction) * step);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    parameter->endChangeGesture();
    return true;
}

void Knob::focusGained(FocusChangeType)
{
    repaint();
}

void Knob::focusLost(FocusChangeType)
{
    repaint();
}

namespace
{
// The framework's slider steps on arrow keys without telling the host a gesture: each step
// becomes one, as a drag is.
struct ArrowGestures : juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
    {
        auto* slider = dynamic_cast<juce::Slider*>(origin);
        const int code = key.getKeyCode();
        const bool arrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey ||
                           code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
        if (slider == nullptr || !arrow || key.getModifiers().isAnyModifierKeyDown())
            return false;
        const juce::Slider::ScopedDragNotification gesture(*slider);
        // Returning the slider's own result keeps a handled key from reaching the slider a second
        // time; the gesture closes after the step, when the scope ends.
        return slider->keyPressed(key);
    }
};
} // namespace

void tabStop(juce::Slider& slider)
{
    // One stateless listener serves all these sliders, and being static it needs no removal when a
    // slider goes.
    static ArrowGestures arrows;
    slider.setTitle(slider.getName());
    slider.setWantsKeyboardFocus(true);
    slider.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    slider.addKeyListener(&arrows);
}

} // namespace nimbra::ui
