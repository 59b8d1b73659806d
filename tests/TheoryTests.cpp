/*
 * Checks key sets, scales, chords, voicings and chord generation, first against results written
 * out by hand and then by a sweep over the combinations of settings. The catalogue tests also fix
 * the order of the tables, because scales and chords are addressed by index. The sweep turns a
 * scale and tonic into ScaleKeys, calls generateChord for the settings and passes the results to
 * movedCorrectly and builtCorrectly, which restate the rules apart from the generator. Failures
 * are gathered by report in a SweepCount. RuleIndependence then backs up the shortcuts by which
 * one call stands for a group of settings.
 */
#include "KeyLists.h"
#include "Theory.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

using discovery::KeySet;

// Keys run from 0 to 127. set ignores others instead of clamping them, so set(128) does not mark
// 127, and has answers false for them. An empty set has -1 as its lowest key.
TEST(KeySet, IgnoresKeysOutsideTheRange)
{
    KeySet keys;
    keys.set(128, true);
    keys.set(-1, true);
    EXPECT_EQ(keys.size(), 0);
    EXPECT_EQ(keys.lowest(), -1);
    EXPECT_FALSE(keys.has(-1));
    EXPECT_FALSE(keys.has(200));
}

// The set is held in two words that meet between keys 63 and 64. above looks for a strictly
// greater key: from 63 it has to cross into the second word, from 64 it skips 64 itself and finds
// 127, and -1 means that none is left. A start below 0 searches from the bottom.
TEST(KeySet, SearchesAcrossTheWordBoundary)
{
    KeySet keys;
    keys.set(64, true);
    keys.set(3, true);
    keys.set(127, true);
    EXPECT_EQ(keys.above(63), 64);
    EXPECT_EQ(keys.above(64), 127);
    EXPECT_EQ(keys.above(127), -1);
    EXPECT_EQ(keys.above(-5), keys.lowest());
    EXPECT_EQ(keys.lowest(), 3);
    EXPECT_EQ(keys.size(), 3);
    keys.set(3, false);
    EXPECT_EQ(keys.lowest(), 64);
}

TEST(PitchClassMask, RotatesAroundTheOctave)
{
    // Bit n stands for pitch class n, so bits 0, 4 and 7 move to 2, 6 and 9. Bit 11 comes round to
    // 0, and pitchClass(-1) gives 11 where the % operator would give -1.
    EXPECT_EQ(discovery::rotate(0b000010010001, 2), 0b001001000100);
    EXPECT_EQ(discovery::rotate(1u << 11, 1), 1u);
    EXPECT_EQ(discovery::pitchClass(-1), 11);
}

TEST(NoteNames, FollowTheSpelling)
{
    EXPECT_EQ(discovery::basicName(13, discovery::Spelling::sharps), "C\u266F");
    EXPECT_EQ(discovery::basicName(-1, discovery::Spelling::flats), "B");
    EXPECT_EQ(discovery::basicName(3, discovery::Spelling::flats), "E\u266D");
    EXPECT_EQ(discovery::basicName(3, discovery::Spelling::automatic), "D\u266F");
}

// ---- Catalogues -------------------------------------------------------------------

namespace
{

// Sets one bit per pitch class, so intervals past the octave fold down: 0 4 7 14 gives bits 0, 2,
// 4 and 7.
discovery::Mask maskOf(const std::vector<int>& intervals)
{
    discovery::Mask m = 0;
    for (const int i : intervals)
        m = static_cast<discovery::Mask>(m | (1u << discovery::pitchClass(i)));
    return m;
}

const discovery::Scale& scaleNamed(const std::string& name)
{
    const auto& all = discovery::scales();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.name == name; });
    EXPECT_NE(found, all.end()) << name;
    return *found;
}

// Gives -1 when the symbol is not found, the number chooseChord also uses for no chord, so symbols
// must be spelled exactly as in the catalogue.
int chordIndex(const std::string& symbol)
{
    const auto& all = discovery::chords();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.symbol == symbol; });
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

