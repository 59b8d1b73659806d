#pragma once

// Pattern setups the sequencer tests share. A target is anything with set(identifier, value):
// the plug-in's Sequence (host gestures) or the core tests' settings rig.

#include "Sequencer.h"

namespace nimbra::test
{

template <class Target>
void setStep(Target& target, int step, int pitch, int velocity, int gate, int repeats, int octave = 0)
{
    const int values[] = {pitch, velocity, gate, repeats, octave};
    for (int field = 0; field < 5; ++field)
        target.set(SequenceRules::id(step, field), static_cast<float>(values[field]));
}

// Every step a note: pitch 0, velocity 100, the given gate, one repeat.
template <class Target>
void steadyPattern(Target& target, int length, int division, int swing, int gate)
{
    target.set("seqLength", static_cast<float>(length));
    target.set("seqDivision", static_cast<float>(division));
    target.set("seqSwing", static_cast<float>(swing));
    target.set("seqRoot", 60.0f);
    for (int step = 0; step < numSteps; ++step)
        setStep(target, step, 0, 100, gate, 1);
}

inline juce::AudioPlayHead::PositionInfo transport(double ppq, double bpm = 120.0, bool playing = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(bpm);
    info.setPpqPosition(ppq);
    info.setIsPlaying(playing);
    return info;
}

} // namespace nimbra::test
