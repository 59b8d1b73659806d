#include "Harmony.h"

#include "Decimal.h"
#include "Xml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace nimbra
{

using discovery::KeySet;
using discovery::Mask;

namespace
{

constexpr int versionHint = 2;
constexpr int bankVersion = 2;
constexpr int numDegrees = 12;
constexpr int numShapes = 78; // "From scale" and the 77 chords

// Number of choices of each choice parameter, in the order of Harmony::ids; built once,
// before audio starts, by the constructor.
const std::array<int, Harmony::numChoices>& choiceCounts()
{
    static const auto counts = []
    {
        std::array<int, Harmony::numChoices> result{};
        for (int i = 0; i < Harmony::numChoices; ++i)
            result[static_cast<std::size_t>(i)] = Harmony::choices(i).size();
        return result;
    }();
    return counts;
}

int choiceCount(int index)
{
    return choiceCounts()[static_cast<std::size_t>(index)];
}

int readChoice(const std::atomic<float>* value, int count)
{
    const float v = value->load(std::memory_order_relaxed);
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

juce::StringArray padShapeChoices()
{
    juce::StringArray result{"From scale"};
    for (const auto& chord : discovery::chords())
        result.add(juce::String::fromUTF8(chord.name.c_str()));
    return result;
}

juce::StringArray padDegreeChoices()
{
    juce::StringArray result;
    for (int d = 1; d <= numDegrees; ++d)
        result.add("Degree " + juce::String(d));
    return result;
}

// A whole integer attribute; absent or malformed text reads as -1, which every check refuses.
int integerAttribute(const juce::XmlElement& element, const char* name)
{
    if (!element.hasAttribute(name))
        return -1;
    const auto text = element.getStringAttribute(name).trim();
    const bool negative = text.startsWithChar('-');
    const auto digits = negative ? text.substring(1) : text;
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

Harmony::Harmony(juce::AudioProcessorValueTreeState& t) : tree(t)
{
    // Built here so the audio thread only ever reads the catalogues.
    discovery::prepareCatalogues();
    choiceCounts();
    for (int i = 0; i < numChoices; ++i)
        choiceValues[static_cast<std::size_t>(i)] =
            tree.getRawParameterValue(ids[static_cast<std::size_t>(i)]);
    for (int i = 0; i < numGaps; ++i)
        gapValues[static_cast<std::size_t>(i)] = tree.getRawParameterValue(gapId(i + 2));
    for (int p = 0; p < numPads; ++p)
    {
        degreeValues[static_cast<std::size_t>(p)] = tree.getRawParameterValue(padId(false, p));
        shapeValues[static_cast<std::size_t>(p)] = tree.getRawParameterValue(padId(true, p));
    }
    jassert(std::all_of(choiceValues.begin(), choiceValues.end(), [](auto* v) { return v != nullptr; }));
    jassert(std::all_of(gapValues.begin(), gapValues.end(), [](auto* v) { return v != nullptr; }));
    jassert(std::all_of(degreeValues.begin(), degreeValues.end(), [](auto* v) { return v != nullptr; }));
    jassert(std::all_of(shapeValues.begin(), shapeValues.end(), [](auto* v) { return v != nullptr; }));
}

std::unique_ptr<juce::AudioProcessorParameterGroup> Harmony::group()
{
    auto harmony = std::make_unique<juce::AudioProcessorParameterGroup>("harmony", "Harmony", "|");
    for (int i = 0; i < numChoices; ++i)
        harmony->addChild(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{ids[static_cast<std::size_t>(i)], versionHint},
            names[static_cast<std::size_t>(i)], choices(i), initial[static_cast<std::size_t>(i)]));

    for (int tone = 2; tone < 2 + numGaps; ++tone)
        harmony->addChild(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{gapId(tone), versionHint}, "Gap before tone " + juce::String(tone),
            juce::NormalisableRange<float>(0.0f, maxGap, 0.001f, gapSkew), 0.0f,
            juce::AudioParameterFloatAttributes().withLabel("s")));

    const auto degrees = padDegreeChoices();
    const auto shapes = padShapeChoices();
    for (int p = 0; p < numPads; ++p)
    {
        const auto pad = "Pad " + juce::String(p + 1);
        harmony->addChild(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{padId(false, p), versionHint}, pad + " degree", degrees,
            progressions[0].degrees[static_cast<std::size_t>(p)]));
        harmony->addChild(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{padId(true, p), versionHint}, pad + " chord", shapes, 0));
    }
    return harmony;
}