// Semitones above the root of every catalogue chord, written out independently of the
// formulas the catalogue parses.
constexpr const char* chordSemitones[] = {"0 4 7",
                                          "0 3 7",
                                          "0 3 6",
                                          "0 4 8",
                                          "0 2 7",
                                          "0 5 7",
                                          "0 4 6",
                                          "0 4 7 9",
                                          "0 3 7 9",
                                          "0 4 7 11",
                                          "0 4 7 10",
                                          "0 3 7 10",
                                          "0 3 7 11",
                                          "0 3 6 10",
                                          "0 3 6 9",
                                          "0 5 7 10",
                                          "0 2 7 10",
                                          "0 5 7 11",
                                          "0 4 6 10",
                                          "0 4 8 10",
                                          "0 4 8 11",
                                          "0 4 6 11",
                                          "0 4 7 14",
                                          "0 3 7 14",
                                          "0 4 7 17",
                                          "0 3 7 17",
                                          "0 4 7 18",
                                          "0 4 7 9 14",
                                          "0 3 7 9 14",
                                          "0 4 7 11 14",
                                          "0 4 7 10 14",
                                          "0 3 7 10 14",
                                          "0 3 7 11 14",
                                          "0 3 6 10 14",
                                          "0 4 7 10 13",
                                          "0 4 7 10 15",
                                          "0 5 7 10 14",
                                          "0 5 7 10 13",
                                          "0 4 6 10 14",
                                          "0 4 8 10 14",
                                          "0 4 8 11 14",
                                          "0 4 6 10 13",
                                          "0 4 8 10 13",
                                          "0 4 6 10 15",
                                          "0 4 8 10 15",
                                          "0 4 7 10 13 15",
                                          "0 4 7 10 18",
                                          "0 4 7 11 18",
                                          "0 3 7 10 17",
                                          "0 4 7 10 14 17",
                                          "0 3 7 10 14 17",
                                          "0 4 7 11 14 17",
                                          "0 4 7 10 14 18",
                                          "0 4 7 11 14 18",
                                          "0 4 7 10 21",
                                          "0 4 7 10 20",
                                          "0 4 7 10 13 20",
                                          "0 4 7 10 14 21",
                                          "0 5 7 10 14 21",
                                          "0 3 7 10 14 17 21",
                                          "0 4 7 11 14 21",
                                          "0 4 7 10 14 18 21",
                                          "0 4 7 11 14 18 21",
                                          "0 7",
                                          "0 5 10",
                                          "0 5 10 15",
                                          "0 7 14",
                                          "0 2 6",
                                          "0 5 6",
                                          "0 2 8",
                                          "0 5 8",
                                          "0 4 11",
                                          "0 4 10",
                                          "0 3 10",
                                          "0 3 11",
                                          "0 4 9",
                                          "0 3 9"};

} // namespace

TEST(ScaleCatalogue, HoldsFiftyTwoWellFormedScalesWithUniqueNames)
{
    const auto& all = discovery::scales();
    ASSERT_EQ(all.size(), 52u);
    // The same object comes back on each call, so the tests and helpers can hold references into
    // it.
    EXPECT_EQ(&all, &discovery::scales());
    EXPECT_EQ(all[1].name, "Natural Minor / Aeolian");
    EXPECT_EQ(all[36].name, "Diminished (Half\u2013Whole)");
    std::set<std::string> names;
    for (const auto& s : all)
    {
        names.insert(s.name);
        ASSERT_GE(s.intervals.size(), 5u) << s.name;
        ASSERT_LE(s.intervals.size(), 12u) << s.name;
        EXPECT_EQ(s.intervals.front(), 0) << s.name;
        // With less_equal in place of less, equal neighbours count as unsorted, so 0 2 2 4 fails:
        // the intervals must rise strictly.
        EXPECT_TRUE(std::is_sorted(s.intervals.begin(), s.intervals.end(), std::less_equal<int>())) << s.name;
        EXPECT_LE(s.intervals.back(), 11) << s.name;
        EXPECT_EQ(s.mask(), maskOf(s.intervals)) << s.name;
        EXPECT_EQ(__builtin_popcount(s.mask()), static_cast<int>(s.intervals.size())) << s.name;
    }
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(all[0].mask(), 0xAB5);
    EXPECT_EQ(scaleNamed("Chromatic").mask(), 0xFFF);
}

TEST(ScaleCatalogue, ModeFamiliesAreRotationsOfTheirParentScale)
{
    // Each family of seven holds every mode of its first scale exactly once.
    const auto& all = discovery::scales();
    // The four families fill catalogue positions 0 to 27, seven in a row from their parent scale,
    // so inserting a scale among them breaks this test.
    for (const std::size_t first : {0u, 7u, 14u, 21u})
    {
        const discovery::Mask parent = all[first].mask();
        std::set<discovery::Mask> modes;
        // Turns the scale until this root sits at bit 0. For root 2 of the major scale the turn is
        // 10: 2 goes to 0, 4 to 2, 5 to 3, and the result is 0 2 3 5 7 9 10, the Dorian mode.
        for (const int root : all[first].intervals)
            modes.insert(discovery::rotate(parent, 12 - root));
        std::set<discovery::Mask> family;
        for (std::size_t i = first; i < first + 7; ++i)
            family.insert(all[i].mask());
        EXPECT_EQ(family, modes) << all[first].name;
    }
    // Major pentatonic 0 2 4 7 9 moved up by 3 gives 3 5 7 10 0, which is the minor pentatonic on
    // its own root.
    EXPECT_EQ(discovery::rotate(scaleNamed("Major Pentatonic").mask(), 3),
              scaleNamed("Minor Pentatonic").mask());
}

