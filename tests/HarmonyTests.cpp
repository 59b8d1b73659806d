#include "Harmony.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using discovery::KeySet;
using nimbra::Harmony;

namespace
{

// The smallest processor that owns a parameter tree with the harmony parameters, as the
// plug-in does, and records the change gestures a host would see.
class Host : public juce::AudioProcessor, private juce::AudioProcessorListener
{
public:
    Host() : tree(*this, nullptr, "MirrowenNimbra", layout()), harmony(tree) { addListener(this); }
    ~Host() override { removeListener(this); }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        Harmony::layout(result);
        return result;
    }

    struct Gestures
    {
        int begins = 0, changes = 0, ends = 0;
    };
    std::map<int, Gestures> gestures;

    // Every parameter's plain value, in layout order.
    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* p : getParameters())
            result.push_back(static_cast<juce::RangedAudioParameter*>(p)->convertFrom0to1(p->getValue()));
        return result;
    }

    float value(const juce::String& id) const { return tree.getRawParameterValue(id)->load(); }

    const juce::String getName() const override { return "Host"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
    Harmony harmony;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++gestures[index].changes;
    }
    void audioProcessorChanged(juce::AudioProcessor*,
                               const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++gestures[index].begins;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++gestures[index].ends;
    }
};

std::vector<int> list(const KeySet& keys)
{
    std::vector<int> result;
    for (int k = keys.lowest(); k >= 0; k = keys.above(k))
        result.push_back(k);
    return result;
}

int scaleIndex(const char* name)
{
    const auto& all = discovery::scales();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name)
            return static_cast<int>(i);
    ADD_FAILURE() << name;
    return 0;
}

} // namespace

// ---- Parameters ---------------------------------------------------------------------

TEST(HarmonyLayout, AddsTheThirtyThreeParametersInTheirOrder)
{
    Host host;
    const auto& params = host.getParameters();
    ASSERT_EQ(params.size(), 33);

    std::vector<juce::String> expected(Harmony::ids.begin(), Harmony::ids.end());
    for (int tone = 2; tone <= 8; ++tone)
        expected.push_back("chordGap" + juce::String(tone));
    for (int pad = 1; pad <= 8; ++pad)
    {
        expected.push_back("padDegree" + juce::String(pad));
        expected.push_back("padShape" + juce::String(pad));
    }
    for (int i = 0; i < params.size(); ++i)
    {
        const auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p->getVersionHint(), 2) << p->getParameterID();
    }

    const juce::StringArray names{"Play mode",     "Tonic",          "Scale",     "Chord formula",
                                  "Chord tones",   "Voicing",        "Inversion", "Outside scale",
                                  "Keyboard size", "Keyboard octave"};
    const int counts[] = {5, 12, 52, 77, 7, 6, 4, 5, 8, 5};
    const char* defaults[] = {"Single notes", "D",     "Natural Minor / Aeolian", "Major triad",
                              "3 tones",      "Close", "Root position",           "Nearest",
                              "49 keys",      "Centre"};
    for (int i = 0; i < Harmony::numChoices; ++i)
    {
        const auto* p = dynamic_cast<juce::AudioParameterChoice*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), names[i]);
        EXPECT_EQ(p->choices.size(), counts[i]) << names[i];
        EXPECT_EQ(p->getCurrentChoiceName(), defaults[i]);
        EXPECT_EQ(p->choices, Harmony::choices(i));
    }
    EXPECT_EQ(Harmony::choices(8)[7], "128 keys");
    EXPECT_EQ(Harmony::choices(1)[10], "Bb");
    EXPECT_TRUE(Harmony::choices(10).isEmpty());
    EXPECT_TRUE(Harmony::choices(-1).isEmpty());

    for (int tone = 2; tone <= 8; ++tone)
    {
        const auto* gap = dynamic_cast<juce::AudioParameterFloat*>(params[8 + tone]);
        ASSERT_NE(gap, nullptr);
        EXPECT_EQ(gap->getName(100), "Gap before tone " + juce::String(tone));
        EXPECT_EQ(gap->getLabel(), "s");
        EXPECT_EQ(gap->range.start, 0.0f);
        EXPECT_EQ(gap->range.end, 30.0f);
        EXPECT_FLOAT_EQ(gap->range.interval, 0.001f);
        EXPECT_EQ(gap->get(), 0.0f);
        EXPECT_NEAR(gap->range.convertFrom0to1(0.5f), 2.0f, 1e-3f); // 2 s at the middle of the travel
    }

    const int progression[] = {0, 5, 3, 4, 0, 2, 3, 4};
    for (int pad = 0; pad < 8; ++pad)
    {
        const auto* degree = dynamic_cast<juce::AudioParameterChoice*>(params[17 + 2 * pad]);
        const auto* shape = dynamic_cast<juce::AudioParameterChoice*>(params[18 + 2 * pad]);
        ASSERT_NE(degree, nullptr);
        ASSERT_NE(shape, nullptr);
        const auto number = juce::String(pad + 1);
        EXPECT_EQ(degree->getName(100), "Pad " + number + " degree");
        EXPECT_EQ(shape->getName(100), "Pad " + number + " chord");
        EXPECT_EQ(degree->choices.size(), 12);
        EXPECT_EQ(degree->choices[11], "Degree 12");
        EXPECT_EQ(degree->getIndex(), progression[pad]);
        EXPECT_EQ(shape->choices.size(), 78);
        EXPECT_EQ(shape->choices[0], "From scale");
        EXPECT_EQ(shape->choices[77], "Minor sixth without fifth");
        EXPECT_EQ(shape->getIndex(), 0);
        EXPECT_EQ(Harmony::padId(false, pad), "padDegree" + number);
        EXPECT_EQ(Harmony::padId(true, pad), "padShape" + number);
    }
}

