/*
 * Checks the bank of built-in sounds against fixed tables and against the rules its values must
 * keep. The tables spell out family sizes, names and four complete records, so a changed order,
 * name or value fails here by name. The other tests walk the list returned by bank() and compare
 * each sound's values with specs row by row, which means that both must share one row order. Sound
 * indices also tie the parts together: a family is a first index and a count, and the trim and
 * pattern queries take the same index.
 */
#include "FactorySounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{

using nimbra::bank;
using nimbra::specs;

// Families in bank order with their sizes.
struct FamilyRow
{
    const char* name;
    // Also sets where the next family starts, because the first test adds the counts up as it
    // goes.
    std::size_t count;
};

// Five families of 6, nine of 8 and one of 6 give 30 + 72 + 6 = 108. "Warm currents" therefore
// starts at sound 30 and "Transit" at sound 102, and changing a size moves the start of each
// family after it.
constexpr FamilyRow familyTable[] = {
    {"Passages", 6},      {"Deep field", 6},     {"Ice & glass", 6},   {"Nebulae", 6},
    {"Orbital tides", 6}, {"Warm currents", 8},  {"Rift drones", 8},   {"Glass harmonics", 8},
    {"Choral fields", 8}, {"Tape archives", 8},  {"Magnetosphere", 8}, {"Distant signals", 8},
    {"Dark matter", 8},   {"Long exposures", 8}, {"Transit", 6},
};

// Every name in bank order: the index is what sessions store, so the order must never change.
constexpr const char* bankNames[] = {
    "First Light Beyond Sol",
    "Heliopause",
    "Copper Meridian",
    "Vanishing Terminator",
    "Blue Hour Transit",
    "The Returning Sky",
    "The Gravity Well",
    "Below the Ecliptic",
    "Red Dwarf Engine",
    "Cold Iron Moon",
    "Mass Without Light",
    "Black Tide",
    "Europa Under Ice",
    "Frozen Parallax",
    "The Quiet Prism",
    "Crystalline Wake",
    "Ammonia Snow",
    "Lagrange Mirror",
    "Carina in Slow Motion",
    "Milk of Magellan",
    "Velvet Hydrogen",
    "A Violet Fold",
    "Pillars at Rest",
    "Ashes of a Sun",
    "Silent Ephemeris",
    "Binary Sunset",
    "Relay Through Vacuum",
    "Long Way to Perihelion",
    "Tidal Lock",
    "Dawn on the Far Side",
    "Amber Wake",
    "Slow Lanterns",
    "Gold Leaf Transit",
    "Honeycomb Sky",
    "Periapsis Glow",
    "Faint Orange Giant",
    "Sunward Window",
    "Molten Afternoon",
    "Basalt Axis",
    "Mantle Below Io",
    "Blind Crater",
    "Fault Line Choir",
    "Crustal Bloom",
    "Tungsten Core",
    "Cinder Pocket",
    "Gravity Ridge",
    "Arc Lamp Ice",
    "Silica Cathedral",
    "Pearl Interferometer",
    "Cryovolcano",
    "Frost Halo",
    "Long Crystal Stair",
    "Beryl Occultation",
    "Distilled Starlight",
    "Breath of Cygnus",
    "Quiet Assembly",
    "Choir Without Walls",
    "Vowel of Night",
    "Many Small Suns",
    "Inner Cloister",
    "Vesper Curve",
    "Low Constellation",
    "Worn Telemetry",
    "Magnetic Memory",
    "Ochre Cassette",
    "Dust on the Capstan",
    "Oxide Lullaby",
    "Longwave Reel",
    "Bent Antenna",
    "Last Transmission",
    "Auroral Comb",
    "Plasma Fan",
    "Charged Horizon",
    "Electron Rain",
    "Induction Loop",
    "Pale Dynamo",
    "Bow Shock",
    "Oxygen Ribbon",
    "Beacon Forty Two",
    "Relay at Charon",
    "Unanswered Call",
    "Signal in Snow",
    "Telemetry After Dark",
    "Two Listening Posts",
    "Far Carrier",
    "Signal at Aphelion",
    "Unlit Meridian",
    "Empty Quadrant",
    "Dark Photons",
    "Occult Mass",
    "Below the Pulsar",
    "Eventless Horizon",
    "Umbra Crossing",
    "Quiet Singularity",
    "Thirty Second Sky",
    "Luminous Trail",
    "Blue Integration",
    "Photographic Plate",
    "Stars Behind Dust",
    "Polar Tracking",
    "Silver Emulsion",
    "Until Morning",
    "Saturn at Dawn",
    "Beneath the Rings",
    "Pale Blue Echo",
    "Night over Titan",
    "Magnetopause",
    "The Last Transmission",
};

