// The Flight path pad in the real editor: mouse and keys through its window, gestures counted
// per parameter in the order the host sees them, and the orbit drawn on pixels.

#include "SurfaceTests.h"

using namespace panels;

namespace
{
// Every gesture and value change of spectrum and drift, in order: "+X", "X", "-X" ...
struct Journal : juce::AudioProcessorParameter::Listener
{
    // Both ids must exist in the tree: getParameter returns null for an unknown one, and the body
    // uses the pointers at once.
    explicit Journal(juce::AudioProcessorValueTreeState& tree)
        : x(tree.getParameter("spectrum")), y(tree.getParameter("drift"))
    {
        x->addListener(this);
        y->addListener(this);
    }
    // The parameters keep bare pointers to their listeners, so a Journal has to go before the
    // processor does. Declaring it after the rig gives that order.
    ~Journal() override
    {
        x->removeListener(this);
        y->removeListener(this);
    }
    // Any index but spectrum's reads as Y, which holds only while the journal listens to just
    // these two parameters.
    juce::String name(int index) const { return index == x->getParameterIndex() ? "X" : "Y"; }
    void parameterValueChanged(int index, float) override { events.add(name(index)); }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.add((starting ? "+" : "-") + name(index));
    }

    juce::AudioProcessorParameter *x, *y;
    juce::StringArray events;
};

struct FlightRig : EditorRig
{
    // Bound after the base class has built the editor. It dangles once editor.reset() has run, so
    // a test that closes the editor must not touch pad afterwards.
    NimbraEditor::Flight& pad = EditorProbe::flight(*editor);

    // A point of the pad for normalised X and Y.
    juce::Point<float> at(float x, float y) const { return pad.toPlot(x, y); }
    float x() const { return plain("spectrum") / 100.0f; }
    float y() const { return plain("drift") / 100.0f; }
    // X and Y run from 0 to 1 but depth is in percent, so full depth is 100. The closing tick lets
    // the editor take up the new values before a snapshot.
    void place(float newX, float newY, float depth)
    {
        setPlain("spectrum", 100.0f * newX);
        setPlain("drift", 100.0f * newY);
        setPlain("orbitDepth", depth);
        tick();
    }
    // At scale 1 one image pixel is one unit of the pad, so points from at() index the snapshot
    // directly.
    juce::Image image() { return pad.createComponentSnapshot(pad.getLocalBounds(), true, 1.0f); }
};

// The largest rise of the blue channel from `before` to `after` in a 3 x 3 box.
int blueGain(const juce::Image& before, const juce::Image& after, juce::Point<float> p)
{
    // Starting at 0 means a box that only got darker reports 0, never a negative gain.
    int gain = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
        {
            const int px = juce::roundToInt(p.x) + dx, py = juce::roundToInt(p.y) + dy;
            gain = std::max(gain, (int)after.getPixelAt(px, py).getBlue() -
                                      (int)before.getPixelAt(px, py).getBlue());
        }
    return gain;
}

juce::Point<float> orbitPoint(float x, float y, float d, float phase)
{
    const float a = juce::MathConstants<float>::twoPi * phase;
    const float u = std::sin(a), v = std::cos(a);
    return {x + d * u * (u < 0.0f ? x : 1.0f - x), y + d * v * (v < 0.0f ? y : 1.0f - y)};
}
} // namespace

TEST(SurfaceFlight, DragSetsSpectrumAndDriftAsOneGestureEachXFirst)
{
    FlightRig rig;
    EXPECT_EQ(rig.pad.getName(), "Flight path");
    EXPECT_EQ(rig.pad.getBounds(), juce::Rectangle<int>(675, 67, 288, 154));
    EXPECT_EQ(rig.pad.plot(), juce::Rectangle<float>(15.0f, 36.0f, 258.0f, 88.0f));
    Journal journal(rig.processor.tree);
    rig.mouse.down(rig.pad, rig.at(0.25f, 0.75f));
    EXPECT_NEAR(rig.x(), 0.25f, 0.001f);
    EXPECT_NEAR(rig.y(), 0.75f, 0.001f);
    rig.mouse.drag(rig.pad, rig.at(0.6f, 0.1f));
    EXPECT_NEAR(rig.x(), 0.6f, 0.001f);
    EXPECT_NEAR(rig.y(), 0.1f, 0.001f);
    rig.mouse.up(rig.pad, rig.at(0.6f, 0.1f));
    // The press and the drag each send X, then Y, inside the open pair; the release at the same
    // point adds no value.
    EXPECT_EQ(journal.events.joinIntoString(" "), "+X +Y X Y X Y -X -Y");

    // Dragged far outside, both clamp to the plot's edges; the gesture stays one.
    journal.events.clear();
    rig.mouse.down(rig.pad, rig.at(0.5f, 0.5f));
    rig.mouse.drag(rig.pad, {-80.0f, -300.0f});
    // Left of the plot gives X 0 and above it Y 1, because Y grows upwards on the pad while pixel
    // rows grow downwards.
    EXPECT_EQ(rig.x(), 0.0f);
    EXPECT_EQ(rig.y(), 1.0f);
    rig.mouse.drag(rig.pad, {900.0f, 600.0f});
    EXPECT_EQ(rig.x(), 1.0f);
    EXPECT_EQ(rig.y(), 0.0f);
    rig.mouse.up(rig.pad, {900.0f, 600.0f});
    EXPECT_EQ(journal.events.joinIntoString(" "), "+X +Y X Y X Y X Y -X -Y");
}

