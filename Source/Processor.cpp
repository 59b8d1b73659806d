/*
 * Connects the plugin host to the synth engine: it builds the parameter order, plays notes,
 * publishes meters, and saves and restores sounds and sessions. In a block, parameter inputs,
 * tuning and expression settings are handed over first, then four event streams are merged by time
 * and the engine renders up to each event. Chord tones that start later wait in a queue timed by a
 * running sample counter. Values cross between threads through atomics, with one lock for the
 * sound's title and another for the tuning. A stored state is checked in full on a copy before it
 * changes anything.
 */
#include "Processor.h"

#include "Decimal.h"
#include "FactorySounds.h"
#include "Xml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Group = juce::AudioProcessorParameterGroup;

std::unique_ptr<Group> group(const juce::String& id, const juce::String& name)
{
    // The last argument is the separator a wrapper puts between group names when it builds a path
    // for nested groups.
    return std::make_unique<Group>(id, name, "|");
}

std::unique_ptr<juce::AudioParameterFloat> soundParameter(const nimbra::Spec& spec)
{
    // The version hint comes with the row because Audio Unit builds sort parameters by it;
    // changing the hint of an existing row would move parameters in those hosts.
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{spec.id, spec.origin.versionHint}, spec.name,
        juce::NormalisableRange<float>(spec.min, spec.max, spec.interval, spec.skew), spec.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(spec.unit));
}

// The editor's section of a sound row, which gives its group: a page, one of the Space page's
// module pairs, the output slider or the Flight pad.
std::pair<juce::String, juce::String> sectionOf(const nimbra::Dial& dial)
{
    switch (dial.place)
    {
    case nimbra::Place::layers:
        return {"soundLayers", "Layers"};
    case nimbra::Place::motion:
        return {"soundMotion", "Motion"};
    case nimbra::Place::space:
    {
        const auto& left = nimbra::moduleOf(nimbra::spaceModule(dial.pair, 0));
        const auto& right = nimbra::moduleOf(nimbra::spaceModule(dial.pair, 1));
        // The ids count from one while the table counts from zero, so pair 0 becomes soundSpace1.
        return {"soundSpace" + juce::String(dial.pair + 1),
                juce::String("Space: ") + left.name + ", " + right.name};
    }
    case nimbra::Place::output:
        return {"soundOutput", "Output"};
    case nimbra::Place::flight:
        return {"soundFlight", "Flight path"};
    }
    // Reached only when the place is none of the cases above. There is no default label, so a
    // compiler can warn when a new place has no section.
    return {};
}

// The sound rows that open the host's order, grouped by section. A group holds one run of the
// registration order (the framework numbers parameters group by group), and the table's sections
// follow each other in that order.
std::unique_ptr<Group> soundGroup()
{
    auto sound = group("sound", "Sound");
    std::unique_ptr<Group> section;
    for (const auto& spec : nimbra::specs)
    {
        if (spec.origin.hostOrder != nimbra::HostOrder::leading)
            continue;
        const auto [id, name] = sectionOf(spec.dial);
        // A section begins whenever the id differs from the previous row's, not when the id is
        // new. Rows of one section must therefore stay together in the table, or two groups with
        // the same id would be made.
        if (section == nullptr || section->getID() != id)
        {
            if (section != nullptr)
                sound->addChild(std::move(section));
            section = group(id, name);
        }
        section->addChild(soundParameter(spec));
    }
    // The loop hands over a section only when the next one begins, so the last one is still held
    // here.
    sound->addChild(std::move(section));
    return sound;
}

// The echo clock and the rows that joined after every other parameter keep their places at the
// end of the order, so they have a group of their own there.
std::unique_ptr<Group> laterSoundGroup()
{
    juce::StringArray names;
    // The order of the names sets the choice's index, and states store that index as a number.
    // Reordering the times would change the division a saved sound gets.
    for (const auto& time : nimbra::echoClock::times)
        names.add(time.name);
    auto later = group("soundLater", "Sound: echo clock and orbit");
    later->addChild(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{nimbra::echoClock::id, 3},
                                                                 "Echo clock division", names, 0));
    for (const auto& spec : nimbra::specs)
        if (spec.origin.hostOrder == nimbra::HostOrder::trailing)
            later->addChild(soundParameter(spec));
    return later;
}

float sanitised(float value, const nimbra::Spec& spec)
{
    // NaN has to be caught before the clamp, whose comparisons it would pass unchanged. An
    // infinite value also becomes the default, not the nearer limit.
    if (!std::isfinite(value))
        return spec.defaultValue;
    return std::clamp(value, spec.min, spec.max);
}

// A lock-free maximum: the editor zeroes the meters with an exchange, the block raises them.
void raise(std::atomic<float>& peak, float value)
{
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored a value at
    // least as high. If the editor zeroes the meter in between, the exchange fails against the old
    // value and the peak is raised again from zero. A NaN is never stored, since its comparison is
    // false.
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

float blockPeak(const juce::AudioBuffer<float>& audio, int channel)
{
    const auto range =
        juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(channel), audio.getNumSamples());
    // Both ends count, since the loudest sample may be negative: a block between -0.8 and 0.5 has
    // a peak of 0.8.
    return std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
}

// Controller 74's value 0..127 as a timbre -1..1, centred on 64.
float timbreAmount(int value)
{
    // There are 64 steps below the centre and 63 above it, so each half has its own divisor: 0
    // gives -64/64 = -1, 64 gives 0 and 127 gives 63/63 = 1.
    return static_cast<float>(value - 64) / (value < 64 ? 64.0f : 63.0f);
}

// The framework writes doubles in the global C++ locale ("0,5" once a host has set a German
// one); ours are written as text first, always with a ".".
void writeDecimalsAsText(juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        // Only doubles are rewritten; whole numbers and texts stay as they are. Setting a property
        // that already exists keeps its place, so the loop's index stays right.
        if (const auto value = tree.getProperty(name); value.isDouble())
            tree.setProperty(name, juce::String(nimbra::decimalText(static_cast<double>(value))), nullptr);
    }
    // The loop variable is a handle to the shared node, not a copy of its contents, so the change
    // reaches the caller's tree. Callers pass a detached snapshot to keep the live parameters out
    // of it.
    for (auto child : tree)
        writeDecimalsAsText(child);
}
} // namespace

NimbraProcessor::NimbraProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      tree(*this, nullptr, "MirrowenNimbra", layout()), harmony(tree), sequence(tree),
      learn(*this, learnDefaults())
{
    // The pointers to the parameters' atomics are looked up once, so the audio thread reads values
    // without a search by id.
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        soundValues[i] = tree.getRawParameterValue(nimbra::specs[i].id);
    echoSync = tree.getRawParameterValue(nimbra::echoClock::id);
    seqClock = tree.getRawParameterValue("seqClock");
    seqTempo = tree.getRawParameterValue("seqTempo");
    // Needs `echoSync` from above, which `factory` reads to decide whether the echo clock has to
    // be turned off.
    factory(0);
    // A program number beyond the bank does nothing, since `factory` refuses the index.
    learn.onProgram = [this](int program) { factory(program); };
    learn.useDefaults();
}

NimbraProcessor::~NimbraProcessor() = default;

