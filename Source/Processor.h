#pragma once

// NimbraProcessor: the plug-in instance. It owns the parameter tree, the engine, the
// harmony mapper and the sequencer, and routes every block's MIDI to them.
//
// Threads: processBlock runs on the audio thread and never allocates, locks or throws; prepareToPlay and
// reset run where the host calls them, with audio stopped. Everything else (factory, title, state) runs on
// the message thread or, for the state chunk, on a host thread of its own. readValues, getTailLengthSeconds
// and the published atomics may be read from any thread.

#include "Engine.h"
#include "Harmony.h"
#include "LatestValue.h"
#include "MidiLearn.h"
#include "Mpe.h"
#include "Parameters.h"
#include "ScreenNotes.h"
#include "Sequence.h"
#include "Tuning.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

class NimbraProcessor : public juce::AudioProcessor
{
public:
    NimbraProcessor();
    ~NimbraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // The 42 sound values in their own units, each clamped into its range (a non-finite
    // value from the host reads as the default), without the echo clock applied.
    nimbra::Vector readValues() const;

    // Applies factory sound `index` as host change gestures; an index outside the bank
    // changes nothing and returns false.
    bool factory(int index);
    void inspire();
    void evolve();
    void title(const juce::String& name, int index, float trim);
    juce::String soundName() const;

    // The state tree of the session, of sound files and of the comparison slots.
    juce::ValueTree snapshot();
    // Validates everything first; a refused tree changes nothing. Modes: session load
    // (session, !compare), sound file (!session, name = file name), comparison (both).
    bool restore(juce::ValueTree state, bool session, const juce::String& name, bool compare);
    void restoreSound(const juce::MemoryBlock& chunk);
    bool writePatch(const juce::File& file);
    bool readPatch(const juce::File& file);
    // The text of a sound file, as readPatch reads it; `name` becomes the sound's name.
    bool readPatchData(const void* data, std::size_t size, const juce::String& name);
    static juce::File library();
    static juce::File previousLibrary();
    // Every user sound file in the library and the older folders, sorted by full path.
    static juce::Array<juce::File> userSounds();

    static constexpr juce::int64 maxSoundFileBytes = 1048576;

    // The tuning new notes sound in; sessions carry it, sound files do not. Any thread but the
    // audio thread. loadTuning returns the one-line reason for a refusal, which changes nothing;
    // a scale of File() keeps the current scale under the new mapping.
    void setTuning(const nimbra::Tuning& tuning);
    nimbra::Tuning tuning() const;
    std::string loadTuning(const juce::File& scale, const juce::File& mapping);

    // Per-note expression: the switch, the zones and where the timbre acts; sessions carry them,
    // sound files do not. Any thread but the audio thread; a configuration message from the
    // controller resizes the zones on the audio thread, and mpe() then reports the new sizes.
    void setMpe(const nimbra::MpeSettings& settings);
    void switchMpe(bool on);
    void setTimbreTarget(nimbra::TimbreTarget target);
    nimbra::MpeSettings mpe() const;

    // Effect-module presets: apply preset (0..7) of a module as host gestures, and the menu id
    // (1..8) of the first preset the current values match, 0 for "Custom". Effect::none has none.
    void applyEffect(nimbra::Effect module, int preset);
    int recogniseEffect(nimbra::Effect module) const;

