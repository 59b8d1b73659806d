/*
 * Builds the parameter dials once, then shows, places and backs them with painted panels according
 * to the page and effect pair. Each dial stays attached to its parameter for its whole life;
 * changing page only alters visibility and bounds, so show() and layout() are both needed for a
 * new page. Both find their dials through dialAt(), which keeps them in step. The echo clock
 * control is handled beside the table of sounds, under an index one past its end. Traces are
 * computed from the values passed to paint(), and moving a traced dial only calls
 * onTracedValueChange.
 */
#include "Pages.h"

#include "Engine.h"
#include "Palette.h"

#include <cmath>

namespace nimbra::ui
{

namespace
{
// Indexed by 2 * page number + side, so the order follows Page: Layers has entries 0 and 1, Motion
// 2 and 3. The Space page takes its titles from the effect modules.
constexpr std::array<const char*, 4> groupNames{"Source mix", "Spectral colour", "Envelope & orbit",
                                                "Modulation depths"};

// Two groups of four dials side by side; the Space page's echo pair narrows the left group's
// dials to make room for the echo clock control between echoTime and feedback.
constexpr int groupOffset = 478, dialLeft = 25, dialPitch = 114, dialWidth = 108;
// Five places of 92 px from x 21 end at 481, short of the right group's first dial at 478 + 25 =
// 503.
constexpr int narrowLeft = 21, narrowPitch = 92, narrowWidth = 92;
constexpr int captionHeight = 24, sliderOffset = 22;
// These repeat the third narrow place, 21 + 2 * 92 = 205, and the Space rows: caption at 372,
// slider 22 lower and 126 high. A change to those constants has to be made here as well.
const juce::Rectangle<int> clockCaption{205, 372, 92, 24}, clockSlider{205, 394, 92, 126};

// Rotary travel from 219.6 to 500.4 degrees, stopping at the ends.
constexpr float rotaryStart = 3.8327432f, rotaryEnd = 8.733627f;

// Both sets of rows end on the same line: 349 + 22 + 149 and 372 + 22 + 126 are both 520.
struct Rows
{
    int y, height;
};
// Caption top and slider height: the Space page's dials sit lower, under the preset menus.
constexpr Rows soundRows{349, 149}, spaceRows{372, 126};

// The group panels: tops, heights and the x of the traces under each group's title.
constexpr int groupTop = 293, spaceGroupTop = 318, groupHeight = 239, spaceGroupHeight = 214;
// The right trace is the left one moved by groupOffset: 296 + 478 = 774.
constexpr int leftTraceX = 296, rightTraceX = 774;
// Inside a group panel, from its left edge (the right group's is groupOffset further) and top:
// the accent bar, the title after it and the rule under both.
constexpr float panelLeft = 16.0f, panelWidth = 470.0f, panelCorner = 10.0f;
constexpr float accentX = 33.0f, accentY = 16.0f, accentWidth = 3.0f, accentHeight = 17.0f;
constexpr float titleX = 47.0f, titleY = 7.0f, titleWidth = 237.0f, titleHeight = 34.0f;
constexpr float ruleX = 31.0f, ruleY = 48.0f, ruleWidth = 440.0f;
// The Space page's caption above its module menus.
constexpr float modulesCaptionX = 22.0f, modulesCaptionY = 289.0f;

// The table's place of a sound page's dials.
constexpr Place placeOf(Page page)
{
    // Chords and Steps fall through to the layers place although they have no dials, so callers
    // check showsDials() where that matters.
    return page == Page::motion ? Place::motion : page == Page::space ? Place::space : Place::layers;
}

// Left groups are copper, right groups aqua; the echo clock (in the left group) and the two
// sliders shown on every page (first of their own places) are copper too.
bool isCopper(int index)
{
    // The clock has to be tested first, since its index is one past the last row of specs.
    return index == DialPages::clockIndex || specs[static_cast<std::size_t>(index)].dial.inLeftGroup();
}

// Tells which dials feed a trace, and so which ones report their changes through
// onTracedValueChange.
bool isTraced(std::size_t row)
{
    const auto place = specs[row].dial.place;
    return place == Place::layers || place == Place::motion;
}
} // namespace

// The loop includes clockIndex, so the last pass sets up the echo clock control.
DialPages::DialPages(juce::AudioProcessorValueTreeState& tree)
{
    for (int i = 0; i <= clockIndex; ++i)
        setUp(i, tree);
}

void DialPages::addTo(juce::Component& window)
{
    for (int i = 0; i <= clockIndex; ++i)
    {
        const auto row = static_cast<std::size_t>(i);
        auto& dial = i == clockIndex ? clockDial : dials[row];
        window.addAndMakeVisible(dial.slider);
        // The master caption never becomes a child of the window, and show() keeps it invisible
        // too.
        if (i == clockIndex || row != row::master)
            window.addAndMakeVisible(dial.label);
    }
}

// Prepares one dial in an order that matters: the attachment sets the slider's range and its own
// text functions, so the ones given here have to come after it, and updateText() last so that the
// box shows their result. The callbacks hold this, so the object must stay where it was built.
void DialPages::setUp(int index, juce::AudioProcessorValueTreeState& tree)
{
    const bool clock = index == clockIndex;
    auto& dial = clock ? clockDial : dials[static_cast<std::size_t>(index)];
    auto& slider = dial.slider;
    const auto row = static_cast<std::size_t>(index);
    // For the clock, row lies past the end of specs, so every use of specs[row] in this method has
    // to stay behind a test of clock.
    const auto id = clock ? juce::String(echoClock::id) : juce::String(specs[row].id);
    const juce::String name = clock ? "Clock division" : specs[row].name;
    slider.setName(name);
    slider.setTitle(name);
    slider.setTooltip(clock ? "Echo timing. D = dotted, T = triplet. Free uses Echo time in milliseconds."
                            : specs[row].description);
    const bool master = !clock && row == row::master, orbit = !clock && row == row::orbitDepth;
    if (master || orbit)
    {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, master ? 61 : 43, 24);
    }
    else
    {
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 79, 24);
        slider.setRotaryParameters(rotaryStart, rotaryEnd, true);
    }
    const auto accent = isCopper(index) ? Palette::copper : Palette::aqua;
    slider.setColour(juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour(juce::Slider::textBoxTextColourId, master ? Palette::ivory : accent);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    dial.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, id, slider);
    slider.parameter = tree.getParameter(id);
    learnable(slider, {id});
    slider.steppedByChoice = clock;
    if (clock)
    {
        slider.textFromValueFunction = [](double value)
        {
            // The value is cut to an index and held within the table, so a value beyond the end
            // shows the last name.
            const auto last = static_cast<int>(echoClock::times.size()) - 1;
            const auto division = juce::jlimit(0, last, static_cast<int>(value));
            return juce::String(echoClock::times[static_cast<std::size_t>(division)].name);
        };
        slider.setTextBoxIsEditable(false);
    }
    else
    {
        slider.textFromValueFunction = [row](double value)
        { return juce::String(displayText(row, static_cast<float>(value))); };
        // Reads the number at the start of the typed text, so "12.5 ms" gives 12.5; text without a
        // number gives 0.
        slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue(); };
        slider.setTextBoxIsEditable(true);
    }
    slider.updateText();

    dial.label.setText(orbit ? "Orbit" : name, juce::dontSendNotification);
    dial.label.setFont(Palette::type(orbit ? 13.5f : 16.0f));
    dial.label.setJustificationType(juce::Justification::centred);
    dial.label.setColour(juce::Label::textColourId, Palette::ivory);
    // The caption lets clicks through to whatever lies beneath it.
    dial.label.setInterceptsMouseClicks(false, false);

    // onTracedValueChange is looked up at the moment of the change, so it can be set after
    // construction.
    if (!clock && isTraced(row))
        slider.onValueChange = [this]
        {
            if (onTracedValueChange)
                onTracedValueChange();
        };
}

