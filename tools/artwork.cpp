// Draws the editor's banner artwork, a planet in transit before its star over a starfield and
// two nebulae, and writes it as a PNG of 2172 x 724 pixels:
//   build/tools/artwork Resources/Transit.png
// The picture is seeded, so the same program always draws the same file.

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
// Paints a fixed-size scene back to front into one RGB image and encodes it as a PNG at the path
// given on the command line. Each layer draws over the ones before it, so the order of calls in
// main decides what covers what. The clouds and stars share one random generator and use it up in
// sequence, while the sky, orbits, star and planets depend only on their arguments.
constexpr int width = 2172, height = 724;

void sky(juce::Graphics& g)
{
    juce::ColourGradient fill(juce::Colour(0xFF050912), 0.0f, 0.0f, juce::Colour(0xFF0B1526),
                              static_cast<float>(width), static_cast<float>(height), false);
    fill.addColour(0.55, juce::Colour(0xFF0A1222));
    g.setGradientFill(fill);
    g.fillAll();
}

void cloud(juce::Graphics& g, juce::Random& random, juce::Point<float> centre, float spread,
           juce::Colour colour, int puffs)
{
    for (int i = 0; i < puffs; ++i)
    {
        // Puffs scatter over a wide, flat box, up to 1.3 spreads sideways and 0.45 up or down. A
        // spread of 420 reaches about 546 by 189 pixels from the centre.
        const auto at = centre + juce::Point<float>((random.nextFloat() - 0.5f) * 2.6f * spread,
                                                    (random.nextFloat() - 0.5f) * 0.9f * spread);
        const float radius = spread * (0.18f + 0.42f * random.nextFloat());
        // Alpha reaches zero exactly at the ellipse's rim, so no puff shows an edge; the faint
        // centres, 0.05 to 0.12, add up where puffs overlap.
        g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.05f + 0.07f * random.nextFloat()), at,
                                               colour.withAlpha(0.0f), at.translated(radius, 0.0f), true));
        g.fillEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(at));
    }
}

void stars(juce::Graphics& g, juce::Random& random)
{
    for (int i = 0; i < 2600; ++i)
    {
        const float x = random.nextFloat() * static_cast<float>(width),
                    y = random.nextFloat() * static_cast<float>(height);
        // The fourth power keeps most stars tiny: a draw of 0.5 gives about 0.61 pixels, and only
        // draws above roughly 0.935 pass the 1.8 that earns a cross of spikes.
        const float size = 0.5f + 1.7f * std::pow(random.nextFloat(), 4.0f);
        const float warmth = random.nextFloat();
        const auto colour =
            juce::Colour(0xFFDCE8FF).interpolatedWith(juce::Colour(0xFFFFD9B0), warmth * warmth);
        g.setColour(colour.withAlpha(0.25f + 0.7f * random.nextFloat()));
        g.fillEllipse(x - size / 2.0f, y - size / 2.0f, size, size);
        if (size > 1.8f)
        {
            g.setColour(colour.withAlpha(0.18f));
            g.drawLine(x - 3.0f * size, y, x + 3.0f * size, y, 0.6f);
            g.drawLine(x, y - 3.0f * size, x, y + 3.0f * size, 0.6f);
        }
    }
}

void star(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    // Widest and faintest first, so the glow builds towards the centre. For a radius of 92 the
    // halos reach 506, 239 and 138 pixels.
    for (const auto& [scale, alpha] :
         {std::pair{5.5f, 0.10f}, std::pair{2.6f, 0.22f}, std::pair{1.5f, 0.55f}})
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFFFD7A0).withAlpha(alpha), centre,
                                               juce::Colour(0x00FF9A50),
                                               centre.translated(radius * scale, 0.0f), true));
        g.fillEllipse(
            juce::Rectangle<float>(2.0f * radius * scale, 2.0f * radius * scale).withCentre(centre));
    }
    juce::ColourGradient disc(juce::Colour(0xFFFFF6E6), centre, juce::Colour(0xFFFFB56A),
                              centre.translated(radius, 0.0f), true);
    disc.addColour(0.7, juce::Colour(0xFFFFE2B8));
    g.setGradientFill(disc);
    g.fillEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre));
}

void planet(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Point<float> light)
{
    const auto body = juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre);
    // Unit vector towards the light; the light must not coincide with the centre, or this divides
    // by zero.
    const auto toward = (light - centre) / light.getDistanceFrom(centre);
    juce::ColourGradient shade(juce::Colour(0xFF2B3B57), centre + toward * radius * 0.75f,
                               juce::Colour(0xFF04070D), centre - toward * radius * 0.9f, false);
    shade.addColour(0.35, juce::Colour(0xFF121C2E));
    g.setGradientFill(shade);
    g.fillEllipse(body);
    // A thin lit limb on the side of the star.
    g.setColour(juce::Colour(0xFFFFD3A0).withAlpha(0.55f));
    juce::Path limb;
    // Path arcs measure angles clockwise from twelve o'clock with y pointing down, hence x first
    // and y negated. A light up and to the left, at (-0.88, -0.47), gives about -1.08 radians.
    const float facing = std::atan2(toward.x, -toward.y);
    limb.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, facing - 1.0f, facing + 1.0f, true);
    g.strokePath(limb,
                 juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void orbits(juce::Graphics& g, juce::Point<float> centre)
{
    for (int i = 0; i < 4; ++i)
    {
        const float rx = 420.0f + 190.0f * static_cast<float>(i), ry = rx * 0.23f;
        juce::Path orbit;
        orbit.addEllipse(juce::Rectangle<float>(2.0f * rx, 2.0f * ry).withCentre(centre));
        orbit.applyTransform(juce::AffineTransform::rotation(-0.16f, centre.x, centre.y));
        // Outer orbits are fainter, from 0.16 down to 0.07; a seventh orbit would make the alpha
        // negative.
        g.setColour(juce::Colour(0xFF9EC4FF).withAlpha(0.16f - 0.03f * static_cast<float>(i)));
        g.strokePath(orbit, juce::PathStrokeType(1.3f));
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: artwork OUTPUT.png\n";
        return 2;
    }
    juce::Image image(juce::Image::RGB, width, height, true);
    {
        juce::Graphics g(image);
        // An added, removed or reordered random draw changes everything drawn from the generator
        // after it.
        juce::Random random(58);
        sky(g);
        cloud(g, random, {1500.0f, 260.0f}, 420.0f, juce::Colour(0xFF6F9BE8), 60);
        cloud(g, random, {1900.0f, 520.0f}, 300.0f, juce::Colour(0xFFE49A6A), 40);
        cloud(g, random, {700.0f, 450.0f}, 360.0f, juce::Colour(0xFF4A6FB8), 40);
        stars(g, random);
        const juce::Point<float> sun{1430.0f, 330.0f};
        orbits(g, sun);
        star(g, sun, 92.0f);
        // This planet lies wholly on the star's disc: its centre is about 44 pixels from the
        // star's, and 44 + 38 is below 92.
        planet(g, {1392.0f, 352.0f}, 38.0f, sun);
        planet(g, {1860.0f, 560.0f}, 150.0f, sun);
    }
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // FileOutputStream appends to an existing file, so an old picture must go first.
    output.deleteFile();
    juce::FileOutputStream stream(output);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, stream))
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