    const juce::String getName() const override { return "Orindel RQ58 II"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    bool hasEditor() const override { return true; }
    // Defined with the editor, which this class does not otherwise know.
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Session"; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;

    // Tempo that last clocked the echo; the audio thread writes it, the editor reads it.
    std::atomic<double> tempo{96.0};
    juce::AudioProcessorValueTreeState tree;
    nimbra::Harmony harmony;
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardState padState;
    std::array<std::atomic<std::uint64_t>, 2> soundingKeys{};
    std::atomic<int> editorWidth{1120};
    nimbra::Sequence sequence;
    std::atomic<float> peakLeft{0.0f}, peakRight{0.0f};
    std::atomic<int> voicesInUse{0};
    std::atomic<int> soundSerial{0};
    std::atomic<float> trimDb{0.0f};
    std::atomic<int> factoryIndex{0};
    nimbra::Engine engine;
    // After the parameter tree, whose parameters it moves.
    nimbra::MidiLearn learn;

    // Where "Save as default" keeps the learned controllers for new instances.
    static juce::File learnDefaults();

    // Event sources, as the merge orders them on equal sample positions.
    enum Kind
    {
        host = 0,
        pads = 1,
        sequencer = 2
    };
    static constexpr int numSlots = 264;
    static constexpr int maxPendingChords = 128;
    static constexpr int maxDelayedTones = 7;

private:
    friend struct ProcessorProbe; // tests inspect the chord queue

    struct TriggerCount
    {
        std::uint64_t ons = 0, offs = 0;
    };

    struct PendingChord
    {
        std::array<std::int64_t, maxDelayedTones> due{};
        std::array<int, maxDelayedTones> key{};
        std::uint64_t serial = 0;
        std::uint64_t age = 0;
        int channel = 0;
        int slot = 0;
        int next = 0;
        int count = 0;
        float velocity = 0.0f;
    };

    struct Block
    {
        juce::AudioBuffer<float>& audio;
        int done = 0;
    };

    static int slotOf(int note, int kind);
    double clockTempo(const juce::AudioPlayHead::PositionInfo* position) const;
    bool wantsHostPosition() const;
    void mergeEvents(Block& block, const juce::MidiBuffer& hostMidi);
    void event(const std::uint8_t* data, int size, int kind);
    void noteOn(int channel, int note, int velocity, int kind);
    void noteOff(int channel, int note, int kind);
    void controller(int channel, int number, int value);
    void channelController(int channel, int number, int value);
    void followMpeSettings();
    void publishZones();
    template <typename Change>
    void changeMpe(Change change);
    void allNotesOff(int channel);
    void startChord(int channel, int slot, std::uint64_t serial, float velocity, discovery::KeySet keys);
    void queue(const PendingChord& chord);
    void dropPending(int channel, int slot, std::uint64_t serial, bool anySlot);
    void renderUpTo(Block& block, int position);
    std::int64_t samplesUntilDueTone() const;
    void fireDueTones();
    void renderSamples(Block& block, int count);
    // What the engine's parameters are made of in a block, compared as bytes from one block to the next.
    struct ParameterInputs
    {
        nimbra::Vector raw{};
        static constexpr std::int32_t unknown = -1; // no division: matches no block's inputs
        std::int32_t division = unknown;
        float clockedEchoMs = 0.0f;
        float trimDb = 0.0f;
    };
    static_assert(sizeof(ParameterInputs) == sizeof(float) * (nimbra::numSounds + 3), "no padding");
    nimbra::Vector rawValues() const;
    static nimbra::Vector sanitisedValues(const nimbra::Vector& raw);
    ParameterInputs parameterInputs(const juce::AudioPlayHead::PositionInfo* hostPosition);
    static nimbra::Vector valuesFrom(const ParameterInputs& inputs);
    bool anyEvents(const juce::MidiBuffer& hostMidi) const;
    bool nothingToRender(bool events, int samples) const;
    void publishSilence();
    void publish(const juce::AudioBuffer<float>& audio);
    void followLearnedValues(nimbra::MidiLearn::Moved moved);
    void clearRouting();
    void announceValuesUnlikeTheDescription();
    void announceEveryValue();
    int choice(const std::atomic<float>* value, int count) const;
    void fillPass(juce::ValueTree& state, int version, bool keepCurrent);
    bool validSounds(juce::ValueTree& state, int version, bool session) const;
    bool validGaps(juce::ValueTree& state, int version) const;
    bool validChoices(juce::ValueTree& state, int version) const;
    void applyComparison(const juce::ValueTree& state);
    juce::ValueTree currentWithCaptures();

    std::array<std::array<TriggerCount, numSlots>, 16> triggerCounts{};
    std::array<PendingChord, maxPendingChords> pendingChords{};
    int pendingCount = 0;
    std::int64_t sampleClock = 0;
    ParameterInputs lastInputs;
    nimbra::Vector lastValues{}; // made from lastInputs
    bool rested = false;         // the last block found nothing to render and left the engine at rest
    // The harmony parameters as this block read them.
    nimbra::HarmonySettings harmonySettings;
    std::uint64_t chordAge = 0;
    double sampleRate = 48000.0;
    // After the states they listen to: built after them, gone before them.
    nimbra::ScreenNotes keyboardNotes{keyboardState}, padNotes{padState};
    juce::MidiBuffer keyboardMidi, padMidi, sequenceMidi;
    std::array<std::atomic<float>*, nimbra::numSounds> soundValues{};
    std::atomic<float>* echoSync = nullptr;
    std::atomic<float>* seqClock = nullptr;
    std::atomic<float>* seqTempo = nullptr;
    juce::CriticalSection soundLock;
    juce::CriticalSection tuningLock; // writers of the tuning, never the audio thread
    nimbra::Tuning currentTuning;
    nimbra::LatestValue<nimbra::KeyFrequencies> tuningForAudio;
    std::atomic<std::uint32_t> mpeWord{nimbra::MpeSettings{}.packed()};
    nimbra::MpeSettings liveMpe; // the audio thread's, as the engine's routes follow it
    // The shared word liveMpe was last compared with; a zone the audio thread changes is
    // published into the word at once (publishZones), so the word changes with it.
    std::optional<std::uint32_t> comparedMpeWord;
    nimbra::MpeZones zones;
    juce::String currentSoundName;
    std::array<float, 256> scratchLeft{}, scratchRight{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NimbraProcessor)
};

// The processor createPluginFilter() last made on the calling thread, once: the LV2 entry point
// reaches the processor of the instance the framework has just made, which it keeps private.
NimbraProcessor* takeProcessorMadeOnThisThread();