TEST(FactorySounds, BankHas108SoundsInFifteenFamiliesInOrder)
{
    const auto& sounds = bank();
    // Fatal on a wrong size, because the loops below index the list by numbers from the tables.
    ASSERT_EQ(sounds.size(), 108u);
    EXPECT_EQ(sounds.size(), nimbra::numFactorySounds);
    EXPECT_EQ(&sounds, &bank()) << "later calls must return the same list";

    const auto& groups = nimbra::families();
    // Must hold before the loop, which reads familyTable with an index bounded by groups.size().
    ASSERT_EQ(groups.size(), std::size(familyTable));
    std::size_t first = 0;
    for (std::size_t f = 0; f < groups.size(); ++f)
    {
        const auto& expected = familyTable[f];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(groups[f].name, expected.name);
        // The running sum makes the families contiguous: each starts where the one before it
        // ended, with no gap or overlap.
        EXPECT_EQ(groups[f].first, first);
        // Each sound also carries its family name, so the group's range and the sounds' own labels
        // have to agree.
        ASSERT_EQ(groups[f].count, expected.count);
        for (std::size_t i = first; i < first + expected.count; ++i)
            EXPECT_STREQ(sounds[i].family, expected.name) << "sound " << i;
        first += expected.count;
    }
    // Guards the lookup in bankNames; a name added to only one side stops here and not past the
    // end of the array.
    ASSERT_EQ(std::size(bankNames), sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i)
        EXPECT_STREQ(sounds[i].name, bankNames[i]) << "sound " << i;
}

// The editor names this family when a pattern starts on a slow sound; the loudness test
// measures that its sounds speak on patterns.
TEST(FactorySounds, ThePatternReadyFamilyIsOneWholeFamilyOfTheBank)
{
    const auto& groups = nimbra::families();
    // strcmp compares the text, so the constant and the family name may be separate strings in
    // memory.
    const auto family = std::find_if(groups.begin(), groups.end(),
                                     [](const nimbra::Family& f)
                                     { return std::strcmp(f.name, nimbra::patternReadyFamily) == 0; });
    // Fatal, since the loop below dereferences the iterator.
    ASSERT_NE(family, groups.end()) << nimbra::patternReadyFamily;
    // Comparing the two conditions for equality tests both directions: sounds inside the family
    // must answer true and those outside it false.
    for (std::size_t i = 0; i < bank().size(); ++i)
        EXPECT_EQ(nimbra::isPatternReady(i), i >= family->first && i < family->first + family->count) << i;
    // An index one past the last sound has to answer false.
    EXPECT_FALSE(nimbra::isPatternReady(bank().size()));
}

TEST(FactorySounds, NamesAreUniqueAndDescriptionsAreOneSentence)
{
    std::set<std::string> names;
    for (const auto& sound : bank())
    {
        SCOPED_TRACE(sound.name);
        // insert() reports false in its second member when the name is already in the set.
        EXPECT_TRUE(names.insert(sound.name).second) << "duplicate name";
        const std::string description = sound.description;
        // Stops before back() and front(), which need a non-empty string.
        ASSERT_GT(description.size(), 20u);
        EXPECT_EQ(description.back(), '.');
        // The closing full stop passes because no space follows it; a full stop and a space inside
        // the text count as a second sentence.
        EXPECT_EQ(description.find(". "), std::string::npos) << "more than one sentence";
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(description.front())));
    }
    // These two names differ only by the article, so both indices are pinned to keep them from
    // being swapped or merged.
    EXPECT_STREQ(bank()[69].name, "Last Transmission");
    EXPECT_STREQ(bank()[107].name, "The Last Transmission");
}

