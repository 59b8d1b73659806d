/*
 * Declares the harmony parameters to JUCE, reads them back as plain settings and writes them as
 * gestures the host can see. The tree must already contain what group() builds when a Harmony is
 * constructed, because the constructor looks up and keeps a handle to each parameter's atomic
 * value. Reads load those handles into a fresh HarmonySettings, while writes pass through the
 * range-checked setters to gesture(). Saving a bank takes the read path, and loading one parses
 * the file first and then takes the write path.
 */
#include "Harmony.h"

#include "Xml.h"

#include <algorithm>

namespace nimbra
{

namespace
{

// Audio Unit hosts order parameters by this hint, so it must stay put for parameters already
// released.
constexpr int versionHint = 2;

// Entry 0 means no fixed chord, so catalogue chord c is choice c + 1. The parameter holds the
// index, so reordering the catalogue changes what a stored value means.
juce::StringArray padShapeChoices()
{
    juce::StringArray result{"From scale"};
    for (const auto& chord : discovery::chords())
        result.add(juce::String::fromUTF8(chord.name.c_str()));
    return result;
}

// Labels count from one but values from zero: value 0 reads "Degree 1".
juce::StringArray padDegreeChoices()
{
    juce::StringArray result;
    for (int d = 1; d <= HarmonyRules::numDegrees; ++d)
        result.add("Degree " + juce::String(d));
    return result;
}

// Each load is atomic by itself, but the array is not one consistent snapshot: a read during
// apply() can mix old and new values.
template <std::size_t n>
void load(std::array<float, n>& values, const std::array<std::atomic<float>*, n>& handles)
{
    for (std::size_t i = 0; i < n; ++i)
        values[i] = handles[i]->load(std::memory_order_relaxed);
}

} // namespace

Harmony::Harmony(juce::AudioProcessorValueTreeState& t) : tree(t)
{
    // Built here so the audio thread only ever reads the catalogues.
    prepare();
    for (int i = 0; i < numChoices; ++i)
        choiceValues[static_cast<std::size_t>(i)] =
            tree.getRawParameterValue(ids[static_cast<std::size_t>(i)]);
    // Gaps are numbered by the tone they precede and the first tone has none, so slot 0 belongs to
    // tone 2.
    for (int i = 0; i < numGaps; ++i)
        gapValues[static_cast<std::size_t>(i)] = tree.getRawParameterValue(gapId(i + 2));
    for (int p = 0; p < numPads; ++p)
    {
        degreeValues[static_cast<std::size_t>(p)] = tree.getRawParameterValue(padId(false, p));
        shapeValues[static_cast<std::size_t>(p)] = tree.getRawParameterValue(padId(true, p));
    }
    // load() dereferences these handles unchecked, so an id that group() did not register has to
    // show up here.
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
        // With these degrees and shape 0, the defaults equal what loadProgression(0) sets.
        harmony->addChild(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{padId(false, p), versionHint}, pad + " degree", degrees,
            progressions[0].degrees[static_cast<std::size_t>(p)]));
        harmony->addChild(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{padId(true, p), versionHint}, pad + " chord", shapes, 0));
    }
    return harmony;
}

juce::File Harmony::bankFolder(const juce::File& soundFolder)
{
    return soundFolder.getSiblingFile("Chord Banks");
}

HarmonySettings Harmony::settings() const
{
    HarmonySettings result;
    load(result.choices, choiceValues);
    load(result.gaps, gapValues);
    load(result.degrees, degreeValues);
    load(result.shapes, shapeValues);
    return result;
}

juce::String Harmony::padName(int pad) const
{
    return settings().padName(pad);
}

// Takes the value in the parameter's own units, a choice index or seconds, and normalises it for
// the host: index 3 of 7 choices becomes 0.5. Values beyond the range land on its nearest end. The
// begin and end calls let the host record one complete edit.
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

// Also returns each pad to "From scale", while gaps and the other choices stay as they are.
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
    return progressionOf(bank());
}

Harmony::Bank Harmony::bank() const
{
    return settings().bank();
}

void Harmony::apply(const Bank& b)
{
    for (int i = 0; i < numGaps; ++i)
        setGap(i + 2, b.gaps[static_cast<std::size_t>(i)]);
    // Bank choices start at tonic, so slot 0 goes to that parameter and any choice before it keeps
    // its current value.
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
    return writeThroughTemporary(file, bankDocument(bank()));
}

bool Harmony::readBank(const juce::File& file)
{
    const auto bytes = readSmallFile(file, static_cast<std::size_t>(maxBankBytes));
    if (!bytes)
        return false;
    // Parsing finishes before anything is applied, so a rejected file leaves the parameters
    // untouched.
    const auto parsed = parseBank(bytes->getData(), bytes->getSize());
    if (!parsed)
        return false;
    apply(*parsed);
    return true;
}

juce::String Harmony::bankStatus(bool succeeded, const juce::File& file)
{
    return succeeded ? file.getFileName() : juce::String("Could not read or write this bank.");
}

} // namespace nimbra
