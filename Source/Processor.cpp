#include "Processor.h"

#include "Editor.h"
#include "FactorySounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addSound(Layout& layout, const nimbra::Spec& spec, int versionHint)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{spec.id, versionHint}, spec.name,
        juce::NormalisableRange<float>(spec.min, spec.max, spec.interval, spec.skew), spec.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(spec.unit)));
}

void addEchoClock(Layout& layout)
{
    juce::StringArray names;
    for (const auto& time : nimbra::echoClock::times)
        names.add(time.name);
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{nimbra::echoClock::id, 3},
                                                            "Echo clock division", names, 0));
}

float sanitised(float value, const nimbra::Spec& spec)
{
    if (!std::isfinite(value))
        return spec.defaultValue;
    return std::clamp(value, spec.min, spec.max);
}

// A lock-free maximum: the editor zeroes the meters with an exchange, the block raises them.
void raise(std::atomic<float>& peak, float value)
{
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

float blockPeak(const juce::AudioBuffer<float>& audio, int channel)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(channel),
                                                                  audio.getNumSamples());
    return std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
}
} // namespace

NimbraProcessor::NimbraProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      tree(*this, nullptr, "MirrowenNimbra", layout()), harmony(tree), sequence(tree)
{
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        soundValues[i] = tree.getRawParameterValue(nimbra::specs[i].id);
    echoSync = tree.getRawParameterValue(nimbra::echoClock::id);
    seqClock = tree.getRawParameterValue("seqClock");
    seqTempo = tree.getRawParameterValue("seqTempo");
    for (std::size_t i = 0; i < chordGaps.size(); ++i)
        chordGaps[i] = tree.getRawParameterValue("chordGap" + juce::String(static_cast<int>(i) + 2));
    factory(0);
}

NimbraProcessor::~NimbraProcessor() = default;

Layout NimbraProcessor::layout()
{
    Layout result;
    for (std::size_t i = 0; i < nimbra::row::orbitDepth; ++i)
        addSound(result, nimbra::specs[i], 1);
    nimbra::Harmony::layout(result);
    nimbra::Sequence::layout(result);
    addEchoClock(result);
    // Registered last so that host indices of projects saved before it existed stay put.
    addSound(result, nimbra::specs[nimbra::row::orbitDepth], 4);
    return result;
}

nimbra::Vector NimbraProcessor::readValues() const
{
    nimbra::Vector values{};
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        values[i] = sanitised(soundValues[i]->load(std::memory_order_relaxed), nimbra::specs[i]);
    return values;
}

bool NimbraProcessor::factory(int index)
{
    const auto& sounds = nimbra::bank();
    if (index < 0 || index >= static_cast<int>(sounds.size()))
        return false;
    const auto& sound = sounds[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        if (i != nimbra::row::master)
            sequence.set(nimbra::specs[i].id, sound.values[i]);
    if (choice(echoSync, 18) != nimbra::echoClock::free)
        sequence.set(nimbra::echoClock::id, 0.0f);
    title(sound.name, index, sound.trimDb);
    return true;
}

void NimbraProcessor::title(const juce::String& name, int index, float trim)
{
    const juce::ScopedLock lock(soundLock);
    currentSoundName = name;
    factoryIndex.store(index);
    trimDb.store(trim);
    soundSerial.fetch_add(1);
}

juce::String NimbraProcessor::soundName() const
{
    const juce::ScopedLock lock(soundLock);
    return currentSoundName;
}

int NimbraProcessor::choice(const std::atomic<float>* value, int count) const
{
    const float raw = value->load(std::memory_order_relaxed);
    if (!std::isfinite(raw))
        return 0;
    return std::clamp(static_cast<int>(raw), 0, count - 1);
}

double NimbraProcessor::getTailLengthSeconds() const
{
    const int division = choice(echoSync, 18);
    if (division == nimbra::echoClock::free)
        return 150.0;
    return std::max(150.0, 0.075 * nimbra::echoClock::clockedMs(division, tempo.load()));
}

juce::AudioProcessorEditor* NimbraProcessor::createEditor()
{
    return new NimbraEditor(*this);
}

bool NimbraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannels() != 0)
        return false;
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