TEST(ScaleCatalogue, SymmetricScalesRepeatUnderTheirPeriod)
{
    const std::pair<const char*, int> periods[] = {{"Whole Tone", 2},
                                                   {"Diminished (Half\u2013Whole)", 3},
                                                   {"Diminished (Whole\u2013Half)", 3},
                                                   {"Augmented Hexatonic", 4},
                                                   {"Chromatic", 1}};
    for (const auto& [name, period] : periods)
    {
        const auto mask = scaleNamed(name).mask();
        EXPECT_EQ(discovery::rotate(mask, period), mask) << name;
    }
}

// Degrees count from 0, and going past the last one adds an octave. Degree 11 of the six-note
// whole tone scale is one octave plus degree 5: 12 + 10 = 22.
TEST(ScaleCatalogue, DegreesWrapIntoHigherOctaves)
{
    EXPECT_EQ(discovery::scales()[0].degree(7), 12);
    EXPECT_EQ(scaleNamed("Major Pentatonic").degree(5), 12);
    EXPECT_EQ(scaleNamed("Whole Tone").degree(11), 22);
    EXPECT_EQ(discovery::scales()[1].degree(4), 7);
}

TEST(ChordCatalogue, ParsesEveryFormulaToItsSemitones)
{
    const auto& all = discovery::chords();
    // Must stop the test on a mismatch, because the loop indexes chordSemitones by catalogue
    // position.
    ASSERT_EQ(all.size(), std::size(chordSemitones));
    EXPECT_EQ(&all, &discovery::chords());
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        std::vector<int> expected;
        std::istringstream in(chordSemitones[i]);
        for (int v; in >> v;)
            expected.push_back(v);
        // Intervals keep their octave, so a ninth stays 14, while the mask folds it to 2.
        EXPECT_EQ(all[i].intervals, expected) << i << " " << all[i].formula;
        EXPECT_EQ(all[i].mask, maskOf(all[i].intervals)) << i;
    }
}

TEST(ChordCatalogue, HasSeventySevenUniqueNamesAndSymbols)
{
    const auto& all = discovery::chords();
    ASSERT_EQ(all.size(), 77u);
    EXPECT_EQ(all[0].symbol, "");
    EXPECT_EQ(all[13].symbol, "m7\u266D5");
    EXPECT_EQ(all[13].name, "Half-diminished seventh");
    std::set<std::string> names, symbols;
    int small = 0;
    for (const auto& c : all)
    {
        names.insert(c.name);
        symbols.insert(c.symbol);
        EXPECT_TRUE(std::is_sorted(c.intervals.begin(), c.intervals.end(), std::less_equal<int>())) << c.name;
        // Counts chords of fewer than three notes. The one expected is the two-note chord at index
        // 63, which automatic choice must not offer and therefore asks for at least three notes.
        small += c.intervals.size() < 3 ? 1 : 0;
    }
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(symbols.size(), all.size());
    EXPECT_EQ(small, 1);
    EXPECT_EQ(all[63].symbol, "5");
    EXPECT_EQ(all[59].mask, 0b011010101101); // m13: 0 2 3 5 7 9 10
    EXPECT_EQ(all[14].intervals.back(), 9);  // double flat seventh
    EXPECT_EQ(all[65].intervals.back(), 15); // flat tenth
}

TEST(ChordCatalogue, NamesAgreeWithTheirThirdsAndFifths)
{
    for (const auto& c : discovery::chords())
    {
        const auto has = [&](int pc) { return ((c.mask >> pc) & 1u) != 0; };
        const juce::String name(c.name);
        if (name.startsWith("Minor"))
        {
            EXPECT_TRUE(has(3) && !has(4)) << c.name;
        }
        if (name.startsWith("Major") || name.startsWith("Dominant"))
        {
            EXPECT_TRUE(has(4) || name.contains("sus")) << c.name;
        }
        if (name.contains("without fifth"))
        {
            EXPECT_FALSE(has(7) || has(6) || has(8)) << c.name;
        }
        // Pitch class 6 can be a flat fifth or a raised eleventh, and 8 a sharp fifth or a flat
        // thirteenth. Requiring 7 to be absent, here and in the next check, tells the altered
        // fifth from the added tone.
        if (name.contains("flat fifth"))
        {
            EXPECT_TRUE(has(6) && !has(7)) << c.name;
        }
        if (name.contains("sharp fifth") || name.startsWith("Augmented"))
        {
            EXPECT_TRUE(has(8) && !has(7)) << c.name;
        }
    }
}

