/*
 * Checks the performance keyboard by what it paints and by the keys the engine holds. A rig puts
 * the keyboard in a real window beside the processor. The tests set a parameter, run a block with
 * a note or press the mouse, and call refresh() so that the keyboard takes over the new state
 * before a snapshot is read at points worked out from a key's rectangle. A snapshot draws keys as
 * well, so the test that counts paints reads its counter before it takes one.
 */
#include "HarmonyPanel.h"
#include "PanelTests.h"

using namespace panels;

namespace
{

// Counts key drawing, to see when the keyboard paints at all.
struct CountingKeyboard : PerformanceKeyboard
{
    using PerformanceKeyboard::PerformanceKeyboard;
    // Passing the call on to the base class keeps the pixels as they are, so the same type serves
    // the colour tests and the counting test. Black keys are not counted.
    void drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour line, juce::Colour text) override
    {
        ++drawn;
        PerformanceKeyboard::drawWhiteNote(note, g, area, isDown, isOver, line, text);
    }
    int drawn = 0;
};

struct KeyboardRig : Rig
{
    // Held by pointer so that a test can close the window while the processor lives on.
    std::unique_ptr<Window<CountingKeyboard>> window;
    // Points into the window's content, so it, image() and key() must not be used after
    // window.reset().
    CountingKeyboard* keyboard = nullptr;

    // Notes 48 to 84 hold 22 white keys, which take 440 of the 718 pixels at the default width of
    // 20, so the whole range is inside the snapshot.
    explicit KeyboardRig(float keyWidth = 20.0f)
    {
        window = std::make_unique<Window<CountingKeyboard>>(718, 62, processor);
        keyboard = &window->content;
        keyboard->setKeyWidth(keyWidth);
        keyboard->setAvailableRange(48, 84);
        keyboard->setLowestVisibleKey(48);
        keyboard->refresh();
    }
    juce::Image image() { return keyboard->createComponentSnapshot(keyboard->getLocalBounds()); }
    // The rectangle is in the keyboard's own coordinates, which are also the snapshot's pixels
    // because image() captures the local bounds at scale 1.
    juce::Rectangle<float> key(int note) const { return keyboard->getRectangleForKey(note); }
};

// Sum of the red, green and blue differences, from 0 for equal colours to 3 for black against
// white. Alpha is ignored.
float distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getFloatRed() - b.getFloatRed()) + std::abs(a.getFloatGreen() - b.getFloatGreen()) +
           std::abs(a.getFloatBlue() - b.getFloatBlue());
}

const juce::Colour amber(PerformanceKeyboard::amber), blue(PerformanceKeyboard::blue);

} // namespace

TEST(PanelKeyboard, ScaleStripsShowTheTonicAndTheScaleDegrees)
{
    KeyboardRig rig;
    rig.setPlain("tonic", 2.0f); // D
    rig.setPlain("scale", 1.0f); // Natural Minor / Aeolian
    ASSERT_EQ(juce::String(discovery::scales()[1].name), "Natural Minor / Aeolian");
    rig.keyboard->refresh();
    const auto image = rig.image();
    // D natural minor is D, E, F, G, A, B flat and C, so 62 and 74 are the tonic and 60 is its
    // seventh below. An empty colour marks the keys outside the scale, such as 61 and 71.
    const std::map<int, juce::Colour> expected{{62, amber}, {60, blue}, {64, blue}, {65, blue}, {67, blue},
                                               {69, blue},  {70, blue}, {71, {}},   {61, {}},   {63, {}},
                                               {66, {}},    {68, {}},   {74, amber}};
    for (const auto& [note, colour] : expected)
    {
        const auto area = rig.key(note);
        const auto strip = pixel(image, area.getCentreX(), area.getBottom() - 1.5f);
        // A key outside the scale has no strip colour of its own to compare with, so its bottom
        // edge must be far from both strip colours.
        if (colour.isTransparent())
            EXPECT_GT(std::min(distance(strip, amber), distance(strip, blue)), 0.35f) << note;
        else
            EXPECT_LT(distance(strip, colour), 0.05f) << note;
    }
}