Layout NimbraProcessor::layout()
{
    Layout result;
    // These four groups in this order make up the host's parameter list. A parameter added
    // anywhere but at the end shifts the index of all that follow, which breaks automation in
    // hosts that address parameters by index.
    result.add(soundGroup(), nimbra::Harmony::group(), nimbra::Sequence::group(), laterSoundGroup());
    return result;
}

nimbra::Vector NimbraProcessor::readValues() const
{
    return sanitisedValues(rawValues());
}

nimbra::Vector NimbraProcessor::rawValues() const
{
    // Each value is loaded on its own, so a change of many parameters, such as a sound load, may
    // be seen half done; the next block picks up the rest.
    nimbra::Vector raw;
    // Read after every block: the loop's own steps would cost as much as the reads.
#pragma GCC unroll 42
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        raw[i] = soundValues[i]->load(std::memory_order_relaxed);
    return raw;
}

nimbra::Vector NimbraProcessor::sanitisedValues(const nimbra::Vector& raw)
{
    nimbra::Vector values;
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        values[i] = sanitised(raw[i], nimbra::specs[i]);
    return values;
}

NimbraProcessor::ParameterInputs
NimbraProcessor::parameterInputs(const juce::AudioPlayHead::PositionInfo* hostPosition)
{
    // Gathers everything the engine's values are made from, so that `processBlock` can compare it
    // with the last block's and skip the conversion when nothing moved.
    ParameterInputs inputs{rawValues()};
    learn.overlay(inputs.raw); // the learned values the host has not taken yet
    inputs.division = choice(echoSync, 18);
    if (inputs.division != nimbra::echoClock::free)
    {
        const double bpm = clockTempo(hostPosition);
        // Kept for `getTailLengthSeconds`, which needs the tempo but is given no host position to
        // read it from.
        tempo.store(bpm, std::memory_order_relaxed);
        inputs.clockedEchoMs = static_cast<float>(nimbra::echoClock::clockedMs(inputs.division, bpm));
    }
    inputs.trimDb = trimDb.load(std::memory_order_relaxed);
    return inputs;
}

nimbra::Vector NimbraProcessor::valuesFrom(const ParameterInputs& inputs)
{
    auto values = sanitisedValues(inputs.raw);
    // Written after the range check, so the clocked time replaces the dial's value and is not
    // clamped to the dial's range here.
    if (inputs.division != nimbra::echoClock::free)
        values[nimbra::row::echoTime] = inputs.clockedEchoMs;
    return values;
}

// Loads a bank sound by setting its parameters one by one. An index outside the bank returns false
// and changes nothing.
bool NimbraProcessor::factory(int index)
{
    const auto& sounds = nimbra::bank();
    if (index < 0 || index >= static_cast<int>(sounds.size()))
        return false;
    const auto& sound = sounds[static_cast<std::size_t>(index)];
    // The master volume is skipped, so stepping through sounds leaves the user's level alone; each
    // sound's own loudness is handled by its trim.
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        if (i != nimbra::row::master)
            sequence.set(nimbra::specs[i].id, sound.values[i]);
    // With a division left on, `valuesFrom` would replace the echo time that was just loaded.
    if (choice(echoSync, 18) != nimbra::echoClock::free)
        sequence.set(nimbra::echoClock::id, 0.0f);
    title(sound.name, index, sound.trimDb);
    return true;
}

void NimbraProcessor::title(const juce::String& name, int index, float trim)
{
    // `snapshot` holds the same lock, so it can't save the name of one sound with the index or
    // trim of another. Index and trim are atomics as well because the audio thread reads the trim
    // without locking. The serial goes up last, so a reader that sees a new number finds the new
    // values behind it.
    const juce::ScopedLock lock(soundLock);
    currentSoundName = name;
    factoryIndex.store(index);
    trimDb.store(trim);
    soundSerial.fetch_add(1);
}

void NimbraProcessor::inspire()
{
    const int count = static_cast<int>(nimbra::bank().size());
    auto& random = juce::Random::getSystemRandom();
    const int current = factoryIndex.load();
    // With a single sound the draw below would ask for a number below zero choices. A current
    // index below zero marks a sound that isn't from the bank, and then every index may be drawn.
    // With 5 sounds and number 3 current, 3 + 1 + (0 to 3) modulo 5 gives 4, 0, 1 or 2.
    if (count < 2)
        return;
    // From a factory sound every other one is equally likely and the current one never comes.
    factory(current < 0 ? random.nextInt(count) : (current + 1 + random.nextInt(count - 1)) % count);
}

void NimbraProcessor::evolve()
{
    auto& random = juce::Random::getSystemRandom();
    // Draws a signed step whose size never falls below `base`: step(0.09, 0.10) moves by 0.09 to
    // 0.19, up or down.
    const auto step = [&random](float base, float range)
    {
        const bool up = random.nextBool();
        const float size = random.nextFloat();
        return (up ? 1.0f : -1.0f) * (base + range * size);
    };
    // Related dials share one draw and so move together: a colour step of 0.1 moves the spectrum
    // by 0.1 and the cutoff by 0.065. The period has a negative factor and moves against the
    // drift, so a motion step of 0.2 changes it by -0.09.
    const float colour = step(0.09f, 0.10f), motion = step(0.10f, 0.12f), space = step(0.06f, 0.08f);
    const std::array<std::pair<const char*, float>, 7> moves{{{"spectrum", colour},
                                                              {"cutoff", 0.65f * colour},
                                                              {"drift", motion},
                                                              {"wander", 0.75f * motion},
                                                              {"period", -0.45f * motion},
                                                              {"space", space},
                                                              {"bloom", 0.75f * space}}};
    for (const auto& [id, delta] : moves)
    {
        auto* parameter = tree.getParameter(id);
        // Works on the normalised value. From 0.05, a step of -0.15 gives -0.10 and so 0.10; from
        // 0.95, a step of 0.15 gives 1.10 and so 2 - 1.10 = 0.90. One reflection is enough because
        // the largest step is 0.22.
        float value = std::abs(parameter->getValue() + delta); // reflect at both ends
        if (value > 1.0f)
            value = 2.0f - value;
        // The gesture tells the host that a user's edit begins and ends here, which automation in
        // touch or latch mode relies on.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(value);
        parameter->endChangeGesture();
    }
    auto name = soundName();
    // The suffix is added once, however often the sound is evolved.
    if (!name.endsWith(" / Evolved"))
        name += " / Evolved";
    // The index -1 says the sound no longer matches the bank. The trim stays, since the result is
    // still built on the sound it belonged to.
    title(name, -1, trimDb.load());
}

void NimbraProcessor::applyEffect(nimbra::Effect module, int preset)
{
    // `preset` counts from zero here, while `recogniseEffect` answers from one.
    if (!nimbra::hasPresets(module) || preset < 0 || preset >= 8)
        return;
    const auto& group = nimbra::moduleOf(module);
    const auto& chosen = group.presets[static_cast<std::size_t>(preset)];
    // A module's dials are neighbouring rows of the table, starting at `group.first`, and the
    // preset's values follow the same order.
    for (int i = 0; i < group.count; ++i)
        sequence.set(nimbra::specs[static_cast<std::size_t>(group.first + i)].id,
                     chosen.values[static_cast<std::size_t>(i)]);
    // The preset's clock has to come along, because a division left from before would override the
    // echo time set in the loop.
    if (module == nimbra::Effect::echo)
        sequence.set(nimbra::echoClock::id, static_cast<float>(chosen.clock));
}

