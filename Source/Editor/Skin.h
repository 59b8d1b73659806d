#pragma once

// The look and feel of the whole editor: a dark blue-black theme with copper for "on" states
// and aqua for focus and values. The window installs it for its component tree, so every
// panel wears it. Buttons choose their drawing by component ID: "tab" + page number, "search"
// and "star"; a button whose text is "<" or ">" is an arrow. Message thread only.

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbra::ui
{

class Skin : public juce::LookAndFeel_V4, public Palette
{
public:
    Skin();

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    juce::Font getLabelFont(juce::Label& label) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                             juce::Label& label) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;

    // The 18 x 18 icon of a tab ("tab0" .. "tab4") or of the search button; empty for others.
    static juce::Path icon(const juce::String& componentId);

private:
    void drawValueBar(juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider);

    // The menu item being measured or drawn: the framework asks for the menu font without
    // its text, and a text with accidentals needs them drawn in.
    juce::String menuItemText;
};

} // namespace nimbra::ui
