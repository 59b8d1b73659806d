#include "AccidentalType.h"

#include <array>

namespace corvane
{
namespace
{
constexpr juce::juce_wchar flat = 0x266D, natural = 0x266E, sharp = 0x266F;
// A private-use code point no family has a glyph for: its outline is the family's
// missing-glyph shape.
constexpr juce::juce_wchar unassigned = 0xE000;

bool isAccidental(juce::juce_wchar c)
{
    return c == flat || c == natural || c == sharp;
}

juce::Path outline(juce::Typeface& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
    juce::Path path;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph(glyphs[0], path);
    return path;
}

bool hasGlyph(juce::Typeface& face, juce::juce_wchar c)
{
    const auto shape = outline(face, c);
    return !shape.isEmpty() && shape.getBounds() != outline(face, unassigned).getBounds();
}

// The family's proportions, in its own units (font height 1, baseline at y 0, y downwards).
struct Measures
{
    float cap;     // height of a capital
    float ascent;  // top of a lower-case ascender
    float stem;    // width of a vertical stroke
    float bar;     // height of a horizontal stroke
    float bearing; // space before and after a straight-sided glyph
};

Measures measure(juce::Typeface& face)
{
    const auto capital = outline(face, 'H').getBounds(), ascender = outline(face, 'l').getBounds(),
               upright = outline(face, 'I').getBounds(), hyphen = outline(face, '-').getBounds();
    return {-capital.getY(), -ascender.getY(), upright.getWidth(), hyphen.getHeight(), upright.getX()};
}

// Every contour is wound the same way (clockwise on screen) unless it cuts a hole, so that
// overlapping strokes fill as one shape.
void addStem(juce::Path& path, float left, float width, float top, float bottom)
{
    path.startNewSubPath(left, top);
    path.lineTo(left + width, top);
    path.lineTo(left + width, bottom);
    path.lineTo(left, bottom);
    path.closeSubPath();
}

// A bar rising to the right by `rise` over its length, centred on y `middle`.
void addBar(juce::Path& path, float left, float right, float middle, float rise, float thickness)
{
    const float high = middle - rise / 2.0f, low = middle + rise / 2.0f, half = thickness / 2.0f;
    path.startNewSubPath(left, low - half);
    path.lineTo(right, high - half);
    path.lineTo(right, high + half);
    path.lineTo(left, low + half);
    path.closeSubPath();
}

struct Sign
{
    juce::Path shape;
    float advance;
};

Sign drawSharp(const Measures& m)
{
    const float width = 0.5f * m.cap + 1.6f * m.stem, left = m.bearing, top = -1.06f * m.cap,
                bottom = 0.1f * m.cap;
    const float thickness = 1.15f * m.bar, rise = 0.2f * m.cap;
    Sign sign{{}, width + 2.0f * m.bearing};
    addStem(sign.shape, left + 0.26f * width - m.stem / 2.0f, m.stem, top, bottom);
    addStem(sign.shape, left + 0.74f * width - m.stem / 2.0f, m.stem, top - 0.06f * m.cap,
            bottom - 0.06f * m.cap);
    addBar(sign.shape, left, left + width, -0.68f * m.cap, rise, thickness);
    addBar(sign.shape, left, left + width, -0.3f * m.cap, rise, thickness);
    return sign;
}

Sign drawNatural(const Measures& m)
{
    const float width = 0.34f * m.cap + 1.3f * m.stem, left = m.bearing, thickness = 1.15f * m.bar,
                rise = 0.14f * m.cap;
    const float upper = -0.66f * m.cap, lower = -0.3f * m.cap;
    Sign sign{{}, width + 2.0f * m.bearing};
    addStem(sign.shape, left, m.stem, -1.06f * m.cap, lower + rise / 2.0f + thickness / 2.0f);
    addStem(sign.shape, left + width - m.stem, m.stem, upper - rise / 2.0f - thickness / 2.0f, 0.1f * m.cap);
    addBar(sign.shape, left, left + width, upper, rise, thickness);
    addBar(sign.shape, left, left + width, lower, rise, thickness);
    return sign;
}

// A stem to the ascender with a bowl that narrows into its foot, like a lower-case b.
Sign drawFlat(const Measures& m)
{
    const float left = m.bearing + 0.02f * m.cap, inner = left + m.stem,
                reach = m.stem + 0.28f * m.cap + 0.5f * m.stem;
    const float top = -0.6f * m.cap, thick = 1.05f * m.stem, lid = 0.95f * m.bar;
    Sign sign{{}, m.stem + reach + 2.0f * m.bearing};
    auto& p = sign.shape;
    addStem(p, left, m.stem, -m.ascent, 0.0f);
    // Outer edge of the bowl, clockwise: over the top, down the right, into the foot.
    p.startNewSubPath(inner, top + 0.06f * m.cap);
    p.cubicTo(inner + 0.16f * m.cap, top - 0.04f * m.cap, left + reach + 0.04f * m.cap, top, left + reach,
              top + 0.2f * m.cap);
    p.cubicTo(left + reach - 0.02f * m.cap, top + 0.38f * m.cap, inner + 0.12f * m.cap, -0.12f * m.cap, inner,
              0.0f);
    p.closeSubPath();
    // The hole inside it, wound the other way.
    const float holeTop = top + 0.06f * m.cap + lid, holeRight = left + reach - thick;
    p.startNewSubPath(inner, holeTop + 0.04f * m.cap);
    p.lineTo(inner, -0.2f * m.cap);
    p.cubicTo(inner + 0.1f * m.cap, -0.28f * m.cap, holeRight, top + 0.34f * m.cap, holeRight,
              top + 0.22f * m.cap);
    p.cubicTo(holeRight, holeTop, inner + 0.1f * m.cap, holeTop - 0.02f * m.cap, inner,
              holeTop + 0.04f * m.cap);
    p.closeSubPath();
    return sign;
}

class AccidentalTypeface final : public juce::Typeface
{
public:
    AccidentalTypeface(juce::Typeface::Ptr familyFace, const Measures& m)
        : Typeface(familyFace->getName() + " with accidentals", familyFace->getStyle()),
          family(std::move(familyFace)), signs{drawFlat(m), drawNatural(m), drawSharp(m)}
    {
    }

