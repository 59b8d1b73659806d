#pragma once

// The musical accidentals (sharp, flat, natural) for a text family that lacks them. Taking
// another family for a whole text with an accidental would change its size and weight
// against its neighbours; instead the family keeps every glyph it has, and the three signs
// are drawn to its cap height and stroke weights. Message thread only (like all text).

#include <juce_graphics/juce_graphics.h>

namespace corvane
{
// `family` with the three signs drawn in, or null when `family` has glyphs of its own for
// all three.
juce::Typeface::Ptr withDrawnAccidentals(const juce::Typeface::Ptr& family);
} // namespace corvane