// The pair counts only on the Space page and is clamped there: pair 5 is read as 2. The position
// is passed on unchecked and has to be 0 to 7.
std::size_t DialPages::dialAt(Page page, int effectPair, int position)
{
    const int pair = page == Page::space ? juce::jlimit(0, numEffectPairs - 1, effectPair) : 0;
    return dialRow(placeOf(page), pair, position);
}

// Out-of-range arguments select the nearest pair and group instead of failing.
Effect DialPages::moduleIn(int effectPair, int group)
{
    return spaceModule(juce::jlimit(0, numEffectPairs - 1, effectPair), juce::jlimit(0, 1, group));
}

void DialPages::show(Page page, int effectPair)
{
    const bool echoPair = page == Page::space && showsEcho(effectPair);
    clockDial.slider.setVisible(echoPair);
    clockDial.label.setVisible(echoPair);

    // The full set is worked out first and applied in one pass, so a dial that stays on screen is
    // not hidden in between.
    std::array<bool, numSounds> shown{};
    shown[row::master] = shown[row::orbitDepth] = true;
    if (showsDials(page))
        for (int position = 0; position < dialsPerPage; ++position)
            shown[dialAt(page, effectPair, position)] = true;
    for (std::size_t i = 0; i < numSounds; ++i)
    {
        dials[i].slider.setVisible(shown[i]);
        dials[i].label.setVisible(shown[i] && i != row::master);
    }
}

