#pragma once

// The editor's own kinds of control: the dials of the sound pages, the effect modules'
// preset menus, and the keyboard habits every slider of the panels shares. Message thread
// only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nimbra::ui
{

// A slider whose right button belongs to the learn menu: a right click neither moves nor drags it.
class MenuSlider : public juce::Slider
{
public:
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};

// Names the parameters a MIDI controller can learn on `control`: the ones it edits, by identifier.
void learnable(juce::Component& control, const juce::StringArray& ids);
juce::StringArray learnableIds(const juce::Component& control);

// A slider that steps its parameter by 1 % of the range per arrow key, each step one host
// gesture, and shows its keyboard focus.
class Knob : public MenuSlider
{
public:
    Knob();
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    juce::RangedAudioParameter* parameter = nullptr;
    bool steppedByChoice = false;
};

// One sound parameter's control: the knob, its caption under it and the attachment that
// binds the knob to the parameter.
struct Dial
{
    Knob slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// A preset menu of one effect module. The framework's box stays silent when the item it
// already shows is picked again; that pick calls onPickedAgain. Picks and arrow keys notify
// at once, as the refresh tick would otherwise overwrite a change still waiting.
class PresetBox : public juce::ComboBox
{
public:
    void showPopup() override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void()> onPickedAgain;
};

// Makes a named slider of a panel one Tab stop, announced by its name and value: the arrow
// keys step it, each step one host gesture, and its value box is not a stop of its own (the
// mouse edits it).
void tabStop(juce::Slider& slider);

} // namespace nimbra::ui