juce::StringArray Harmony::choices(int kind)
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

juce::String Harmony::padId(bool shape, int pad)
{
    return juce::String(shape ? "padShape" : "padDegree") + juce::String(pad + 1);
}

juce::String Harmony::gapId(int tone)
{
    return "chordGap" + juce::String(tone);
}

juce::File Harmony::bankFolder(const juce::File& soundFolder)
{
    return soundFolder.getSiblingFile("Chord Banks");
}

int Harmony::choice(int index) const
{
    return readChoice(choiceValues[static_cast<std::size_t>(index)], choiceCount(index));
}

int Harmony::padValue(bool shape, int pad) const
{
    const auto& values = shape ? shapeValues : degreeValues;
    return readChoice(values[static_cast<std::size_t>(pad)], shape ? numShapes : numDegrees);
}

const discovery::Scale& Harmony::currentScale() const
{
    return discovery::scales()[static_cast<std::size_t>(choice(scale))];
}

discovery::VoicingOptions Harmony::voicingOptions() const
{
    const int v = choice(chordVoicing);
    return {v == 1 || v == 3 || v == 5, v == 2 || v == 3, v == 4 || v == 5};
}

int Harmony::toneCount() const
{
    const int t = choice(chordTones);
    return t == 0 ? 0 : t + 1;
}

KeySet Harmony::padChord(int pad, Mask scaleMask) const
{
    const auto& s = currentScale();
    const int root = 48 + choice(tonic) + s.degree(padValue(false, pad));
    const int c = padValue(true, pad) - 1;
    if (c >= 0)
        return discovery::shapeVoicing(
            discovery::voicing(discovery::chords()[static_cast<std::size_t>(c)], root), scaleMask,
            voicingOptions());
    return discovery::generateChord(root, choice(tonic), s, -1, toneCount(),
                                    static_cast<discovery::OutsideScale>(choice(outsideScale)),
                                    voicingOptions())
        .keys;
}

KeySet Harmony::keyChord(int key, int mode, Mask scaleMask) const
{
    const auto outside = static_cast<discovery::OutsideScale>(choice(outsideScale));
    if (mode == scaleNotes)
    {
        if (outside == discovery::OutsideScale::asPlayed)
            return single(key);
        return single(discovery::moveIntoScale(key, scaleMask, outside));
    }
    const int c = choice(chordShape);
    if (mode == fixedChord)
        return discovery::shapeVoicing(
            discovery::voicing(discovery::chords()[static_cast<std::size_t>(c)], key), scaleMask,
            voicingOptions());
    return discovery::generateChord(key, choice(tonic), currentScale(), c, toneCount(), outside,
                                    voicingOptions())
        .keys;
}

KeySet Harmony::notes(int key, int pad) const
{
    const int mode = choice(playMode);
    if (pad < 0 && mode == padBank)
    {
        const auto trigger = std::find(padKeys.begin(), padKeys.end(), key);
        if (trigger != padKeys.end())
            pad = static_cast<int>(trigger - padKeys.begin());
    }
    if (pad >= numPads)
        return {};
    if (pad < 0 && (mode == singleNotes || mode == padBank))
        return single(key);
    const Mask scaleMask = discovery::rotate(currentScale().mask(), choice(tonic));
    const KeySet keys = pad >= 0 ? padChord(pad, scaleMask) : keyChord(key, mode, scaleMask);
    return invert(keys, choice(chordInversion));
}

juce::String Harmony::padName(int pad) const
{
    if (pad < 0 || pad >= numPads)
        return {};
    const auto& s = currentScale();
    const int root = choice(tonic) + s.degree(padValue(false, pad) % static_cast<int>(s.intervals.size()));
    auto name = juce::String::fromUTF8(discovery::basicName(root, discovery::Spelling::sharps).c_str());
    const int c = padValue(true, pad) - 1;
    const int chord = c >= 0 ? c : discovery::chooseChord(root, choice(tonic), s, -1, toneCount());
    if (chord >= 0)
        return name +
               juce::String::fromUTF8(discovery::chords()[static_cast<std::size_t>(chord)].symbol.c_str());
    return name + " (" + juce::String(notes(0, pad).size()) + ")";
}

