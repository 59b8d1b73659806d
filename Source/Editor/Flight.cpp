/*
 * Draws and edits a two-axis pad whose real state lives in the parameters; the shown values are a
 * copy of what was last painted. Mouse and key input write normalised values to the parameters and
 * then call refresh, which compares them with that copy and repaints on a difference. Painting
 * maps values to pixels through plot and toPlot, and mouseDrag applies the inverse, so the two
 * must change together. A drag holds a gesture open on both parameters until the release or the
 * destructor ends it.
 */
#include "Flight.h"

#include "Controls.h"
#include "Palette.h"

#include <cmath>

namespace nimbra::ui
{

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

// The pad keeps raw pointers into the tree's parameters and a reference to the phase, so it must
// be destroyed before either of them.
Flight::Flight(juce::AudioProcessorValueTreeState& tree, const std::atomic<float>& phase)
    : orbitPhase(phase), spectrumParameter(tree.getParameter("spectrum")),
      driftParameter(tree.getParameter("drift")), depthValue(tree.getRawParameterValue("orbitDepth"))
{
    jassert(spectrumParameter != nullptr && driftParameter != nullptr && depthValue != nullptr);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    setName("Flight path");
    setTitle("Flight path");
    setTooltip(
        "Drag horizontally for Spectrum and vertically for Drift. Arrow keys move in one-percent steps.");
    learnable(*this, {"spectrum", "drift"});
    // The shown values start at -1, outside the range of a normalised value, so this first call
    // counts as a change and fills them.
    refresh();
}

Flight::~Flight()
{
    // An editor closed while the mouse still holds the pad leaves no gesture open.
    if (dragging)
    {
        spectrumParameter->endChangeGesture();
        driftParameter->endChangeGesture();
    }
}

void Flight::refresh()
{
    const float depth = depthValue->load();
    // Without depth no orbit is drawn, so the phase is held at 0; otherwise a running phase would
    // repaint the pad for nothing.
    const float phase = depth > 0.0f ? orbitPhase.load() : 0.0f;
    const float x = spectrumParameter->getValue(), y = driftParameter->getValue();
    if (x == shownX && y == shownY && depth == shownDepth && phase == shownPhase)
        return;
    shownX = x;
    shownY = y;
    shownDepth = depth;
    shownPhase = phase;
    repaint();
}

juce::Rectangle<float> Flight::plot() const
{
    // A pad of 330 by 266 gives a plot of 300 by 200 at (15, 36). A pad smaller than the margins
    // gives a width or height of 0, not a negative one.
    return {plotLeft, plotTop, static_cast<float>(std::max(0, getWidth() - plotMarginX)),
            static_cast<float>(std::max(plotMarginY, getHeight()) - plotMarginY)};
}

juce::Point<float> Flight::toPlot(float x, float y) const
{
    const auto r = plot();
    // Pixels grow downwards and values upwards, so y is subtracted from the bottom edge: in a 300
    // by 200 plot at (15, 36), the point (0.25, 1) lands at (90, 36).
    return {r.getX() + x * r.getWidth(), r.getY() + r.getHeight() - y * r.getHeight()};
}

juce::Path Flight::orbitPath(float x, float y, float d) const
{
    // The engine's travel rule: towards 0 in proportion to the distance to 0, towards 1 in
    // proportion to the distance to 1, so the path never leaves the plot.
    juce::Path path;
    for (int k = 0; k <= orbitPoints; ++k)
    {
        // The angle starts at the top and runs clockwise on screen, as sine drives x and cosine
        // drives y: k = 24 of 96 is a quarter turn, the rightmost point.
        const float a = 2.0f * pi * static_cast<float>(k) / static_cast<float>(orbitPoints);
        const float u = std::sin(a), v = std::cos(a);
        // With x = 0.2 and d = 0.5 the path reaches 0.2 + 0.5 * 0.8 = 0.6 on the right and 0.2 -
        // 0.5 * 0.2 = 0.1 on the left.
        const auto p = toPlot(x + d * u * (u < 0.0f ? x : 1.0f - x), y + d * v * (v < 0.0f ? y : 1.0f - y));
        if (k == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    path.closeSubPath();
    return path;
}

void Flight::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced(0.8f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xCE121C33), 0.0f, bounds.getY(),
                                           juce::Colour(0xEE080E1A), 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(hasKeyboardFocus(false) ? Palette::aqua : juce::Colour(0x885D769B));
    g.drawRoundedRectangle(bounds, 8.0f, 1.0f);
    Palette::caption(g, "FLIGHT PATH", 15.0f, 8.0f, Palette::ivory);

    const float x = juce::jlimit(0.0f, 1.0f, shownX), y = juce::jlimit(0.0f, 1.0f, shownY);
    paintGrid(g, plot());
    paintOrbit(g, x, y);
    paintHandle(g, x, y);
    paintLabels(g, x, y);
}

void Flight::paintGrid(juce::Graphics& g, juce::Rectangle<float> r) const
{
    g.setColour(juce::Colour(0x907492BB));
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 8; ++j)
            g.fillEllipse(juce::Rectangle<float>(1.3f, 1.3f)
                              .withCentre({r.getX() + static_cast<float>(i) * r.getWidth() / 20.0f,
                                           r.getY() + static_cast<float>(j) * r.getHeight() / 8.0f}));
    g.setColour(juce::Colour(0x50496692));
    g.drawRect(r, 0.8f);
    // Only the inner quarter lines are drawn here; the frame above already covers the edges.
    for (int q = 1; q < 4; ++q)
    {
        const float fx = r.getX() + static_cast<float>(q) * r.getWidth() / 4.0f,
                    fy = r.getY() + static_cast<float>(q) * r.getHeight() / 4.0f;
        g.drawLine(fx, r.getY(), fx, r.getBottom(), 0.9f);
        g.drawLine(r.getX(), fy, r.getRight(), fy, 0.9f);
    }
}

void Flight::paintOrbit(juce::Graphics& g, float x, float y) const
{
    // The depth is the parameter's raw value, not a normalised one, so 50 becomes 0.5 here.
    const float d = juce::jlimit(0.0f, 1.0f, shownDepth / 100.0f);
    if (d <= 0.0f)
        return;
    g.setColour(Palette::aqua.withAlpha(0.62f));
    g.strokePath(orbitPath(x, y, d), juce::PathStrokeType(1.0f));

    // The phase counts in turns, so 0.25 is the rightmost point. The marker repeats the formula of
    // orbitPath; a change to one without the other takes the marker off its path.
    const float a = 2.0f * pi * shownPhase;
    const float u = std::sin(a), v = std::cos(a);
    const auto marker = toPlot(x + d * u * (u < 0.0f ? x : 1.0f - x), y + d * v * (v < 0.0f ? y : 1.0f - y));
    g.setColour(Palette::aqua.withAlpha(0.42f));
    g.fillEllipse(juce::Rectangle<float>(15.0f, 15.0f).withCentre(marker));
    g.setColour(juce::Colours::white);
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(marker));
}