// ---- Chord choice and voicing -----------------------------------------------------

TEST(ChooseChord, AutoGivesTheDiatonicTriads)
{
    const auto& major = discovery::scales()[0];
    // Indices into the catalogue: 0 is major, 1 minor and 2 diminished, on the seven degrees from
    // C to B.
    const int expected[] = {0, 1, 1, 0, 0, 1, 2};
    for (std::size_t d = 0; d < 7; ++d)
        EXPECT_EQ(discovery::chooseChord(60 + major.intervals[d], 0, major, -1, 0), expected[d]) << d;
    EXPECT_EQ(discovery::chooseChord(61, 0, major, -1, 0), -1);
    // The scan takes the first chord of the right size that fits. Both 0 4 7 9 and 0 4 7 11 fit on
    // C, and the former stands earlier in the catalogue.
    EXPECT_EQ(discovery::chooseChord(60, 0, major, -1, 4), chordIndex("6"));
    EXPECT_EQ(discovery::chooseChord(60, 0, scaleNamed("Whole Tone"), -1, 0), chordIndex("aug"));
    EXPECT_EQ(discovery::chooseChord(62, 2, major, -1, 0), 0); // relative to the tonic
}

TEST(ChooseChord, KeepsAPreferredChordThatFitsAndScansOtherwise)
{
    const auto& major = discovery::scales()[0];
    const int power = chordIndex("5");
    // A preferred chord that fits is kept with tone count 0 even though it has two notes; the rule
    // of at least three applies to scanning.
    EXPECT_EQ(discovery::chooseChord(60, 0, major, power, 0), power);
    EXPECT_EQ(discovery::chooseChord(60, 0, major, chordIndex("maj7"), 0), chordIndex("maj7"));
    EXPECT_EQ(discovery::chooseChord(60, 0, major, chordIndex("maj7"), 3), 0); // wrong size
    // On G the major seventh needs F sharp, 7 + 11 = 18, pitch class 6, which C major lacks.
    EXPECT_EQ(discovery::chooseChord(67, 0, major, chordIndex("maj7"), 0), 0); // does not fit on G
    EXPECT_EQ(discovery::chooseChord(60, 0, major, 500, 0), 0);
    EXPECT_EQ(discovery::chooseChord(60, 0, major, -1, 2), power);
    // Scanning never offers the two-tone chord for Auto.
    for (const auto& s : discovery::scales())
        for (int key = 60; key < 72; ++key)
            EXPECT_NE(discovery::chooseChord(key, 0, s, -1, 0), power) << s.name;
}

TEST(Voicing, FoldsAChordOnTheTopKeyDownByOctaves)
{
    const auto& c = discovery::chords();
    EXPECT_EQ(list(discovery::voicing(c[0], 60)), (std::vector<int>{60, 64, 67}));
    // The whole chord moves by octaves until its top fits, so the spacing is kept. 127 + 7 = 134
    // needs one octave; 120 + 21 = 141 in the next case needs two, which puts the root at 96.
    EXPECT_EQ(list(discovery::voicing(c[0], 127)), (std::vector<int>{115, 119, 122}));
    EXPECT_EQ(list(discovery::voicing(c[59], 120)), (std::vector<int>{96, 99, 103, 106, 110, 113, 117}));
}

TEST(ShapeVoicing, MovesCollidingTonesByOctavesAndFoldsIntoRange)
{
    const discovery::Mask major = 0xAB5;
    const auto shape = [&](std::vector<int> in, discovery::VoicingOptions o)
    {
        KeySet keys;
        for (int k : in)
            keys.set(k, true);
        return list(discovery::shapeVoicing(keys, major, o));
    };
    const discovery::VoicingOptions open{true, false, false}, bass{false, true, false},
        colour{false, false, true};
    EXPECT_EQ(shape({60}, bass), (std::vector<int>{60}));
    // Opening lifts the second-lowest key by an octave. 72 would land on 84, which is taken, so it
    // goes on to 96.
    EXPECT_EQ(shape({60, 72, 84}, open), (std::vector<int>{60, 84, 96}));
    EXPECT_EQ(shape({60, 71}, colour), (std::vector<int>{60, 71, 83}));
    // Opening gives 115, 122 and 131; 131 is off the keyboard, so all three drop an octave. In the
    // case after it the added bass would lie at -12, so everything rises by an octave instead.
    EXPECT_EQ(shape({115, 119, 122}, open), (std::vector<int>{103, 110, 119}));
    EXPECT_EQ(shape({0, 4, 7}, bass), (std::vector<int>{0, 12, 16, 19}));
    EXPECT_EQ(shape({60, 64, 67}, {}), (std::vector<int>{60, 64, 67}));
}