// Returns the matching preset's number from one, or 0 for none, so preset 2 set by `applyEffect`
// reads back as 3. If two presets are alike, the first one is reported.
int NimbraProcessor::recogniseEffect(nimbra::Effect module) const
{
    if (!nimbra::hasPresets(module))
        return 0;
    const auto& group = nimbra::moduleOf(module);
    const bool echo = module == nimbra::Effect::echo;
    const int clock = static_cast<int>(echoSync->load());
    for (std::size_t k = 0; k < group.presets.size(); ++k)
    {
        const auto& preset = group.presets[k];
        bool matches = !echo || clock == preset.clock;
        for (int i = 0; i < group.count && matches; ++i)
        {
            const auto row = static_cast<std::size_t>(group.first + i);
            const float current = soundValues[row]->load();
            // A parameter snaps to its interval, so a preset value between two steps can end up
            // half a step away. The tolerance is slightly more than that: an interval of 0.01
            // allows 0.0051 + 0.00001. For a row without an interval only the small constant
            // remains, which absorbs rounding.
            matches = std::abs(current - preset.values[static_cast<std::size_t>(i)]) <=
                      0.51f * nimbra::specs[row].interval + 0.00001f;
        }
        if (matches)
            return static_cast<int>(k) + 1;
    }
    return 0;
}

juce::String NimbraProcessor::soundName() const
{
    // The string is copied under the lock, since `title` may replace it from another thread.
    const juce::ScopedLock lock(soundLock);
    return currentSoundName;
}

int NimbraProcessor::choice(const std::atomic<float>* value, int count) const
{
    const float raw = value->load(std::memory_order_relaxed);
    // Converting NaN or an infinity to int is undefined, so these become 0 first. Anything else is
    // cut to a whole number and held in range: with a count of 3, a stored 7 gives 2.
    if (!std::isfinite(raw))
        return 0;
    return std::clamp(static_cast<int>(raw), 0, count - 1);
}

double NimbraProcessor::getTailLengthSeconds() const
{
    const int division = choice(echoSync, 18);
    if (division == nimbra::echoClock::free)
        return 150.0;
    // The clocked time is in milliseconds, so the factor allows 75 echo times in seconds. A 4000
    // ms echo gives 300 s, and up to 2000 ms the 150 s minimum holds.
    return std::max(150.0, 0.075 * nimbra::echoClock::clockedMs(division, tempo.load()));
}

bool NimbraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // An instrument takes no audio, so a layout with main input channels is refused. A mono output
    // is accepted because `renderSamples` folds the engine's two channels into one.
    if (layouts.getMainInputChannels() != 0)
        return false;
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

void NimbraProcessor::clearRouting()
{
    // With `rested` false, the next block hands the engine its values even if no input changed;
    // the unknown division makes it work them out afresh.
    rested = false;
    lastInputs.division = ParameterInputs::unknown;
    // Due times are counted on `sampleClock`, so the queue has to be emptied whenever the clock
    // goes back to zero. A tone kept from before would wait for a time on the old count.
    pendingCount = 0;
    sampleClock = 0;
    sequence.reset();
    keyboardState.reset();
    padState.reset();
    keyboardNotes.clear();
    padNotes.clear();
    // With the counts at zero, a note-off that arrives for a note started earlier is ignored by
    // `noteOff`.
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
    // A rate that is zero, negative, NaN or infinite is replaced, because chord gaps are turned
    // into sample counts with it.
    sampleRate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 48000.0;
    engine.prepare(sampleRate, readValues(), trimDb.load());
    clearRouting();
    // Storage is reserved here so that filling these buffers in a block need not allocate while
    // the events fit.
    keyboardMidi.ensureSize(nimbra::ScreenNotes::blockBytes);
    padMidi.ensureSize(nimbra::ScreenNotes::blockBytes);
    sequenceMidi.ensureSize(32768);
    if (wrapperType == wrapperType_LV2)
        announceValuesUnlikeTheDescription();
}

