/*
 * Ties the pattern sequencer to the host's parameter tree. The constructor looks up each
 * parameter's raw value once; from then on playback, matching, saving and export read those values
 * into a SequenceSettings, and edits go back through set() as host gestures. Keys recorded for a
 * step wait in the captured slots until applyCaptured() turns them into such edits, while
 * snapshotCaptured() copies them into a state without taking them. load() and apply() empty the
 * slots before they write a new pattern.
 */
#include "Sequence.h"

#include "Decimal.h"
#include "Xml.h"

#include <cmath>

namespace nimbra
{
namespace
{

// Each name begins with a space because it is joined straight to the step number: field 2 of step
// 0 becomes "Step 1 gate". The order is the field index that id(), fieldRanges and fieldOf() take.
constexpr std::array<const char*, 5> fieldNames{" pitch", " velocity", " gate", " repeats", " octave"};
constexpr int versionHint = 3;

// 64-bit FNV-1a: each byte is mixed in by XOR before the multiplication, and an empty block gives
// the starting value. Equal hashes do not prove equal bytes, so makeDragClip(), which names clips
// by it, compares the contents as well.
juce::uint64 fnv1a(const juce::MemoryBlock& bytes)
{
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        // Where char is signed, a byte above 127 would be sign-extended without the cast, and the
        // XOR would then flip the upper bits as well.
        hash ^= static_cast<juce::uint8>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Builds the path and nothing more; the folder may not exist yet, so code that writes there
// creates it first.
juce::File userFolder(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane Audio")
        .getChildFile("Orindel RQ58 II")
        .getChildFile(name);
}

// Each value is loaded atomically by itself, but the group is no snapshot: a parameter changed
// during the loop can appear with its new value beside older ones.
template <std::size_t n>
void loadAll(std::array<float, n>& values, const std::array<std::atomic<float>*, n>& handles)
{
    for (std::size_t i = 0; i < n; ++i)
        values[i] = handles[i]->load();
}

} // namespace

bool accepts(const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    return accepts(parameter.getNormalisableRange(), text);
}

// ---------------------------------------------------------------------------------------------
// Parameters and the pattern store

Sequence::Sequence(juce::AudioProcessorValueTreeState& t)
    : tree(t), clock(t.getRawParameterValue("seqClock")), tempo(t.getRawParameterValue("seqTempo")),
      division(t.getRawParameterValue("seqDivision")), length(t.getRawParameterValue("seqLength")),
      root(t.getRawParameterValue("seqRoot")), swing(t.getRawParameterValue("seqSwing"))
{
    // Zero means that no key is waiting for the step; applyCaptured() and snapshotCaptured() skip
    // such slots.
    for (auto& slot : captured)
        slot.store(0);
    // Ids are built and searched for here, once, so that later reads, the audio thread's among
    // them, only follow a pointer. The tree must therefore already hold the parameters from
    // group().
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
        {
            auto* handle = t.getRawParameterValue(id(step, field));
            jassert(handle != nullptr); // the tree must hold the layout's parameters
            steps[static_cast<size_t>(step)][static_cast<size_t>(field)] = handle;
        }
    jassert(clock != nullptr && tempo != nullptr && division != nullptr && length != nullptr &&
            root != nullptr && swing != nullptr);
}

std::unique_ptr<juce::AudioProcessorParameterGroup> Sequence::group()
{
    using juce::AudioProcessorParameterGroup;
    using juce::ParameterID;
    // The defaults of length, root, swing and every step field come from the bank's first pattern,
    // so reordering the bank changes what a new instance starts with.
    const Pattern& first = patterns().front();
    const auto intParameter =
        [](const juce::String& identifier, const juce::String& name, IntRange range, int defaultValue)
    {
        return std::make_unique<juce::AudioParameterInt>(ParameterID{identifier, versionHint}, name,
                                                         range.min, range.max, defaultValue);
    };
    const auto stepParameter = [&intParameter, &first](int step, int field)
    {
        return intParameter(
            id(step, field), "Step " + juce::String(step + 1) + fieldNames[static_cast<size_t>(field)],
            fieldRanges[static_cast<size_t>(field)], fieldOf(first.steps[static_cast<size_t>(step)], field));
    };

    auto sequence = std::make_unique<AudioProcessorParameterGroup>("sequence", "Sequence", "|");
    // A choice parameter's value is the index of its entry, so this order has to agree with the
    // clock constants and with the items of the panel's clock box.
    sequence->addChild(
        std::make_unique<juce::AudioParameterChoice>(ParameterID{"seqClock", versionHint}, "Sequence clock",
                                                     juce::StringArray{"Off", "Internal", "Host"}, 0));
    sequence->addChild(std::make_unique<juce::AudioParameterFloat>(
        ParameterID{"seqTempo", versionHint}, "Internal tempo",
        juce::NormalisableRange<float>(minTempo, maxTempo, tempoInterval, 1.0f), 96.0f));
    sequence->addChild(std::make_unique<juce::AudioParameterChoice>(ParameterID{"seqDivision", versionHint},
                                                                    "Step division", divisions(), 2));
    sequence->addChild(intParameter("seqLength", "Pattern length", lengthRange, first.length));
    sequence->addChild(intParameter("seqRoot", "Pattern root", rootRange, first.root));
    sequence->addChild(intParameter("seqSwing", "Pattern swing", swingRange, first.swing));
    for (int step = 0; step < numSteps; ++step)
    {
        const auto number = juce::String(step + 1);
        auto fields =
            std::make_unique<AudioProcessorParameterGroup>("seqStep" + number, "Step " + number, "|");
        for (int field = 0; field < fieldOctave; ++field)
            fields->addChild(stepParameter(step, field));
        sequence->addChild(std::move(fields));
    }
    // The octaves joined after the other fields, so they follow every step.
    auto octaves = std::make_unique<AudioProcessorParameterGroup>("seqOctaves", "Step octaves", "|");
    for (int step = 0; step < numSteps; ++step)
        octaves->addChild(stepParameter(step, fieldOctave));
    sequence->addChild(std::move(octaves));
    return sequence;
}

// The steps of the result keep their default values; settings() fills them in afterwards.
SequenceSettings Sequence::patternWide() const
{
    SequenceSettings result;
    loadPatternWide(result);
    return result;
}

// Leaves settings.steps untouched, which lets generate() refresh the clock without paying for the
// steps.
void Sequence::loadPatternWide(SequenceSettings& settings) const
{
    settings.clock = clock->load();
    settings.tempo = tempo->load();
    settings.division = division->load();
    settings.length = length->load();
    settings.root = root->load();
    settings.swing = swing->load();
}

void Sequence::loadSteps(SequenceSettings& settings) const
{
    for (size_t step = 0; step < steps.size(); ++step)
        loadAll(settings.steps[step], steps[step]);
}

SequenceSettings Sequence::settings() const
{
    auto result = patternWide();
    loadSteps(result);
    return result;
}

// An index outside the pattern gives a default Step. Only the five values of the one step are
// read, which is cheaper than going through settings().
Sequence::Step Sequence::getStep(int step) const
{
    if (step < 0 || step >= numSteps)
        return {};
    std::array<float, 5> values{};
    loadAll(values, steps[static_cast<size_t>(step)]);
    return SequenceSettings::stepOf(values);
}

// Takes the value in the parameter's own units; convertTo0to1() snaps it to the legal range and
// yields the 0 to 1 form that the host call expects. The gesture calls must stay paired around the
// change, so that the host records it as one finished edit.
void Sequence::set(const juce::String& identifier, float newValue)
{
    auto* parameter = tree.getParameter(identifier);
    if (parameter == nullptr || !std::isfinite(newValue))
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(newValue));
    parameter->endChangeGesture();
}

// Leaves clock and tempo alone, so a running pattern can be swapped without stopping. An index
// outside the bank changes nothing.
void Sequence::load(int index)
{
    const auto& bank = patterns();
    if (index < 0 || index >= static_cast<int>(bank.size()))
        return;
    const Pattern& pattern = bank[static_cast<size_t>(index)];
    // Keys still waiting were played for the old pattern; left in place, the next applyCaptured()
    // would write them over the new one.
    clearCaptured();
    set("seqLength", static_cast<float>(pattern.length));
    set("seqDivision", static_cast<float>(pattern.division));
    set("seqRoot", static_cast<float>(pattern.root));
    set("seqSwing", static_cast<float>(pattern.swing));
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
            set(id(step, field),
                static_cast<float>(fieldOf(pattern.steps[static_cast<size_t>(step)], field)));
}

// Gives the index of the matching pattern in the bank, or a negative number when there is none, as
// makeDragClip() and the panel expect.
int Sequence::match() const
{
    return SequenceRules::match(settings());
}

// ---------------------------------------------------------------------------------------------
// Playback and capture

void Sequence::generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                        const juce::AudioPlayHead::PositionInfo* position)
{
    // A stopped sequencer reads its clock alone: an idle instance's block stays cheap.
    loadPatternWide(playing);
    // While the clock is stopped, the steps in playing may be out of date; they are read again in
    // the same block in which the clock starts.
    if (playing.clockPlays())
        loadSteps(playing);
    player.generate(out, numSamples, sampleRate, position, playing);
}