TEST(GenerateChord, VoicingsOnTheMajorTonic)
{
    struct Case
    {
        discovery::VoicingOptions options;
        std::vector<int> keys;
    };
    // The six option sets are those that voicingChoice gives for 0 to 5, in the same order. Open
    // lifts 64 to 76, the bass doubles the root at 48 and the colour tone adds 74. The reported
    // root stays 60 even where 48 is lower.
    const Case cases[] = {
        {{false, false, false}, {60, 64, 67}},    {{true, false, false}, {60, 67, 76}},
        {{false, true, false}, {48, 60, 64, 67}}, {{true, true, false}, {48, 60, 67, 76}},
        {{false, false, true}, {60, 64, 67, 74}}, {{true, false, true}, {60, 67, 74, 76}},
    };
    for (const auto& c : cases)
    {
        const auto g = discovery::generateChord(60, 0, discovery::scales()[0], 0, 0,
                                                discovery::OutsideScale::nearest, c.options);
        EXPECT_EQ(list(g.keys), c.keys) << c.options.open << c.options.octaveBass << c.options.colourTone;
        EXPECT_EQ(g.root, 60);
        EXPECT_EQ(g.chord, 0);
    }
}

TEST(GenerateChord, EdgeCasesOfTheOutsideRulesAndStackedThirds)
{
    using O = discovery::OutsideScale;
    struct Case
    {
        const char* what;
        int key;
        int tonic;
        const char* scale;
        int index, tones;
        O outside;
        std::vector<int> keys;
        int root, chord;
        bool muted;
    };
    // Where a key is moved, root reports the new key, not the played one. Folding does not change
    // it: key 127 has root 127 although its chord starts at 115. When no catalogue chord fits,
    // thirds are stacked from the scale and chord is -1, as for seven tones on C, or for 60 and 63
    // in Locrian, which lacks the 67 of a plain fifth. A key with nowhere to go is muted, such as
    // 127 moving up; "as played" leaves muted false even when it yields no keys.
    const Case cases[] = {
        {"nearest moves up on a tie", 61, 0, "Major / Ionian", 0, 0, O::nearest, {62, 65, 69}, 62, 1, false},
        {"up", 61, 0, "Major / Ionian", 0, 0, O::up, {62, 65, 69}, 62, 1, false},
        {"down", 61, 0, "Major / Ionian", 0, 0, O::down, {60, 64, 67}, 60, 0, false},
        {"mute", 61, 0, "Major / Ionian", 0, 0, O::mute, {}, -1, -1, true},
        {"as played", 61, 0, "Major / Ionian", 0, 0, O::asPlayed, {61}, -1, -1, false},
        {"top key folds down", 127, 0, "Major / Ionian", 0, 0, O::nearest, {115, 119, 122}, 127, 0, false},
        {"seven stacked thirds",
         60,
         0,
         "Major / Ionian",
         0,
         7,
         O::nearest,
         {60, 64, 67, 71, 74, 77, 81},
         60,
         -1,
         false},
        {"Locrian has no fifth", 60, 0, "Locrian", 0, 2, O::nearest, {60, 63}, 60, -1, false},
        {"whole tone", 60, 0, "Whole Tone", -1, 0, O::nearest, {60, 64, 68}, 60, 3, false},
        {"up at the top has nowhere to go", 127, 8, "Natural Minor / Aeolian", 0, 0, O::up, {}, -1, -1, true},
        {"down at the bottom", 0, 1, "Phrygian", 0, 0, O::down, {}, -1, -1, true},
        {"nearest at the bottom goes up", 1, 0, "Major / Ionian", 0, 0, O::nearest, {2, 5, 9}, 2, 1, false},
        {"as played outside the range", 200, 0, "Major / Ionian", 0, 0, O::asPlayed, {}, -1, -1, false},
    };
    for (const auto& c : cases)
    {
        const auto g =
            discovery::generateChord(c.key, c.tonic, scaleNamed(c.scale), c.index, c.tones, c.outside, {});
        EXPECT_EQ(list(g.keys), c.keys) << c.what;
        EXPECT_EQ(g.root, c.root) << c.what;
        EXPECT_EQ(g.chord, c.chord) << c.what;
        EXPECT_EQ(g.muted, c.muted) << c.what;
    }
}