// The LV2 wrapper tells its host only of changes it hears after it starts listening, which is after
// the constructor applied sound 0 and before it prepares the processor; without this, a host would
// show the described defaults until each value next changed. Only values that differ from the
// description are told: the host shows the others rightly already, and a report of one would race
// with a value the host sets while the first block runs, which some hosts then replace by the
// report.
void NimbraProcessor::announceValuesUnlikeTheDescription()
{
    for (auto* parameter : getParameters())
        if (parameter->getValue() != parameter->getDefaultValue())
            parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

// A restore tells only the values it changes. Hosts that make a new instance and restore the old
// one's state into it (the framework's own host does so each time it prepares) keep the view they
// had, which can hold values the old instance changed but never got to report.
void NimbraProcessor::announceEveryValue()
{
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

void NimbraProcessor::reset()
{
    // Engine and routing are cleared together. Voices that outlived the trigger counts could not
    // be released, since their note-offs would be ignored.
    engine.reset();
    clearRouting();
}

bool NimbraProcessor::wantsHostPosition() const
{
    // The host is asked only when its tempo can matter: in clock mode 2 always, in mode 0 only for
    // a clocked echo. In mode 1 no position is passed on, so a clocked echo follows the internal
    // tempo.
    const int clock = choice(seqClock, 3);
    return clock == 2 || (clock == 0 && choice(echoSync, 18) != nimbra::echoClock::free);
}

double NimbraProcessor::clockTempo(const juce::AudioPlayHead::PositionInfo* position) const
{
    // The host's tempo comes first, then the sequencer's own, then 96. Each is taken only if
    // finite and above zero, so the result is too.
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
    const int samples = audio.getNumSamples();
    // Leaves before any queue is read, so keyboard and pad notes wait for the next block that has
    // samples.
    if (audio.getNumChannels() == 0 || samples == 0)
        return;
    // The engine writes every sample of the first two channels, or the buffer is cleared at rest.
    for (int channel = 2; channel < audio.getNumChannels(); ++channel)
        audio.clear(channel, 0, samples);

    // The keyboard's notes join the host's as the same kind; a buffer of our own keeps
    // the host's buffer from growing on the audio thread.
    keyboardMidi.clear();
    keyboardNotes.takeInto(keyboardMidi, samples);
    padMidi.clear();
    padNotes.takeInto(padMidi, samples);

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    // `hostPosition` points into `position`, which therefore has to live until the end of the
    // block. It is null if no position was wanted or the host gave none.
    if (wantsHostPosition())
        if (auto* head = getPlayHead())
            position = head->getPosition();
    const auto* hostPosition = position.hasValue() ? &*position : nullptr;

    sequence.generate(sequenceMidi, samples, sampleRate, hostPosition);

    learn.beginBlock();
    // The same inputs give the same values; an engine left at rest by the last block would take
    // them as a no-op.
    const auto inputs = parameterInputs(hostPosition);
    // Comparing bytes makes a NaN equal to itself, where comparing floats would see a change in
    // every block. A field added to the struct must leave no padding, whose bytes could differ
    // between equal inputs.
    const bool sameInputs = std::memcmp(&inputs, &lastInputs, sizeof inputs) == 0;
    if (!sameInputs)
    {
        lastInputs = inputs;
        lastValues = valuesFrom(inputs);
    }
    if (!rested || !sameInputs)
        engine.parameters(lastValues, inputs.trimDb);
    // A table published by `setTuning` is taken here, before this block's events, so that new
    // notes find it in place.
    if (const auto* table = tuningForAudio.take())
        engine.tune(*table);
    followMpeSettings();

    const bool events = anyEvents(midi);
    // Decided after parameters, tuning and expression settings were handed over, so changes made
    // during silence are not lost.
    rested = nothingToRender(events, samples);
    if (rested)
    {
        audio.clear();
        // The clock also runs through silent blocks, so it keeps counting every sample the host
        // asks for.
        sampleClock += samples;
        publishSilence();
        return;
    }

    // Only events read the harmony (keys, chords, learned knobs); a block without one skips the
    // snapshot and the merge.
    Block block{audio};
    if (events)
    {
        harmonySettings = harmony.settings();
        learn.overlay(harmonySettings);
        mergeEvents(block, midi);
    }
    // Renders what is left after the last event, or the whole block if there was none.
    renderUpTo(block, samples);
    // The notes have been used up; left in the buffer, they could travel on as this plugin's MIDI
    // output. The resting path above has no need of this, since its buffer is empty.
    midi.clear();
    publish(audio);
}

// A learned knob's value takes effect at its own sample: the engine glides from there, and the
// next key is read with the new harmony.
void NimbraProcessor::followLearnedValues(nimbra::MidiLearn::Moved moved)
{
    if (moved.harmony)
        learn.overlay(harmonySettings);
    if (!moved.sound)
        return;
    // `lastInputs` is updated along with the values, so the next block compares against what the
    // engine really holds. Division, clocked echo time and trim keep what they had at the start of
    // the block.
    lastInputs.raw = rawValues();
    learn.overlay(lastInputs.raw);
    lastValues = valuesFrom(lastInputs);
    engine.parameters(lastValues, lastInputs.trimDb);
}

void NimbraProcessor::mergeEvents(Block& block, const juce::MidiBuffer& hostMidi)
{
    // Streams in the order that wins a tie: the host, the on-screen keyboard, pads, sequencer.
    struct Stream
    {
        juce::MidiBufferIterator at, end;
        int kind;
    };
    // The comparison below is strict, so at equal positions the earlier entry goes first: of a
    // host note and a sequencer note at sample 64, the host's is played first. The on-screen
    // keyboard counts as host and shares its note slots.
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
        // The event's data still lies in its buffer, so none of the four buffers may change before
        // the loop ends.
        const auto event = *earliest->at;
        ++earliest->at;
        // Only messages of up to three bytes are understood by `event`; longer ones, such as
        // system exclusive data, are skipped.
        if (event.numBytes > 3)
            continue;
        // The audio before the event is rendered first, so the event takes effect at its own
        // sample. Two events at one position have no audio between them.
        renderUpTo(block, event.samplePosition);
        this->event(event.data, event.numBytes, earliest->kind);
    }
}

// Gives each source its own range, so the same note from two sources is held and released
// separately. Kind 0 has slots 0 to 127, kind 1 the eight from 128, and kind 2 starts at 136,
// which puts its note 60 at 196. Notes of kind 1 must stay within 0 to 7, or they would land in
// the next range.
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
    // A missing data byte reads as 0 here; each case checks the size itself before it relies on
    // one.
    const int first = size > 1 ? data[1] & 0x7F : 0;
    const int second = size > 2 ? data[2] & 0x7F : 0;
    switch (type)
    {
    case 0x90:
        if (size < 3)
            return;
        // In MIDI, a note-on with velocity 0 is a note-off.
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
        controller(channel, first, second);
        followLearnedValues(learn.control(channel, first, second));
        return;
    case 0xC0:
        // Pads and the sequencer can't change the sound; only events of the host's kind can.
        if (size >= 2 && kind == host)
            learn.program(first);
        return;
    case 0xE0:
        // Two 7-bit halves, the low one first, make a bend from 0 to 16383; the bytes 0 and 64
        // give the centre, 8192.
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

void NimbraProcessor::channelController(int channel, int number, int value)
{
    engine.controller(channel, number, value);
    // Controllers 120 and 123 end all sound and all notes. The engine can't know of chord tones
    // still waiting in the queue, so these are dropped here, or they would start after the stop.
    if (number == 120 || number == 123)
        allNotesOff(channel);
}

void NimbraProcessor::controller(int channel, int number, int value)
{
    if (liveMpe.on)
    {
        // The zone logic sees the message first, since it may change which channels belong
        // together. Any change sends new routes to the engine, but only a new layout goes back
        // into the shared word.
        if (const auto change = zones.controller(liveMpe, channel, number, value);
            change != nimbra::MpeZones::Change::none)
        {
            engine.route(zones.routes(liveMpe));
            if (change == nimbra::MpeZones::Change::layout)
                publishZones();
        }
        // With MPE on, controller 74 is a channel's timbre and goes no further; with it off, it
        // reaches the engine as an ordinary controller.
        if (number == 74)
        {
            engine.timbre(channel, timbreAmount(value));
            return;
        }
        // What the master channel sends holds for every note of its zone.
        if (nimbra::MpeZones::masterOf(liveMpe, channel) == channel)
        {
            // Every member gets the message as if it were its own, so stop messages also drop the
            // members' waiting chord tones. The call at the end then serves the master channel
            // itself. If first lies above last, no member is served.
            const auto [first, last] = nimbra::MpeZones::membersOf(liveMpe, channel);
            for (int member = first; member <= last; ++member)
                channelController(member, number, value);
        }
    }
    channelController(channel, number, value);
}

void NimbraProcessor::followMpeSettings()
{
    // Most blocks find the word they compared last.
    const auto word = mpeWord.load(std::memory_order_relaxed);
    if (comparedMpeWord == word)
        return;
    comparedMpeWord = word;
    const auto settings = nimbra::MpeSettings::unpacked(word);
    // A new word need not mean new settings: after `publishZones` it holds zone sizes that
    // `liveMpe` already has.
    if (settings == liveMpe)
        return;
    // Once MPE is off, controller 74 no longer reaches the timbre, so an amount left on a channel
    // would stay there. This has to happen before `liveMpe` is replaced, since it compares the old
    // switch with the new one.
    if (liveMpe.on && !settings.on)
        for (int channel = 0; channel < nimbra::Engine::numChannels; ++channel)
            engine.timbre(channel, 0.0f);
    liveMpe = settings;
    engine.route(zones.routes(liveMpe));
}

// The zone sizes a configuration message set, into the shared word; the switch and the timbre
// target stay as the message thread left them.
void NimbraProcessor::publishZones()
{
    // If the message thread stores a change between load and exchange, the exchange fails and
    // reloads the word. The zone sizes are then put into the newer settings, so neither side's
    // change is lost.
    auto word = mpeWord.load(std::memory_order_relaxed);
    for (;;)
    {
        auto settings = nimbra::MpeSettings::unpacked(word);
        settings.lowerMembers = liveMpe.lowerMembers;
        settings.upperMembers = liveMpe.upperMembers;
        if (mpeWord.compare_exchange_weak(word, settings.packed(), std::memory_order_relaxed))
            return;
    }
}

template <typename Change>
void NimbraProcessor::changeMpe(Change change)
{
    // `change` runs again after each failed exchange, so it may alter nothing but the settings it
    // is given. The audio thread picks up the result in `followMpeSettings` at a later block.
    auto word = mpeWord.load();
    for (;;)
    {
        auto settings = nimbra::MpeSettings::unpacked(word);
        change(settings);
        if (mpeWord.compare_exchange_weak(word, settings.packed()))
            return;
    }
}

void NimbraProcessor::setMpe(const nimbra::MpeSettings& settings)
{
    // Settings that are not valid are ignored without a report, and the ones in force stay.
    if (settings.valid())
        changeMpe([&settings](auto& s) { s = settings; });
}

void NimbraProcessor::switchMpe(bool on)
{
    changeMpe([on](auto& s) { s.on = on; });
}

void NimbraProcessor::setTimbreTarget(nimbra::TimbreTarget target)
{
    changeMpe([target](auto& s) { s.timbre = target; });
}

nimbra::MpeSettings NimbraProcessor::mpe() const
{
    return nimbra::MpeSettings::unpacked(mpeWord.load());
}

// Starts one key or a chord for a trigger. The serial numbers the presses of a slot, so repeated
// presses pair up in order: two note-ons get 1 and 2, and the first note-off releases 1.
void NimbraProcessor::noteOn(int channel, int note, int velocity, int kind)
{
    const int slot = slotOf(note, kind);
    if (slot >= numSlots)
        return;
    // The key as played is captured, before the harmony turns it into other keys.
    if (kind == host)
        sequence.captureInput(note, velocity);
    auto& count = triggerCounts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(slot)];
    const std::uint64_t serial = ++count.ons;
    const auto keys = harmonySettings.notes(note, kind == pads ? note : -1);
    const float level = static_cast<float>(velocity) / 127.0f;
    // An empty key set sounds nothing, yet the press was counted, so its note-off still pairs up.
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
    // A note-off without an open note-on is ignored. If it were counted, offs would run ahead and
    // the pairing of later notes would slip.
    if (count.offs >= count.ons)
        return;
    const std::uint64_t serial = ++count.offs;
    // Tones of the chord that haven't started yet must go as well, or they would begin after the
    // key was let go.
    dropPending(channel, slot, serial, false);
    engine.releaseTrigger(channel, slot, serial);
}

void NimbraProcessor::allNotesOff(int channel)
{
    // Both counts restart at zero, so note-offs still to come for the stopped notes are ignored.
    // Slot and serial mean nothing in the call below, which drops the channel's whole queue.
    triggerCounts[static_cast<std::size_t>(channel)].fill({});
    dropPending(channel, 0, 0, true);
}

void NimbraProcessor::dropPending(int channel, int slot, std::uint64_t serial, bool anySlot)
{
    for (int i = 0; i < pendingCount;)
    {
        const auto& chord = pendingChords[static_cast<std::size_t>(i)];
        const bool matches =
            chord.channel == channel && (anySlot || (chord.slot == slot && chord.serial == serial));
        // The last entry fills the gap, so `i` stays where it is and the moved entry is checked
        // next. The order of the queue carries no meaning; `age` tells which chord is older.
        if (matches)
            pendingChords[static_cast<std::size_t>(i)] =
                pendingChords[static_cast<std::size_t>(--pendingCount)];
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
        const float seconds = harmonySettings.gaps[i];
        // A gap that isn't finite counts as none, and the rest are held to 0 to 30 seconds. At
        // 48000 Hz a gap of 0.05 s becomes 2400 samples.
        const double safe =
            std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, 30.0) : 0.0;
        gaps[i] = std::llround(safe * sampleRate);
    }

    PendingChord chord;
    chord.channel = channel;
    chord.slot = slot;
    chord.serial = serial;
    chord.velocity = velocity;
    // The block has been rendered up to the note's own sample, so the clock now reads the moment
    // of the key press.
    std::int64_t due = sampleClock;
    int tone = 1;
    for (int key = keys.lowest(); key >= 0; key = keys.above(key), ++tone)
    {
        // Tone k waits gap k after tone k - 1; tones past the eighth keep the last gap.
        if (tone > 1)
            due += gaps[static_cast<std::size_t>(std::min(tone, 8) - 2)];
        // Gaps of 0, 100 and 0 samples start the first two of four tones at once and queue the
        // other two for 100 samples later. Due times never decrease, so `next` alone can walk
        // through them. Tones beyond `maxDelayedTones` are left out.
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
    // Reached only with a full queue: the chord that has waited longest gives way to the new one,
    // and its remaining tones don't sound.
    auto oldest = std::min_element(pendingChords.begin(), pendingChords.end(),
                                   [](const auto& a, const auto& b) { return a.age < b.age; });
    *oldest = entry;
}

std::int64_t NimbraProcessor::samplesUntilDueTone() const
{
    // Needs at least one queued chord to give a useful answer. Each queued chord has a tone left,
    // because `startChord` queues none without one and `fireDueTones` removes a chord with its
    // last. The result is zero or less when a tone is already due.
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
        // Starts every tone that is due, so tones with equal times begin at the same sample.
        while (chord.next < chord.count && chord.due[static_cast<std::size_t>(chord.next)] <= sampleClock)
        {
            engine.noteOn(chord.channel, chord.key[static_cast<std::size_t>(chord.next)], chord.velocity,
                          chord.slot, chord.serial);
            ++chord.next;
        }
        // A finished chord is replaced by the last entry, which is then checked at the same index.
        if (chord.next >= chord.count)
            chord = pendingChords[static_cast<std::size_t>(--pendingCount)];
        else
            ++i;
    }
}

