/*
 * Tests how a played key or a pad turns into the set of keys that sound, for the play modes,
 * scales, chord shapes, voicings and inversions. Most tests fill a HarmonySettings, whose choices,
 * degrees and shapes are plain floats, call notes(key, pad) and compare the resulting KeySet with
 * a written list or with a rule such as staying in the scale. The later tests cover reading of
 * out-of-range values, freedom from allocation, and the bank document, which is written, parsed
 * back and matched against the progression table.
 */
#include "AllocationCounter.h"
#include "HarmonyRules.h"
#include "KeyLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using discovery::KeySet;
using nimbra::HarmonySettings;
using Harmony = nimbra::HarmonyRules;

namespace
{

// Folds the keys into one bit for each pitch class, so octave and order drop out. Keys 62, 65 and
// 69 set bits 2, 5 and 9. The walk from lowest() through above() ends at the first negative
// result, and an empty set gives 0.
discovery::Mask classes(const KeySet& keys)
{
    unsigned m = 0;
    for (int k = keys.lowest(); k >= 0; k = keys.above(k))
        m |= 1u << discovery::pitchClass(k);
    return static_cast<discovery::Mask>(m);
}

// Turns a voicing number from 0 to 5 into three flags, given in the order VoicingOptions declares
// them. 0 sets none, 3 sets the first two and 5 the first and third; the second and third are
// never set together.
discovery::VoicingOptions voicingChoice(int v)
{
    return {v == 1 || v == 3 || v == 5, v == 2 || v == 3, v == 4 || v == 5};
}

// Finds a scale by name so that the cases do not depend on its place in the list. An unknown name
// marks the test as failed and returns 0, which lets the rest of the table still run.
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

// ---- Key mapping --------------------------------------------------------------------

namespace
{

// One override of HarmonySettings::choices: the position in that array and the entry to select.
struct Setting
{
    int index;
    int value;
};

// One call of notes() with its expected result. Settings that a case does not list keep their
// defaults, which are D minor with outside keys moved to the nearest scale key.
struct NotesCase
{
    const char* what;
    std::vector<Setting> settings;
    std::vector<std::pair<int, int>> pads; // (pad, degree) then shape in padShapes
    // Pairs of (pad, shape); a pad not listed here takes its chord from the scale.
    std::vector<std::pair<int, int>> padShapes;
    int key;
    // -1 plays the key from the keyboard. From 0 to 7 the pad decides and the cases pass key 0; 8
    // lies beyond the bank and must stay silent.
    int pad;
    // Expected keys from low to high; an empty list means that nothing sounds.
    std::vector<int> keys;
};

} // namespace

// Several results show how ties and limits resolve. Key 61 lies one step from both 60 and 62 in D
// minor, and nearest picks 62. Key 127 in C major is a G whose chord would reach 134, so it sounds
// an octave lower as 115, 119, 122. Each inversion lifts the lowest key by 12: 60, 64, 67 becomes
// 64, 67, 72 and then 67, 72, 76. From 116 the lift would give 128, above the last key 127, so
// that chord stays as it is.
TEST(HarmonyNotes, MapsKeysAndPadsInEveryPlayMode)
{
    // Position of the major scale in the scale list.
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
        // Built afresh for each case, so no override leaks into the next one.
        HarmonySettings settings;
        for (const auto& s : c.settings)
            settings.choices[static_cast<std::size_t>(s.index)] = static_cast<float>(s.value);
        for (const auto& [pad, degree] : c.pads)
            settings.degrees[static_cast<std::size_t>(pad)] = static_cast<float>(degree);
        for (const auto& [pad, shape] : c.padShapes)
            settings.shapes[static_cast<std::size_t>(pad)] = static_cast<float>(shape);
        // The text of the case is the only thing in the failure message that tells which row
        // broke.
        EXPECT_EQ(list(settings.notes(c.key, c.pad)), c.keys) << c.what;
    }
}

