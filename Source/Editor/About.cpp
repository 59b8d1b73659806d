/*
 * Shows a modal-looking product panel over its parent, with a button that opens it and drawn
 * buttons in the same accent colour. Opening and closing are a matter of visibility plus keyboard
 * focus, which moves to the close button and then back to the opening button. The centred card
 * rectangle is worked out afresh from the current size and shared by painting, child layout and
 * the click test, so the three agree after a resize.
 */
#include "About.h"

#include <array>

namespace corvane
{

InstrumentAbout::GlassButton::GlassButton(const juce::String& label, juce::Colour accentColour)
    : juce::TextButton(label), accent(accentColour)
{
}

void InstrumentAbout::GlassButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = getLocalBounds().toFloat().reduced(1.5f);
    const auto base = juce::Colour(0xFF0A0A11);
    // Keyboard focus lights the button just as hovering does, so a user moving with Tab can see
    // where they are.
    const bool lit = highlighted || hasKeyboardFocus(false);
    const float t = down ? 0.42f : lit ? 0.28f : 0.16f;
    juce::ColourGradient fill(base.interpolatedWith(accent, t), r.getCentre(), base, r.getTopRight(), true);
    // The extra stop makes the radial tint fall off early: pressed, it goes from 0.42 at the
    // centre to about 0.16 at 62 % of the radius, then to the plain base.
    fill.addColour(0.62, base.interpolatedWith(accent, 0.38f * t));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(accent.withAlpha(lit ? 0.95f : 0.52f));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
    juce::Font font(14.0f);
    font.setExtraKerningFactor(0.11f);
    g.setFont(font);
    g.setColour(juce::Colour(0xFFF0EFF5));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

InstrumentAbout::InstrumentAbout(juce::Colour accentColour, juce::String descriptionText)
    : accent(accentColour), description(std::move(descriptionText)), aboutButton("ABOUT", accentColour),
      closeButton("CLOSE", accentColour), site("corvane.audio", juce::URL("https://corvane.audio")),
      support("corvane.audio/support", juce::URL("https://corvane.audio/support"))
{
    aboutButton.setComponentID("open-about");
    closeButton.setComponentID("close-about");
    closeButton.setTitle("Close About");
    for (auto* link : {&site, &support})
    {
        link->setColour(juce::HyperlinkButton::textColourId, accent);
        link->setFont(juce::Font(14.0f), false, juce::Justification::centred);
        link->setTitle(link->getButtonText());
        link->setTooltip(link->getURL().toString(false));
        addAndMakeVisible(*link);
    }
    setComponentID("instrument-about");
    setTitle("About Orindel RQ58 II");
    // Reads the member, since the constructor's parameter has already been moved from.
    setDescription("Orindel RQ58 II by Corvane Audio. Version 5.2.0 / 2027 reissue. " + description);
    // Keeps Tab traversal among this panel's own children.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);
    // Copies the panel's title, so it must come after setTitle above. The button is not added as a
    // child here: a child would vanish with the closed panel.
    aboutButton.setTitle(getTitle());
    addAndMakeVisible(closeButton);
    aboutButton.onClick = [this] { open(); };
    closeButton.onClick = [this] { close(); };
}

juce::Rectangle<int> InstrumentAbout::card() const
{
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};
}

void InstrumentAbout::open()
{
    if (!isVisible())
    {
        setVisible(true);
        toFront(false);
    }
    // Runs even when the panel was already visible, so a repeated open just returns focus to the
    // close button. Focus can only be taken on screen, inside a native window.
    if (isShowing() && getPeer() != nullptr)
        closeButton.grabKeyboardFocus();
}

void InstrumentAbout::close()
{
    // Without this return, closing a hidden panel would pull focus to the opening button.
    if (!isVisible())
        return;
    setVisible(false);
    if (aboutButton.isShowing() && getPeer() != nullptr)
        aboutButton.grabKeyboardFocus();
}

void InstrumentAbout::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.68f));
    const auto c = card().toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.42f));
    g.fillRoundedRectangle(c.translated(0.0f, 8.0f), 18.0f);
    const auto dark = juce::Colour(0xFF0A0D13);
    juce::ColourGradient fill(dark.interpolatedWith(accent, 0.14f), c.getTopLeft(), dark, c.getBottomRight(),
                              false);
    fill.addColour(0.48, dark.interpolatedWith(accent, 0.07f));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(c, 18.0f);
    g.setColour(accent.withAlpha(0.36f));
    g.drawRoundedRectangle(c, 18.0f, 1.5f);
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    g.drawRoundedRectangle(c.getX() + 3.0f, c.getY() + 3.0f, 424.0f, 269.0f, 15.0f, 1.0f);

    struct Line
    {
        juce::String text;
        int height;
        juce::uint32 colour;
        float size;
    };
    const std::array<Line, 7> lines{
        {{"Orindel RQ58 II", 34, 0xFFEEEEF5, 26.0f},
         {"by Corvane Audio", 22, 0xFFB5B1C2, 15.0f},
         {{}, 7, 0, 0.0f},
         {"Version 5.2.0  /  2027 reissue", 24, accent.getARGB(), 15.0f},
         {{}, 7, 0, 0.0f},
         {description, 22, 0xFFEEEEF5, 15.0f},
         {juce::String::fromUTF8("\xc2\xa9 2027 Corvane Audio. All rights reserved."), 22, 0xFFB5B1C2,
          14.0f}}};
    // The seven heights add up to 138, so text starting 18 below the card's top ends at 156, clear
    // of the first link at 165.
    auto column = card().translated(24, 18).withSize(382, 239);
    for (const auto& line : lines)
    {
        // The strip is taken before the empty check, so blank entries still act as spacers.
        const auto strip = column.removeFromTop(line.height);
        if (line.text.isEmpty())
            continue;
        g.setColour(juce::Colour(line.colour));
        g.setFont(juce::Font(line.size));
        g.drawText(line.text, strip, juce::Justification::centred, false);
    }
}

void InstrumentAbout::resized()
{
    const auto c = card();
    site.setBounds(c.getX() + 24, c.getY() + 165, 382, 23);
    support.setBounds(c.getX() + 24, c.getY() + 188, 382, 23);
    closeButton.setBounds(c.getX() + 165, c.getY() + 237, 100, 30);
}

void InstrumentAbout::mouseUp(const juce::MouseEvent& event)
{
    const auto c = card();
    // Closes only if press and release both fall outside the card; a drag that crosses its edge
    // leaves it open.
    if (!c.contains(event.getPosition()) && !c.contains(event.getMouseDownPosition()))
        close();
}

bool InstrumentAbout::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (isVisible())
        close();
    // Escape counts as handled even when the panel is hidden.
    return true;
}

} // namespace corvane