TEST(SurfaceFlight, TitleAndLabelStripsStartNothing)
{
    FlightRig rig;
    rig.place(0.3f, 0.4f, 0.0f);
    Journal journal(rig.processor.tree);
    const float h = (float)rig.pad.getHeight();
    // At a height of 154 the presses fall at 2, 29, 131 and 152, all clear of the plot, which
    // spans 36 to 124.
    for (const float y : {2.0f, 29.0f, h - 23.0f, h - 2.0f})
    {
        rig.mouse.down(rig.pad, {100.0f, y});
        // The drag enters the plot, yet where the press landed decides, so it must stay silent.
        rig.mouse.drag(rig.pad, rig.at(0.9f, 0.9f));
        rig.mouse.up(rig.pad, rig.at(0.9f, 0.9f));
        EXPECT_TRUE(journal.events.isEmpty()) << y << ": " << journal.events.joinIntoString(" ");
    }
    EXPECT_NEAR(rig.x(), 0.3f, 0.001f);
    EXPECT_NEAR(rig.y(), 0.4f, 0.001f);
    // Just inside the strips the pad takes the click.
    rig.mouse.down(rig.pad, {100.0f, 31.0f});
    rig.mouse.up(rig.pad, {100.0f, 31.0f});
    // 31 is still above the plot's top at 36, so the press is accepted and Y clamps to 1.
    EXPECT_EQ(rig.y(), 1.0f);
}

TEST(SurfaceFlight, ArrowKeysStepOnePercentEachInAGestureAndResendAtTheEnds)
{
    FlightRig rig;
    rig.place(0.5f, 0.2f, 0.0f);
    // The window hands keys to the focused component, so without focus the presses below would
    // miss the pad.
    rig.pad.grabKeyboardFocus();
    ASSERT_TRUE(rig.pad.hasKeyboardFocus(false));
    auto* peer = rig.editor->getPeer();
    Journal journal(rig.processor.tree);
    ASSERT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_NEAR(rig.x(), 0.51f, 1e-4f);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_NEAR(rig.y(), 0.18f, 1e-4f);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::leftKey));
    EXPECT_NEAR(rig.x(), 0.50f, 1e-4f);
    EXPECT_NEAR(rig.y(), 0.19f, 1e-4f);
    // Each press is a whole gesture on one parameter and leaves the other unsent. X goes 0.50,
    // 0.51, 0.50 and Y goes 0.20, 0.19, 0.18, 0.19.
    EXPECT_EQ(journal.events.joinIntoString(" "), "+X X -X +Y Y -Y +Y Y -Y +Y Y -Y +X X -X");

    rig.place(1.0f, 0.0f, 0.0f);
    // Drops the five presses above, so that only the two at the limits are compared.
    journal.events.clear();
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::rightKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(rig.x(), 1.0f);
    EXPECT_EQ(rig.y(), 0.0f);
    EXPECT_EQ(journal.events.joinIntoString(" "), "+X X -X +Y Y -Y") << "the value is sent again at the end";
    EXPECT_FALSE(rig.pad.keyPressed(juce::KeyPress('a'))) << "other keys go on to the editor";
    EXPECT_TRUE(rig.pad.getTooltip().startsWith("Drag horizontally for Spectrum"));
}

TEST(SurfaceFlight, NoOrbitAtDepthZeroAndAtFullDepthThePathTouchesEveryEdgeWithoutLeaving)
{
    FlightRig rig;
    rig.place(0.5f, 0.5f, 0.0f);
    rig.processor.engine.orbitDisplay.store(0.125f);
    rig.tick();
    const auto first = rig.image();
    rig.processor.engine.orbitDisplay.store(0.6f);
    rig.tick();
    EXPECT_EQ(blueGain(first, rig.image(), rig.at(0.75f, 0.5f)), 0) << "no marker without depth";

    // The travel rule keeps the path inside for any point, and at full depth it reaches every edge.
    rig.processor.engine.orbitDisplay.store(0.625f); // the marker away from the edges
    for (const auto& [x, y] : {std::pair<float, float>{0.5f, 0.5f}, {0.2f, 0.8f}, {0.9f, 0.35f}})
    {
        // Depth 0 gives a baseline with the same crosshair, so the two images differ by the orbit
        // alone.
        rig.place(x, y, 0.0f);
        const auto still = rig.image();
        rig.place(x, y, 100.0f);
        const auto orbit = rig.image();
        const auto plot = rig.pad.plot();
        const auto cross = rig.at(x, y);
        // Each touch point, a few pixels along the edge from the crosshair through it.
        const std::array<juce::Point<float>, 4> touches{{{cross.x + 8.0f, plot.getY()},
                                                         {cross.x + 8.0f, plot.getBottom()},
                                                         {plot.getX(), cross.y + 4.0f},
                                                         {plot.getRight(), cross.y + 4.0f}}};
        // The path is almost flat where it touches an edge, so a small step aside still meets it:
        // from the centre, 8 of 129 pixels across lowers it by under 0.1 of a pixel.
        for (const auto& p : touches)
            EXPECT_GT(blueGain(still, orbit, p), 25) << x << ", " << y << " at " << p.toString();
        // Nowhere outside the plot does the path (or the marker) add anything.
        const auto outside = plot.expanded(2.5f);
        // Unlike blueGain this counts any difference, darker pixels too. The 2.5 pixel border
        // leaves room for the width of a line drawn on the edge itself.
        int changed = 0;
        for (int px = 0; px < orbit.getWidth(); ++px)
            for (int py = 0; py < orbit.getHeight(); ++py)
                if (!outside.contains((float)px, (float)py) &&
                    orbit.getPixelAt(px, py) != still.getPixelAt(px, py))
                    ++changed;
        EXPECT_EQ(changed, 0) << x << ", " << y;
        // Phase 0.875 is up and left of the crosshair while the marker sits down and left at
        // 0.625, so this finds the path and not the marker.
        const auto inside = orbitPoint(x, y, 1.0f, 0.875f);
        EXPECT_GT(blueGain(still, orbit, rig.at(inside.x, inside.y)), 25) << x << ", " << y;
    }
}

