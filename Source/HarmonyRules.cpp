/*
 * Turns harmony settings into sounding keys, and converts chord banks to and from XML. Settings
 * arrive as raw floats; choice(), padDegree() and padShape() clamp them at the moment of use, so
 * the rest works with list positions. notes() is the centre: it settles on a pad or a key, builds
 * the keys through padChord() or keyChord(), and hands them to invert(). Scales and chords come
 * from the discovery catalogues, which prepare() builds together with the choice counts, so it has
 * to run before notes() does on the audio thread. bankDocument() and parseBank() share ids and
 * layout and must change together.
 */
#include "HarmonyRules.h"

#include "Decimal.h"
#include "Xml.h"

#include <algorithm>
#include <cmath>

namespace nimbra
{

using discovery::KeySet;
using discovery::Mask;

namespace
{

// The version bankDocument() writes. parseBank() names the versions it accepts as literals, so
// raising this alone makes it refuse the banks written here.
constexpr int bankVersion = 2;

// Number of choices of each choice parameter, in the order of HarmonyRules::ids; built once,
// before audio starts, by prepare().
const std::array<int, HarmonyRules::numChoices>& choiceCounts()
{
    // The first call fills the table and allocates through choices(); later calls just read it.
    static const auto counts = []
    {
        std::array<int, HarmonyRules::numChoices> result{};
        for (int i = 0; i < HarmonyRules::numChoices; ++i)
            result[static_cast<std::size_t>(i)] = HarmonyRules::choices(i).size();
        return result;
    }();
    return counts;
}

// Truncates and clamps a stored float to a list position: with five entries, 2.9 gives 2 and 7
// gives 4. count must be at least 1, or the result could be -1.
int readChoice(float v, int count)
{
    if (!(v >= 0.0f)) // also NaN
        return 0;
    return std::min(count - 1, static_cast<int>(v));
}

KeySet single(int key)
{
    KeySet keys;
    keys.set(key, true);
    return keys;
}

// A whole integer attribute; absent or malformed text reads as -1, which every check refuses.
int integerAttribute(const juce::XmlElement& element, const char* name)
{
    if (!element.hasAttribute(name))
        return -1;
    const auto text = element.getStringAttribute(name).trim();
    const bool negative = text.startsWithChar('-');
    const auto digits = negative ? text.substring(1) : text;
    // Nine digits reach 999999999 at most, which fits an int. A plus sign or a fraction fails the
    // digit test, while "-5" comes back as -5, which within() refuses just as it does -1.
    if (digits.isEmpty() || digits.length() > 9 || !digits.containsOnly("0123456789"))
        return -1;
    return negative ? -digits.getIntValue() : digits.getIntValue();
}

// A decimal attribute; absent or malformed text reads as -1.
double decimalAttribute(const juce::XmlElement& element, const char* name)
{
    if (!element.hasAttribute(name))
        return -1.0;
    return decimal(element.getStringAttribute(name).trim().toStdString()).value_or(-1.0);
}

bool within(int value, int count)
{
    return value >= 0 && value < count;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names and documents

void HarmonyRules::prepare()
{
    // The counts include the lengths of the scale and chord lists, so the catalogues come first.
    discovery::prepareCatalogues();
    choiceCounts();
}

// There is no range check: index must be a Choice, 0 to 9.
int HarmonyRules::choiceCount(int index)
{
    return choiceCounts()[static_cast<std::size_t>(index)];
}

// An entry's position is the value stored for the parameter, so reordering a list changes what
// saved banks mean. Code relies on the order too: playMode follows Mode, outsideScale is cast
// straight to discovery::OutsideScale, and voicingOptions() and toneCount() decode positions by
// number.
juce::StringArray HarmonyRules::choices(int kind)
{
    switch (kind)
    {
    case playMode:
        return {"Single notes", "Scale notes", "Fixed chord", "Scale chords", "Pad bank"};
    case tonic:
        return {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    case scale:
    {
        juce::StringArray result;
        for (const auto& s : discovery::scales())
            result.add(juce::String::fromUTF8(s.name.c_str()));
        return result;
    }
    case chordShape:
    {
        juce::StringArray result;
        for (const auto& c : discovery::chords())
            result.add(juce::String::fromUTF8(c.name.c_str()));
        return result;
    }
    case chordTones:
        return {"Auto", "2 tones", "3 tones", "4 tones", "5 tones", "6 tones", "7 tones"};
    case chordVoicing:
        return {"Close", "Open", "Octave bass", "Open + bass", "Colour tone", "Open + colour"};
    case chordInversion:
        return {"Root position", "First", "Second", "Third"};
    case outsideScale:
        return {"As played", "Mute", "Nearest", "Up", "Down"};
    case keyboardKeys:
    {
        juce::StringArray result;
        for (const int count : keyCounts)
            result.add(juce::String(count) + " keys");
        return result;
    }
    case keyboardOctave:
        return {"-2 oct", "-1 oct", "Centre", "+1 oct", "+2 oct"};
    default:
        return {};
    }
}

// Pads count from 0 in code and from 1 in ids, so pad 0 is "padDegree1" or "padShape1".
juce::String HarmonyRules::padId(bool shape, int pad)
{
    return juce::String(shape ? "padShape" : "padDegree") + juce::String(pad + 1);
}

juce::String HarmonyRules::gapId(int tone)
{
    return "chordGap" + juce::String(tone);
}

// These runs must match the offsets in HarmonySettings::set(): choices at 0 to 9, gaps at 10 to
// 16, pad degrees at 17 to 24, pad shapes at 25 to 32. "padShape3" is p = 2, so 10 + 7 + 8 + 2 =
// 27.
int HarmonyRules::settingOf(const juce::String& id)
{
    for (int i = 0; i < numChoices; ++i)
        if (id == ids[static_cast<std::size_t>(i)])
            return i;
    for (int i = 0; i < numGaps; ++i)
        if (id == gapId(i + 2))
            return numChoices + i;
    for (int p = 0; p < numPads; ++p)
    {
        if (id == padId(false, p))
            return numChoices + numGaps + p;
        if (id == padId(true, p))
            return numChoices + numGaps + numPads + p;
    }
    return -1;
}

// A progression describes degrees alone, so a single pad with its own chord shape rules out a
// match. Tonic, scale and gaps play no part.
int HarmonyRules::progressionOf(const Bank& bank)
{
    if (std::any_of(bank.shapes.begin(), bank.shapes.end(), [](int s) { return s != 0; }))
        return -1;
    for (std::size_t r = 0; r < progressions.size(); ++r)
        if (progressions[r].degrees == bank.degrees)
            return static_cast<int>(r);
    return -1;
}

juce::MemoryBlock HarmonyRules::bankDocument(const Bank& b)
{
    juce::XmlElement root(bankTag);
    root.setAttribute("version", bankVersion);
    for (int i = 0; i < numGaps; ++i)
        root.setAttribute(gapId(i + 2), juce::String(decimalText(b.gaps[static_cast<std::size_t>(i)])));
    // The seven stored choices run from tonic to outsideScale, so entry i takes the id at tonic +
    // i. Play mode and the two keyboard settings lie outside that run and are not part of a bank.
    for (int i = 0; i < static_cast<int>(b.choices.size()); ++i)
        root.setAttribute(ids[static_cast<std::size_t>(tonic + i)], b.choices[static_cast<std::size_t>(i)]);
    for (int p = 0; p < numPads; ++p)
    {
        auto* pad = root.createNewChildElement("Pad");
        pad->setAttribute("degree", b.degrees[static_cast<std::size_t>(p)]);
        pad->setAttribute("shape", b.shapes[static_cast<std::size_t>(p)]);
    }

    juce::MemoryOutputStream text;
    root.writeTo(text, {});
    return text.getMemoryBlock();
}

// Gives up at the first bad value, so the caller gets a complete bank or none. Nothing is clamped
// here, unlike in HarmonySettings.
std::optional<HarmonyRules::Bank> HarmonyRules::parseBank(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(maxBankBytes))
        return std::nullopt;
    const auto* text = static_cast<const char*>(data);
    const auto root = parseXmlText(text, size);
    if (root == nullptr || !root->hasTagName(bankTag))
        return std::nullopt;
    // A missing version reads as 0 and a malformed one as -1, so both are refused.
    const int version = root->hasAttribute("version") ? integerAttribute(*root, "version") : 0;
    if (version != 1 && version != 2)
        return std::nullopt;
    // This exact count keeps p inside degrees and shapes in the pad loop, which has no bound of
    // its own.
    if (root->getNumChildElements() != numPads)
        return std::nullopt;

    Bank b;
    for (int i = 0; i < static_cast<int>(b.choices.size()); ++i)
    {
        const int index = tonic + i;
        const int value = integerAttribute(*root, ids[static_cast<std::size_t>(index)]);
        if (!within(value, choiceCount(index)))
            return std::nullopt;
        b.choices[static_cast<std::size_t>(i)] = value;
    }

    int p = 0;
    for (const auto* pad : root->getChildIterator())
    {
        const int degree = integerAttribute(*pad, "degree");
        const int shape = integerAttribute(*pad, "shape");
        if (!pad->hasTagName("Pad") || !within(degree, numDegrees) || !within(shape, numShapes))
            return std::nullopt;
        b.degrees[static_cast<std::size_t>(p)] = degree;
        b.shapes[static_cast<std::size_t>(p)] = shape;
        ++p;
    }

    // Version 1 banks load without gaps: theirs stay at the zeros Bank starts with, even if gap
    // attributes are present.
    if (version == 2)
        for (int i = 0; i < numGaps; ++i)
        {
            const double gap = decimalAttribute(*root, gapId(i + 2).toRawUTF8());
            // NaN would pass both range comparisons, hence the separate finite test.
            if (!std::isfinite(gap) || gap < 0.0 || gap > static_cast<double>(maxGap))
                return std::nullopt;
            b.gaps[static_cast<std::size_t>(i)] = gap;
        }
    return b;
}

// ---------------------------------------------------------------------------------------------
// Keys and chords

int HarmonySettings::choice(int index) const
{
    return readChoice(choices[static_cast<std::size_t>(index)], HarmonyRules::choiceCount(index));
}

int HarmonySettings::padDegree(int pad) const
{
    return readChoice(degrees[static_cast<std::size_t>(pad)], HarmonyRules::numDegrees);
}

int HarmonySettings::padShape(int pad) const
{
    return readChoice(shapes[static_cast<std::size_t>(pad)], HarmonyRules::numShapes);
}

// Takes a place from settingOf() and stores the value unchecked, since the readers clamp it. Place
// 27 lands in shapes[27 - 25]. A setting of -1 turns into a huge size_t, fails all four tests and
// is ignored.
void HarmonySettings::set(int setting, float value) noexcept
{
    constexpr std::size_t gapsAt = HarmonyRules::numChoices, degreesAt = gapsAt + HarmonyRules::numGaps,
                          shapesAt = degreesAt + HarmonyRules::numPads;
    const auto place = static_cast<std::size_t>(setting);
    if (place < gapsAt)
        choices[place] = value;
    else if (place < degreesAt)
        gaps[place - gapsAt] = value;
    else if (place < shapesAt)
        degrees[place - degreesAt] = value;
    else if (place < static_cast<std::size_t>(HarmonyRules::numSettings))
        shapes[place - shapesAt] = value;
}

const discovery::Scale& HarmonySettings::currentScale() const
{
    return discovery::scales()[static_cast<std::size_t>(choice(HarmonyRules::scale))];
}

discovery::VoicingOptions HarmonySettings::voicingOptions() const
{
    // The six positions combine three switches: 3, "Open + bass", sets the first two, and 5, "Open
    // + colour", the first and third.
    const int v = choice(HarmonyRules::chordVoicing);
    return {v == 1 || v == 3 || v == 5, v == 2 || v == 3, v == 4 || v == 5};
}

int HarmonySettings::toneCount() const
{
    // Position 1 is "2 tones", so the count is one more than the position; 0 is kept for "Auto".
    const int t = choice(HarmonyRules::chordTones);
    return t == 0 ? 0 : t + 1;
}

KeySet HarmonySettings::padChord(int pad, Mask scaleMask) const
{
    const auto& s = currentScale();
    const int tonic = choice(HarmonyRules::tonic);
    // Pad roots are built up from key 48: tonic 2 with a degree offset of 7 gives 57.
    const int root = 48 + tonic + s.degree(padDegree(pad));
    // Shape 0 is "From scale", so chord indexes are one lower and -1 leaves the choice to
    // generateChord(). Shapes reach 77, so the catalogue must hold at least 77 chords for index 76
    // to exist.
    const int c = padShape(pad) - 1;
    if (c >= 0)
        return discovery::shapeVoicing(
            discovery::voicing(discovery::chords()[static_cast<std::size_t>(c)], root), scaleMask,
            voicingOptions());
    return discovery::generateChord(root, tonic, s, -1, toneCount(),
                                    static_cast<discovery::OutsideScale>(choice(HarmonyRules::outsideScale)),
                                    voicingOptions())
        .keys;
}

// notes() has already dealt with singleNotes and padBank, so the last return serves scaleChords.
KeySet HarmonySettings::keyChord(int key, int mode, Mask scaleMask) const
{
    const auto outside = static_cast<discovery::OutsideScale>(choice(HarmonyRules::outsideScale));
    if (mode == HarmonyRules::scaleNotes)
    {
        if (outside == discovery::OutsideScale::asPlayed)
            return single(key);
        return single(discovery::moveIntoScale(key, scaleMask, outside));
    }
    const int c = choice(HarmonyRules::chordShape);
    // A fixed chord is built on the played key as it is; the outside-scale setting is not passed
    // on.
    if (mode == HarmonyRules::fixedChord)
        return discovery::shapeVoicing(
            discovery::voicing(discovery::chords()[static_cast<std::size_t>(c)], key), scaleMask,
            voicingOptions());
    return discovery::generateChord(key, choice(HarmonyRules::tonic), currentScale(), c, toneCount(), outside,
                                    voicingOptions())
        .keys;
}

// A struck pad gives its chord whatever the play mode; the mode matters for played keys.
KeySet HarmonySettings::notes(int key, int pad) const
{
    const int mode = choice(HarmonyRules::playMode);
    if (pad < 0 && mode == HarmonyRules::padBank)
    {
        const auto& padKeys = HarmonyRules::padKeys;
        // Key 52 is third in padKeys and strikes pad 2. A key that is not listed leaves pad at -1
        // and sounds by itself.
        const auto trigger = std::find(padKeys.begin(), padKeys.end(), key);
        if (trigger != padKeys.end())
            pad = static_cast<int>(trigger - padKeys.begin());
    }
    if (pad >= HarmonyRules::numPads)
        return {};
    if (pad < 0 && (mode == HarmonyRules::singleNotes || mode == HarmonyRules::padBank))
        return single(key);
    const Mask scaleMask = discovery::rotate(currentScale().mask(), choice(HarmonyRules::tonic));
    const KeySet keys = pad >= 0 ? padChord(pad, scaleMask) : keyChord(key, mode, scaleMask);
    return invert(keys, choice(HarmonyRules::chordInversion));
}

juce::String HarmonySettings::padName(int pad) const
{
    if (pad < 0 || pad >= HarmonyRules::numPads)
        return {};
    const auto& s = currentScale();
    const int tonic = choice(HarmonyRules::tonic);
    // The degree wraps within the scale: with seven intervals, degree 7 is named like degree 0,
    // while padChord() passes it on unwrapped.
    const int root = tonic + s.degree(padDegree(pad) % static_cast<int>(s.intervals.size()));
    auto name = juce::String::fromUTF8(discovery::basicName(root, discovery::Spelling::sharps).c_str());
    const int c = padShape(pad) - 1;
    const int chord = c >= 0 ? c : discovery::chooseChord(root, tonic, s, -1, toneCount());
    if (chord >= 0)
        return name +
               juce::String::fromUTF8(discovery::chords()[static_cast<std::size_t>(chord)].symbol.c_str());
    // Without a catalogue chord the name shows how many keys sound. notes() ignores the key once a
    // pad is given, so 0 just fills the place.
    return name + " (" + juce::String(notes(0, pad).size()) + ")";
}

// Choices, degrees and shapes are stored as clamped positions; gaps are copied as they stand.
HarmonyRules::Bank HarmonySettings::bank() const
{
    HarmonyRules::Bank result;
    for (std::size_t i = 0; i < gaps.size(); ++i)
        result.gaps[i] = static_cast<double>(gaps[i]);
    for (std::size_t i = 0; i < result.choices.size(); ++i)
        result.choices[i] = choice(HarmonyRules::tonic + static_cast<int>(i));
    for (int p = 0; p < HarmonyRules::numPads; ++p)
    {
        result.degrees[static_cast<std::size_t>(p)] = padDegree(p);
        result.shapes[static_cast<std::size_t>(p)] = padShape(p);
    }
    return result;
}

// One turn of {48, 52, 55} gives {52, 55, 60}. In {48, 55, 60} key 60 is taken, so 48 goes on to
// 72.
KeySet invert(KeySet keys, int times)
{
    if (keys.size() < 2)
        return keys;
    for (int i = 0; i < times; ++i)
    {
        const int lowest = keys.lowest();
        int moved = lowest;
        do
        {
            // 115 + 12 is 127, the top key. The set changes after this search succeeds, so a
            // blocked turn leaves the result of the last complete one.
            if (moved > 115)
                return keys;
            moved += 12;
        } while (keys.has(moved));
        keys.set(lowest, false);
        keys.set(moved, true);
    }
    return keys;
}

} // namespace nimbra
