#pragma once

// Learned MIDI controllers: a list of mappings from a control change to one parameter, kept with
// the session and, on request, in a file of defaults for new instances.
//
// Threads: the audio thread calls beginBlock, control, program and overlay; everything else runs on
// the message thread. The list reaches the audio thread through a three-slot exchange, and every
// movement comes back through a queue of parameter numbers, so neither side waits for the other.
// The message thread turns the movements into host changes: a gesture opens with the first movement
// of a burst and closes once the knob has rested for quietMs.

#include "HarmonyRules.h"
#include "LatestValue.h"
#include "Parameters.h"
#include "SingleProducerQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nimbra
{

// The controllers the engine answers itself (wheel, expression, pedal, channel mode messages): a
// knob sending one of them would do two things at once.
constexpr bool refusedController(int number)
{
    return number == 1 || number == 11 || number == 64 || number >= 120;
}

struct Mapping
{
    int parameter = -1;            // index in the processor's parameter list
    int controller = 0;            // 0..127; with `fine` the first of the pair n / n + 32 (0..31)
    int channel = 0;               // the channel 0..15 it was learned on
    bool onlyChannel = false;      // answers that channel alone rather than every channel
    float low = 0.0f, high = 1.0f; // the span the knob sweeps, normalised; high < low turns it round
    bool takeover = false;         // follows only once the knob has passed the current value
    bool fine = false;             // 14 bits: the controller also sends the low half on n + 32

    bool sameSource(const Mapping& other) const;
};

struct MappingList
{
    static constexpr int capacity = 64;
    std::array<Mapping, capacity> items{};
    int count = 0;
    bool programChange = false; // program change n applies factory sound n
};

class MidiLearn : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    static constexpr int maxParameters = 256;
    static constexpr double quietMs = 300.0;

    // `defaults` is the file "Save as default" writes and a new instance reads.
    MidiLearn(juce::AudioProcessor& processor, juce::File defaults);
    ~MidiLearn() override;

    // Message thread.
    const MappingList& mappings() const { return list; }
    void setMappings(const MappingList& changed);
    int parameterIndex(const juce::String& id) const;
    juce::String parameterName(int parameter) const;
    std::optional<Mapping> mappingOf(int parameter) const;
    void learn(int parameter);
    void cancel();
    // The parameter waiting for its controller; -1 when none waits, `captured` once a controller
    // has arrived and is still on its way into the list.
    int learning() const { return learningParameter.load(); }
    static constexpr int captured = -2;
    void forget(int parameter);
    // The last controller refused while learning, and a count that grows with each refusal.
    int lastRefusal() const { return lastRefused; }
    int refusals() const { return refusalCount; }

    // Turns the audio thread's movements, learned controllers and program changes into host
    // changes and list entries; a timer calls it, tests call it with their own clock.
    void deliver(double nowMs);

    // The session's child: none while the list is empty and program changes are off.
    juce::ValueTree state() const;
    // The list a stored child holds, or nothing when any part of it does not read.
    std::optional<MappingList> read(const juce::ValueTree& child) const;
    // A session's child, or the defaults when it has none or one that does not read.
    void restore(const juce::ValueTree& child);
    bool saveDefault() const;
    void useDefaults();
    const juce::File& defaultsFile() const { return defaults; }

    std::function<void(int)> onProgram;

    // What a control change moved; the overlays then give the new values.
    struct Moved
    {
        bool sound = false, harmony = false;
    };

    // Audio thread.
    void beginBlock() noexcept;
    Moved control(int channel, int number, int value) noexcept;
    void program(int number) noexcept;
    // Write the learned values the host has not taken yet into the sound vector, or into the
    // harmony settings.
    void overlay(Vector& values) noexcept;
    void overlay(HarmonySettings& settings) noexcept;

private:
    struct Follow
    {
        int coarse = 0, lowBits = 0;
        bool fine = false, caught = false;
        float lastTarget = -1.0f, lastSent = -1.0f;
    };

    struct Report
    {
        enum Kind : std::uint8_t
        {
            learned,
            refused,
            pairFound,
            programChange
        } kind = learned;
        int parameter = 0, number = 0, channel = 0;
    };

    void timerCallback() override;
    void publish();
    void handle(const Report& report);
    void move(int parameter, float normalised) noexcept;
    float current(int parameter) const noexcept;
    void follow(int index, int number, int value) noexcept;
    bool learnFrom(int channel, int number) noexcept;
    std::optional<Mapping> readMapping(const juce::ValueTree& node) const;
    template <typename Write>
    void forEachPending(Write&& write) noexcept;

    juce::AudioProcessor& processor;
    juce::File defaults;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::array<int, maxParameters> soundRow{}, harmonySetting{};
    MappingList list;
    int lastRefused = -1, refusalCount = 0;
    std::array<bool, maxParameters> gestureOpen{};
    std::array<double, maxParameters> lastMoveMs{};

    LatestValue<MappingList> forAudio;
    std::atomic<int> learningParameter{-1};
    SingleProducerQueue<std::uint16_t, maxParameters> moves;
    SingleProducerQueue<Report, 64> reports;
    std::array<std::atomic<float>, maxParameters> latest{};
    std::array<std::atomic<std::uint32_t>, maxParameters> latestSerial{}, taken{};
    std::array<std::atomic<bool>, maxParameters> queued{};

    // The audio thread's own.
    MappingList active;
    std::array<Follow, MappingList::capacity> follows{};
    std::array<float, maxParameters> pendingValue{};
    std::array<std::uint32_t, maxParameters> sentSerial{};
    std::array<bool, maxParameters> pending{};
    int refusedReported = -1;
};

} // namespace nimbra
