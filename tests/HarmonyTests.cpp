#include "BareProcessor.h"
#include "Harmony.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <vector>

#include <sys/resource.h>

using discovery::KeySet;
using nimbra::Harmony;

namespace
{

// The smallest processor that owns a parameter tree with the harmony parameters, as the
// plug-in does, and records the change gestures a host would see.
class Host : public nimbra::test::BareProcessor, private juce::AudioProcessorListener
{
public:
    Host() : tree(*this, nullptr, "MirrowenNimbra", layout()), harmony(tree) { addListener(this); }
    ~Host() override { removeListener(this); }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add(Harmony::group());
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

discovery::Mask classes(const KeySet& keys)
{
    unsigned m = 0;
    for (int k = keys.lowest(); k >= 0; k = keys.above(k))
        m |= 1u << discovery::pitchClass(k);
    return static_cast<discovery::Mask>(m);
}

discovery::VoicingOptions voicingChoice(int v)
{
    return {v == 1 || v == 3 || v == 5, v == 2 || v == 3, v == 4 || v == 5};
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

TEST(HarmonyNotes, InversionsOnEveryKeyLoseNoToneAndStayInRange)
{
    // Fixed chords in every voicing on every key, turned over zero to three times.
    for (const auto& scale : discovery::scales())
        for (const auto& chord : discovery::chords())
            for (int key = 0; key < 128; ++key)
                for (int v = 0; v < 6; ++v)
                {
                    const auto placed = discovery::voicing(chord, key);
                    ASSERT_EQ(placed.size(), static_cast<int>(chord.intervals.size()));
                    const auto shaped = discovery::shapeVoicing(placed, scale.mask(), voicingChoice(v));
                    const int extra = placed.size() >= 2 ? (voicingChoice(v).octaveBass ? 1 : 0) +
                                                               (voicingChoice(v).colourTone ? 1 : 0)
                                                         : 0;
                    ASSERT_EQ(shaped.size(), placed.size() + extra) << chord.name << " " << key << " " << v;
                    for (int times = 1; times <= 3; ++times)
                    {
                        const auto turned = nimbra::invert(shaped, times);
                        ASSERT_EQ(turned.size(), shaped.size());
                        ASSERT_EQ(classes(turned), classes(shaped));
                        ASSERT_TRUE(turned == shaped || turned.lowest() > shaped.lowest());
                    }
                }
}

TEST(HarmonyNotes, EveryModeScaleTonicAndInversionKeepsItsShape)
{
    // Through the real parameters: keys 0..127 and the eight pads in every play mode.
    Host host;
    auto& h = host.harmony;
    for (int mode = 0; mode < 5; ++mode)
        for (int scale = 0; scale < 52; ++scale)
            for (int tonic = 0; tonic < 12; ++tonic)
                for (int inversion = 0; inversion < 4; ++inversion)
                {
                    h.set(Harmony::playMode, mode);
                    h.set(Harmony::scale, scale);
                    h.set(Harmony::tonic, tonic);
                    h.set(Harmony::chordInversion, inversion);
                    const auto scaleMask =
                        discovery::rotate(discovery::scales()[static_cast<std::size_t>(scale)].mask(), tonic);
                    const auto inScale = [&](const KeySet& keys)
                    { return (classes(keys) & ~scaleMask) == 0; };
                    for (int key = 0; key < 128; ++key)
                    {
                        const auto keys = h.notes(key, -1);
                        const bool trigger = mode == Harmony::padBank &&
                                             std::find(Harmony::padKeys.begin(), Harmony::padKeys.end(),
                                                       key) != Harmony::padKeys.end();
                        if (mode == Harmony::singleNotes || (mode == Harmony::padBank && !trigger))
                            ASSERT_EQ(list(keys), std::vector<int>{key});
                        else if (mode == Harmony::scaleNotes)
                            ASSERT_TRUE(keys.size() == 1 && inScale(keys) &&
                                        std::abs(keys.lowest() - key) <= 11);
                        else if (mode == Harmony::fixedChord)
                            ASSERT_EQ(keys.size(), 3) << key; // major triad, whatever the scale
                        else
                            ASSERT_TRUE(keys.size() == 3 && inScale(keys))
                                << mode << " " << scale << " " << key;
                    }
                    for (int pad = 0; pad < 8; ++pad)
                    {
                        const auto keys = h.notes(0, pad);
                        ASSERT_TRUE(keys.size() == 3 && inScale(keys)) << scale << " " << tonic << " " << pad;
                    }
                }
}

// ---- Progressions -------------------------------------------------------------------

TEST(HarmonyProgressions, LoadAndRecogniseEveryRow)
{
    Host host;
    EXPECT_EQ(host.harmony.currentProgression(), 0);
    for (int row = 11; row >= 0; --row)
    {
        host.harmony.setPad(true, 3, 5);
        host.harmony.loadProgression(row);
        EXPECT_EQ(host.harmony.currentProgression(), row);
        for (int pad = 0; pad < 8; ++pad)
        {
            EXPECT_EQ(
                host.value(Harmony::padId(false, pad)),
                Harmony::progressions[static_cast<std::size_t>(row)].degrees[static_cast<std::size_t>(pad)]);
            EXPECT_EQ(host.value(Harmony::padId(true, pad)), 0.0f);
        }
    }
    host.harmony.setPad(true, 7, 1);
    EXPECT_EQ(host.harmony.currentProgression(), -1);

    const auto before = host.values();
    host.harmony.loadProgression(12);
    host.harmony.loadProgression(-1);
    EXPECT_EQ(host.values(), before);
}

TEST(HarmonyProgressions, RowsAreDistinctAndOnlyTheLastReachesTheOctave)
{
    for (std::size_t a = 0; a < Harmony::progressions.size(); ++a)
    {
        const auto& degrees = Harmony::progressions[a].degrees;
        const bool octave = std::find(degrees.begin(), degrees.end(), 7) != degrees.end();
        EXPECT_EQ(octave, a == 11) << Harmony::progressions[a].name;
        for (std::size_t b = a + 1; b < Harmony::progressions.size(); ++b)
            EXPECT_NE(degrees, Harmony::progressions[b].degrees);
    }
}

TEST(HarmonyGestures, EveryProgramChangeIsOneGesturePerParameter)
{
    Host host;
    host.harmony.loadProgression(3);
    ASSERT_EQ(host.gestures.size(), 16u);
    for (const auto& [index, g] : host.gestures)
    {
        EXPECT_GE(index, 17);
        EXPECT_EQ(g.begins, 1);
        EXPECT_EQ(g.changes, 1);
        EXPECT_EQ(g.ends, 1);
    }

    Host loaded;
    ASSERT_TRUE(loaded.harmony.readBank(juce::File(NIMBRA_TEST_DATA "/harmony/valid.rq58bank")));
    EXPECT_EQ(loaded.gestures.size(), 30u); // gaps, seven choices, sixteen pad values
    for (const auto& [index, g] : loaded.gestures)
    {
        const bool partOfBank =
            index != Harmony::playMode && index != Harmony::keyboardKeys && index != Harmony::keyboardOctave;
        EXPECT_TRUE(partOfBank) << index;
        EXPECT_EQ(g.begins, 1);
        EXPECT_EQ(g.ends, 1);
    }
}

// ---- Chord-bank files -----------------------------------------------------------------

namespace
{

struct TemporaryFolder
{
    TemporaryFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "harmony-" + juce::String::toHexString(juce::Random().nextInt64()), ""))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

juce::File fixture(const char* name)
{
    return juce::File(NIMBRA_TEST_DATA "/harmony").getChildFile(name);
}

// Settings away from every default, so a load that applies nothing shows.
Harmony::Bank unusual()
{
    Harmony::Bank b;
    b.gaps = {0.125, 2.0, 0.0, 29.999, 0.75, 1.5, 30.0};
    b.choices = {11, 51, 76, 6, 5, 3, 4};
    b.degrees = {11, 10, 9, 8, 7, 6, 5, 4};
    b.shapes = {77, 0, 1, 40, 0, 63, 12, 2};
    return b;
}

void expectSameBank(const Harmony::Bank& a, const Harmony::Bank& b)
{
    for (std::size_t i = 0; i < a.gaps.size(); ++i)
        EXPECT_NEAR(a.gaps[i], b.gaps[i], 1e-4) << "gap " << i + 2;
    EXPECT_EQ(a.choices, b.choices);
    EXPECT_EQ(a.degrees, b.degrees);
    EXPECT_EQ(a.shapes, b.shapes);
}

} // namespace

TEST(ChordBanks, SaveAndReopenEveryPadAndGap)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("Chord Banks").getChildFile("Orindel bank.rq58bank");
    Host saved;
    saved.harmony.apply(unusual());
    saved.harmony.set(Harmony::playMode, Harmony::padBank);
    ASSERT_TRUE(saved.harmony.writeBank(file)); // creates the missing folder
    EXPECT_EQ(
        temp.folder.getChildFile("Chord Banks").getNumberOfChildFiles(juce::File::findFilesAndDirectories),
        1);