void NimbraProcessor::renderUpTo(Block& block, int position)
{
    // A position before what is already rendered gives an empty stretch, and one past the buffer
    // ends at its last sample, so odd event times can't move the rendering backwards or beyond the
    // block.
    const int end = std::clamp(position, block.done, block.audio.getNumSamples());
    while (block.done < end)
    {
        std::int64_t count = end - block.done;
        // Cuts the stretch at the next chord tone. With 512 samples to go and a tone due in 200,
        // it renders 200, starts the tone and renders 312. A count of zero means a tone is due,
        // and starting it moves the loop on. A tone due exactly at `end` waits for the next call,
        // so a note-off at that sample can still drop it.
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
            // The engine writes two channels, so a mono output goes through the scratch buffers in
            // pieces no longer than they are. The average of both sides keeps the level within
            // that of the louder one.
            const int piece = std::min(count - offset, static_cast<int>(scratchLeft.size()));
            engine.render(scratchLeft.data(), scratchRight.data(), piece);
            for (std::size_t i = 0; i < static_cast<std::size_t>(piece); ++i)
                mono[offset + static_cast<int>(i)] = (scratchLeft[i] + scratchRight[i]) * 0.5f;
            offset += piece;
        }
    }
    // Buffer position and clock advance together here, which keeps due times aligned with the
    // audio.
    block.done += count;
    sampleClock += count;
}

bool NimbraProcessor::anyEvents(const juce::MidiBuffer& hostMidi) const
{
    return !(hostMidi.isEmpty() && keyboardMidi.isEmpty() && padMidi.isEmpty() && sequenceMidi.isEmpty());
}

// No event in any stream, no chord tone due and an engine at rest: the cleared buffer is the output.
bool NimbraProcessor::nothingToRender(bool events, int samples) const
{
    return !events && pendingCount == 0 && engine.resting(samples);
}