// The same settings object is changed step by step, so each expectation depends on the changes
// above it and the order of the lines matters.
TEST(HarmonyNotes, PadNamesFollowTheDefaults)
{
    HarmonySettings settings;
    const char* names[] = {"Dm", "A\u266F", "Gm", "Am", "Dm", "F", "Gm", "Am"};
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ(settings.padName(pad), juce::String::fromUTF8(names[pad])) << pad;
    EXPECT_EQ(settings.padName(8), "");

    // Without a shape this pad is named Dm; a shape of its own replaces the chord taken from the
    // scale.
    settings.shapes[0] = 11; // "Dominant seventh"
    EXPECT_EQ(settings.padName(0), "D7");
    settings.degrees[1] = 8; // degree 9 of seven: E, named without the octave
    // Entry 6 asks for seven tones. Pad 0 is not affected, as its own shape decides its chord.
    settings.choices[Harmony::chordTones] = 6;
    EXPECT_EQ(settings.padName(1), "E (7)"); // no seven-tone chord fits: stacked thirds
    // Moves the root of pad 0 from D to C sharp while the shape set above still applies, hence the
    // 7 in the name.
    settings.choices[Harmony::tonic] = 1;
    EXPECT_EQ(settings.padName(0), "C\u266F7");
}

TEST(HarmonyNotes, InversionsOnEveryKeyLoseNoToneAndStayInRange)
{
    // Fixed chords in every voicing on every key, turned over zero to three times.
    for (const auto& scale : discovery::scales())
        for (const auto& chord : discovery::chords())
            for (int key = 0; key < 128; ++key)
                for (int v = 0; v < 6; ++v)
                {
                    // Keys near 127 are included, so a chord has to keep all its tones there too.
                    const auto placed = discovery::voicing(chord, key);
                    ASSERT_EQ(placed.size(), static_cast<int>(chord.intervals.size()));
                    // The mask is not rotated, so each scale is taken with its tonic on pitch
                    // class 0, whatever the key.
                    const auto shaped = discovery::shapeVoicing(placed, scale.mask(), voicingChoice(v));
                    // An octave bass and a colour tone add one key each, but not to a chord of a
                    // single tone.
                    const int extra = placed.size() >= 2 ? (voicingChoice(v).octaveBass ? 1 : 0) +
                                                               (voicingChoice(v).colourTone ? 1 : 0)
                                                         : 0;
                    ASSERT_EQ(shaped.size(), placed.size() + extra) << chord.name << " " << key << " " << v;
                    for (int times = 1; times <= 3; ++times)
                    {
                        // Starts from the shaped chord each time and not from the previous turn,
                        // so the three counts are tested independently.
                        const auto turned = nimbra::invert(shaped, times);
                        ASSERT_EQ(turned.size(), shaped.size());
                        ASSERT_EQ(classes(turned), classes(shaped));
                        // A turn either raises the lowest key or leaves the whole chord alone.
                        // 110, 114, 117 turned once starts at 114, while 116, 120, 123 has no room
                        // and comes back unchanged.
                        ASSERT_TRUE(turned == shaped || turned.lowest() > shaped.lowest());
                    }
                }
}

// Runs 5 * 52 * 12 * 4 = 12480 combinations with 136 calls each, so it checks rules instead of
// listed results. The counts of modes and scales are literals and must grow with their lists.
TEST(HarmonyNotes, EveryModeScaleTonicAndInversionKeepsItsShape)
{
    // Keys 0..127 and the eight pads in every play mode.
    HarmonySettings h;
    for (int mode = 0; mode < 5; ++mode)
        for (int scale = 0; scale < 52; ++scale)
            for (int tonic = 0; tonic < 12; ++tonic)
                for (int inversion = 0; inversion < 4; ++inversion)
                {
                    // The four choices are all rewritten on each pass, so reusing one object
                    // carries nothing over; the rest keeps its defaults.
                    h.choices[Harmony::playMode] = static_cast<float>(mode);
                    h.choices[Harmony::scale] = static_cast<float>(scale);
                    h.choices[Harmony::tonic] = static_cast<float>(tonic);
                    h.choices[Harmony::chordInversion] = static_cast<float>(inversion);
                    // Moves the scale from pitch class 0 to the tonic. The major scale's bits 0,
                    // 2, 4, 5, 7, 9 and 11 rotated by 2 become 2, 4, 6, 7, 9, 11 and 1.
                    const auto scaleMask =
                        discovery::rotate(discovery::scales()[static_cast<std::size_t>(scale)].mask(), tonic);
                    // True when no key falls outside the mask. An empty set passes as well, which
                    // is why the checks below also test the size.
                    const auto inScale = [&](const KeySet& keys)
                    { return (classes(keys) & ~scaleMask) == 0; };
                    for (int key = 0; key < 128; ++key)
                    {
                        const auto keys = h.notes(key, -1);
                        // In pad bank mode a few keys strike pads and all others play themselves,
                        // so the two kinds need different expectations.
                        const bool trigger = mode == Harmony::padBank &&
                                             std::find(Harmony::padKeys.begin(), Harmony::padKeys.end(),
                                                       key) != Harmony::padKeys.end();
                        // Inversion varies in this loop too, so a lone key must come through it
                        // unmoved. The last branch below takes both scale chords and the trigger
                        // keys of the pad bank.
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
                        // Pads give a chord from the scale in each play mode, even where keys
                        // sound single notes or a fixed chord.
                        const auto keys = h.notes(0, pad);
                        ASSERT_TRUE(keys.size() == 3 && inScale(keys)) << scale << " " << tonic << " " << pad;
                    }
                }
}