void Flight::paintHandle(juce::Graphics& g, float x, float y) const
{
    const auto r = plot();
    const auto p = toPlot(x, y);
    g.setColour(Palette::copper.withAlpha(0.36f));
    g.drawLine(p.x, r.getY(), p.x, r.getBottom(), 1.0f);
    g.setColour(Palette::aqua.withAlpha(0.36f));
    g.drawLine(r.getX(), p.y, r.getRight(), p.y, 1.0f);

    // The gradient's radius of 21 is half the ellipse's width of 42, so the glow fades out exactly
    // at its edge.
    juce::ColourGradient glow(Palette::copper.withAlpha(0.45f), p.x, p.y, Palette::copper.withAlpha(0.0f),
                              p.x + 21.0f, p.y, true);
    g.setGradientFill(glow);
    g.fillEllipse(juce::Rectangle<float>(42.0f, 42.0f).withCentre(p));
    g.setColour(Palette::copper);
    g.drawEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(p), 1.1f);
    g.setColour(Palette::ivory);
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(p));
}

void Flight::paintLabels(juce::Graphics& g, float x, float y) const
{
    const float h = static_cast<float>(getHeight()), w = static_cast<float>(getWidth());
    g.setFont(Palette::type(14.0f));
    g.setColour(Palette::copper);
    g.drawText("X   Spectrum   " + juce::String(juce::roundToInt(100.0f * x)) + "%",
               juce::Rectangle<float>(15.0f, h - 26.0f, 139.0f, 20.0f), juce::Justification::centredLeft,
               true);
    g.setColour(Palette::aqua);
    g.drawText("Y   Drift   " + juce::String(juce::roundToInt(100.0f * y)) + "%",
               juce::Rectangle<float>(w - 132.0f, h - 26.0f, 117.0f, 20.0f),
               juce::Justification::centredRight, true);
}

void Flight::mouseDown(const juce::MouseEvent& e)
{
    // The right button opens the learn menu.
    if (e.mods.isPopupMenu())
        return;
    // On a pad 266 high, presses from 30 to 242 start a drag while the plot spans 36 to 236; the
    // few pixels beyond it are clamped to the end values by mouseDrag.
    if (e.position.y < titleStrip || e.position.y > static_cast<float>(getHeight()) - labelStrip)
        return;
    dragging = true;
    spectrumParameter->beginChangeGesture();
    driftParameter->beginChangeGesture();
    // The values jump to the pressed point at once. This must follow the flag and the gestures:
    // mouseDrag ignores calls without the flag, and the host should see the change inside the
    // gesture.
    mouseDrag(e);
}

void Flight::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    // A pad too small for its plot keeps the values it has rather than dividing by nothing.
    const float w = static_cast<float>(getWidth() - plotMarginX),
                h = static_cast<float>(getHeight() - plotMarginY);
    // Inverse of toPlot: with a plot 300 wide, a pointer at 90 gives (90 - 15) / 300 = 0.25. A
    // pointer outside the plot holds the nearest end.
    if (w > 0.0f)
        spectrumParameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, (e.position.x - plotLeft) / w));
    if (h > 0.0f)
        driftParameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, 1.0f - (e.position.y - plotTop) / h));
    refresh();
}

void Flight::mouseUp(const juce::MouseEvent&)
{
    // A release whose press started no drag must not end a gesture that was never begun.
    if (!dragging)
        return;
    dragging = false;
    spectrumParameter->endChangeGesture();
    driftParameter->endChangeGesture();
}

// The step is in normalised units, so 0.995 plus 0.01 is clamped to 1. A key press at the end of
// the range still makes a complete gesture.
void Flight::nudge(juce::RangedAudioParameter* parameter, float step)
{
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, parameter->getValue() + step));
    parameter->endChangeGesture();
    refresh();
}

bool Flight::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        nudge(spectrumParameter, code == juce::KeyPress::rightKey ? 0.01f : -0.01f);
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        nudge(driftParameter, code == juce::KeyPress::upKey ? 0.01f : -0.01f);
    else
        return false;
    return true;
}

void Flight::focusGained(FocusChangeType)
{
    // The border's colour depends on keyboard focus, which refresh does not compare, so the
    // repaint is asked for here.
    repaint();
}

void Flight::focusLost(FocusChangeType)
{
    repaint();
}

} // namespace nimbra::ui