// ---- Exhaustive sweep ---------------------------------------------------------------

namespace
{

using discovery::OutsideScale;

// 0 means automatic choice; a count of 1 is not part of the sweep.
constexpr std::array<int, 7> toneCounts{0, 2, 3, 4, 5, 6, 7};
// nearest comes first because the sweep uses the first entry alone for keys in the scale.
constexpr std::array<OutsideScale, 3> movingRules{OutsideScale::nearest, OutsideScale::up,
                                                  OutsideScale::down};

// Maps 0 to 5 to none, open, bass, open with bass, colour, and open with colour. Octave bass
// together with a colour tone is not swept.
discovery::VoicingOptions voicingChoice(int v)
{
    return {v == 1 || v == 3 || v == 5, v == 2 || v == 3, v == 4 || v == 5};
}

// The scale as keys and as a table, so the checks of the sweep cost a few word operations.
struct ScaleKeys
{
    // Expects the mask already rotated to the tonic, so bit 0 means C whatever the tonic is. The
    // pattern repeats every 12 keys over 0 to 127.
    explicit ScaleKeys(discovery::Mask scaleMask) : mask(scaleMask)
    {
        for (int k = 0; k < 128; ++k)
        {
            inside[static_cast<std::size_t>(k)] = ((scaleMask >> (k % 12)) & 1u) != 0;
            keys.set(k, inside[static_cast<std::size_t>(k)]);
        }
    }

    // Answers false outside 0 to 127, so movedCorrectly can step past either end without range
    // checks of its own.
    bool has(int key) const { return key >= 0 && key <= 127 && inside[static_cast<std::size_t>(key)]; }
    // A subset test: a key of the set that the scale lacks leaves a bit standing in one of the two
    // words.
    bool holds(const KeySet& set) const { return (set.lo & ~keys.lo) == 0 && (set.hi & ~keys.hi) == 0; }