    float getAscent() const override { return family->getAscent(); }
    float getDescent() const override { return family->getDescent(); }
    float getHeightToPointsFactor() const override { return family->getHeightToPointsFactor(); }
    bool isHinted() const override { return family->isHinted(); }

    float getStringWidth(const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions(text, glyphs, offsets);
        return offsets.getLast();
    }

    // Runs without accidentals go to the family whole, so its kerning inside them holds.
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                           juce::Array<float>& xOffsets) override
    {
        xOffsets.add(0.0f);
        float x = 0.0f;
        for (auto t = text.getCharPointer(); !t.isEmpty();)
        {
            const auto start = t;
            while (!t.isEmpty() && !isAccidental(*t))
                ++t;
            if (t != start)
            {
                juce::Array<int> runGlyphs;
                juce::Array<float> runOffsets;
                family->getGlyphPositions(juce::String(start, t), runGlyphs, runOffsets);
                for (int i = 0; i < runGlyphs.size(); ++i)
                {
                    glyphs.add(runGlyphs[i]);
                    xOffsets.add(x + runOffsets[i + 1]);
                }
                x += runOffsets.getLast();
            }
            if (!t.isEmpty())
            {
                const auto c = t.getAndAdvance();
                x += sign(c).advance;
                glyphs.add(static_cast<int>(c));
                xOffsets.add(x);
            }
        }
    }

    bool getOutlineForGlyph(int glyph, juce::Path& path) override
    {
        if (!isAccidental(static_cast<juce::juce_wchar>(glyph)))
            return family->getOutlineForGlyph(glyph, path);
        path = sign(static_cast<juce::juce_wchar>(glyph)).shape;
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform,
                                          float fontHeight) override
    {
        if (!isAccidental(static_cast<juce::juce_wchar>(glyph)))
            return family->getEdgeTableForGlyph(glyph, transform, fontHeight);
        // Unhinted, like the family's own outlines.
        const auto& shape = sign(static_cast<juce::juce_wchar>(glyph)).shape;
        return new juce::EdgeTable(
            shape.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), shape,
            transform);
    }

private:
    const Sign& sign(juce::juce_wchar c) const { return signs[static_cast<size_t>(c - flat)]; }

    juce::Typeface::Ptr family;
    std::array<Sign, 3> signs; // flat, natural, sharp: code-point order
};
} // namespace

juce::Typeface::Ptr withDrawnAccidentals(const juce::Typeface::Ptr& family)
{
    if (family == nullptr ||
        (hasGlyph(*family, flat) && hasGlyph(*family, natural) && hasGlyph(*family, sharp)))
        return nullptr;
    return new AccidentalTypeface(family, measure(*family));
}
} // namespace corvane
