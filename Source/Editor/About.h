#pragma once

// corvane::InstrumentAbout, the About overlay of Corvane Audio's instruments. Message thread
// only.

#include <juce_gui_basics/juce_gui_basics.h>

struct EditorProbe; // tests reach the controls

namespace corvane
{

// The About card over a dimmed editor. It covers its own editor and keeps mouse and keyboard
// focus inside while open, without the framework's process-wide modal state, so other
// instances' editors stay usable.
class InstrumentAbout : public juce::Component
{
public:
    class GlassButton : public juce::TextButton
    {
    public:
        GlassButton(const juce::String& label, juce::Colour accent);
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Colour accent;
    };

    InstrumentAbout(juce::Colour accent, juce::String description);

    void open();
    void close();
    juce::Rectangle<int> card() const;
    // The "ABOUT" button: owned here, placed by the editor.
    GlassButton& button() { return aboutButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    static constexpr int cardWidth = 430, cardHeight = 275;

private:
    friend struct ::EditorProbe;

    juce::Colour accent;
    juce::String description;
    GlassButton aboutButton, closeButton;
    juce::HyperlinkButton site, support;
};

} // namespace corvane