TEST(FactorySounds, EveryValueLiesInItsRangeOnItsGrid)
{
    for (const auto& sound : bank())
        for (std::size_t p = 0; p < nimbra::numSounds; ++p)
        {
            const auto& spec = specs[p];
            const float v = sound.values[p];
            SCOPED_TRACE(std::string(sound.name) + " " + spec.id);
            // A value that is not finite would make the step arithmetic below meaningless, so the
            // test stops here.
            ASSERT_TRUE(std::isfinite(v));
            EXPECT_GE(v, spec.min);
            EXPECT_LE(v, spec.max);
            // Counts the intervals from the minimum, which must come out whole. With a minimum of
            // 0 and an interval of 0.25, 0.6 gives 2.4 steps and fails, being 0.4 from 2. The
            // tolerance of 0.01 step absorbs the rounding of decimal fractions stored as float.
            const double steps = (static_cast<double>(v) - spec.min) / spec.interval;
            EXPECT_NEAR(steps, std::round(steps), 0.01) << "off the interval grid";
        }
}

TEST(FactorySounds, OutputLevelAndOrbitDepthRules)
{
    for (const auto& sound : bank())
    {
        SCOPED_TRACE(sound.name);
        // Exact comparison works because -6 has an exact float representation; all sounds share
        // this one level and differ in trimDb instead.
        EXPECT_EQ(sound.values[nimbra::row::master], -6.0f);
        if (std::strcmp(sound.family, "Transit") == 0)
            EXPECT_GT(sound.values[nimbra::row::orbitDepth], 0.0f) << "a transit sound must travel";
        else
            EXPECT_EQ(sound.values[nimbra::row::orbitDepth], 0.0f);
    }
}

TEST(FactorySounds, TrimsLieInTheMatchingRange)
{
    for (const auto& sound : bank())
    {
        SCOPED_TRACE(sound.name);
        EXPECT_GE(sound.trimDb, nimbra::minTrimDb);
        EXPECT_LE(sound.trimDb, nimbra::maxTrimDb);
    }
}

TEST(FactorySounds, OldestSoundsPlayWithTheModulesAtTheirDefaults)
{
    const auto& sounds = bank();
    // Covers the rows from roomMix to the end, so a new row placed after roomMix falls under this
    // rule too.
    for (std::size_t i = 0; i < nimbra::soundsWithoutModules; ++i)
        for (std::size_t p = nimbra::row::roomMix; p < nimbra::numSounds; ++p)
            EXPECT_EQ(sounds[i].values[p], specs[p].defaultValue) << sounds[i].name << " " << specs[p].id;

    using nimbra::row::chorusSpread, nimbra::row::roomSize;
    // Literal numbers next to the comparison with defaultValue: if a default and these sounds were
    // changed together, the loop above would still pass, but these lines would not.
    EXPECT_EQ(sounds[29].values[roomSize], 64.0f);
    EXPECT_EQ(sounds[29].values[chorusSpread], 118.0f);
    EXPECT_EQ(sounds[30].values[roomSize], 40.0f) << "Amber Wake keeps its own modules";

    // From Amber Wake on, every sound sets its own modules: at least one mix control is up
    // somewhere in each family.
    for (const auto& family : nimbra::families())
    {
        // Judged by the family's first sound, so the families checked below lie wholly beyond the
        // sounds without modules.
        if (family.first < nimbra::soundsWithoutModules)
            continue;
        bool anyModule = false;
        // The four mix rows are written as plain numbers and must be updated if rows are inserted
        // before them. Amber Wake holds 24, 52, 10 and 16 there.
        for (std::size_t i = family.first; i < family.first + family.count; ++i)
            for (std::size_t mix : {25u, 29u, 33u, 37u})
                anyModule = anyModule || sounds[i].values[mix] > 0.0f;
        EXPECT_TRUE(anyModule) << family.name;
    }
}

