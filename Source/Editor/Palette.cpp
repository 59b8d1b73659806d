/*
 * Chooses the editor's font family once and builds its fonts, captions and line strokes from it.
 * Fonts start from type(), while forText() swaps the typeface only for text that needs accidental
 * signs.
 */
#include "Palette.h"

#include "AccidentalType.h"

namespace nimbra::ui
{

// The first installed candidate wins, so their order is the preference. The search runs on the
// first call only; a font installed later is not noticed.
juce::String Palette::family()
{
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const char* candidate : {"Segoe UI", "Open Sans", "Liberation Sans", "DejaVu Sans"})
            if (installed.contains(candidate))
                return juce::String(candidate);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::Font Palette::type(float height, bool bold)
{
    return juce::Font(family(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font Palette::forText(const juce::String& text, juce::Font font)
{
    // Sharps, flats and naturals of chord and scale names: the stand-in families lack them,
    // so such a text takes the family with the three signs drawn in, at the same size.
    if (font.getTypefaceName() != family() ||
        !text.containsAnyOf(juce::CharPointer_UTF8("\xe2\x99\xaf\xe2\x99\xad\xe2\x99\xae")))
        return font;
    // Each face is built once and shared, so its height of 1 means nothing; the caller's height,
    // scale and kerning are put back below. Without a face the given font is used.
    static const juce::Typeface::Ptr plain = corvane::withDrawnAccidentals(type(1.0f).getTypefacePtr()),
                                     bold = corvane::withDrawnAccidentals(type(1.0f, true).getTypefacePtr());
    const auto& face = font.isBold() ? bold : plain;
    if (face == nullptr)
        return font;
    return juce::Font(face)
        .withHeight(font.getHeight())
        .withHorizontalScale(font.getHorizontalScale())
        .withExtraKerningFactor(font.getExtraKerningFactor());
}

void Palette::caption(juce::Graphics& g, const juce::String& text, float x, float y, juce::Colour colour)
{
    auto font = type(12.0f, true);
    // Kerning is a share of the font height: 0.11 * 12 adds about 1.3 px after each letter.
    font.setExtraKerningFactor(0.11f);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, juce::Rectangle<float>(x, y, 345.0f, 20.0f), juce::Justification::centredLeft, true);
}

juce::PathStrokeType Palette::stroke(float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

} // namespace nimbra::ui