void NimbraProcessor::publishSilence()
{
    // The peaks are left alone: they are maxima the editor resets, and silence can't raise them.
    soundingKeys[0].store(0, std::memory_order_relaxed);
    soundingKeys[1].store(0, std::memory_order_relaxed);
    voicesInUse.store(0, std::memory_order_relaxed);
}

void NimbraProcessor::publish(const juce::AudioBuffer<float>& audio)
{
    const auto now = engine.sounding();
    // The two halves of the key set are stored separately, so a reader may briefly pair halves
    // from neighbouring blocks.
    soundingKeys[0].store(now.keys.lo, std::memory_order_relaxed);
    soundingKeys[1].store(now.keys.hi, std::memory_order_relaxed);
    voicesInUse.store(now.voices, std::memory_order_relaxed);
    const int channels = audio.getNumChannels();
    raise(peakLeft, blockPeak(audio, 0));
    // With one channel the index is 1 - 1 = 0, so both meters show the same signal; with two or
    // more it is 1.
    raise(peakRight, blockPeak(audio, std::min(channels, 2) - 1));
}

juce::ValueTree NimbraProcessor::currentWithCaptures()
{
    // A detached copy, which callers may change without touching the live parameters.
    auto state = tree.copyState();
    sequence.snapshotCaptured(state);
    return state;
}

juce::ValueTree NimbraProcessor::snapshot()
{
    const juce::ScopedLock lock(soundLock);
    auto state = currentWithCaptures();
    // The highest version `restore` accepts; a new format has to raise both.
    state.setProperty("version", 4, nullptr);
    state.setProperty("editorWidth", editorWidth.load(), nullptr);
    state.setProperty("sound", currentSoundName, nullptr);
    state.setProperty("factory", factoryIndex.load(), nullptr);
    state.setProperty("trimDb", trimDb.load(), nullptr);
    return state;
}

void NimbraProcessor::setTuning(const nimbra::Tuning& tuning)
{
    // The lock covers the stored tuning and the published table, so two callers can't leave one's
    // tuning beside the other's table.
    const juce::ScopedLock lock(tuningLock);
    currentTuning = tuning;
    tuningForAudio.publish(tuning.frequencies());
}

nimbra::Tuning NimbraProcessor::tuning() const
{
    const juce::ScopedLock lock(tuningLock);
    return currentTuning;
}

std::string NimbraProcessor::loadTuning(const juce::File& scale, const juce::File& mapping)
{
    const auto refusal = [](const juce::File& file)
    { return file.getFileName().toStdString() + " is not a regular file of at most 64 KiB"; };
    const auto limit = nimbra::Tuning::maxFileBytes;
    const auto current = tuning();
    // A mapping alone is combined with the scale in force, and twelve equal steps have no scale
    // text to combine it with.
    if (scale == juce::File() && current.equalTempered())
        return "open a scale (.scl) before a keyboard mapping";
    // Without a scale file, the current scale's text is read again. A scale opened without a
    // mapping is read with none, so the mapping in force is dropped.
    const auto scaleBytes =
        scale == juce::File() ? juce::MemoryBlock(current.scaleSource().data(), current.scaleSource().size())
                              : nimbra::readSmallFile(scale, limit);
    if (!scaleBytes)
        return refusal(scale);
    std::optional<juce::MemoryBlock> mappingBytes;
    if (mapping != juce::File() && !(mappingBytes = nimbra::readSmallFile(mapping, limit)))
        return refusal(mapping);
    // An empty text is what the parser gets for no mapping at all, so an empty file is reported
    // here instead of passing as that.
    if (mappingBytes && mappingBytes->isEmpty())
        return mapping.getFileName().toStdString() + " is empty";
    // The views point into the two blocks, which have to live until the parser is done.
    const auto text = [](const std::optional<juce::MemoryBlock>& bytes)
    {
        return bytes ? std::string_view(static_cast<const char*>(bytes->getData()), bytes->getSize())
                     : std::string_view();
    };
    auto read = nimbra::Tuning::fromText(text(scaleBytes), text(mappingBytes));
    // A text that doesn't read leaves the tuning in force.
    if (read.value)
        setTuning(*read.value);
    return read.error;
}

namespace
{
// These names are written into sessions; after a rename, `restore` would overlook what was stored
// under the old one.
const juce::Identifier tuningType{"TUNING"}, scaleKey{"scale"}, mappingKey{"mapping"},
    learnType{"MIDI_LEARN"};

// The session's tuning as the files' texts; twelve equal steps are stored as no child at all.
juce::ValueTree tuningChild(const nimbra::Tuning& tuning)
{
    if (tuning.equalTempered())
        return {};
    juce::ValueTree child(tuningType);
    child.setProperty(
        scaleKey,
        juce::String::fromUTF8(tuning.scaleSource().data(), static_cast<int>(tuning.scaleSource().size())),
        nullptr);
    child.setProperty(mappingKey,
                      juce::String::fromUTF8(tuning.mappingSource().data(),
                                             static_cast<int>(tuning.mappingSource().size())),
                      nullptr);
    return child;
}

// Twelve equal steps for a state without a tuning or with one that does not read.
nimbra::Tuning tuningOf(const juce::ValueTree& child)
{
    if (!child.isValid())
        return {};
    const auto read = nimbra::Tuning::fromText(child.getProperty(scaleKey).toString().toStdString(),
                                               child.getProperty(mappingKey).toString().toStdString());
    return read.value ? *read.value : nimbra::Tuning();
}
} // namespace

namespace
{
const juce::Identifier mpeType{"MPE"}, mpeOnKey{"on"}, lowerKey{"lowerMembers"}, upperKey{"upperMembers"},
    timbreKey{"timbre"};

// The session's expression settings; the defaults are stored as no child at all.
juce::ValueTree mpeChild(const nimbra::MpeSettings& settings)
{
    if (settings == nimbra::MpeSettings{})
        return {};
    juce::ValueTree child(mpeType);
    child.setProperty(mpeOnKey, settings.on ? 1 : 0, nullptr);
    child.setProperty(lowerKey, settings.lowerMembers, nullptr);
    child.setProperty(upperKey, settings.upperMembers, nullptr);
    // Stored by id instead of number. Here the target's value is the index into the table, and
    // `mpeOf` turns an index back into a target, so the table must keep the order of the
    // enumeration.
    child.setProperty(timbreKey, nimbra::timbreTargets[static_cast<std::size_t>(settings.timbre)].id,
                      nullptr);
    return child;
}

// A whole number 0..most stored as text, or -1.
int storedCount(const juce::ValueTree& child, const juce::Identifier& key, int most)
{
    const auto text = child.getProperty(key).toString().trim();
    // At most two digits are read, so the conversion can't overflow. "07" gives 7, while "-1",
    // "+3" and an empty text give -1.
    return text.containsOnly("0123456789") && text.length() > 0 && text.length() <= 2 &&
                   text.getIntValue() <= most
               ? text.getIntValue()
               : -1;
}

// The defaults for a state without the child or with one that does not read.
nimbra::MpeSettings mpeOf(const juce::ValueTree& child)
{
    if (!child.isValid())
        return {};
    nimbra::MpeSettings settings;
    const int on = storedCount(child, mpeOnKey, 1);
    settings.on = on == 1;
    // A count that doesn't read arrives as -1 and is left to `valid()` below.
    settings.lowerMembers = storedCount(child, lowerKey, nimbra::MpeSettings::defaultMembers);
    settings.upperMembers = storedCount(child, upperKey, nimbra::MpeSettings::defaultMembers);
    const auto timbre = child.getProperty(timbreKey).toString();
    const auto target = std::find_if(nimbra::timbreTargets.begin(), nimbra::timbreTargets.end(),
                                     [&timbre](const auto& t) { return timbre == t.id; });
    // One unreadable field sends all of them back to the defaults, so a half-read mixture is never
    // applied.
    if (on < 0 || target == nimbra::timbreTargets.end() || !settings.valid())
        return {};
    settings.timbre = static_cast<nimbra::TimbreTarget>(target - nimbra::timbreTargets.begin());
    return settings;
}
} // namespace

void NimbraProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    auto state = snapshot();
    for (const auto& child : {tuningChild(tuning()), mpeChild(mpe()), learn.state()})
        if (child.isValid())
            state.appendChild(child, nullptr);
    // Runs after the children were added, so that their decimals are written as text too.
    writeDecimalsAsText(state);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void NimbraProcessor::setStateInformation(const void* data, int size)
{
    // Data that is missing, too large, unparsable or refused by `restore` leaves the plugin as it
    // was.
    if (data == nullptr || size <= 0 || size > maxSoundFileBytes)
        return;
    if (auto xml = nimbra::parseXmlChunk(data, static_cast<std::size_t>(size)))
        if (restore(juce::ValueTree::fromXml(*xml), true, {}, false) && wrapperType == wrapperType_LV2)
            announceEveryValue();
}

namespace
{
const juce::Identifier paramType{"PARAM"}, idKey{"id"}, valueKey{"value"};

juce::ValueTree childFor(juce::ValueTree& state, const juce::String& id)
{
    // Finds the parameter's node or adds one. The result is a handle, so setting its value changes
    // `state` itself.
    auto child = state.getChildWithProperty(idKey, id);
    if (!child.isValid())
    {
        child = juce::ValueTree(paramType);
        child.setProperty(idKey, id, nullptr);
        state.appendChild(child, nullptr);
    }
    return child;
}

float plainDefault(const juce::RangedAudioParameter& parameter)
{
    // States store values in the parameter's own units, while the framework gives the default as 0
    // to 1.
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

bool isSequencerId(const juce::String& id)
{
    // The prefix alone decides: a new parameter whose id starts this way belongs to the pattern,
    // and loading a sound file leaves it alone.
    return id.startsWith("seq") || id.startsWith("step");
}

// A stored number, or `missing` when the property is absent or holds no number.
double number(const juce::ValueTree& node, const juce::Identifier& key, double missing)
{
    const auto& value = node.getProperty(key);
    if (value.isVoid())
        return missing;
    // XML brings every value back as text. Text that isn't a number becomes NaN, not `missing`, so
    // callers can refuse a damaged value and still accept an absent one.
    if (value.isString())
        return nimbra::decimal(value.toString().trim().toStdString()).value_or(std::nan(""));
    return static_cast<double>(value);
}
} // namespace

void NimbraProcessor::fillPass(juce::ValueTree& state, int version, bool keepCurrent)
{
    // Readies the sequencer and echo clock values before the checks. With `keepCurrent`, the
    // current pattern replaces whatever the state holds; otherwise a state of version 1 or 2 gets
    // the sequencer's defaults, and a later one stays as it is.
    const bool oldVersion = version <= 2;
    if (!keepCurrent && !oldVersion)
        return;
    // The empty tree has no parameter nodes, so every lookup in it fails and the default is used.
    const auto source = keepCurrent ? currentWithCaptures() : juce::ValueTree(tree.state.getType());
    for (auto* base : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        if (parameter == nullptr)
            continue;
        const auto id = parameter->getParameterID();
        if (isSequencerId(id))
        {
            const auto stored = source.getChildWithProperty(idKey, id);
            childFor(state, id).setProperty(valueKey,
                                            stored.isValid() ? stored.getProperty(valueKey)
                                                             : juce::var(plainDefault(*parameter)),
                                            nullptr);
        }
        else if (id == nimbra::echoClock::id && oldVersion)
            childFor(state, id).setProperty(valueKey, plainDefault(*parameter), nullptr);
    }
}

bool NimbraProcessor::validSounds(juce::ValueTree& state, int version, bool session) const
{
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
    {
        const auto& spec = nimbra::specs[i];
        auto child = state.getChildWithProperty(idKey, spec.id);
        if (!child.isValid())
        {
            // Only a state older than the row may lack it; it then takes the default.
            if (version >= spec.origin.since)
                return false;
            child = childFor(state, spec.id);
            child.setProperty(valueKey, spec.defaultValue, nullptr);
        }
        // The margin lets a limit pass that was rounded when written as text; `sanitised` clamps
        // it before the engine gets it.
        const double value = number(child, valueKey, std::nan(""));
        if (!std::isfinite(value) || value < spec.min - 0.0001 || value > spec.max + 0.0001)
            return false;
        // A sound file keeps the user's master volume. The stored value is still checked first, so
        // a file with a bad one is refused.
        if (i == nimbra::row::master && !session)
            child.setProperty(valueKey, soundValues[i]->load(), nullptr);
    }
    return true;
}

bool NimbraProcessor::validGaps(juce::ValueTree& state, int version) const
{
    for (int n = 2; n <= 8; ++n)
    {
        const juce::String id = "chordGap" + juce::String(n);
        // Only version 1 may lack the gaps, and zero makes all tones start together. In later
        // versions a missing one reads as -1 below and is refused.
        if (!state.getChildWithProperty(idKey, id).isValid() && version == 1)
            childFor(state, id).setProperty(valueKey, 0.0f, nullptr);
        const double value = number(state.getChildWithProperty(idKey, id), valueKey, -1.0);
        if (!std::isfinite(value) || value < 0.0 || value > 30.0)
            return false;
    }
    return true;
}

bool NimbraProcessor::validChoices(juce::ValueTree& state, int version) const
{
    for (auto* base : getParameters())
    {
        auto* parameter = dynamic_cast<juce::AudioParameterChoice*>(base);
        if (parameter == nullptr)
            continue;
        const auto id = parameter->getParameterID();
        auto child = state.getChildWithProperty(idKey, id);
        if (!child.isValid())
        {
            // `fillPass` has to run before this: it adds the echo clock to version 2 states, which
            // would otherwise be refused here.
            if (version != 1)
                return false;
            childFor(state, id).setProperty(valueKey, plainDefault(*parameter), nullptr);
            continue;
        }
        // The value has to be a whole index into the choices: with 18 of them 17 passes, while
        // 17.5 and 18 are refused.
        const double value = number(child, valueKey, -1.0);
        if (!std::isfinite(value) || value < 0.0 || value > parameter->choices.size() - 1 ||
            value != std::floor(value))
            return false;
    }
    return true;
}

bool NimbraProcessor::restore(juce::ValueTree state, bool session, const juce::String& name, bool compare)
{
    if (!state.hasType(tree.state.getType()))
        return false;
    const double storedVersion = number(state, "version", 0.0);
    // The range is tested as a condition that must hold, so NaN is refused too.
    if (!(storedVersion >= 1.0 && storedVersion <= 4.0) || storedVersion != std::floor(storedVersion))
        return false;
    const int version = static_cast<int>(storedVersion);

    // Every check works on a copy, so a refused tree leaves even the caller's tree as it was.
    state = state.createCopy();
    // The tuning and the expression settings live beside the parameter tree, and only a session
    // load applies them.
    const auto storedTuning = state.getChildWithName(tuningType);
    state.removeChild(storedTuning, nullptr);
    const auto storedMpe = state.getChildWithName(mpeType);
    state.removeChild(storedMpe, nullptr);
    // So do the learned controllers; a child that does not read is dropped alone.
    const auto storedLearn = state.getChildWithName(learnType);
    state.removeChild(storedLearn, nullptr);
    fillPass(state, version, !session || compare);
    if (!sequence.validState(state))
        return false;
    const double trim = number(state, "trimDb", 0.0);
    if (!std::isfinite(trim) || std::abs(trim) > 30.0)
        return false;
    // These checks also fill in what an older state may lack, so after them the copy is complete.
    if (!validSounds(state, version, session) || !validGaps(state, version) || !validChoices(state, version))
        return false;

    int index = -1;
    juce::String soundTitle = name;
    if (session)
    {
        const double stored = number(state, "factory", -1.0);
        const auto count = static_cast<double>(nimbra::bank().size());
        // An index outside the bank doesn't refuse the state. It only labels the sound, whose
        // values come from the state itself, so -1 is stored instead.
        index = std::isfinite(stored) && stored >= 0.0 && stored < count ? static_cast<int>(stored) : -1;
        soundTitle = state.getProperty("sound", "User sound").toString();
    }

    // A comparison sets the sound through its parameters and leaves the rest of the session alone.
    // The other loads replace the whole parameter tree.
    if (compare)
        applyComparison(state);
    else
    {
        if (session)
        {
            const double width = number(state, "editorWidth", 980.0);
            // Clamped as a double: a width beyond int's range must not reach the conversion.
            editorWidth.store(std::isfinite(width) ? static_cast<int>(juce::jlimit(840.0, 1764.0, width))
                                                   : 980);
            sequence.clearCaptured();
            setTuning(tuningOf(storedTuning));
            setMpe(mpeOf(storedMpe));
            learn.restore(storedLearn);
        }
        tree.replaceState(state);
    }
    // Comes last, so name, index and trim change only once the state was accepted. The name is cut
    // to 120 characters.
    title(soundTitle.substring(0, 120), index, static_cast<float>(trim));
    return true;
}

void NimbraProcessor::applyComparison(const juce::ValueTree& state)
{
    // The checks in `restore` have shown every value to be present and finite, so the fallback of
    // 0 isn't used. Harmony and sequencer parameters are not touched.
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        if (i != nimbra::row::master)
            sequence.set(nimbra::specs[i].id,
                         static_cast<float>(
                             number(state.getChildWithProperty(idKey, nimbra::specs[i].id), valueKey, 0.0)));
    sequence.set(
        nimbra::echoClock::id,
        static_cast<float>(number(state.getChildWithProperty(idKey, nimbra::echoClock::id), valueKey, 0.0)));
}

void NimbraProcessor::restoreSound(const juce::MemoryBlock& chunk)
{
    if (chunk.isEmpty() || chunk.getSize() > static_cast<size_t>(maxSoundFileBytes))
        return;
    auto xml = nimbra::parseXmlChunk(chunk.getData(), chunk.getSize());
    if (xml == nullptr)
        return;
    auto state = juce::ValueTree::fromXml(*xml);
    auto master = state.getChildWithProperty(idKey, nimbra::specs[nimbra::row::master].id);
    // The master's stored value is replaced before the checks, so the chunk passes with the level
    // now in use.
    if (master.isValid())
        master.setProperty(valueKey, soundValues[nimbra::row::master]->load(), nullptr);
    // As a session, the chunk supplies its own name and factory index; as a comparison, it leaves
    // pattern, tuning, expression settings and learned controllers as they are.
    restore(state, true, {}, true);
}

bool NimbraProcessor::writePatch(const juce::File& file)
{
    auto state = snapshot();
    // The file carries its own name as the title and no bank index, whatever sound it started
    // from.
    state.setProperty("sound", file.getFileNameWithoutExtension(), nullptr);
    state.setProperty("factory", -1, nullptr);
    writeDecimalsAsText(state);
    const auto xml = state.createXml();
    if (xml == nullptr)
        return false;
    juce::MemoryOutputStream text;
    xml->writeTo(text);
    if (!nimbra::writeThroughTemporary(file, text.getMemoryBlock()))
        return false;
    // The title changes only after the file was written, so a failed save leaves the old name.
    title(file.getFileNameWithoutExtension(), -1, trimDb.load());
    return true;
}

bool NimbraProcessor::readPatch(const juce::File& file)
{
    const auto bytes = nimbra::readSmallFile(file, static_cast<std::size_t>(maxSoundFileBytes));
    return bytes && readPatchData(bytes->getData(), bytes->getSize(), file.getFileNameWithoutExtension());
}

bool NimbraProcessor::readPatchData(const void* data, std::size_t size, const juce::String& name)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(maxSoundFileBytes))
        return false;
    auto xml = nimbra::parseXmlText(data, size);
    if (xml == nullptr)
        return false;
    // Loaded as a sound, not a session: master volume, pattern, tuning, expression settings and
    // learned controllers stay as they are.
    return restore(juce::ValueTree::fromXml(*xml), false, name, false);
}

