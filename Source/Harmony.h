#pragma once

// The harmony generator bound to the processor's parameter tree: the rules (HarmonyRules.h)
// and their names, the host parameters they read, change gestures, progressions and chord-bank
// files. Every setting is a host parameter; this class holds only cached handles.
// settings() is real-time safe (atomic loads) and the processor calls it once per block; the
// setters, progressions and chord-bank files belong to the message thread.

#include "HarmonyRules.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace nimbra
{

class Harmony : public HarmonyRules
{
public:
    explicit Harmony(juce::AudioProcessorValueTreeState& tree);

    static std::unique_ptr<juce::AudioProcessorParameterGroup> group();
    // The folder "Chord Banks" beside the sound folder.
    static juce::File bankFolder(const juce::File& soundFolder);

    // Any thread: the current values of every harmony parameter.
    HarmonySettings settings() const;
    juce::String padName(int pad) const;

    // Message thread; each value is one host change gesture.
    void set(int index, int value);
    void setPad(bool shape, int pad, int value);
    void setGap(int tone, double seconds);

    void loadProgression(int index);
    int currentProgression() const;

    bool writeBank(const juce::File& file) const;
    bool readBank(const juce::File& file);
    // The one-line status of a bank operation: the file's name, or the failure text.
    static juce::String bankStatus(bool succeeded, const juce::File& file);
    // The current values of everything a bank holds.
    Bank bank() const;
    // Sets a validated bank: gaps, then the seven choices, then each pad's degree and shape.
    void apply(const Bank& bank);

private:
    static void gesture(juce::RangedAudioParameter* parameter, float value);

    juce::AudioProcessorValueTreeState& tree;
    std::array<std::atomic<float>*, numChoices> choiceValues{};
    std::array<std::atomic<float>*, numGaps> gapValues{};
    std::array<std::atomic<float>*, numPads> degreeValues{};
    std::array<std::atomic<float>*, numPads> shapeValues{};
};

} // namespace nimbra