    Host opened;
    ASSERT_TRUE(opened.harmony.readBank(file));
    expectSameBank(opened.harmony.bank(), unusual());
    EXPECT_EQ(opened.value("playMode"), 0.0f); // the play mode is not part of a bank
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ(opened.harmony.padName(pad), saved.harmony.padName(pad));

    // Saving over an existing bank replaces it.
    opened.harmony.loadProgression(5);
    ASSERT_TRUE(opened.harmony.writeBank(file));
    Host again;
    ASSERT_TRUE(again.harmony.readBank(file));
    EXPECT_EQ(again.harmony.currentProgression(), 5);
}

TEST(ChordBanks, WriteTheDocumentInItsOrder)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("order.rq58bank");
    Host host;
    host.harmony.apply(unusual());
    ASSERT_TRUE(host.harmony.writeBank(file));
    EXPECT_TRUE(file.loadFileAsString().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const auto root = juce::XmlDocument::parse(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "OrindelChordBank");
    const juce::StringArray order{"version",      "chordGap2",      "chordGap3",   "chordGap4",
                                  "chordGap5",    "chordGap6",      "chordGap7",   "chordGap8",
                                  "tonic",        "scale",          "chordShape",  "chordTones",
                                  "chordVoicing", "chordInversion", "outsideScale"};
    ASSERT_EQ(root->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(root->getAttributeName(i), order[i]);
    EXPECT_EQ(root->getIntAttribute("version"), 2);
    EXPECT_EQ(root->getIntAttribute("scale"), 51);
    EXPECT_DOUBLE_EQ(root->getDoubleAttribute("chordGap8"), 30.0);
    ASSERT_EQ(root->getNumChildElements(), 8);
    int pad = 0;
    for (const auto* child : root->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "Pad");
        ASSERT_EQ(child->getNumAttributes(), 2);
        EXPECT_EQ(child->getAttributeName(0), "degree");
        EXPECT_EQ(child->getAttributeName(1), "shape");
        EXPECT_EQ(child->getIntAttribute("degree"), unusual().degrees[static_cast<std::size_t>(pad)]);
        EXPECT_EQ(child->getIntAttribute("shape"), unusual().shapes[static_cast<std::size_t>(pad)]);
        ++pad;
    }
}

TEST(ChordBanks, ReadCurrentVersionOneAndLegacyFiles)
{
    struct Case
    {
        const char* file;
        std::array<double, 7> gaps;
        std::array<int, 7> choices;
        std::array<int, 8> degrees;
        std::array<int, 8> shapes;
    };
    const Case cases[] = {
        {"valid.rq58bank",
         {0.25, 0.5, 0.0, 1.5, 0.0, 2.75, 30.0},
         {9, 7, 11, 3, 1, 1, 3},
         {0, 3, 5, 4, 11, 2, 6, 7},
         {0, 12, 0, 1, 77, 0, 3, 0}},
        {"version1.rq58bank",
         {},
         {9, 7, 11, 3, 1, 1, 3},
         {0, 3, 5, 4, 11, 2, 6, 7},
         {0, 12, 0, 1, 77, 0, 3, 0}},
        {"legacy.w86bank", {}, {4, 35, 11, 3, 1, 1, 3}, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
    };
    for (const auto& c : cases)
    {
        Host host;
        host.harmony.apply(unusual()); // version 1 must set the gaps back to zero
        ASSERT_TRUE(host.harmony.readBank(fixture(c.file))) << c.file;
        expectSameBank(host.harmony.bank(), {c.gaps, c.choices, c.degrees, c.shapes});
    }
}

TEST(ChordBanks, BrokenFilesAreRefusedAndChangeNothing)
{
    const auto files = fixture("broken").findChildFiles(juce::File::findFiles, false);
    ASSERT_GE(files.size(), 40);
    for (const auto& file : files)
    {
        Host host;
        const auto before = host.values();
        EXPECT_FALSE(host.harmony.readBank(file)) << file.getFileName();
        EXPECT_EQ(host.values(), before) << file.getFileName();
        EXPECT_TRUE(host.gestures.empty()) << file.getFileName();

        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        EXPECT_FALSE(Harmony::parseBank(bytes.getData(), bytes.getSize())) << file.getFileName();
    }
    EXPECT_EQ(Harmony::bankStatus(false, files[0]), "Could not read or write this bank.");
    EXPECT_EQ(Harmony::bankStatus(true, fixture("valid.rq58bank")), "valid.rq58bank");

    Host host;
    EXPECT_FALSE(host.harmony.readBank(fixture("missing.rq58bank")));
    EXPECT_FALSE(host.harmony.readBank(fixture("broken")));
    EXPECT_FALSE(Harmony::parseBank(nullptr, 10));
}

TEST(ChordBanks, ReadCharacterReferencesAndComments)
{
    // The guards against the parser's faults still let well-formed documents through.
    auto text = fixture("valid.rq58bank").loadFileAsString().toStdString();
    text.replace(text.find("tonic=\"9\""), 9, "tonic=\"&#x39;\"");
    text.replace(text.find("scale=\"7\""), 9, "scale=\"&#55;\"");
    text.insert(text.find("<Pad"), "<!-- D\u266D by hand &amp; checked -->\n  ");
    const auto bank = Harmony::parseBank(text.data(), text.size());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->choices[0], 9);
    EXPECT_EQ(bank->choices[1], 7);
}

TEST(ChordBanks, RefuseFilesOverSixtyFourKilobytesWithoutParsing)
{
    TemporaryFolder temp;
    auto text = fixture("valid.rq58bank").loadFileAsString();
    const auto padded = [&](int size)
    {
        auto file = temp.folder.getChildFile(juce::String(size) + ".rq58bank");
        file.replaceWithText(text + juce::String::repeatedString(" ", static_cast<std::size_t>(size) -
                                                                          text.getNumBytesAsUTF8()),
                             false, false, nullptr);
        EXPECT_EQ(file.getSize(), size);
        return file;
    };
    Host host;
    EXPECT_TRUE(host.harmony.readBank(padded(65536)));
    Host refused;
    EXPECT_FALSE(refused.harmony.readBank(padded(65537)));
    EXPECT_TRUE(refused.gestures.empty());
}

TEST(ChordBanks, AFailedWriteLeavesTheOldFileIntact)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("kept.rq58bank");
    Host host;
    ASSERT_TRUE(host.harmony.writeBank(file));
    const auto old = file.loadFileAsString();
    host.harmony.apply(unusual());

    // A file system that takes only a few bytes: the temporary copy is cut short.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = host.harmony.writeBank(file);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(file.loadFileAsString(), old);
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1); // no stray copy

    // A parent that is a file cannot become a folder.
    const auto blocker = temp.folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_FALSE(host.harmony.writeBank(blocker.getChildFile("bank.rq58bank")));
    EXPECT_EQ(blocker.loadFileAsString(), "x");
}

TEST(ChordBanks, LiveBesideTheSoundFolder)
{
    const juce::File sounds("/home/someone/Corvane Audio/Orindel RQ58 II/Sounds");
    EXPECT_EQ(Harmony::bankFolder(sounds).getFullPathName(),
              "/home/someone/Corvane Audio/Orindel RQ58 II/Chord Banks");
}