void Harmony::gesture(juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

void Harmony::set(int index, int value)
{
    if (index >= 0 && index < numChoices)
        gesture(tree.getParameter(ids[static_cast<std::size_t>(index)]), static_cast<float>(value));
}

void Harmony::setPad(bool shape, int pad, int value)
{
    if (pad >= 0 && pad < numPads)
        gesture(tree.getParameter(padId(shape, pad)), static_cast<float>(value));
}

void Harmony::setGap(int tone, double seconds)
{
    if (tone >= 2 && tone < 2 + numGaps)
        gesture(tree.getParameter(gapId(tone)), static_cast<float>(seconds));
}

void Harmony::loadProgression(int index)
{
    if (index < 0 || index >= static_cast<int>(progressions.size()))
        return;
    for (int p = 0; p < numPads; ++p)
    {
        setPad(false, p, progressions[static_cast<std::size_t>(index)].degrees[static_cast<std::size_t>(p)]);
        setPad(true, p, 0);
    }
}

int Harmony::currentProgression() const
{
    const Bank current = bank();
    if (std::any_of(current.shapes.begin(), current.shapes.end(), [](int s) { return s != 0; }))
        return -1;
    for (std::size_t r = 0; r < progressions.size(); ++r)
        if (progressions[r].degrees == current.degrees)
            return static_cast<int>(r);
    return -1;
}

Harmony::Bank Harmony::bank() const
{
    Bank result;
    for (std::size_t i = 0; i < gapValues.size(); ++i)
        result.gaps[i] = static_cast<double>(gapValues[i]->load());
    for (std::size_t i = 0; i < result.choices.size(); ++i)
        result.choices[i] = choice(tonic + static_cast<int>(i));
    for (int p = 0; p < numPads; ++p)
    {
        result.degrees[static_cast<std::size_t>(p)] = padValue(false, p);
        result.shapes[static_cast<std::size_t>(p)] = padValue(true, p);
    }
    return result;
}

void Harmony::apply(const Bank& b)
{
    for (int i = 0; i < numGaps; ++i)
        setGap(i + 2, b.gaps[static_cast<std::size_t>(i)]);
    for (int i = 0; i < static_cast<int>(b.choices.size()); ++i)
        set(tonic + i, b.choices[static_cast<std::size_t>(i)]);
    for (int p = 0; p < numPads; ++p)
    {
        setPad(false, p, b.degrees[static_cast<std::size_t>(p)]);
        setPad(true, p, b.shapes[static_cast<std::size_t>(p)]);
    }
}

bool Harmony::writeBank(const juce::File& file) const
{
    const Bank b = bank();
    juce::XmlElement root(bankTag);
    root.setAttribute("version", bankVersion);
    for (int i = 0; i < numGaps; ++i)
        root.setAttribute(gapId(i + 2), juce::String(decimalText(b.gaps[static_cast<std::size_t>(i)])));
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
    return writeThroughTemporary(file, text.getMemoryBlock());
}

bool Harmony::readBank(const juce::File& file)
{
    const auto bytes = readSmallFile(file, static_cast<std::size_t>(maxBankBytes));
    if (!bytes)
        return false;
    const auto parsed = parseBank(bytes->getData(), bytes->getSize());
    if (!parsed)
        return false;
    apply(*parsed);
    return true;
}

std::optional<Harmony::Bank> Harmony::parseBank(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(maxBankBytes))
        return std::nullopt;
    const auto* text = static_cast<const char*>(data);
    const auto root = parseXmlText(text, size);
    if (root == nullptr || !root->hasTagName(bankTag))
        return std::nullopt;
    const int version = root->hasAttribute("version") ? integerAttribute(*root, "version") : 0;
    if (version != 1 && version != 2)
        return std::nullopt;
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

    if (version == 2)
        for (int i = 0; i < numGaps; ++i)
        {
            const double gap = decimalAttribute(*root, gapId(i + 2).toRawUTF8());
            if (!std::isfinite(gap) || gap < 0.0 || gap > static_cast<double>(maxGap))
                return std::nullopt;
            b.gaps[static_cast<std::size_t>(i)] = gap;
        }
    return b;
}

juce::String Harmony::bankStatus(bool succeeded, const juce::File& file)
{
    return succeeded ? file.getFileName() : juce::String("Could not read or write this bank.");
}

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
