#pragma once

// Blocks played while another thread keeps changing the processor's settings, with the heap
// allocations of the blocks counted.

#include "AllocationCounter.h"
#include "EngineTestHelpers.h"
#include "Processor.h"

#include <atomic>
#include <functional>
#include <thread>

namespace nimbra::test
{
struct Playback
{
    std::size_t allocations = 0;
    float loudest = 0.0f;
};

// `blocks` blocks of 512 at 48 kHz, each with the MIDI `fill` writes for it, while `change(i)`
// runs for i = 0, 1, 2 ... on another thread.
inline Playback playWhileChanging(NimbraProcessor& processor, int blocks,
                                  const std::function<void(int)>& change,
                                  const std::function<void(juce::MidiBuffer&, int)>& fill)
{
    processor.setPlayConfigDetails(0, 2, testRate, 512);
    processor.prepareToPlay(testRate, 512);
    std::atomic<bool> done{false};
    std::thread changer(
        [&]
        {
            for (int i = 0; !done.load(); ++i)
            {
                change(i);
                std::this_thread::yield();
            }
        });
    juce::AudioBuffer<float> audio(2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    Playback result;
    for (int block = 0; block < blocks; ++block)
    {
        midi.clear();
        fill(midi, block);
        AllocationCounter::start();
        processor.processBlock(audio, midi);
        result.allocations += AllocationCounter::stop();
        result.loudest = std::max(result.loudest, audio.getMagnitude(0, 512));
    }
    done.store(true);
    changer.join();
    return result;
}
} // namespace nimbra::test