TEST(HarmonyProgressions, RowsAreDistinctAndOnlyTheLastReachesTheOctave)
{
    for (std::size_t a = 0; a < Harmony::progressions.size(); ++a)
    {
        const auto& degrees = Harmony::progressions[a].degrees;
        // Degrees count from 0, so in a scale of seven notes 7 is the tonic an octave up.
        const bool octave = std::find(degrees.begin(), degrees.end(), 7) != degrees.end();
        EXPECT_EQ(octave, a == 11) << Harmony::progressions[a].name;
        // progressionOf() finds a row by its degrees, so two equal rows could not be told apart.
        for (std::size_t b = a + 1; b < Harmony::progressions.size(); ++b)
            EXPECT_NE(degrees, Harmony::progressions[b].degrees);
    }
}

// ---- Plain values -------------------------------------------------------------------

TEST(HarmonySettings, ReadValuesOutsideTheirListsAsTheNearestEntry)
{
    struct Case
    {
        const char* what;
        int choice;
        // The number stored in the settings, as it might arrive from outside.
        float raw;
        // The entry that must be read in its place, kept as a float so that it can be stored
        // directly into the second copy.
        float reads;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"play mode NaN is single notes", Harmony::playMode, nan, Harmony::singleNotes},
        {"play mode below the list", Harmony::playMode, -3.0f, Harmony::singleNotes},
        {"play mode beyond the list is the pad bank", Harmony::playMode, 99.0f, Harmony::padBank},
        {"a fraction is cut to its entry", Harmony::playMode, 2.9f, Harmony::fixedChord},
        {"tonic beyond B", Harmony::tonic, 40.0f, 11.0f},
        {"inversion beyond the third", Harmony::chordInversion, 1e9f, 3.0f},
        {"voicing NaN is close", Harmony::chordVoicing, nan, 0.0f},
    };
    HarmonySettings base;
    // Scale chords depend on tonic, inversion and voicing. In single notes mode those cases would
    // give equal results even if the raw value were misread.
    base.choices[Harmony::playMode] = Harmony::scaleChords;
    for (const auto& c : cases)
    {
        // Two copies that differ in one choice: one holds the raw value, the other the entry it
        // should read as. Equal notes for all keys and pads show that notes() applies the same
        // reading as choice().
        auto raw = base;
        auto clean = base;
        raw.choices[static_cast<std::size_t>(c.choice)] = c.raw;
        clean.choices[static_cast<std::size_t>(c.choice)] = c.reads;
        EXPECT_EQ(raw.choice(c.choice), static_cast<int>(c.reads)) << c.what;
        for (int key = 0; key < 128; ++key)
            ASSERT_EQ(raw.notes(key, -1), clean.notes(key, -1)) << c.what << " key " << key;
        for (int pad = 0; pad < 8; ++pad)
            ASSERT_EQ(raw.notes(0, pad), clean.notes(0, pad)) << c.what << " pad " << pad;
    }

    HarmonySettings pads;
    // Pad 0 gets values outside the lists and pad 1 the entries they should read as, 11 and 0, so
    // both pads must sound the same.
    pads.degrees[0] = 40.0f;
    pads.shapes[0] = nan;
    pads.degrees[1] = 11.0f;
    pads.shapes[1] = 0.0f;
    EXPECT_EQ(pads.padDegree(0), 11);
    EXPECT_EQ(pads.padShape(0), 0);
    EXPECT_EQ(pads.notes(0, 0), pads.notes(0, 1));
    // The last shape is 77, so anything larger reads as 77.
    pads.shapes[2] = 500.0f;
    EXPECT_EQ(pads.padShape(2), 77);
}