    discovery::Mask mask;
    KeySet keys;
    std::array<bool, 128> inside{};
};

// Written apart from discovery::rotate so that chord fit is not judged with the library's own
// function. semitones must not be negative; a root of 67 turns by 67 % 12 = 7, and the final mask
// cuts off what was shifted past bit 11.
unsigned rotated(unsigned mask, int semitones)
{
    const int t = semitones % 12;
    return ((mask << t) | (mask >> (12 - t))) & 0xFFFu;
}

bool fitsOn(const discovery::Chord& chord, int root, const ScaleKeys& scale)
{
    return (rotated(chord.mask, root) & ~static_cast<unsigned>(scale.mask)) == 0;
}

bool sizeMatches(const discovery::Chord& chord, int tones)
{
    const int size = static_cast<int>(chord.intervals.size());
    return tones == 0 ? size >= 3 : size == tones;
}

// The move of an outside key: to an in-scale key no farther than 11 semitones in an allowed
// direction with none closer, upward on a tie; silence only when there is no such key.
bool movedCorrectly(const discovery::GeneratedChord& g, int key, OutsideScale rule, const ScaleKeys& scale)
{
    const bool up = rule != OutsideScale::down, down = rule != OutsideScale::up;
    const auto near = [&](int d) { return (up && scale.has(key + d)) || (down && scale.has(key - d)); };
    if (g.muted)
    {
        // A scale repeats every octave, so if no key of it lies within 11 semitones in an allowed
        // direction, the keyboard has none left on that side.
        for (int d = 1; d <= 11; ++d)
            if (near(d))
                return false;
        return g.keys.size() == 0 && g.root == -1;
    }
    const int d = std::abs(g.root - key);
    if (d < 1 || d > 11 || !scale.has(g.root) || (g.root > key ? !up : !down))
        return false;
    for (int closer = 1; closer < d; ++closer)
        if (near(closer))
            return false;
    // A downward move is right only if the key equally far above is not available. From 61 in C
    // major both 60 and 62 are one away, so nearest must give 62.
    return g.root > key || !(up && scale.has(key + d));
}

// Everything a built chord must satisfy, whatever the combination.
bool builtCorrectly(const discovery::GeneratedChord& g, int index, int tones, discovery::VoicingOptions o,
                    const ScaleKeys& scale)
{
    const auto& catalogue = discovery::chords();
    if (g.muted || g.root < 0 || g.root > 127)
        return false;
    // Without a catalogue chord the keys come from stacked thirds, three keys when the count is
    // automatic.
    const int base = g.chord >= 0
                         ? static_cast<int>(catalogue[static_cast<std::size_t>(g.chord)].intervals.size())
                         : (tones == 0 ? 3 : tones);
    // Bass and colour tone add one key each. Since a set cannot hold a key twice, the size also
    // catches tones that fell on one another.
    const int expected = base + (o.octaveBass ? 1 : 0) + (o.colourTone ? 1 : 0);
    if (g.keys.size() != expected || !scale.holds(g.keys))
        return false;
    const int lowest = g.keys.lowest();
    // The lowest key is the root or lies whole octaves below it, through the added bass or through
    // folding: root 127 with lowest 115 passes.
    if (lowest > g.root || (g.root - lowest) % 12 != 0)
        return false;
    const bool preferredFits = index >= 0 && sizeMatches(catalogue[static_cast<std::size_t>(index)], tones) &&
                               fitsOn(catalogue[static_cast<std::size_t>(index)], g.root, scale);
    if (g.chord >= 0)
    {
        const auto& chord = catalogue[static_cast<std::size_t>(g.chord)];
        // The preferred chord is let off the size rule, because a two-note chord is kept when the
        // count is automatic.
        if (!fitsOn(chord, g.root, scale) || (g.chord != index && !sizeMatches(chord, tones)))
            return false;
        if (g.chord != index && preferredFits)
            return false;
    }
    else if (preferredFits)
        return false;
    return true;
}

struct SweepCount
{
    long long combinations = 0; // points of the full space covered
    long long calls = 0;
    long long failures = 0;
};

void report(SweepCount& count, bool ok, const std::string& what)
{
    // Increments before comparing, so the first ten failures are printed and later ones are just
    // counted; one broken rule could otherwise print millions of lines.
    if (!ok && ++count.failures <= 10)
        ADD_FAILURE() << what;
}

std::string describe(int tonic, std::size_t scale, int index, int tones, int voicing, int rule, int key)
{
    std::ostringstream out;
    out << "tonic " << tonic << " scale " << scale << " chord " << index << " tones " << tones << " voicing "
        << voicing << " rule " << rule << " key " << key;
    return out.str();
}

// One tonic of tonic x scale x chord (or none) x tone count x voicing x outside rule x key.
// The rule is not consulted for keys in the scale, and "As played" and "Mute" do not look at
// the chord settings for keys outside it; those points are checked once and stand for the
// rest of their group (RuleIndependence below confirms it on whole slices).
SweepCount sweepTonic(int tonic)
{
    SweepCount count;
    const auto& catalogue = discovery::chords();
    // 78 chord settings x 7 tone counts x 6 voicings make 3276 points for one key and one rule.
    const auto settings = static_cast<long long>((catalogue.size() + 1) * toneCounts.size() * 6);
    for (std::size_t s = 0; s < discovery::scales().size(); ++s)
    {
        const auto& scale = discovery::scales()[s];
        const ScaleKeys inScale(discovery::rotate(scale.mask(), tonic));
        for (int key = 0; key < 128; ++key)
        {
            const bool inside = inScale.has(key);
            if (!inside)
            {
                const auto played =
                    discovery::generateChord(key, tonic, scale, 0, 0, OutsideScale::asPlayed, {});
                report(
                    count,
                    played.keys ==
                            [&]
                            {
                                KeySet k;
                                k.set(key, true);
                                return k;
                            }() &&
                        played.root == -1 && played.chord == -1 && !played.muted,
                    describe(tonic, s, 0, 0, 0, 0, key));
                const auto muted = discovery::generateChord(key, tonic, scale, 0, 0, OutsideScale::mute, {});
                report(count, muted.muted && muted.keys.size() == 0 && muted.root == -1,
                       describe(tonic, s, 0, 0, 0, 1, key));
                count.calls += 2;
                count.combinations += 2 * settings;
            }
            for (int index = -1; index < static_cast<int>(catalogue.size()); ++index)
                for (const int tones : toneCounts)
                    for (int v = 0; v < 6; ++v)
                    {
                        const auto options = voicingChoice(v);
                        // One rule is enough for a key in the scale, and its result stands for all
                        // five.
                        for (std::size_t r = 0; r < (inside ? 1 : movingRules.size()); ++r)
                        {
                            const auto rule = movingRules[r];
                            const auto g =
                                discovery::generateChord(key, tonic, scale, index, tones, rule, options);
                            ++count.calls;
                            const bool ok =
                                inside ? g.root == key && builtCorrectly(g, index, tones, options, inScale)
                                       : movedCorrectly(g, key, rule, inScale) &&
                                             (g.muted || builtCorrectly(g, index, tones, options, inScale));
                            // Building the text only on failure matters here, since this point is
                            // passed at least 52 x 128 x 3276 = 21805056 times for a tonic.
                            if (!ok)
                                report(count, false,
                                       describe(tonic, s, index, tones, v, static_cast<int>(rule), key));
                        }
                        // For a key in the scale the one call counts for 5 rules; outside it the 3
                        // moving rules are counted here and the other 2 above. Either way a key
                        // adds 5 x 3276 = 16380 points.
                        count.combinations += inside ? 5 : 3;
                    }
            // The first fitting chord is the catalogue's first of the right size: checked on
            // the settings without a preferred chord.
            for (const int tones : toneCounts)
            {
                const auto g =
                    discovery::generateChord(key, tonic, scale, -1, tones, OutsideScale::nearest, {});
                ++count.calls;
                if (g.muted)
                    continue;
                // Scans from the moved root, not the played key, and stops at the first match. If
                // it stays -1, generateChord must report no catalogue chord either.
                int first = -1;
                for (std::size_t c = 0; c < catalogue.size() && first < 0; ++c)
                    if (sizeMatches(catalogue[c], tones) && fitsOn(catalogue[c], g.root, inScale))
                        first = static_cast<int>(c);
                report(count, g.chord == first, describe(tonic, s, -1, tones, 0, 2, key));
            }
        }
    }
    return count;
}

// The parameter is the tonic. One test per tonic lets the twelve run and fail separately.
class GenerateChordSweep : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(GenerateChordSweep, EveryCombinationGivesAValidChordInTheScale)
{
    const auto start = std::chrono::steady_clock::now();
    const auto count = sweepTonic(GetParam());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(count.failures, 0);
    // 52 scales x 78 chord settings x 7 tone counts x 6 voicings x 5 rules x 128 keys.
    EXPECT_EQ(count.combinations, 52LL * 78 * 7 * 6 * 5 * 128);
    RecordProperty("combinations", std::to_string(count.combinations));
    RecordProperty("calls", std::to_string(count.calls));
    std::printf("tonic %d: %lld combinations, %lld calls, %.2f s\n", GetParam(), count.combinations,
                count.calls, seconds);
}

INSTANTIATE_TEST_SUITE_P(EveryTonic, GenerateChordSweep, ::testing::Range(0, 12));

TEST(GenerateChordSweep, RuleIndependence)
{
    // Keys in the scale ignore the rule; "As played" and "Mute" ignore the chord settings.
    const int tonic = 5;
    for (const auto& scale : discovery::scales())
    {
        const auto scaleMask = discovery::rotate(scale.mask(), tonic);
        // The preferred chord goes in steps of three from -1, meaning none, to 74, so 26 of the 78
        // settings are tried.
        for (int key = 0; key < 128; ++key)
            for (int index = -1; index < 77; index += 3)
                for (const int tones : toneCounts)
                    for (int v = 0; v < 6; ++v)
                    {
                        const auto o = voicingChoice(v);
                        if (discovery::inMask(scaleMask, key))
                        {
                            const auto reference = discovery::generateChord(key, tonic, scale, index, tones,
                                                                            OutsideScale::nearest, o);
                            for (const auto rule : {OutsideScale::asPlayed, OutsideScale::mute,
                                                    OutsideScale::up, OutsideScale::down})
                            {
                                const auto g =
                                    discovery::generateChord(key, tonic, scale, index, tones, rule, o);
                                ASSERT_TRUE(g.keys == reference.keys && g.chord == reference.chord &&
                                            g.root == reference.root)
                                    << describe(tonic, 0, index, tones, v, static_cast<int>(rule), key);
                            }
                        }
                        else
                            for (const auto rule : {OutsideScale::asPlayed, OutsideScale::mute})
                            {
                                const auto g =
                                    discovery::generateChord(key, tonic, scale, index, tones, rule, o);
                                // The reference uses the arguments with which sweepTonic makes its
                                // single call, so a match here is what allows that call to stand
                                // for the others.
                                const auto reference =
                                    discovery::generateChord(key, tonic, scale, 0, 0, rule, {});
                                ASSERT_TRUE(g.keys == reference.keys && g.muted == reference.muted)
                                    << describe(tonic, 0, index, tones, v, static_cast<int>(rule), key);
                            }
                    }
    }
}