void NimbraProcessor::clearRouting()
{
    pendingCount = 0;
    sampleClock = 0;
    sequence.reset();
    keyboardState.reset();
    padState.reset();
    for (auto& channel : triggerCounts)
        channel.fill({});
    for (auto& word : soundingKeys)
        word.store(0);
    peakLeft.store(0.0f);
    peakRight.store(0.0f);
    voicesInUse.store(0);
}

void NimbraProcessor::prepareToPlay(double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 48000.0;
    engine.prepare(sampleRate, readValues(), trimDb.load());
    clearRouting();
    keyboardMidi.ensureSize(4096);
    padMidi.ensureSize(4096);
    sequenceMidi.ensureSize(32768);
}

void NimbraProcessor::reset()
{
    engine.reset();
    clearRouting();
}

bool NimbraProcessor::wantsHostPosition() const
{
    const int clock = choice(seqClock, 3);
    return clock == 2 || (clock == 0 && choice(echoSync, 18) != nimbra::echoClock::free);
}

double NimbraProcessor::clockTempo(const juce::AudioPlayHead::PositionInfo* position) const
{
    const double internal = seqTempo->load(std::memory_order_relaxed);
    const double fallback = std::isfinite(internal) && internal > 0.0 ? internal : 96.0;
    if (position == nullptr)
        return fallback;
    const auto bpm = position->getBpm();
    return bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0 ? *bpm : fallback;
}

void NimbraProcessor::processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    audio.clear();
    const int samples = audio.getNumSamples();
    if (audio.getNumChannels() == 0 || samples == 0)
        return;

    // The keyboard's notes join the host's as the same kind; a buffer of our own keeps
    // the host's buffer from growing on the audio thread.
    keyboardMidi.clear();
    keyboardState.processNextMidiBuffer(keyboardMidi, 0, samples, true);
    padMidi.clear();
    padState.processNextMidiBuffer(padMidi, 0, samples, true);

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (wantsHostPosition())
        if (auto* head = getPlayHead())
            position = head->getPosition();
    const auto* hostPosition = position.hasValue() ? &*position : nullptr;

    sequence.generate(sequenceMidi, samples, sampleRate, hostPosition);

    auto values = readValues();
    const int division = choice(echoSync, 18);
    if (division != nimbra::echoClock::free)
    {
        const double bpm = clockTempo(hostPosition);
        tempo.store(bpm, std::memory_order_relaxed);
        values[nimbra::row::echoTime] = static_cast<float>(nimbra::echoClock::clockedMs(division, bpm));
    }
    engine.parameters(values, trimDb.load(std::memory_order_relaxed));

    Block block{audio};
    mergeEvents(block, midi);
    renderUpTo(block, samples);
    midi.clear();
    publish(audio);
}

void NimbraProcessor::mergeEvents(Block& block, const juce::MidiBuffer& hostMidi)
{
    // Streams in the order that wins a tie: the host, the on-screen keyboard, pads, sequencer.
    struct Stream
    {
        juce::MidiBufferIterator at, end;
        int kind;
    };
    std::array<Stream, 4> streams{{{hostMidi.cbegin(), hostMidi.cend(), host},
                                   {keyboardMidi.cbegin(), keyboardMidi.cend(), host},
                                   {padMidi.cbegin(), padMidi.cend(), pads},
                                   {sequenceMidi.cbegin(), sequenceMidi.cend(), sequencer}}};
    for (;;)
    {
        Stream* earliest = nullptr;
        for (auto& stream : streams)
            if (stream.at != stream.end &&
                (earliest == nullptr || (*stream.at).samplePosition < (*earliest->at).samplePosition))
                earliest = &stream;
        if (earliest == nullptr)
            return;
        const auto event = *earliest->at;
        ++earliest->at;
        if (event.numBytes > 3)
            continue;
        renderUpTo(block, event.samplePosition);
        this->event(event.data, event.numBytes, earliest->kind);
    }
}

int NimbraProcessor::slotOf(int note, int kind)
{
    static constexpr std::array<int, 3> firstSlot{0, 128, 136};
    return firstSlot[static_cast<std::size_t>(kind)] + note;
}