// ---- Key mapping --------------------------------------------------------------------

namespace
{

struct Setting
{
    int index;
    int value;
};

struct NotesCase
{
    const char* what;
    std::vector<Setting> settings;
    std::vector<std::pair<int, int>> pads; // (pad, degree) then shape in padShapes
    std::vector<std::pair<int, int>> padShapes;
    int key;
    int pad;
    std::vector<int> keys;
};

} // namespace

TEST(HarmonyNotes, MapsKeysAndPadsInEveryPlayMode)
{
    const int aeolian = scaleIndex("Natural Minor / Aeolian");
    const int major = 0;
    const NotesCase cases[] = {
        {"single notes by default", {}, {}, {}, 61, -1, {61}},
        {"scale chords, D minor", {{Harmony::playMode, Harmony::scaleChords}}, {}, {}, 62, -1, {62, 65, 69}},
        {"scale chords, outside key moves to the nearest",
         {{Harmony::playMode, Harmony::scaleChords}},
         {},
         {},
         61,
         -1,
         {62, 65, 69}},
        {"scale chords, muted outside key",
         {{Harmony::playMode, Harmony::scaleChords}, {Harmony::outsideScale, 1}},
         {},
         {},
         61,
         -1,
         {}},
        {"scale chords, C major key 61",
         {{Harmony::playMode, Harmony::scaleChords}, {Harmony::tonic, 0}, {Harmony::scale, major}},
         {},
         {},
         61,
         -1,
         {62, 65, 69}},
        {"scale chords, C major key 127",
         {{Harmony::playMode, Harmony::scaleChords}, {Harmony::tonic, 0}, {Harmony::scale, major}},
         {},
         {},
         127,
         -1,
         {115, 119, 122}},
        {"scale chords, seven tones",
         {{Harmony::playMode, Harmony::scaleChords},
          {Harmony::tonic, 0},
          {Harmony::scale, major},
          {Harmony::chordTones, 6}},
         {},
         {},
         60,
         -1,
         {60, 64, 67, 71, 74, 77, 81}},
        {"scale chords, Locrian two tones",
         {{Harmony::playMode, Harmony::scaleChords},
          {Harmony::tonic, 0},
          {Harmony::scale, scaleIndex("Locrian")},
          {Harmony::chordTones, 1}},
         {},
         {},
         60,
         -1,
         {60, 63}},
        {"scale chords, whole tone auto",
         {{Harmony::playMode, Harmony::scaleChords},
          {Harmony::tonic, 0},
          {Harmony::scale, scaleIndex("Whole Tone")},
          {Harmony::chordTones, 0}},
         {},
         {},
         60,
         -1,
         {60, 64, 68}},
        {"scale chords keep the chosen formula where it fits",
         {{Harmony::playMode, Harmony::scaleChords}, {Harmony::chordShape, 11}, {Harmony::chordTones, 0}},
         {},
         {},
         62,
         -1,
         {62, 65, 69, 72}},
        {"scale chords, open + bass",
         {{Harmony::playMode, Harmony::scaleChords},
          {Harmony::tonic, 0},
          {Harmony::scale, major},
          {Harmony::chordVoicing, 3}},
         {},
         {},
         60,
         -1,
         {48, 60, 67, 76}},
        {"scale notes, in the scale", {{Harmony::playMode, Harmony::scaleNotes}}, {}, {}, 62, -1, {62}},
        {"scale notes, nearest", {{Harmony::playMode, Harmony::scaleNotes}}, {}, {}, 61, -1, {62}},
        {"scale notes, down",
         {{Harmony::playMode, Harmony::scaleNotes}, {Harmony::outsideScale, 4}},
         {},
         {},
         61,
         -1,
         {60}},
        {"scale notes, up",
         {{Harmony::playMode, Harmony::scaleNotes}, {Harmony::outsideScale, 3}},
         {},
         {},
         61,
         -1,
         {62}},
        {"scale notes, mute",
         {{Harmony::playMode, Harmony::scaleNotes}, {Harmony::outsideScale, 1}},
         {},
         {},
         61,
         -1,
         {}},
        {"scale notes, as played",
         {{Harmony::playMode, Harmony::scaleNotes}, {Harmony::outsideScale, 0}},
         {},
         {},
         61,
         -1,
         {61}},
        {"fixed chord ignores the scale",
         {{Harmony::playMode, Harmony::fixedChord}},
         {},
         {},
         61,
         -1,
         {61, 65, 68}},
        {"fixed chord ignores the tone count",
         {{Harmony::playMode, Harmony::fixedChord}, {Harmony::chordShape, 59}, {Harmony::chordTones, 1}},
         {},
         {},
         60,
         -1,
         {60, 63, 67, 70, 74, 77, 81}},
        {"fixed chord, second inversion",
         {{Harmony::playMode, Harmony::fixedChord}, {Harmony::chordInversion, 2}},
         {},
         {},
         60,
         -1,
         {67, 72, 76}},
        {"fixed chord, second inversion near the top",
         {{Harmony::playMode, Harmony::fixedChord}, {Harmony::chordInversion, 2}},
         {},
         {},
         110,
         -1,
         {117, 122, 126}},
        {"fixed chord, no inversion above 115",
         {{Harmony::playMode, Harmony::fixedChord}, {Harmony::chordInversion, 3}},
         {},
         {},
         116,
         -1,
         {116, 120, 123}},
        {"pad bank, not a trigger key", {{Harmony::playMode, Harmony::padBank}}, {}, {}, 61, -1, {61}},
        {"pad bank, key 60 strikes pad 8",
         {{Harmony::playMode, Harmony::padBank}},
         {},
         {},
         60,
         -1,
         {57, 60, 64}},
        {"pad bank, key 48 strikes pad 1",
         {{Harmony::playMode, Harmony::padBank}},
         {},
         {},
         48,
         -1,
         {50, 53, 57}},
        {"pad in single notes mode", {}, {}, {}, 0, 0, {50, 53, 57}},
        {"pad in scale notes mode", {{Harmony::playMode, Harmony::scaleNotes}}, {}, {}, 0, 0, {50, 53, 57}},
        {"pad in fixed chord mode",
         {{Harmony::playMode, Harmony::fixedChord}, {Harmony::chordShape, 9}},
         {},
         {},
         0,
         0,
         {50, 53, 57}},
        {"pad in scale chords mode", {{Harmony::playMode, Harmony::scaleChords}}, {}, {}, 0, 0, {50, 53, 57}},
        {"pad in pad bank mode", {{Harmony::playMode, Harmony::padBank}}, {}, {}, 0, 0, {50, 53, 57}},
        {"pad degree 7 is the tonic an octave up", {}, {{0, 7}}, {}, 0, 0, {62, 65, 69}},
        {"pad with a chord shape", {}, {{0, 1}}, {{0, 11}}, 0, 0, {52, 56, 59, 62}},
        {"pad with a shape outside the scale",
         {{Harmony::tonic, 0}, {Harmony::scale, major}},
         {},
         {{0, 2}},
         0,
         0,
         {48, 51, 55}},
        {"pad inverted", {{Harmony::chordInversion, 1}}, {}, {}, 0, 0, {53, 57, 62}},
        {"pad number outside the bank", {}, {}, {}, 0, 8, {}},
    };
    for (const auto& c : cases)
    {
        Host host;
        for (const auto& s : c.settings)
            host.harmony.set(s.index, s.value);
        for (const auto& [pad, degree] : c.pads)
            host.harmony.setPad(false, pad, degree);
        for (const auto& [pad, shape] : c.padShapes)
            host.harmony.setPad(true, pad, shape);
        EXPECT_EQ(list(host.harmony.notes(c.key, c.pad)), c.keys) << c.what;
    }
    EXPECT_EQ(aeolian, 1);
}

TEST(HarmonyNotes, PadNamesFollowTheDefaults)
{
    Host host;
    const char* names[] = {"Dm", "A\u266F", "Gm", "Am", "Dm", "F", "Gm", "Am"};
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ(host.harmony.padName(pad), juce::String::fromUTF8(names[pad])) << pad;

    host.harmony.setPad(true, 0, 11); // "Dominant seventh"
    EXPECT_EQ(host.harmony.padName(0), "D7");
    host.harmony.setPad(false, 1, 8); // degree 9 of seven: E, named without the octave
    host.harmony.set(Harmony::chordTones, 6);
    EXPECT_EQ(host.harmony.padName(1), "E (7)"); // no seven-tone chord fits: stacked thirds
    host.harmony.set(Harmony::tonic, 1);
    EXPECT_EQ(host.harmony.padName(0), "C\u266F7");
}