// Places the eight dials of the page. Dials of other pages keep their old bounds, and master and
// orbitDepth are not placed here.
void DialPages::layout(Page page, int effectPair)
{
    const bool space = page == Page::space;
    const auto rows = space ? spaceRows : soundRows;
    if (showsDials(page))
        for (int position = 0; position < dialsPerPage; ++position)
        {
            auto& dial = dials[dialAt(page, effectPair, position)];
            const int group = position / 4, column = position % 4;
            // Position 5 is group 1, column 1: x = 478 + 114 + 25 = 617.
            int x = group * groupOffset + column * dialPitch + dialLeft, width = dialWidth;
            if (space && showsEcho(effectPair) && group == 0)
            {
                // After the second dial the clock control takes a third narrow place.
                x = (position + position / 2) * narrowPitch + narrowLeft;
                width = narrowWidth;
            }
            dial.label.setBounds(x, rows.y, width, captionHeight);
            dial.slider.setBounds(x, rows.y + sliderOffset, width, rows.height);
        }
    clockDial.label.setBounds(clockCaption);
    clockDial.slider.setBounds(clockSlider);
}

// Lists the sliders of every page at once, visible or not: five per position (Layers, Motion and
// three Space pairs) and the clock, 41 in all. As hidden controls take no focus, what remains on a
// given page runs from position 0 to 7, with the clock between the second and third dial of the
// echo pair.
std::vector<juce::Component*> DialPages::focusOrder()
{
    std::vector<juce::Component*> order;
    for (int position = 0; position < dialsPerPage; ++position)
    {
        for (const Page page : {Page::layers, Page::motion, Page::space})
            for (int pair = 0; pair < (page == Page::space ? numEffectPairs : 1); ++pair)
                order.push_back(&dials[dialAt(page, pair, position)].slider);
        if (position == 1)
            order.push_back(&clockDial.slider);
    }
    return order;
}

// The page has to be one of the three sound pages: Chords would ask for group name 2 * 3 = 6, and
// there are four.
void DialPages::paint(juce::Graphics& g, Page page, int effectPair, const Vector& values) const
{
    const bool space = page == Page::space;
    const int top = space ? spaceGroupTop : groupTop;
    for (int side = 0; side < 2; ++side)
    {
        const float o = side == 0 ? 0.0f : static_cast<float>(groupOffset);
        const auto y = static_cast<float>(top);
        const auto group = juce::Rectangle<float>(o + panelLeft, y, panelWidth,
                                                  static_cast<float>(space ? spaceGroupHeight : groupHeight));
        juce::ColourGradient fill(juce::Colour(0xFF1A2539), 0.0f, group.getY(), juce::Colour(0xFF101724),
                                  0.0f, group.getBottom(), false);
        fill.addColour(0.3, juce::Colour(0xFF151F31));
        g.setGradientFill(fill);
        g.fillRoundedRectangle(group, panelCorner);
        g.setColour(juce::Colour(0xFF303E55));
        g.drawRoundedRectangle(group, panelCorner, 1.0f);
        g.setColour(side == 0 ? Palette::copper : Palette::aqua);
        g.fillRoundedRectangle(o + accentX, y + accentY, accentWidth, accentHeight, accentWidth / 2.0f);
        const juce::String title = space ? moduleOf(moduleIn(effectPair, side)).name
                                         : groupNames[static_cast<std::size_t>(2 * numberOf(page) + side)];
        g.setColour(Palette::ivory);
        g.setFont(Palette::type(21.0f, true));
        g.drawText(title, juce::Rectangle<float>(o + titleX, y + titleY, titleWidth, titleHeight),
                   juce::Justification::centredLeft, true);
        g.setColour(Palette::line);
        g.fillRect(o + ruleX, y + ruleY, ruleWidth, 1.0f);
    }
    if (space)
        Palette::caption(g, "EFFECT MODULES", modulesCaptionX, modulesCaptionY, Palette::aqua);
    else
    {
        drawTrace(g, page, 0, leftTraceX, values);
        drawTrace(g, page, 1, rightTraceX, values);
    }
}