TEST(PanelKeyboard, ChordTonesTheEngineSoundsShowAsPressed)
{
    KeyboardRig rig;
    rig.setPlain("playMode", 3.0f); // Scale chords: key 62 sounds 62, 65, 69 in D minor
    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 62, static_cast<juce::uint8>(100)), 0);
    // The engine has to process the note first, since the keyboard is to show the tones the engine
    // sounds and not just the key that came in.
    rig.run(1, notes);
    rig.keyboard->refresh();
    auto image = rig.image();
    for (const int note : {62, 65, 69})
    {
        const auto area = rig.key(note);
        const auto dot = pixel(image, area.getCentreX(), area.getY() + 0.72f * area.getHeight());
        EXPECT_LT(distance(dot, juce::Colour(0xff39281b)), 0.05f) << note;
        // The face is read below the dot, with a wider tolerance because the pressed tint is near
        // amber but not equal to it.
        const auto face = pixel(image, area.getCentreX(), area.getY() + 0.9f * area.getHeight());
        EXPECT_LT(distance(face, amber), 0.3f) << "pressed tint on " << note;
    }
    // Key 64 lies between the chord tones 62 and 65 and must not show a dot at the same height.
    const auto quiet = rig.key(64);
    EXPECT_GT(distance(pixel(image, quiet.getCentreX(), quiet.getY() + 0.72f * quiet.getHeight()),
                       juce::Colour(0xff39281b)),
              0.5f);
}

TEST(PanelKeyboard, OnlyKeysWiderThanFifteenPixelsCarryTheirCLabel)
{
    // The two widths sit on either side of the limit: 16 gets a label and exactly 15 does not.
    for (const float width : {16.0f, 15.0f})
    {
        KeyboardRig rig(width);
        rig.setPlain("scale", 0.0f);
        rig.keyboard->refresh();
        const auto image = rig.image();
        const auto area = rig.key(60).toNearestInt();
        // Counts dark pixels in a band from 15 to 5 pixels above the key's bottom. The side edges
        // are left out so that the key's border is not taken for text.
        int ink = 0;
        for (int x = area.getX() + 2; x < area.getRight() - 1; ++x)
            for (int y = area.getBottom() - 15; y < area.getBottom() - 4; ++y)
                if (image.getPixelAt(x, y).getBrightness() < 0.6f)
                    ++ink;
        if (width > 15.0f)
            EXPECT_GT(ink, 4) << "C4 is labelled at " << width;
        else
            EXPECT_EQ(ink, 0) << "no label at " << width;
    }
}

TEST(PanelKeyboard, PaintsOnlyWhenTheHarmonyOrTheSoundingKeysChange)
{
    KeyboardRig rig;
    ASSERT_TRUE(waitFor([&rig] { return rig.keyboard->drawn > 0; })) << "the window's first paint";
    // Lets late paints of the newly opened window arrive before the counter goes back to zero;
    // otherwise they would count as idle painting.
    pump(100);
    rig.keyboard->drawn = 0;
    for (int tick = 0; tick < 5; ++tick)
    {
        rig.keyboard->refresh();
        pump(40);
    }
    EXPECT_EQ(rig.keyboard->drawn, 0) << "an idle keyboard draws nothing";

    rig.setPlain("tonic", 4.0f);
    rig.keyboard->refresh();
    EXPECT_TRUE(waitFor([&rig] { return rig.keyboard->drawn > 0; }));
    EXPECT_LT(distance(pixel(rig.image(), rig.key(64).getCentreX(), rig.key(64).getBottom() - 1.5f), amber),
              0.05f)
        << "E is the tonic now";
}

TEST(PanelKeyboard, ClickedKeyReachesTheEngineAndClosingReleasesAHeldKey)
{
    KeyboardRig rig;
    rig.setPlain("playMode", 0.0f);
    Mouse mouse{*rig.window};
    const auto c4 = rig.key(60);
    // Eight pixels above the bottom is below the black keys, so the press lands on C4 itself.
    const juce::Point<float> point(c4.getCentreX(), c4.getBottom() - 8.0f);
    mouse.down(*rig.keyboard, point);
    rig.run(1);
    EXPECT_EQ(rig.heldKeys(), std::multiset<int>{60});
    mouse.up(*rig.keyboard, point);
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty());

    mouse.down(*rig.keyboard, point);
    rig.run(1);
    ASSERT_EQ(rig.heldKeys(), std::multiset<int>{60});
    // Destroys the keyboard with the key still down, so no mouse-up will ever come and the release
    // has to come from the closing itself. The block run afterwards lets the engine act on it.
    rig.window.reset(); // the host closes the editor while the mouse holds the key
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty());
    // The mask 0xffff covers all 16 MIDI channels.
    EXPECT_FALSE(rig.processor.keyboardState.isNoteOnForChannels(0xffff, 60));
}