// The root goes along as it stands when the key is played, because a step's pitch is kept relative
// to the root.
void Sequence::captureInput(int key, int velocity)
{
    player.captureInput(key, velocity, root->load());
}

void Sequence::reset()
{
    player.reset();
}

void Sequence::applyCaptured()
{
    for (int step = 0; step < numSteps; ++step)
    {
        // Reading and emptying the slot in one exchange loses no key: one that arrives afterwards
        // stays in the slot for the next call, whereas a separate load and store could wipe it
        // out.
        const int slot = captured[static_cast<size_t>(step)].exchange(0);
        if (slot == 0)
            continue;
        const Step current = getStep(step);
        const Captured key = decode(slot, current.velocity);
        // Only fields that differ are written, so repeating the same key makes no host edits. A
        // key that changes octave and pitch makes two gestures.
        if (key.octave != current.octave)
            set(id(step, fieldOctave), static_cast<float>(key.octave));
        if (key.pitch != current.pitch)
            set(id(step, 0), static_cast<float>(key.pitch));
        if (key.velocity != current.velocity)
            set(id(step, 1), static_cast<float>(key.velocity));
    }
}

void Sequence::clearCaptured()
{
    for (auto& slot : captured)
        slot.exchange(0);
}

// Puts waiting keys into a copy of the state, so that a state taken before applyCaptured() has run
// still contains them. The slots are only loaded, not emptied, and the parameters stay as they
// are.
void Sequence::snapshotCaptured(juce::ValueTree& state) const
{
    auto store = [&state](const juce::String& identifier, int newValue)
    {
        // The tree keeps each parameter as a child with "id" and "value" properties. A parameter
        // without a child is skipped rather than added.
        auto child = state.getChildWithProperty("id", identifier);
        if (child.isValid())
            child.setProperty("value", newValue, nullptr);
    };
    for (int step = 0; step < numSteps; ++step)
    {
        const int slot = captured[static_cast<size_t>(step)].load();
        if (slot == 0)
            continue;
        const Captured key = decode(slot, getStep(step).velocity);
        store(id(step, 0), key.pitch);
        store(id(step, fieldOctave), key.octave);
        store(id(step, 1), key.velocity);
    }
}