void NimbraProcessor::event(const std::uint8_t* data, int size, int kind)
{
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xF0)
        return; // system messages carry no channel
    const int type = data[0] & 0xF0;
    const int channel = data[0] & 0x0F;
    const int first = size > 1 ? data[1] & 0x7F : 0;
    const int second = size > 2 ? data[2] & 0x7F : 0;
    switch (type)
    {
    case 0x90:
        if (size < 3)
            return;
        if (second > 0)
            noteOn(channel, first, second, kind);
        else
            noteOff(channel, first, kind);
        return;
    case 0x80:
        if (size >= 3)
            noteOff(channel, first, kind);
        return;
    case 0xB0:
        if (size < 3)
            return;
        engine.controller(channel, first, second);
        if (first == 120 || first == 123)
            allNotesOff(channel);
        return;
    case 0xE0:
        if (size >= 3)
            engine.bend(channel, first | (second << 7));
        return;
    case 0xD0:
        if (size >= 2)
            engine.pressure(channel, static_cast<float>(first) / 127.0f);
        return;
    default:
        return;
    }
}

void NimbraProcessor::noteOn(int channel, int note, int velocity, int kind)
{
    const int slot = slotOf(note, kind);
    if (slot >= numSlots)
        return;
    if (kind == host)
        sequence.captureInput(note, velocity);
    auto& count = triggerCounts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(slot)];
    const std::uint64_t serial = ++count.ons;
    const auto keys = harmony.notes(note, kind == pads ? note : -1);
    const float level = static_cast<float>(velocity) / 127.0f;
    if (keys.size() == 1)
        engine.noteOn(channel, keys.lowest(), level, slot, serial);
    else if (keys.size() > 1)
        startChord(channel, slot, serial, level, keys);
}

void NimbraProcessor::noteOff(int channel, int note, int kind)
{
    const int slot = slotOf(note, kind);
    if (slot >= numSlots)
        return;
    auto& count = triggerCounts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(slot)];
    if (count.offs >= count.ons)
        return;
    const std::uint64_t serial = ++count.offs;
    dropPending(channel, slot, serial, false);
    engine.releaseTrigger(channel, slot, serial);
}

void NimbraProcessor::allNotesOff(int channel)
{
    triggerCounts[static_cast<std::size_t>(channel)].fill({});
    dropPending(channel, 0, 0, true);
}

void NimbraProcessor::dropPending(int channel, int slot, std::uint64_t serial, bool anySlot)
{
    for (int i = 0; i < pendingCount;)
    {
        const auto& chord = pendingChords[static_cast<std::size_t>(i)];
        const bool matches = chord.channel == channel && (anySlot || (chord.slot == slot && chord.serial == serial));
        if (matches)
            pendingChords[static_cast<std::size_t>(i)] = pendingChords[static_cast<std::size_t>(--pendingCount)];
        else
            ++i;
    }
}

void NimbraProcessor::startChord(int channel, int slot, std::uint64_t serial, float velocity,
                                 discovery::KeySet keys)
{
    std::array<std::int64_t, 7> gaps{};
    for (std::size_t i = 0; i < gaps.size(); ++i)
    {
        const float seconds = chordGaps[i]->load(std::memory_order_relaxed);
        const double safe = std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, 30.0) : 0.0;
        gaps[i] = std::llround(safe * sampleRate);
    }

    PendingChord chord;
    chord.channel = channel;
    chord.slot = slot;
    chord.serial = serial;
    chord.velocity = velocity;
    std::int64_t due = sampleClock;
    int tone = 1;
    for (int key = keys.lowest(); key >= 0; key = keys.above(key), ++tone)
    {
        // Tone k waits gap k after tone k - 1; tones past the eighth keep the last gap.
        if (tone > 1)
            due += gaps[static_cast<std::size_t>(std::min(tone, 8) - 2)];
        if (due == sampleClock)
            engine.noteOn(channel, key, velocity, slot, serial);
        else if (chord.count < maxDelayedTones)
        {
            chord.due[static_cast<std::size_t>(chord.count)] = due;
            chord.key[static_cast<std::size_t>(chord.count)] = key;
            ++chord.count;
        }
    }
    if (chord.count > 0)
        queue(chord);
}

