/*
 * Drives whole processors with random but repeatable MIDI and setting changes, and sums the heap
 * allocations made while processBlock runs. Both cases follow one pattern: prepare, build a
 * block's events, change settings between blocks, then open the counting window around the
 * processBlock call and nothing else. The work that stands for the message thread shares that
 * thread but stays outside the window, so what it allocates is not counted. The first case covers
 * notes, pads and parameters, the second learned controllers driven through a LearnRig.
 */
#include "AllocationCounter.h"
#include "LearnRig.h"
#include "Processor.h"

#include <gtest/gtest.h>

// Thousands of blocks with notes, chords with gaps, controllers, bend, pressure, pads,
// keyboard notes and parameter changes from "the host", on stereo and mono buses: the
// audio thread must not touch the heap once prepared.
TEST(ProcessorAllocation, ProcessBlockNeverAllocates)
{
    // Each channel count gets a fresh processor, because the bus layout has to be set before
    // prepareToPlay.
    for (const int channels : {2, 1})
    {
        NimbraProcessor processor;
        processor.setPlayConfigDetails(0, channels, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        auto* mode = processor.tree.getParameter("playMode");
        auto* gap = processor.tree.getParameter("chordGap3");
        auto* cutoff = processor.tree.getParameter("cutoff");
        auto* clock = processor.tree.getParameter("echoSync");
        auto* sequencer = processor.tree.getParameter("seqClock");
        juce::AudioBuffer<float> audio(channels, 512);
        juce::MidiBuffer midi;
        // Reserved ahead of the loop so that the buffer has room for a block's events; clear()
        // keeps that storage.
        midi.ensureSize(8192);
        // The fixed seed gives the same events on every run, so a failure can be repeated.
        juce::Random random(99);

        std::size_t allocations = 0;
        for (int block = 0; block < 3000; ++block)
        {
            midi.clear();
            for (int i = 0; i < 6; ++i)
            {
                // Ons and offs are drawn independently over four channels and keys 36 to 95, so
                // repeated ons and releases of keys not held both occur.
                const int channel = 1 + random.nextInt(4), key = 36 + random.nextInt(60);
                const int at = random.nextInt(512);
                if (random.nextBool())
                    midi.addEvent(juce::MidiMessage::noteOn(
                                      channel, key, static_cast<juce::uint8>(1 + random.nextInt(127))),
                                  at);
                else
                    midi.addEvent(juce::MidiMessage::noteOff(channel, key), at);
            }
            // The controller number covers all of 0 to 127, so the channel mode messages from 120
            // up, such as all sound off, turn up too.
            midi.addEvent(juce::MidiMessage::controllerEvent(1, random.nextInt(128), random.nextInt(128)), 7);
            midi.addEvent(juce::MidiMessage::pitchWheel(2, random.nextInt(16384)), 9);
            midi.addEvent(juce::MidiMessage::channelPressureChange(3, random.nextInt(128)), 11);
            if (block % 500 == 250)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 300);

            // Message-thread work between blocks, as an editor and a host would do it.
            if (block % 50 == 0)
            {
                mode->setValueNotifyingHost(random.nextFloat());
                gap->setValueNotifyingHost(random.nextFloat() * 0.3f);
                cutoff->setValueNotifyingHost(random.nextFloat());
                clock->setValueNotifyingHost(random.nextFloat());
                sequencer->setValueNotifyingHost(random.nextFloat() * 0.6f);
                // Keys and pads pressed at blocks 0, 50, 100 and so on are released 25 blocks
                // later, so both states feed the processor with ons and offs.
                processor.keyboardState.noteOn(1, 60 + random.nextInt(12), 0.8f);
                processor.padState.noteOn(1, random.nextInt(8), 0.78f);
            }
            if (block % 50 == 25)
            {
                processor.keyboardState.allNotesOff(1);
                processor.padState.allNotesOff(1);
            }

            nimbra::test::AllocationCounter::start();
            processor.processBlock(audio, midi);
            allocations += nimbra::test::AllocationCounter::stop();
        }
        EXPECT_EQ(allocations, 0u) << channels << " channel(s)";
    }
}

// Learned controllers moving every block: a sound row, a harmony choice, a 14-bit pair and a knob
// with soft takeover, with the message thread passing the moves on and the list edited between
// blocks.
TEST(ProcessorAllocation, LearnedControllersNeverAllocate)
{
    NimbraProcessor processor;
    nimbra::test::LearnRig rig(processor);
    rig.learn("cutoff", 20);
    rig.learn("playMode", 21);
    rig.learn("drift", 5);
    rig.learn("space", 22);
    auto list = processor.learn.mappings();
    // Index 3 counts on the list keeping the order of the learn calls above, which makes it the
    // space knob on controller 22.
    list.items[3].takeover = true;
    list.items[3].onlyChannel = true;
    list.programChange = true;
    processor.learn.setMappings(list);

    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    juce::Random random(7);
    std::size_t allocations = 0;
    for (int block = 0; block < 2000; ++block)
    {
        midi.clear();
        const int value = random.nextInt(128);
        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + random.nextInt(24), static_cast<juce::uint8>(90)), 3);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, value), random.nextInt(512));
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 127 - value), random.nextInt(512));
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 5, value), 100);
        // Controller 37 is 5 + 32, the low half of the pair whose high half was just sent at the
        // same sample.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 37, random.nextInt(128)), 100);
        // Channel 1 or 2 at random, so the mapping limited to one channel also meets moves from
        // another.
        midi.addEvent(juce::MidiMessage::controllerEvent(1 + random.nextInt(2), 22, value), 200);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, random.nextInt(128)), 250);
        if (block % 400 == 399)
            midi.addEvent(juce::MidiMessage::programChange(1, random.nextInt(8)), 400);
        if (block % 100 == 50)
        {
            // The list is set again before bloom is armed; controller 23 then arrives inside the
            // counted block, so the learning itself is measured.
            processor.learn.setMappings(list);
            processor.learn.learn(rig.index("bloom"));
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 23, 1), 500);
        }

        nimbra::test::AllocationCounter::start();
        processor.processBlock(rig.audio, midi);
        allocations += nimbra::test::AllocationCounter::stop();
        rig.rest(block % 10 == 0 ? 400.0 : 10.0);
    }
    EXPECT_EQ(allocations, 0u);
    // Without this, a processor that ignored the controllers would pass with zero allocations.
    EXPECT_NE(rig.value("cutoff"), processor.tree.getParameter("cutoff")->getDefaultValue());
}