// Looks only at the ids that identifiers() lists and stops at the first one that fails; other
// content of the state does not affect the answer.
bool Sequence::validState(const juce::ValueTree& state) const
{
    for (const auto& identifier : identifiers())
    {
        const auto* parameter = tree.getParameter(identifier);
        // Values taken over from the running instance are doubles; the framework's text for them
        // follows the global C++ locale.
        const auto& value = state.getChildWithProperty("id", identifier).getProperty("value");
        const auto text = value.isDouble() ? juce::String(decimalText(value)) : value.toString();
        if (parameter == nullptr || !accepts(*parameter, text))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pattern files

juce::File Sequence::patternFolder()
{
    return userFolder("Patterns");
}
juce::File Sequence::clipFolder()
{
    return userFolder("MIDI Clips");
}

juce::String Sequence::serialise() const
{
    return SequenceRules::serialise(settings());
}

bool Sequence::write(const juce::File& file) const
{
    const auto text = serialise();
    // The byte count leaves out the terminating zero, so the file ends with the last character of
    // the text.
    return writeThroughTemporary(file, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool Sequence::read(const juce::File& file)
{
    // The file is parsed into a local document first, and the parameters are touched only once the
    // whole text has been accepted.
    const auto bytes = readSmallFile(file, maxFileBytes);
    Document document;
    if (!bytes || !parse(bytes->getData(), bytes->getSize(), document))
        return false;
    apply(document);
    return true;
}

// Works like load(), but a document also carries a tempo. The clock setting is not part of it and
// stays as it is.
void Sequence::apply(const Document& document)
{
    clearCaptured();
    set("seqTempo", static_cast<float>(document.tempo));
    set("seqDivision", static_cast<float>(document.division));
    set("seqLength", static_cast<float>(document.length));
    set("seqRoot", static_cast<float>(document.root));
    set("seqSwing", static_cast<float>(document.swing));
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
            set(id(step, field),
                static_cast<float>(fieldOf(document.steps[static_cast<size_t>(step)], field)));
}

// ---------------------------------------------------------------------------------------------
// MIDI export

juce::MidiFile Sequence::midiFile() const
{
    return player.midiFile(settings());
}

bool Sequence::exportMidi(const juce::File& file) const
{
    juce::MemoryOutputStream bytes;
    // Format 1 is the multi-track kind of MIDI file. A failed conversion ends the expression
    // before the target file is touched.
    return midiFile().writeTo(bytes, 1) && writeThroughTemporary(file, bytes.getMemoryBlock());
}

// The clip's name holds a hash of its contents, so dragging an unchanged pattern again reuses its
// file, while an edited pattern gets a new one and a clip handed out earlier keeps its notes. Any
// failure gives an empty string.
juce::String Sequence::makeDragClip(const juce::File& folder) const
{
    if (folder.createDirectory().failed())
        return {};
    juce::MemoryBlock bytes;
    {
        // The clip is exported beside its final place and removed again; "Clip.mid" itself is never written.
        juce::TemporaryFile exported(folder.getChildFile("Clip.mid"));
        if (!exportMidi(exported.getFile()) || !exported.getFile().loadFileAsData(bytes))
            return {};
    }

    const int index = match();
    const juce::String base =
        index >= 0 ? patterns()[static_cast<size_t>(index)].name : "Orindel RQ58 II Pattern";
    auto target = folder.getChildFile(juce::File::createLegalFileName(base) + " " +
                                      juce::String::toHexString(fnv1a(bytes)) + ".mid");
    if (target.existsAsFile())
    {
        // The name alone is not enough, as the file may have been changed since or share its hash
        // with other contents. If the bytes differ, the existing file is kept and the clip goes
        // under an unused name beside it.
        if (const auto existing = readSmallFile(target, bytes.getSize()); existing && *existing == bytes)
            return target.getFullPathName();
        target = target.getNonexistentSibling(true);
    }
    return writeThroughTemporary(target, bytes) ? target.getFullPathName() : juce::String();
}

} // namespace nimbra