TEST(FactorySounds, NoTwoSoundsShareTheirValues)
{
    const auto& sounds = bank();
    // Starting b at a + 1 visits each pair once, 108 * 107 / 2 = 5778 pairs in all.
    for (std::size_t a = 0; a < sounds.size(); ++a)
        for (std::size_t b = a + 1; b < sounds.size(); ++b)
        {
            int differing = 0;
            for (std::size_t p = 0; p < nimbra::numSounds; ++p)
                differing += sounds[a].values[p] != sounds[b].values[p] ? 1 : 0;
            // Stricter than being unequal: two sounds that differ in seven values still fail.
            EXPECT_GE(differing, 8) << sounds[a].name << " and " << sounds[b].name << " are near copies";
        }
}

// The four records whose every value, description and trim is fixed.
struct FixedRecord
{
    // Position in the bank, also passed to hasFixedTrim().
    std::size_t index;
    const char* family;
    const char* name;
    const char* description;
    float trimDb;
    // Listed in the row order of specs; counting from 0, entry 24 is the -6 that the output level
    // test demands.
    nimbra::Vector values;
};

// Holds the first sounds of "Passages", "Warm currents" and "Transit", and the last sound of the
// bank.
const FixedRecord fixedRecords[] = {
    {0,
     "Passages",
     "First Light Beyond Sol",
     "A centred low star opens into soft strings and a far-off glass fifth.",
     -0.922f,
     {35, 82, 30, 39, 9, 2600, 2,  12, 3.6f, 13,    47,   45,  1.15f, 26, 8.4f, 48, 20, 575,   37,   106, 48,
      11, 54, 46, -6, 0, 64,   42, 84, 0,    0.32f, 3.8f, 118, 0,     9,  6800, 12, 0,  0.14f, 3.6f, 24,  0}},
    {30,
     "Warm currents",
     "Amber Wake",
     "Low brass warmth with a soft octave emerging behind the chord.",
     3.582f,
     {58, 83, 21, 32, 11, 1480, 2,  19, 4.2f, 16,   56,   32, 0.8f, 18, 6.67f, 37,  29, 480,    30,   89, 53,
      6,  38, 25, -6, 24, 40,   32, 58, 52,   0.1f, 1.4f, 50, 10,   5,  2000,  -33, 16, 0.045f, 1.1f, 18, 0}},
    {102,
     "Transit",
     "Saturn at Dawn",
     "Velvet strings open into a bright fifth above a steady low octave.",
     0.74f,
     {41, 84, 38,    33,   10,  2240, 1.5f, 14,   3.8f, 16, 36,    32, 1.25f, 22,
      10, 49, 19,    790,  33,  106,  51,   13,   51,   68, -6,    19, 66,    55,
      90, 29, 0.11f, 3.2f, 112, 11,   7,    4500, 9,    0,  0.15f, 3,  22,    56}},
    {107,
     "Transit",
     "The Last Transmission",
     "A high choir takes a full minute to turn towards the sun.",
     6.854f,
     {35, 74, 48,     86,   12,  1650, 2.5f, 22,   9.5f, 31,  122,    44, -1.45f, 37,
      24, 61, 25,     1190, 43,  113,  48,   23,   49,   137, -6,     21, 90,     41,
      86, 39, 0.074f, 3.6f, 141, 0,    5,    3500, 0,    0,   0.069f, 2,  30,     78}},
};

TEST(FactorySounds, FixedRecordsAreExact)
{
    for (const auto& expected : fixedRecords)
    {
        const auto& sound = bank()[expected.index];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(sound.family, expected.family);
        EXPECT_STREQ(sound.name, expected.name);
        EXPECT_STREQ(sound.description, expected.description);
        // Compared exactly, so a trim that was measured again and differs in its last digit fails.
        EXPECT_EQ(sound.trimDb, expected.trimDb);
        EXPECT_TRUE(nimbra::hasFixedTrim(expected.index));
        for (std::size_t p = 0; p < nimbra::numSounds; ++p)
            EXPECT_EQ(sound.values[p], expected.values[p]) << specs[p].id;
    }
    // Sounds 1 and 106 sit next to the fixed records 0 and 107, which shows that the query does
    // not answer true for neighbours.
    EXPECT_FALSE(nimbra::hasFixedTrim(1));
    EXPECT_FALSE(nimbra::hasFixedTrim(106));
}

} // namespace