TEST(SurfaceFlight, MarkerFollowsTheEnginesOrbitPhase)
{
    FlightRig rig;
    const float x = 0.3f, y = 0.6f, d = 0.5f;
    rig.place(x, y, 100.0f * d);
    // Takes a new snapshot per call and reads a single pixel, so a changed phase shows only after
    // a tick.
    const auto whiteAt = [&rig](juce::Point<float> p)
    {
        const auto c = rig.image().getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y));
        return c.getRed() > 225 && c.getGreen() > 225 && c.getBlue() > 225;
    };
    const auto first = orbitPoint(x, y, d, 0.125f), second = orbitPoint(x, y, d, 0.625f);
    rig.processor.engine.orbitDisplay.store(0.125f);
    rig.tick();
    EXPECT_TRUE(whiteAt(rig.at(first.x, first.y)));
    EXPECT_FALSE(whiteAt(rig.at(second.x, second.y)));
    rig.processor.engine.orbitDisplay.store(0.625f);
    rig.tick();
    EXPECT_FALSE(whiteAt(rig.at(first.x, first.y)));
    EXPECT_TRUE(whiteAt(rig.at(second.x, second.y)));

    // The engine itself moves the phase while a note plays with an orbit.
    rig.setPlain("period", 1.0f);
    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    const auto before = rig.processor.engine.orbitDisplay.load();
    rig.run(1, note);
    rig.run(20);
    // Read before the tick with no run in between, so the pad draws the same phase that the
    // expected point is computed from.
    const auto phase = rig.processor.engine.orbitDisplay.load();
    EXPECT_NE(phase, before);
    rig.tick();
    const auto moved = orbitPoint(x, y, d, phase);
    EXPECT_TRUE(whiteAt(rig.at(moved.x, moved.y))) << phase;
}

TEST(SurfaceFlight, ClosingTheEditorMidDragEndsBothGesturesAndATinyPadSendsOnlyFiniteValues)
{
    {
        FlightRig rig;
        Gestures gestures(rig.processor);
        rig.mouse.down(rig.pad, rig.at(0.2f, 0.2f));
        rig.mouse.drag(rig.pad, rig.at(0.4f, 0.3f));
        // Proves that both gestures are open first; otherwise the count of 0 after closing would
        // show nothing.
        ASSERT_EQ(gestures.open(), 2);
        rig.editor.reset();
        EXPECT_EQ(gestures.open(), 0);
    }
    FlightRig rig;
    rig.place(0.35f, 0.45f, 40.0f);
    // In the first test the plot leaves 288 - 258 = 30 pixels across and 154 - 88 = 66 down. With
    // the same margins, 30 wide leaves no plot width and 66 high no height, where a plain division
    // by the size would fail.
    for (const auto& size : {juce::Rectangle<int>(675, 67, 30, 100), juce::Rectangle<int>(675, 67, 10, 66),
                             juce::Rectangle<int>(675, 67, 0, 0)})
    {
        rig.pad.setBounds(size);
        rig.mouse.down(rig.pad, {5.0f, 40.0f});
        rig.mouse.drag(rig.pad, {50.0f, 45.0f});
        rig.mouse.up(rig.pad, {50.0f, 45.0f});
        EXPECT_TRUE(std::isfinite(rig.x()) && std::isfinite(rig.y())) << size.toString();
        // X is not placed again between sizes, so a change at one size would show at the later
        // ones too. Y may move, as the first size still has some height.
        EXPECT_NEAR(rig.x(), 0.35f, 0.001f) << "no width, no new X: " << size.toString();
        // A snapshot of an empty area is an invalid image, so the 0 x 0 pad is left out.
        if (!size.isEmpty())
        {
            EXPECT_TRUE(rig.image().isValid());
        }
    }
}