// Returns the height of one trace point, with positive values upwards. The Motion curves divide by
// rise, fall and period, so these have to be above zero.
float DialPages::traceValue(Page page, int which, const Vector& v, int i)
{
    constexpr double pi = 3.14159265358979323846;
    using row::cutoff, row::rise, row::fall, row::period, row::sweep;
    // Runs from 0 at the first point to 1 at the last: i = 85 gives 0.5.
    const double u = static_cast<double>(i) / static_cast<double>(traceWidth - 1);
    if (page == Page::layers && which == 0)
        return Engine::preview(v, static_cast<float>(u));
    if (page == Page::layers)
    {
        // One-pole power response at a nominal 48 kHz: the engine runs two of these in
        // series, so this is the amplitude the voice's low-pass passes.
        const double a = std::exp(-2.0 * pi * v[cutoff] / 48000.0);
        // A logarithmic axis from 40 Hz to 20 kHz, with about 894 Hz in the middle. At the cutoff
        // the power is close to one half, and 1.8 * 0.5 - 0.9 = 0 puts the curve on its baseline
        // there.
        const double f = 40.0 * std::pow(500.0, u);
        const double s = i == 0 ? 0.0026179911 : std::sin(pi * f / 48000.0);
        return static_cast<float>(1.8 * (1.0 - a) * (1.0 - a) / (4.0 * a * s * s + (1.0 - a) * (1.0 - a)) -
                                  0.9);
    }
    if (which == 0)
    {
        // The time axis covers the rise, a hold of 4 and the fall. With rise 2 and fall 4 it is 10
        // long, so the middle point is t = 5, in the hold, and gives 0.9.
        const double arrival = v[rise], departure = v[fall];
        const double t = u * (arrival + 4.0 + departure);
        // The rise is a smoothstep, level at both ends. The fall is exponential, and its factor is
        // ln 1000, so it reaches one thousandth at the right edge.
        const double r = std::min(1.0, t / arrival);
        const double release = std::exp(-6.907755 * std::max(0.0, t - arrival - 4.0) / departure);
        return static_cast<float>(1.8 * r * r * (3.0 - 2.0 * r) * release - 0.9);
    }
    // The window is 60 long in the unit of period, so a period of 20 draws three cycles; a sweep
    // of 1.5 peaks at 0.5.
    return static_cast<float>(v[sweep] / 3.0 * std::sin(2.0 * pi * 60.0 * u / v[period]));
}

void DialPages::drawTrace(juce::Graphics& g, Page page, int which, int x, const Vector& values)
{
    constexpr float top = 301.0f, height = 33.0f, baseline = 317.5f, amplitude = 14.0f;
    const auto left = static_cast<float>(x), width = static_cast<float>(traceWidth);
    const auto strip = juce::Rectangle<float>(left, top, width, height);
    // A repaint that does not touch the strip skips the evaluation of all its points.
    if (!g.getClipBounds().toFloat().intersects(strip))
        return;
    g.setColour(Palette::line.withAlpha(0.6f));
    g.drawLine(left, baseline, left + width, baseline, 0.7f);

    juce::Path curve;
    for (int i = 0; i < traceWidth; ++i)
    {
        // Screen y grows downwards, hence the minus: a value of 0.9 lies 12.6 px above the
        // baseline.
        const float y = baseline - amplitude * traceValue(page, which, values, i);
        if (i == 0)
            curve.startNewSubPath(left, y);
        else
            curve.lineTo(static_cast<float>(x + i), y);
    }
    const juce::Colour colour = which == 0 ? Palette::copper : Palette::aqua;
    // A wide faint stroke under a thin one gives the line its glow.
    g.setColour(colour.withAlpha(0.12f));
    g.strokePath(curve, juce::PathStrokeType(4.0f));
    g.setColour(colour);
    g.strokePath(curve,
                 juce::PathStrokeType(1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    if (page == Page::layers && which == 0)
        return;
    // The path is closed only after both strokes, so the sides and bottom of the filled area get
    // no outline. The fill fades out towards the bottom of the strip.
    curve.lineTo(static_cast<float>(x + traceWidth - 1), top + height);
    curve.lineTo(left, top + height);
    curve.closeSubPath();
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.18f), 0.0f, top, colour.withAlpha(0.0f), 0.0f,
                                           top + height, false));
    g.fillPath(curve);
}

} // namespace nimbra::ui
