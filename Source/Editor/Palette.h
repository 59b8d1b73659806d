#pragma once

// The editor's palette and its one font family: the window, its skin and every panel that
// paints text of its own share them. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbra::ui
{

struct Palette
{
    static inline const juce::Colour ground{0xFF090E19}, panel{0xFF121B2B}, line{0xFF32415B},
        ivory{0xFFF7F6F1}, muted{0xFFB5C1D6}, copper{0xFFFFC887}, aqua{0xFF9EC4FF};

    // The editor's one family: "Segoe UI" where installed, otherwise a sans-serif of
    // similar widths, so no text is clipped on systems without it.
    static juce::Font type(float height, bool bold = false);
    static juce::String family();
    // The font as given; for a text with musical accidentals that the family lacks, the
    // same family and size with the accidentals drawn in.
    static juce::Font forText(const juce::String& text, juce::Font font);

    // The spaced small capitals of the window's section titles ("FLIGHT PATH", "OUTPUT").
    static void caption(juce::Graphics& g, const juce::String& text, float x, float y, juce::Colour colour);
    // Line drawings of the editor join curved and end rounded.
    static juce::PathStrokeType stroke(float width);
};

} // namespace nimbra::ui