TEST(HarmonySettings, NotesAllocateNothingInAnyMode)
{
    // Called before counting starts, so whatever it allocates is not charged to notes().
    Harmony::prepare();
    HarmonySettings settings;
    // Gives one pad a shape of its own, so that this path is counted along with chords taken from
    // the scale.
    settings.shapes[3] = 20.0f;
    std::size_t total = 0;
    for (int mode = 0; mode < 5; ++mode)
        for (int voicing = 0; voicing < 6; ++voicing)
        {
            settings.choices[Harmony::playMode] = static_cast<float>(mode);
            settings.choices[Harmony::chordVoicing] = static_cast<float>(voicing);
            // The six voicings go with inversions 0, 1, 2, 3, 0 and 1, which covers all four
            // without another loop.
            settings.choices[Harmony::chordInversion] = static_cast<float>(voicing % 4);
            int sounding = 0;
            // The counter runs only around the two loops, which keeps allocations made by the test
            // macros out of the total.
            nimbra::test::AllocationCounter::start();
            for (int key = 0; key < 128; ++key)
                sounding += settings.notes(key, -1).size();
            // Goes one beyond the last pad, so the silent result for pad 8 is covered as well.
            for (int pad = 0; pad < 9; ++pad)
                sounding += settings.notes(0, pad).size();
            total += nimbra::test::AllocationCounter::stop();
            EXPECT_GT(sounding, 128) << mode; // the loop did real work
        }
    EXPECT_EQ(total, 0u);
}

// ---- Chord-bank documents -----------------------------------------------------------

TEST(ChordBankDocument, ReadsBackWhatItWritesAndRefusesItCutShort)
{
    HarmonySettings settings;
    // Ten entries, of which bank() keeps the seven from index 1 to 7. The play mode at index 0 and
    // the last two are not part of a bank.
    settings.choices = {4, 11, 51, 76, 6, 5, 3, 4, 1, 1};
    // Seven gaps for eight pads. Values such as 29.999 would come back changed if the document
    // rounded them.
    settings.gaps = {0.125f, 2.0f, 0.0f, 29.999f, 0.75f, 1.5f, 30.0f};
    settings.degrees = {11, 10, 9, 8, 7, 6, 5, 4};
    settings.shapes = {77, 0, 1, 40, 0, 63, 12, 2};
    const auto bank = settings.bank();
    EXPECT_EQ(bank.choices, (std::array<int, 7>{11, 51, 76, 6, 5, 3, 4})); // tonic .. outside scale

    const auto document = Harmony::bankDocument(bank);
    const auto read = Harmony::parseBank(document.getData(), document.getSize());
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(read);
    for (std::size_t i = 0; i < bank.gaps.size(); ++i)
        EXPECT_EQ(read->gaps[i], bank.gaps[i]) << i; // shortest round-trip text
    EXPECT_EQ(read->choices, bank.choices);
    EXPECT_EQ(read->degrees, bank.degrees);
    EXPECT_EQ(read->shapes, bank.shapes);

    // Cut anywhere before the last pad is complete (the framework's parser forgives a missing
    // closing tag of the root).
    const auto text = document.toString();
    // Position of the mark that closes the last pad. It is an index into the text used as a byte
    // length, which agrees as long as the document is plain ASCII.
    const auto lastPadEnd = static_cast<std::size_t>(text.lastIndexOf("/>"));
    // Tries every third length from 1 up. The longest possible cut ends just before that closing
    // mark, so the last pad is incomplete in each of them.
    for (std::size_t cut = 1; cut <= lastPadEnd; cut += 3)
        EXPECT_FALSE(Harmony::parseBank(document.getData(), cut)) << cut;
}

TEST(ChordBankDocument, ProgressionsAreRecognisedOnlyWithoutChordShapes)
{
    for (std::size_t row = 0; row < Harmony::progressions.size(); ++row)
    {
        // A fresh bank for each row, since the shape set further down would spoil the next match.
        Harmony::Bank bank;
        bank.degrees = Harmony::progressions[row].degrees;
        EXPECT_EQ(Harmony::progressionOf(bank), static_cast<int>(row));
        // A single shape on the last pad is enough: the degrees still match the row, but the
        // chords are no longer the ones it stands for.
        bank.shapes[7] = 1;
        EXPECT_EQ(Harmony::progressionOf(bank), -1);
    }
    Harmony::Bank none;
    // A run of equal degrees that matches no row, so the answer is -1 even without shapes.
    none.degrees = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(Harmony::progressionOf(none), -1);
    EXPECT_EQ(Harmony::progressionOf(HarmonySettings{}.bank()), 0); // the layout's defaults
}