juce::File NimbraProcessor::library()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane Audio/Orindel RQ58 II/Sounds");
}

juce::File NimbraProcessor::learnDefaults()
{
    return library().getParentDirectory().getChildFile("MIDI controllers.xml");
}

juce::File NimbraProcessor::previousLibrary()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane Audio/Mirrowen Nimbra/Sounds");
}

juce::Array<juce::File> NimbraProcessor::userSounds()
{
    const auto earlierEdition =
        library().getParentDirectory().getSiblingFile("Orindel RQ58").getChildFile("Sounds");
    const std::array<std::pair<juce::File, const char*>, 3> searches{{{library(), "*.mnimbra;*.rq58"},
                                                                      {previousLibrary(), "*.mnimbra"},
                                                                      {earlierEdition, "*.rq58;*.mnimbra"}}};
    juce::Array<juce::File> found;
    // Folders that don't exist are skipped and subfolders are not searched.
    for (const auto& [folder, pattern] : searches)
        if (folder.isDirectory())
            for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, pattern))
                found.addIfNotAlreadyThere(file);
    // A folder search promises no order, so the list is sorted by full path, which keeps the files
    // of one folder together.
    std::sort(found.begin(), found.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName() < b.getFullPathName(); });
    return found;
}

namespace
{
// One pointer per thread, so instances made at the same time on different threads don't mix. It
// doesn't own the processor, which belongs to whoever called `createPluginFilter`, so it should be
// taken right after the creation.
thread_local NimbraProcessor* madeOnThisThread = nullptr;
}

NimbraProcessor* takeProcessorMadeOnThisThread()
{
    // Hands the pointer out once; a second call gets null until this thread makes another
    // processor.
    return std::exchange(madeOnThisThread, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    madeOnThisThread = new NimbraProcessor();
    return madeOnThisThread;
}
