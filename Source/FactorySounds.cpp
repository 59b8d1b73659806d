/*
 * Holds the table of factory sounds and turns it into the bank that the rest of the program reads.
 * The rows are compile-time data whose numbers are matched to parameters purely by position, so
 * compile-time checks tie the column order to `specs` and keep the oldest rows free of later
 * columns. On first use build() joins each row with its loudness trim and fills in defaults for
 * the oldest rows, and group() then derives the family list from runs of neighbouring sounds. A
 * sound's position in the table is its identity: the trims, the limit for old rows, the family
 * ranges and the fixed-trim list all count on it.
 */
#include "FactorySounds.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nimbra
{
namespace
{

// One row of the table, filled by position from a braced list. The three texts have the same type,
// so swapping two of them in a row still compiles and shows up only as wrong text in the bank.
struct Record
{
    // Rows of one family must stand next to each other and spell it identically, because group()
    // starts a new family whenever this text differs from the row before. "Deep field" and "Deep
    // Field" would count as two.
    const char* family;
    // Nothing in this code looks a sound up by name or checks that names differ; lookups here go
    // by index. Two rows may therefore share a name without any check failing.
    const char* name;
    // Like the other two texts this points to a string literal, which lives as long as the
    // program. Handing the pointer on to the bank therefore raises no question of ownership.
    const char* description;
    // One number per entry of `columns`, in that order. A row that stops early leaves the
    // remaining entries at 0: the 25 numbers of "Heliopause" end at `master`, and the 17 columns
    // from `roomMix` on are zero until build() treats them. A number left out in the middle is not
    // noticed by the compiler; it moves each later number one column to the left, and the last
    // column becomes 0.
    Vector values;
};

// Loudness trims in bank order, written by `loudness --write` (tools/loudness.cpp).
constexpr std::array<float, numFactorySounds> trims{{
#include "FactoryTrims.inc"
}};

// The value columns of every record below, in order. The first five families list only the
// columns of the first state version (up to `master`); the rest stay 0 there and are filled in
// by `bank()`.
// clang-format off
constexpr std::array<std::string_view, numSounds> columns{{
    "foundation", "cloud", "halo", "spectrum", "detune", "cutoff", "haloTune", "air",
    "rise", "fall", "period", "drift", "sweep", "tide", "bloom", "wander",
    "echo", "echoTime", "feedback", "width", "space", "decay", "damping", "predelay",
    "master",
    // from "Warm currents" on:
    "roomMix", "roomSize", "roomTone", "roomWidth",
    "chorusMix", "chorusRate", "chorusDepth", "chorusSpread",
    "satMix", "satDrive", "satTone", "satBias",
    "flangerMix", "flangerRate", "flangerDepth", "flangerFeedback",
    "orbitDepth"}};
// clang-format on

constexpr bool columnsFollowTheTable()
{
    // Here numSounds is the number of value columns, 42 as listed above, while numFactorySounds is
    // the number of rows. The loop compares text, not addresses, through string_view, whose
    // comparison can run in a constant expression. A name that is missing from `columns` would be
    // an empty view at the end of the array and would fail against any id that has text.
    for (std::size_t i = 0; i < numSounds; ++i)
        if (columns[i] != specs[i].id)
            return false;
    // Reached when each column name equals the id at the same index of `specs`. Names alone are
    // compared, so a change to a parameter's range or unit under the same id passes, and the rows'
    // numbers then need checking by hand.
    return true;
}
// The rows carry bare numbers, so this is what links them to parameters. If two neighbouring
// entries of `specs` such as `detune` and `cutoff` changed places without it, "First Light Beyond
// Sol" would load a detune of 2600 and a cutoff of 9. When `specs` changes order, change `columns`
// and the numbers in the rows together; changing `columns` alone satisfies the check but leaves
// the values in the wrong places.
static_assert(columnsFollowTheTable(), "the records' columns must be the table's rows in order");

// clang-format off
constexpr std::array<Record, numFactorySounds> records{{
    // Passages: balanced journeys, the instrument's home sound and its relatives.
    {"Passages", "First Light Beyond Sol", "A centred low star opens into soft strings and a far-off glass fifth.",
     {35, 82, 30, 39, 9, 2600, 2, 12, 3.6f, 13, 47, 45, 1.15f, 26, 8.4f, 48, 20, 575, 37, 106, 48, 11, 54, 46, -6}},
    {"Passages", "Heliopause", "Wide strings thin out into a cold, airy hush at the edge of the solar wind.",
     {28, 78, 36, 52, 12, 3400, 3, 20, 4.5f, 15, 62, 50, -0.9f, 30, 10, 62, 24, 690, 42, 122, 56, 14, 46, 64, -6}},
    {"Passages", "Copper Meridian", "Warm reeds with a burnished tenth ring along a steady middle line.",
     {42, 80, 26, 61, 7, 1900, 2.5f, 8, 2.4f, 11, 38, 36, 0.75f, 18, 5.5f, 40, 26, 430, 34, 98, 44, 9, 62, 32, -6}},
    {"Passages", "Vanishing Terminator", "Soft strings dim slowly as the filter leans towards the night side.",
     {33, 76, 22, 30, 10, 1500, 2, 10, 5.8f, 22, 84, 40, -1.6f, 34, 12, 44, 18, 820, 40, 104, 54, 16, 60, 58, -6}},
    {"Passages", "Blue Hour Transit", "Silky strings with a cool twelfth glow drift across the evening.",
     {30, 84, 34, 24, 8, 2900, 3, 16, 3, 14, 52, 48, 1.3f, 22, 7.5f, 54, 22, 640, 36, 112, 50, 12, 50, 40, -6}},
    {"Passages", "The Returning Sky", "A bright, open chord of strings whose octave glow returns on every swell.",
     {38, 86, 32, 44, 9, 3100, 2, 12, 2.8f, 12, 44, 42, 0.95f, 20, 6.5f, 46, 20, 540, 35, 108, 46, 10, 52, 38, -6}},

    // Deep field: low and dark, the foundation carries the weight and the filter stays shut.
    {"Deep field", "The Gravity Well", "A heavy sub octave pulls a dark string bed down into the well.",
     {78, 62, 8, 12, 6, 420, 2, 3, 4.8f, 18, 70, 28, 0.5f, 22, 14, 26, 12, 760, 30, 86, 58, 18, 80, 62, -6}},
    {"Deep field", "Below the Ecliptic", "Muffled strings and a dim fifth move under the plane of the planets.",
     {64, 70, 12, 36, 9, 640, 1.5f, 5, 3.9f, 16, 90, 34, -0.7f, 28, 11, 34, 16, 910, 38, 94, 52, 15, 72, 48, -6}},
    {"Deep field", "Red Dwarf Engine", "Dim reeds throb over a sub octave like a slow, cool furnace.",
     {70, 74, 10, 68, 14, 560, 2, 4, 1.6f, 9, 12, 30, 0.9f, 46, 4, 22, 14, 380, 28, 82, 40, 8, 78, 20, -6}},
    {"Deep field", "Cold Iron Moon", "A dark drone with a faint inharmonic ring, like iron struck far away.",
     {58, 60, 20, 48, 5, 760, 2.76f, 6, 3.2f, 20, 66, 22, 0.4f, 16, 9, 30, 18, 1040, 44, 90, 60, 20, 74, 70, -6}},
    {"Deep field", "Mass Without Light", "Almost only weight: a sub octave and a faint silk shadow in a huge dark room.",
     {84, 52, 4, 10, 4, 260, 2, 2, 6.5f, 24, 110, 20, 0.3f, 18, 18, 18, 8, 1200, 26, 76, 62, 22, 88, 80, -6}},
    {"Deep field", "Black Tide", "A dark swell rises and recedes on a slow amplitude tide.",
     {66, 68, 9, 28, 10, 480, 2, 5, 4, 17, 34, 36, -1.1f, 72, 10, 58, 14, 670, 36, 100, 54, 14, 76, 44, -6}},

    // Ice & glass: bright and crystalline, strong corona on clear ratios, little absorption.
    {"Ice & glass", "Europa Under Ice", "A muted ocean of silk lies under a bright double-octave shimmer of ice.",
     {24, 64, 58, 20, 6, 5200, 4, 22, 2.2f, 14, 58, 30, 0.6f, 20, 4.5f, 52, 28, 620, 44, 118, 56, 15, 28, 52, -6}},
    {"Ice & glass", "Frozen Parallax", "Widely split glass strings shift from side to side like stars seen from two places.",
     {18, 72, 52, 30, 18, 6400, 3, 18, 1.4f, 11, 26, 26, 0.8f, 18, 3.2f, 86, 30, 470, 40, 134, 48, 11, 24, 36, -6}},
    {"Ice & glass", "The Quiet Prism", "Pure silk splits into quiet high partials, each one clear and still.",
     {20, 48, 64, 8, 4, 4200, 5, 10, 3, 16, 72, 18, 0.3f, 12, 6, 40, 20, 880, 34, 110, 52, 17, 32, 60, -6}},
    {"Ice & glass", "Crystalline Wake", "Quick, bright strings leave a long trail of glittering repeats.",
     {22, 70, 56, 40, 8, 7600, 2, 26, 0.9f, 10, 40, 34, 1, 16, 2.5f, 60, 42, 360, 56, 124, 44, 9, 22, 28, -6}},
    {"Ice & glass", "Ammonia Snow", "Bright flurries of stardust fall through a thin, icy chord.",
     {16, 58, 46, 26, 10, 8800, 3.5f, 58, 1.8f, 13, 48, 40, 0.7f, 26, 3.8f, 70, 26, 540, 38, 126, 58, 13, 20, 44, -6}},
    {"Ice & glass", "Lagrange Mirror", "A still, balanced glass chord hangs motionless and meets itself in the echoes.",
     {26, 68, 50, 34, 2, 5600, 2, 14, 2.6f, 15, 100, 12, 0.2f, 10, 5.2f, 20, 34, 750, 48, 96, 50, 16, 30, 74, -6}},

    // Nebulae: vast, soft and diffuse, slow arrivals and a deep space.
    {"Nebulae", "Carina in Slow Motion", "A vast glowing cloud unfolds slowly, its colours turning as it drifts.",
     {30, 80, 28, 46, 13, 2100, 2, 16, 7.5f, 20, 96, 58, 1.4f, 30, 14, 64, 18, 960, 38, 120, 68, 22, 52, 90, -6}},
    {"Nebulae", "Milk of Magellan", "Milky, detuned silk spreads softly with stardust in its folds.",
     {34, 86, 18, 14, 16, 1700, 2, 24, 5.2f, 18, 74, 50, 0.8f, 24, 9, 56, 16, 700, 32, 116, 64, 18, 58, 66, -6}},
    {"Nebulae", "Velvet Hydrogen", "Velvet strings, dark at the edges, glow softly like cold gas.",
     {40, 84, 16, 34, 11, 1300, 2, 8, 4.6f, 16, 60, 44, 0.9f, 20, 10, 42, 14, 590, 30, 104, 60, 16, 64, 54, -6}},
    {"Nebulae", "A Violet Fold", "Hollow reeds fold into a violet tenth as the filter sinks and rises.",
     {28, 78, 30, 72, 12, 2400, 2.5f, 12, 6, 19, 80, 54, -1.3f, 32, 12, 60, 20, 810, 40, 118, 62, 19, 48, 78, -6}},
    {"Nebulae", "Pillars at Rest", "Tall, unmoving columns of strings stand in a deep and patient space.",
     {46, 76, 24, 40, 7, 1900, 3, 10, 5.5f, 21, 130, 24, 0.4f, 14, 15, 30, 16, 1100, 36, 100, 66, 24, 56, 96, -6}},
    {"Nebulae", "Ashes of a Sun", "Dusty reeds and grey stardust drift away from a burnt-out glow.",
     {36, 72, 20, 56, 15, 1200, 2, 30, 4.2f, 24, 88, 62, -0.9f, 38, 11, 50, 22, 930, 42, 110, 60, 20, 66, 70, -6}},

    // Orbital tides: the orbit and the tide are audible, brightness and level come and go.
    {"Orbital tides", "Silent Ephemeris", "A quiet chord brightens and fades on a clockwork orbit.",
     {32, 78, 26, 36, 8, 2300, 2, 10, 3.4f, 13, 24, 30, 1.6f, 50, 7, 50, 18, 600, 34, 104, 48, 11, 54, 42, -6}},
    {"Orbital tides", "Binary Sunset", "Two widely detuned string choirs swing around each other in warm evening light.",
     {36, 82, 34, 42, 24, 2700, 2, 12, 2.8f, 14, 18, 38, 1.2f, 44, 6, 80, 22, 520, 36, 124, 46, 12, 50, 36, -6}},
    {"Orbital tides", "Relay Through Vacuum", "A pulsing reed chord passes its beat from echo to echo across the void.",
     {24, 70, 36, 50, 9, 3000, 3, 14, 1.2f, 10, 8, 26, 1, 58, 3, 46, 36, 440, 52, 112, 42, 9, 46, 30, -6}},
    {"Orbital tides", "Long Way to Perihelion", "The filter climbs for over a minute as the chord slowly nears its sun.",
     {34, 80, 28, 38, 10, 1400, 2, 12, 5, 18, 140, 40, 2.4f, 30, 12, 44, 18, 860, 38, 106, 54, 15, 56, 58, -6}},
    {"Orbital tides", "Tidal Lock", "A fixed, unwavering chord breathes only in a deep, slow swell.",
     {44, 74, 22, 30, 6, 1800, 2, 8, 3, 14, 30, 10, 0.5f, 80, 8, 12, 16, 560, 30, 92, 50, 12, 60, 40, -6}},
    {"Orbital tides", "Dawn on the Far Side", "Light creeps over the horizon as the filter and the twelfth rise together.",
     {30, 80, 40, 46, 9, 3600, 3, 16, 4.4f, 15, 54, 42, 1.8f, 36, 9.5f, 56, 20, 680, 36, 114, 52, 13, 44, 50, -6}},

    // Warm currents: low brass and silk warmth, chorus, a little saturation and a warm hall.
    {"Warm currents", "Amber Wake", "Low brass warmth with a soft octave emerging behind the chord.",
     {58, 83, 21, 32, 11, 1480, 2, 19, 4.2f, 16, 56, 32, 0.8f, 18, 6.67f, 37, 29, 480, 30, 89, 53, 6, 38, 25, -6,
      24, 40, 32, 58, 52, 0.1f, 1.4f, 50, 10, 5, 2000, -33, 16, 0.045f, 1.1f, 18, 0}},
    {"Warm currents", "Slow Lanterns", "Soft silk lanterns sway in a warm room with a gentle chorus.",
     {48, 80, 24, 22, 9, 1350, 2, 14, 3.8f, 15, 64, 36, 0.7f, 34, 8, 52, 24, 620, 32, 96, 50, 9, 52, 34, -6,
      20, 48, 46, 70, 38, 0.08f, 2.2f, 90, 8, 4, 2600, -20, 0, 0.06f, 1.5f, 10, 0}},
    {"Warm currents", "Gold Leaf Transit", "Gilded strings with a lightly saturated shine glide past.",
     {40, 84, 32, 38, 10, 2200, 2, 10, 2.6f, 13, 46, 34, 0.9f, 20, 5.5f, 44, 26, 500, 34, 102, 46, 8, 44, 28, -6,
      22, 44, 30, 64, 44, 0.14f, 1.8f, 70, 16, 7, 3600, -24, 10, 0.05f, 1.2f, 16, 0}},
    {"Warm currents", "Honeycomb Sky", "Warm reeds pass through a slow, honeyed comb that hums in the background.",
     {44, 78, 20, 58, 8, 1650, 2, 12, 3.2f, 14, 50, 30, 0.6f, 22, 7, 40, 20, 450, 30, 92, 48, 9, 50, 30, -6,
      18, 42, 40, 60, 30, 0.12f, 1.6f, 60, 12, 6, 2400, -30, 28, 0.03f, 2.4f, 40, 0}},
    {"Warm currents", "Periapsis Glow", "A warm chord swells brighter each time the orbit swings close.",
     {50, 82, 28, 36, 10, 1900, 2, 12, 3, 14, 28, 34, 1.4f, 40, 6, 46, 22, 520, 32, 98, 48, 8, 46, 26, -6,
      20, 46, 38, 66, 40, 0.16f, 2, 80, 14, 8, 3000, -18, 0, 0.14f, 3.6f, 24, 0}},
    {"Warm currents", "Faint Orange Giant", "A huge, soft and low glow, warm but dim, fills a wide hall.",
     {62, 80, 14, 28, 13, 1100, 2, 8, 4.8f, 18, 76, 38, 0.5f, 24, 10, 36, 18, 700, 30, 100, 56, 12, 58, 44, -6,
      30, 70, 48, 80, 46, 0.07f, 2.6f, 100, 18, 6, 1800, -28, 0, 0.1f, 2, 20, 0}},
    {"Warm currents", "Sunward Window", "Sunlit strings with a clear twelfth pour in through a wide window.",
     {38, 82, 36, 42, 9, 2800, 3, 16, 2.2f, 12, 40, 36, 1, 18, 4.8f, 50, 24, 560, 34, 108, 44, 8, 40, 30, -6,
      16, 38, 28, 72, 34, 0.18f, 1.5f, 120, 8, 5, 5200, -12, 0, 0.1f, 2, 20, 0}},
    {"Warm currents", "Molten Afternoon", "Thick, saturated reeds melt into a slow and heavy warmth.",
     {54, 80, 18, 64, 12, 1500, 2, 10, 3.6f, 16, 58, 44, 0.8f, 26, 8, 42, 20, 640, 34, 96, 50, 10, 56, 36, -6,
      22, 52, 44, 62, 48, 0.09f, 3, 76, 34, 12, 2200, -40, 0, 0.1f, 2, 20, 0}},

    // Rift drones: geological drones, dark reeds, grit from the saturator, long departures.
    {"Rift drones", "Basalt Axis", "A hard, steady reed drone on a sub octave, grained like volcanic rock.",
     {74, 72, 12, 62, 6, 700, 2, 6, 2.5f, 20, 90, 20, 0.4f, 12, 12, 24, 12, 820, 30, 84, 50, 14, 70, 40, -6,
      14, 60, 60, 56, 0, 0.32f, 3.8f, 118, 30, 14, 1600, 20, 0, 0.14f, 3.6f, 24, 0}},
    {"Rift drones", "Mantle Below Io", "Molten reeds churn around a dim fifth while a slow comb stirs the heat.",
     {66, 76, 14, 70, 14, 820, 1.5f, 8, 3.4f, 18, 36, 46, 1.2f, 30, 10, 38, 14, 740, 34, 96, 54, 15, 66, 48, -6,
      18, 62, 56, 70, 0, 0.32f, 3.8f, 118, 24, 12, 2000, 30, 26, 0.04f, 4.5f, 48, 0}},
    {"Rift drones", "Blind Crater", "A hollow, dark tone echoes off the walls of an unseen basin.",
     {60, 66, 10, 88, 8, 600, 2, 10, 4.5f, 22, 110, 28, -0.6f, 20, 14, 30, 16, 1180, 40, 90, 64, 20, 72, 92, -6,
      30, 80, 62, 76, 0, 0.32f, 3.8f, 118, 12, 8, 1400, 10, 0, 0.14f, 3.6f, 24, 0}},
    {"Rift drones", "Fault Line Choir", "Deep voices hum along a cracked, slightly gritty drone.",
     {56, 78, 16, 96, 11, 900, 2, 8, 3.8f, 19, 70, 38, 0.6f, 24, 11, 44, 14, 690, 32, 100, 56, 16, 64, 52, -6,
      20, 64, 54, 70, 30, 0.06f, 2.8f, 100, 22, 10, 1800, -16, 0, 0.14f, 3.6f, 24, 0}},
    {"Rift drones", "Crustal Bloom", "A bright twelfth slowly pushes up through a dark, rocky drone.",
     {64, 70, 40, 54, 7, 760, 3, 6, 3, 20, 80, 26, 0.5f, 16, 22, 36, 16, 780, 36, 94, 56, 16, 62, 46, -6,
      16, 58, 50, 66, 0, 0.32f, 3.8f, 118, 20, 11, 2600, 14, 0, 0.14f, 3.6f, 24, 0}},
    {"Rift drones", "Tungsten Core", "A dense, heavily driven metallic drone, hot and unyielding.",
     {70, 74, 18, 76, 4, 1000, 2.83f, 4, 1.8f, 16, 60, 16, 0.3f, 10, 8, 20, 12, 600, 28, 80, 46, 12, 68, 30, -6,
      12, 54, 58, 52, 0, 0.32f, 3.8f, 118, 46, 18, 2400, 42, 14, 0.02f, 1.8f, -56, 0}},
    {"Rift drones", "Cinder Pocket", "A small, smouldering drone crackles with embers in a close space.",
     {58, 70, 12, 66, 10, 880, 2, 26, 1.2f, 12, 42, 34, 0.8f, 28, 6, 40, 12, 380, 26, 88, 38, 7, 70, 18, -6,
      26, 30, 60, 50, 0, 0.32f, 3.8f, 118, 36, 16, 1300, -36, 0, 0.14f, 3.6f, 24, 0}},
    {"Rift drones", "Gravity Ridge", "A long, dark drone slowly crests and falls like a mountain line.",
     {68, 76, 14, 58, 9, 660, 2, 6, 4, 21, 120, 30, 1.9f, 22, 12, 32, 16, 960, 38, 98, 58, 18, 66, 60, -6,
      22, 66, 56, 72, 24, 0.05f, 3.4f, 140, 20, 10, 1900, 18, 18, 0.025f, 3.2f, 36, 0}},

    // Glass harmonics: corona-led, bright and clear, rung out in glassy halls and combs.
    {"Glass harmonics", "Arc Lamp Ice", "A hard, electric glint of double-octave glass with a buzzing comb edge.",
     {16, 66, 64, 46, 6, 9200, 4, 24, 0.8f, 10, 30, 22, 0.6f, 14, 1.6f, 52, 28, 420, 42, 118, 44, 10, 24, 30, -6,
      22, 56, 18, 86, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 20, 0.3f, 1.2f, 50, 0}},
    {"Glass harmonics", "Silica Cathedral", "Glassy voices and a clear twelfth ring through a towering hall.",
     {22, 70, 58, 82, 8, 5400, 3, 14, 2.8f, 18, 68, 28, 0.5f, 16, 6, 46, 20, 900, 40, 120, 62, 22, 30, 84, -6,
      36, 92, 22, 96, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Glass harmonics", "Pearl Interferometer", "Soft pearl tones beat gently against their own reflection.",
     {20, 60, 62, 12, 3, 6200, 2.01f, 10, 1.6f, 14, 44, 20, 0.3f, 18, 3, 58, 26, 660, 38, 116, 50, 14, 34, 46, -6,
      18, 60, 30, 80, 40, 0.22f, 1.2f, 150, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Glass harmonics", "Cryovolcano", "Bursts of icy spray and glass erupt on a quick, surging tide.",
     {28, 70, 54, 50, 12, 7000, 3.5f, 40, 0.6f, 9, 14, 40, 1.6f, 50, 2, 62, 30, 480, 50, 122, 48, 11, 26, 34, -6,
      20, 58, 26, 80, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 30, 0.12f, 5, 60, 0}},
    {"Glass harmonics", "Frost Halo", "A ring of clear octave light forms slowly around a frosted chord.",
     {24, 62, 70, 24, 7, 4800, 2, 18, 2, 15, 56, 24, 0.4f, 14, 8, 48, 22, 720, 40, 112, 54, 16, 32, 56, -6,
      24, 70, 28, 88, 22, 0.1f, 2, 120, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Glass harmonics", "Long Crystal Stair", "Bright glass steps climb away in a long cascade of crossing repeats.",
     {18, 64, 60, 36, 6, 8000, 4.5f, 16, 0.5f, 12, 36, 20, 0.5f, 12, 1.2f, 56, 46, 300, 66, 124, 44, 12, 22, 24, -6,
      16, 60, 20, 90, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Glass harmonics", "Beryl Occultation", "Green glass tones slip behind a shadow and out again as the filter dips.",
     {26, 68, 56, 44, 9, 4400, 3.01f, 12, 1.8f, 14, 32, 28, -1.8f, 46, 4, 44, 24, 580, 40, 110, 50, 13, 36, 40, -6,
      20, 62, 32, 82, 30, 0.15f, 2.4f, 90, 0, 9, 6800, 12, 14, 0.05f, 2.2f, -40, 0}},
    {"Glass harmonics", "Distilled Starlight", "Pure sine light, a clear octave and a breath of stardust, nothing more.",
     {14, 40, 72, 6, 2, 10000, 2, 20, 2.4f, 18, 90, 14, 0.2f, 10, 5, 40, 24, 800, 42, 114, 56, 18, 26, 62, -6,
      26, 76, 16, 92, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},

    // Choral fields: the hollow choir spectrum, chorus and halls, vowels that move with the drift.
    {"Choral fields", "Breath of Cygnus", "A breathy choir exhales over a soft bed of stardust.",
     {30, 80, 22, 92, 10, 2400, 2, 30, 3.4f, 14, 52, 40, 0.8f, 28, 8, 50, 18, 620, 34, 110, 54, 13, 50, 48, -6,
      28, 74, 40, 86, 34, 0.12f, 2.6f, 120, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Quiet Assembly", "A small, hushed choir gathers close and hums together.",
     {32, 76, 14, 86, 7, 1700, 2, 12, 2.6f, 12, 48, 30, 0.5f, 16, 7, 34, 14, 480, 28, 96, 46, 9, 58, 30, -6,
      24, 48, 52, 70, 40, 0.09f, 2.2f, 90, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Choir Without Walls", "An open-air choir whose voices spread into a space with no walls.",
     {26, 82, 26, 96, 12, 2600, 2, 16, 4.2f, 20, 76, 44, 0.9f, 24, 10, 62, 20, 880, 40, 130, 70, 26, 46, 110, -6,
      40, 96, 36, 100, 30, 0.07f, 3.4f, 150, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Vowel of Night", "A dark voice slowly shapes one long vowel into the next.",
     {34, 84, 16, 78, 9, 1500, 2, 10, 3, 15, 26, 70, 1.2f, 22, 9, 46, 16, 700, 34, 104, 54, 14, 60, 50, -6,
      26, 66, 50, 80, 28, 0.1f, 2.8f, 110, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Many Small Suns", "A bright crowd of detuned voices twinkles around a high twelfth.",
     {22, 80, 34, 90, 22, 3400, 3, 16, 1.8f, 12, 34, 46, 0.8f, 18, 5, 70, 22, 540, 36, 124, 50, 12, 42, 40, -6,
      24, 66, 34, 90, 56, 0.28f, 4.2f, 160, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Inner Cloister", "Warm voices resound in a closed stone courtyard.",
     {36, 78, 18, 84, 8, 1800, 2, 10, 3.2f, 14, 58, 32, 0.5f, 18, 8, 28, 18, 360, 30, 88, 58, 8, 54, 22, -6,
      34, 56, 48, 60, 30, 0.08f, 2, 80, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Vesper Curve", "An evening choir bends gently down and back in a long arc.",
     {30, 80, 24, 88, 10, 2100, 2, 14, 3.8f, 17, 62, 38, -1.2f, 26, 9, 50, 18, 760, 36, 108, 56, 15, 52, 58, -6,
      30, 72, 44, 84, 36, 0.1f, 2.4f, 118, 8, 4, 3000, -10, 0, 0.14f, 3.6f, 24, 0}},
    {"Choral fields", "Low Constellation", "Low voices spread out under a scattering of faint, high points.",
     {52, 78, 20, 94, 9, 1300, 3, 8, 3.6f, 17, 66, 34, 0.6f, 20, 10, 40, 16, 820, 34, 100, 56, 16, 60, 52, -6,
      28, 70, 52, 78, 32, 0.07f, 2.6f, 100, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},

    // Tape archives: worn and wavering, slow deep chorus for wow, dull saturation, hiss and loops.
    {"Tape archives", "Worn Telemetry", "Hissing, wobbling strings replay old data from a worn tape.",
     {30, 76, 20, 40, 14, 1600, 2, 24, 1.6f, 11, 20, 64, 0.6f, 24, 5, 40, 26, 460, 44, 84, 42, 8, 64, 26, -6,
      10, 40, 60, 50, 60, 0.35f, 5.5f, 30, 38, 14, 2400, 24, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Magnetic Memory", "A faded chord keeps circling back through a saturated tape loop.",
     {34, 78, 18, 34, 12, 1400, 2, 18, 2.4f, 14, 40, 56, 0.4f, 20, 7, 36, 38, 720, 62, 90, 44, 10, 66, 30, -6,
      12, 44, 58, 54, 54, 0.18f, 6.5f, 40, 30, 12, 2000, 20, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Ochre Cassette", "A warm, dull and slightly wobbly chord from a well-played cassette.",
     {42, 78, 14, 48, 10, 1200, 2, 20, 1.8f, 12, 34, 52, 0.5f, 22, 6, 32, 20, 420, 36, 80, 40, 7, 70, 20, -6,
      14, 36, 66, 46, 58, 0.45f, 4.8f, 20, 44, 15, 1500, 30, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Dust on the Capstan", "Dusty hiss and an uneven drag of the tape pull the chord out of tune.",
     {28, 72, 16, 30, 16, 1500, 2, 42, 1.2f, 10, 16, 72, 0.8f, 36, 4, 42, 22, 380, 40, 86, 40, 7, 68, 18, -6,
      10, 34, 64, 48, 66, 0.6f, 6, 20, 34, 13, 1800, 36, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Oxide Lullaby", "A soft, slowly wobbling silk lullaby from a tape rubbed thin.",
     {36, 80, 22, 16, 9, 1300, 2, 16, 2.6f, 15, 48, 50, 0.4f, 28, 7, 38, 24, 640, 42, 88, 46, 10, 62, 32, -6,
      16, 46, 56, 56, 50, 0.12f, 7, 40, 28, 10, 2200, 18, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Longwave Reel", "Slow reeds drift on and off pitch like a longwave station on an old reel.",
     {30, 74, 24, 56, 11, 1700, 2.5f, 22, 2.8f, 16, 70, 58, 0.7f, 30, 8, 44, 32, 1100, 54, 92, 48, 12, 60, 44, -6,
      14, 52, 56, 60, 48, 0.08f, 8, 60, 32, 11, 2600, 16, 0, 0.14f, 3.6f, 24, 0}},
    {"Tape archives", "Bent Antenna", "A bent, detuned signal wavers in and out through a faint metallic comb.",
     {26, 74, 28, 46, 18, 2000, 2.24f, 26, 1.4f, 11, 22, 66, 1, 26, 5, 50, 24, 520, 44, 90, 42, 8, 58, 24, -6,
      12, 40, 56, 52, 46, 0.5f, 4, 60, 26, 12, 2800, 28, 24, 0.09f, 3.8f, 46, 0}},
    {"Tape archives", "Last Transmission", "A last, hissing message from tape fades while its echoes repeat.",
     {32, 72, 18, 38, 12, 1100, 2, 30, 3, 22, 60, 60, -0.8f, 32, 8, 36, 30, 860, 58, 82, 48, 12, 68, 36, -6,
      12, 48, 62, 50, 52, 0.1f, 6.8f, 30, 36, 14, 1600, 22, 0, 0.14f, 3.6f, 24, 0}},

    // Magnetosphere: charged and electric, resonant comb sweeps and wide moving filters.
    {"Magnetosphere", "Auroral Comb", "Slow curtains of light sweep through the chord on a resonant comb.",
     {24, 78, 34, 52, 10, 3200, 2, 18, 2.4f, 14, 38, 40, 1.5f, 24, 6, 60, 20, 560, 36, 118, 50, 13, 42, 42, -6,
      20, 64, 30, 86, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 52, 0.06f, 4.2f, 62, 0}},
    {"Magnetosphere", "Plasma Fan", "Bright reeds fan out across the sky through a quick, hollow sweep.",
     {22, 80, 28, 66, 12, 4200, 2, 16, 1.2f, 11, 18, 36, 1.2f, 20, 4, 66, 22, 420, 38, 124, 44, 10, 40, 30, -6,
      16, 56, 32, 84, 0, 0.32f, 3.8f, 118, 10, 8, 5000, 20, 48, 0.22f, 3, -58, 0}},
    {"Magnetosphere", "Charged Horizon", "A tense, buzzing chord glows on the horizon before a storm.",
     {30, 78, 30, 58, 8, 3600, 3, 14, 2, 13, 44, 30, 0.9f, 18, 5, 48, 20, 600, 38, 112, 48, 12, 44, 40, -6,
      18, 60, 34, 80, 0, 0.32f, 3.8f, 118, 24, 12, 6000, 16, 36, 0.04f, 5.6f, 54, 0}},
    {"Magnetosphere", "Electron Rain", "A fine, crackling rain of particles falls through bright repeats.",
     {16, 66, 40, 48, 9, 6800, 4, 46, 0.5f, 9, 12, 34, 1.3f, 30, 1.5f, 72, 32, 260, 54, 126, 44, 10, 34, 20, -6,
      16, 54, 26, 88, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 34, 0.5f, 1.6f, 40, 0}},
    {"Magnetosphere", "Induction Loop", "A humming chord circulates through a tight, repeating electric loop.",
     {34, 76, 22, 44, 7, 2600, 2, 10, 1.8f, 12, 10, 28, 0.8f, 34, 5, 40, 18, 500, 40, 100, 44, 10, 50, 32, -6,
      14, 50, 40, 70, 0, 0.32f, 3.8f, 118, 18, 10, 4000, -20, 44, 0.1f, 2.6f, -70, 0}},
    {"Magnetosphere", "Pale Dynamo", "A pale, steady hum spins under a soft electric shimmer.",
     {46, 72, 26, 40, 6, 2000, 2, 12, 2.8f, 14, 28, 26, 0.6f, 22, 6, 42, 16, 640, 34, 102, 50, 12, 52, 38, -6,
      18, 58, 42, 74, 20, 0.2f, 1.6f, 90, 12, 8, 3400, 20, 30, 0.07f, 1.4f, 30, 0}},
    {"Magnetosphere", "Bow Shock", "A wide front of reeds piles up and tears through a roaring comb sweep.",
     {38, 82, 32, 60, 14, 2400, 2, 20, 1, 12, 16, 44, 2.2f, 28, 3.5f, 64, 22, 470, 40, 120, 46, 11, 46, 28, -6,
      16, 58, 36, 84, 0, 0.32f, 3.8f, 118, 20, 11, 4400, -14, 56, 0.16f, 6, 72, 0}},
    {"Magnetosphere", "Oxygen Ribbon", "A thin ribbon of airy light waves slowly across a wide sky.",
     {22, 76, 36, 30, 10, 3800, 3, 22, 2.2f, 15, 46, 38, 1.1f, 22, 6, 68, 22, 680, 38, 128, 52, 14, 38, 46, -6,
      20, 64, 26, 90, 30, 0.14f, 2.4f, 140, 0, 9, 6800, 12, 30, 0.035f, 3.4f, 36, 0}},

    // Distant signals: thin tones far away, long pre-delays and echoes that answer back. They
    // speak within a few milliseconds and ring on in their repeats, so short pattern steps carry.
    {"Distant signals", "Beacon Forty Two", "A clear beacon tone repeats steadily across a great distance.",
     {18, 58, 56, 20, 5, 3800, 3, 10, 0.02f, 2.5f, 20, 18, 0.4f, 20, 0.03f, 42, 44, 469, 58, 112, 44, 12, 40, 60, -6,
      18, 62, 34, 84, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Relay at Charon", "A cold message is passed on and on through long, slow repeats.",
     {22, 64, 46, 36, 7, 2800, 2, 14, 0.025f, 3, 50, 24, 0.5f, 22, 0.04f, 50, 40, 980, 60, 118, 48, 14, 46, 90, -6,
      14, 66, 40, 86, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Unanswered Call", "A lone reed voice calls out and hears only its own far echo.",
     {14, 62, 40, 60, 6, 2200, 1.5f, 12, 0.025f, 3.5f, 64, 30, -0.6f, 20, 0.03f, 40, 38, 1300, 52, 108, 56, 20, 50, 140, -6,
      20, 80, 44, 88, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Signal in Snow", "A faint, clear tone keeps breaking through a hiss of static snow.",
     {16, 60, 44, 28, 8, 4600, 2, 52, 0.02f, 2.5f, 30, 32, 0.6f, 26, 0.03f, 56, 34, 560, 48, 116, 50, 12, 36, 50, -6,
      16, 60, 30, 86, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Telemetry After Dark", "Dark reed blips stream past in quick, chattering repeats.",
     {20, 62, 36, 66, 6, 1900, 4, 14, 0.015f, 1.4f, 24, 20, 0.8f, 30, 0.04f, 46, 42, 156, 64, 110, 42, 10, 56, 40, -6,
      16, 54, 46, 80, 0, 0.32f, 3.8f, 118, 10, 8, 2600, 10, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Two Listening Posts", "Repeats cross from side to side as if two posts were answering each other.",
     {18, 64, 42, 40, 10, 3000, 2, 12, 0.02f, 2.5f, 42, 26, 0.5f, 18, 0.03f, 84, 44, 625, 70, 136, 46, 12, 44, 70, -6,
      12, 58, 38, 100, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Far Carrier", "A steady, faraway carrier hums with a thin, high whistle above it.",
     {24, 66, 38, 24, 3, 2500, 5, 16, 0.03f, 3.5f, 80, 12, 0.3f, 14, 0.04f, 30, 32, 1040, 50, 104, 54, 16, 48, 110, -6,
      22, 70, 40, 82, 18, 0.05f, 1.2f, 80, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Distant signals", "Signal at Aphelion", "The faintest of signals, heard from the far end of its orbit.",
     {16, 60, 46, 44, 8, 2000, 3, 18, 0.03f, 4, 120, 28, -0.8f, 24, 0.04f, 52, 36, 1380, 56, 120, 60, 24, 52, 200, -6,
      26, 84, 44, 90, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},

    // Dark matter: felt more than heard, filters nearly shut, heavy absorption, slow shadows.
    {"Dark matter", "Unlit Meridian", "A dark, even line of sound with no light falling on it.",
     {60, 66, 8, 32, 8, 380, 2, 4, 4.5f, 18, 84, 30, -0.6f, 24, 12, 32, 12, 860, 32, 96, 58, 18, 82, 60, -6,
      20, 70, 72, 76, 20, 0.05f, 3, 110, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Empty Quadrant", "A sparse, dark tone is lost in an enormous, empty space.",
     {44, 44, 10, 20, 4, 500, 2, 6, 5, 22, 100, 24, 0.3f, 18, 16, 40, 16, 1200, 40, 110, 68, 26, 78, 120, -6,
      30, 90, 70, 90, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Dark Photons", "Dim flickers move through a dark chord on a hollow, inverted comb.",
     {50, 70, 18, 46, 10, 560, 3, 10, 2.6f, 16, 40, 40, -1.2f, 30, 8, 52, 16, 700, 38, 104, 56, 16, 76, 50, -6,
      18, 66, 70, 80, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 30, 0.05f, 4, -50, 0}},
    {"Dark matter", "Occult Mass", "A hidden, saturated weight that is felt more than heard.",
     {76, 62, 6, 58, 6, 340, 2, 4, 3.5f, 20, 96, 22, 0.4f, 20, 14, 24, 10, 900, 30, 86, 56, 20, 84, 70, -6,
      16, 72, 78, 70, 0, 0.32f, 3.8f, 118, 28, 14, 900, -30, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Below the Pulsar", "A deep drone throbs faintly to a distant, regular pulse.",
     {58, 64, 14, 36, 7, 460, 2, 6, 2, 16, 4, 26, 0.7f, 62, 6, 44, 14, 740, 34, 98, 56, 16, 78, 54, -6,
      18, 66, 70, 78, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Eventless Horizon", "A perfectly still, dark tone in which nothing seems to change.",
     {54, 60, 10, 24, 3, 420, 2, 4, 7, 24, 150, 8, 0.1f, 8, 20, 16, 10, 1000, 28, 90, 62, 24, 80, 90, -6,
      22, 80, 74, 84, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Umbra Crossing", "A dusky chord darkens fully as it passes through the shadow and out again.",
     {52, 72, 16, 40, 10, 700, 2, 8, 3, 18, 60, 34, -2.2f, 34, 10, 48, 16, 780, 36, 104, 56, 16, 72, 56, -6,
      20, 68, 66, 80, 24, 0.06f, 3.2f, 120, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Dark matter", "Quiet Singularity", "Everything draws into one narrow, dark and silent centre.",
     {62, 58, 12, 12, 2, 320, 2, 3, 5.5f, 26, 130, 16, 0.2f, 12, 18, 10, 10, 1320, 26, 40, 60, 28, 86, 100, -6,
      20, 86, 80, 40, 0, 0.32f, 3.8f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},

    // Long exposures: very slow arrivals and blooms, long departures and afterglows.
    {"Long exposures", "Thirty Second Sky", "A sky gathers slowly over half a minute, every star taking its time.",
     {34, 80, 30, 40, 9, 2200, 2, 12, 12, 28, 120, 36, 0.8f, 20, 30, 50, 18, 900, 38, 110, 62, 24, 50, 80, -6,
      24, 80, 42, 86, 24, 0.05f, 2.4f, 118, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Luminous Trail", "A bright line is drawn slowly and leaves a long, glowing trail.",
     {26, 78, 40, 36, 10, 3000, 3, 16, 6, 34, 100, 40, 1, 20, 14, 60, 30, 1160, 56, 118, 60, 26, 44, 90, -6,
      22, 82, 36, 90, 20, 0.06f, 2.2f, 130, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Blue Integration", "Cool silk and strings build up layer upon layer over many seconds.",
     {28, 82, 34, 26, 8, 2600, 2, 14, 9, 26, 110, 34, 0.9f, 18, 18, 52, 20, 820, 40, 114, 60, 22, 46, 76, -6,
      20, 76, 36, 84, 30, 0.04f, 3, 120, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Photographic Plate", "A slow, grainy image develops on glass with a fine silver hiss.",
     {32, 76, 28, 44, 11, 2000, 2, 28, 7.5f, 24, 90, 38, 0.7f, 22, 16, 46, 18, 760, 36, 106, 58, 20, 54, 70, -6,
      22, 74, 46, 82, 18, 0.07f, 2, 100, 14, 6, 3200, 10, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Stars Behind Dust", "High points of light slowly appear through a veil of dusty strings.",
     {36, 76, 34, 38, 10, 1400, 4, 20, 8, 26, 104, 42, 0.6f, 26, 20, 48, 18, 880, 38, 108, 62, 22, 66, 84, -6,
      26, 78, 58, 84, 22, 0.05f, 2.6f, 110, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Polar Tracking", "A chord turns slowly and evenly, following the sky around the pole.",
     {30, 80, 32, 34, 8, 2400, 3, 12, 8.5f, 25, 150, 30, 1.4f, 16, 16, 58, 20, 960, 40, 112, 60, 22, 50, 80, -6,
      22, 78, 42, 88, 26, 0.03f, 3.6f, 150, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Silver Emulsion", "A silvery shimmer slowly comes into focus over a soft chord.",
     {24, 78, 44, 30, 12, 3400, 2, 18, 7, 24, 96, 36, 0.8f, 18, 14, 56, 20, 840, 40, 118, 60, 22, 40, 72, -6,
      22, 78, 32, 88, 40, 0.09f, 3.2f, 140, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},
    {"Long exposures", "Until Morning", "A chord takes its time to arrive and lingers until morning.",
     {36, 80, 28, 42, 9, 1800, 2, 10, 14, 40, 140, 38, 0.9f, 22, 28, 48, 18, 1000, 38, 108, 64, 30, 56, 100, -6,
      26, 86, 48, 86, 24, 0.04f, 2.8f, 120, 0, 9, 6800, 12, 0, 0.14f, 3.6f, 24, 0}},

    // Transit: the XY point travels on its orbit, so every sound keeps changing its colour.
    {"Transit", "Saturn at Dawn", "Velvet strings open into a bright fifth above a steady low octave.",
     {41, 84, 38, 33, 10, 2240, 1.5f, 14, 3.8f, 16, 36, 32, 1.25f, 22, 10, 49, 19, 790, 33, 106, 51, 13, 51, 68, -6,
      19, 66, 55, 90, 29, 0.11f, 3.2f, 112, 11, 7, 4500, 9, 0, 0.15f, 3, 22, 56}},
    {"Transit", "Beneath the Rings", "A low chord circles beneath a thin band of glittering twelfths.",
     {50, 80, 34, 36, 10, 1700, 3, 14, 4, 18, 48, 34, 1, 24, 10, 52, 20, 720, 36, 110, 54, 15, 54, 60, -6,
      20, 70, 48, 86, 26, 0.09f, 3, 120, 8, 5, 3600, 10, 0, 0.15f, 3, 22, 48}},
    {"Transit", "Pale Blue Echo", "A pale blue chord travels its orbit and keeps meeting its own echoes.",
     {32, 80, 36, 28, 9, 2600, 2, 14, 3.2f, 17, 40, 36, 1.1f, 20, 8, 56, 34, 880, 52, 116, 52, 15, 46, 64, -6,
      18, 66, 40, 88, 30, 0.1f, 2.6f, 130, 0, 5, 4500, 0, 0, 0.1f, 2, 20, 62}},
    {"Transit", "Night over Titan", "Hazy reeds wander through a thick, dark and slowly turning atmosphere.",
     {46, 78, 22, 70, 12, 1200, 2, 18, 5, 22, 70, 42, -1, 28, 14, 50, 18, 940, 38, 108, 58, 19, 62, 80, -6,
      26, 78, 58, 84, 36, 0.06f, 3.4f, 130, 12, 6, 2400, -14, 0, 0.1f, 2, 20, 70}},
    {"Transit", "Magnetopause", "Reeds swing wide between calm and charged through a resonant comb.",
     {30, 80, 32, 54, 11, 2800, 2, 16, 2.8f, 16, 30, 38, 1.4f, 24, 7, 60, 22, 610, 40, 120, 50, 14, 44, 50, -6,
      18, 64, 36, 88, 0, 0.32f, 3.8f, 118, 10, 7, 5000, 10, 34, 0.05f, 3.6f, 48, 86}},
    {"Transit", "The Last Transmission", "A high choir takes a full minute to turn towards the sun.",
     {35, 74, 48, 86, 12, 1650, 2.5f, 22, 9.5f, 31, 122, 44, -1.45f, 37, 24, 61, 25, 1190, 43, 113, 48, 23, 49, 137, -6,
      21, 90, 41, 86, 39, 0.074f, 3.6f, 141, 0, 5, 3500, 0, 0, 0.069f, 2, 30, 78}},
}};
// clang-format on

// The oldest records end with the first state version's columns: the others are left at 0.
constexpr bool oldestRecordsLackLaterColumns()
{
    // Looks at the first soundsWithoutModules rows and, in them, at the columns whose `since` is
    // above 1. Those are exactly the entries that build() overwrites with defaults, so a number
    // written there would be lost without a word. A zero typed out by hand cannot be told from an
    // omitted one and passes. A limit beyond the end of the table makes the evaluation itself
    // fail, since a constant expression may not read outside an array.
    for (std::size_t i = 0; i < soundsWithoutModules; ++i)
        for (std::size_t p = 0; p < numSounds; ++p)
            if (specs[p].origin.since > 1 && records[i].values[p] != 0.0f)
                return false;
    // True also when the limit is 0 or no column is later than version 1, as there is then nothing
    // to compare.
    return true;
}
// This catches a limit set too high: "Amber Wake", at index 30, has 24 for `roomMix`, so with that
// column marked as later than version 1, counting the row among the oldest stops the build. A
// limit set too low passes, and the short rows beyond it would keep zeros where defaults belong.
// Move the limit whenever a row is added to or taken from the oldest families.
static_assert(oldestRecordsLackLaterColumns());

// Makes the run-time bank from the constant table, keeping its order, so index i means the same
// sound in `records`, `trims` and the result. Called once, from the initialiser in bank().
std::vector<Sound> build()
{
    std::vector<Sound> sounds;
    // The final size is known, so one allocation serves the whole loop and the sounds already
    // added are not moved while the vector grows.
    sounds.reserve(records.size());
    // Runs over the array's full size, which is numFactorySounds and not the number of rows typed.
    // Too many rows do not compile, but too few leave empty records at the end with null texts,
    // which group() would pass to strcmp. The constant and the table have to change together.
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        // A reference is enough, as the row is constant and is read just for this pass; it spares
        // a copy of all its values.
        const auto& r = records[i];
        // The trim is paired by index alone. Inserting a row in the middle gives it the trim of
        // the sound that used to stand there and shifts the trims of all sounds after it, so the
        // trims have to be written again in the new bank order. Fewer trims than rows also
        // compile, and the last sounds then get 0.
        Sound sound{r.family, r.name, r.description, r.values, trims[i]};
        // Example: for "First Light Beyond Sol", index 0, the value -6 for `master` stays as
        // written, while each column whose `since` is above 1 gets that parameter's default in
        // place of the omitted 0. The test is on the column's version and not on the value, so a
        // first-version column that is really meant to be 0 is left alone. Rows past the limit
        // skip this step: in "Amber Wake" the final 0 for `orbitDepth` is kept as a chosen value.
        if (i < soundsWithoutModules)
            for (std::size_t p = 0; p < numSounds; ++p)
                if (specs[p].origin.since > 1)
                    sound.values[p] = specs[p].defaultValue;
        // Added after the defaults are in place, so the bank never holds a half-filled sound. The
        // changes were made to the local `sound`; `records` is constexpr and keeps its zeros.
        sounds.push_back(sound);
    }
    // The vector is moved or built in place for the caller, so the sounds are not copied on the
    // way into the static in bank().
    return sounds;
}

// Describes the bank as ranges: a name, the index of the first sound and a count. Because each
// range is unbroken, a family's sounds are those from its first index up to first index plus
// count, without a search. The table as it stands gives "Passages" first index 0 and count 6,
// "Deep field" 6 and 6, "Warm currents" 30 and 8, and "Transit" 102 and 6.
std::vector<Family> group(const std::vector<Sound>& sounds)
{
    // Left to grow by itself, as the number of families is not known before the scan; it is small,
    // with 15 in the present table.
    std::vector<Family> result;
    // A single pass in bank order, which also makes the families come out in the order in which
    // the table introduces them.
    for (std::size_t i = 0; i < sounds.size(); ++i)
    {
        // The empty test has to come first, because back() on an empty vector is undefined. The
        // texts are compared by content, since equal string literals need not share an address.
        // The comparison looks at the latest family alone: a "Nebulae" row placed after "Transit"
        // would open a second "Nebulae" entry instead of joining the first.
        if (result.empty() || std::strcmp(result.back().name, sounds[i].family) != 0)
            result.push_back({sounds[i].family, i, 0});
        // Runs for the sound that has just opened a family too, which is why new entries start
        // with a count of 0. Starting them at 1 would count the first sound twice. The counts of
        // all families add up to the size of the bank.
        ++result.back().count;
    }
    // An empty bank gives an empty list. The names in it are the same pointers as in the sounds,
    // so no text is copied.
    return result;
}

} // namespace

// The one way to the finished sounds. Callers share a single vector and may keep the reference, or
// pointers to its elements, for as long as the program runs normally, because nothing changes the
// vector after it is built.
const std::vector<Sound>& bank()
{
    // Built on the first call, not at program start, so code that runs during static
    // initialisation elsewhere can use it as well. The language lets one thread do the building
    // while others that arrive meanwhile wait. That first call allocates and may block, so make it
    // before any time-critical thread needs the bank. If building throws, the next call tries
    // again.
    static const std::vector<Sound> sounds = build();
    // Later calls come straight here after a check that the static exists, so asking for the bank
    // repeatedly costs little and copies nothing.
    return sounds;
}

// Gives index ranges that apply to the vector from bank() and to no other order of the sounds. A
// caller that sorts or filters the sounds must work out its own ranges.
const std::vector<Family>& families()
{
    // The argument forces the bank into being first, so callers need not call bank() themselves.
    // Statics are destroyed in the reverse order of their completion, so this list also goes
    // before the bank it describes.
    static const std::vector<Family> result = group(bank());
    // The same list each time, with the same lifetime as the bank, so holding on to the reference
    // is fine here too.
    return result;
}

// Tells whether an index is in the list fixedTrimSounds. It does not look at the trim itself, and
// build() takes the value from `trims` in the same way for listed and unlisted sounds.
bool hasFixedTrim(std::size_t index)
{
    // A plain search that works for any index: one past the end of the bank is just not found and
    // gives false, unless the list itself names it. The entries are positions in the bank, so
    // inserting or moving a row above a listed sound makes its entry point to a neighbour, and the
    // list must then be adjusted along with the trims.
    return std::find(fixedTrimSounds.begin(), fixedTrimSounds.end(), index) != fixedTrimSounds.end();
}

// Membership of one family decides this, not the sound's own values. A sound added to that family
// counts as ready at once, so its attack and decay have to suit the use.
bool isPatternReady(std::size_t index)
{
    // The range test must stay on the left: it stops the evaluation before bank()[index] could
    // read past the end, so an index equal to the bank's size gives false. The match is exact,
    // including case and spaces, so renaming the family in the table without changing
    // patternReadyFamily makes the answer false for each of its sounds. Being a caller of bank(),
    // this may be the call that builds it.
    return index < bank().size() && std::strcmp(bank()[index].family, patternReadyFamily) == 0;
}

} // namespace nimbra