void NimbraProcessor::queue(const PendingChord& chord)
{
    auto entry = chord;
    entry.age = ++chordAge;
    if (pendingCount < maxPendingChords)
    {
        pendingChords[static_cast<std::size_t>(pendingCount++)] = entry;
        return;
    }
    auto oldest = std::min_element(pendingChords.begin(), pendingChords.end(),
                                   [](const auto& a, const auto& b) { return a.age < b.age; });
    *oldest = entry;
}

std::int64_t NimbraProcessor::samplesUntilDueTone() const
{
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < pendingCount; ++i)
    {
        const auto& chord = pendingChords[static_cast<std::size_t>(i)];
        earliest = std::min(earliest, chord.due[static_cast<std::size_t>(chord.next)]);
    }
    return earliest - sampleClock;
}

void NimbraProcessor::fireDueTones()
{
    for (int i = 0; i < pendingCount;)
    {
        auto& chord = pendingChords[static_cast<std::size_t>(i)];
        while (chord.next < chord.count && chord.due[static_cast<std::size_t>(chord.next)] <= sampleClock)
        {
            engine.noteOn(chord.channel, chord.key[static_cast<std::size_t>(chord.next)], chord.velocity,
                          chord.slot, chord.serial);
            ++chord.next;
        }
        if (chord.next >= chord.count)
            chord = pendingChords[static_cast<std::size_t>(--pendingCount)];
        else
            ++i;
    }
}

void NimbraProcessor::renderUpTo(Block& block, int position)
{
    const int end = std::clamp(position, block.done, block.audio.getNumSamples());
    while (block.done < end)
    {
        std::int64_t count = end - block.done;
        if (pendingCount > 0)
            count = std::clamp<std::int64_t>(samplesUntilDueTone(), 0, count);
        if (count > 0)
            renderSamples(block, static_cast<int>(count));
        else
            fireDueTones();
    }
}

void NimbraProcessor::renderSamples(Block& block, int count)
{
    auto& audio = block.audio;
    if (audio.getNumChannels() >= 2)
        engine.render(audio.getWritePointer(0, block.done), audio.getWritePointer(1, block.done), count);
    else
    {
        float* mono = audio.getWritePointer(0, block.done);
        for (int offset = 0; offset < count;)
        {
            const int piece = std::min(count - offset, static_cast<int>(scratchLeft.size()));
            engine.render(scratchLeft.data(), scratchRight.data(), piece);
            for (std::size_t i = 0; i < static_cast<std::size_t>(piece); ++i)
                mono[offset + static_cast<int>(i)] = (scratchLeft[i] + scratchRight[i]) * 0.5f;
            offset += piece;
        }
    }
    block.done += count;
    sampleClock += count;
}

void NimbraProcessor::publish(const juce::AudioBuffer<float>& audio)
{
    const auto keys = engine.soundingKeys();
    soundingKeys[0].store(keys.lo, std::memory_order_relaxed);
    soundingKeys[1].store(keys.hi, std::memory_order_relaxed);
    voicesInUse.store(engine.voicesInUse(), std::memory_order_relaxed);
    const int channels = audio.getNumChannels();
    raise(peakLeft, blockPeak(audio, 0));
    raise(peakRight, blockPeak(audio, std::min(channels, 2) - 1));
}

void NimbraProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    auto state = tree.copyState();
    state.setProperty("version", 4, nullptr);
    state.setProperty("editorWidth", editorWidth.load(), nullptr);
    state.setProperty("sound", soundName(), nullptr);
    state.setProperty("factory", factoryIndex.load(), nullptr);
    state.setProperty("trimDb", trimDb.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void NimbraProcessor::setStateInformation(const void* data, int size)
{
    auto xml = getXmlFromBinary(data, size);
    if (xml == nullptr || !xml->hasTagName(tree.state.getType()))
        return;
    tree.replaceState(juce::ValueTree::fromXml(*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NimbraProcessor();
}
