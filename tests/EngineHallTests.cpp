// The engine's hall must be the framework reverb, sample for sample.

#include "EngineHall.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// Feeds identical noise and settings to juce::Reverb and nimbra::Hall, block by block and in
// place, and requires identical output bits at four sample rates. Each rate starts with new
// reverbs and the same random seed, so a failure repeats exactly. Over 400 blocks the run passes
// through noise, a decaying tail and a reset, with new settings drawn every 50 blocks. Both sides
// must get the same calls in the same order, since each carries state from block to block.
TEST(EngineHall, MatchesTheFrameworkReverbSampleForSample)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        juce::Reverb reference;
        nimbra::Hall hall;
        reference.setSampleRate(rate);
        hall.setSampleRate(rate);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> signal(-0.5f, 0.5f), setting(0.0f, 1.0f);
        // An odd length of 37 keeps block boundaries off any power-of-two grid.
        std::vector<float> l1(37), r1(37), l2(37), r2(37);
        for (int block = 0; block < 400; ++block)
        {
            if (block % 50 == 0) // settings change and glide
            {
                nimbra::Hall::Settings s;
                s.roomSize = setting(random);
                s.damping = setting(random);
                s.wetLevel = setting(random);
                s.dryLevel = setting(random);
                s.width = setting(random);
                juce::Reverb::Parameters p;
                p.roomSize = s.roomSize;
                p.damping = s.damping;
                p.wetLevel = s.wetLevel;
                p.dryLevel = s.dryLevel;
                p.width = s.width;
                reference.setParameters(p);
                hall.setSettings(s);
            }
            // New settings are also drawn at block 300, so the reset comes right after a change,
            // with silent input. Block 350 then changes the settings once more.
            if (block == 300)
            {
                reference.reset();
                hall.reset();
            }
            for (std::size_t i = 0; i < l1.size(); ++i)
            {
                l1[i] = l2[i] = block < 200 ? signal(random) : 0.0f; // then the tail alone
                r1[i] = r2[i] = block < 200 ? signal(random) : 0.0f;
            }
            reference.processStereo(l1.data(), r1.data(), static_cast<int>(l1.size()));
            hall.processStereo(l2.data(), r2.data(), static_cast<int>(l2.size()));
            // Bits, not values: a zero of the other sign would be a different sum.
            ASSERT_EQ(std::memcmp(l1.data(), l2.data(), l1.size() * sizeof(float)), 0)
                << "rate " << rate << ", block " << block;
            ASSERT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * sizeof(float)), 0)
                << "rate " << rate << ", block " << block;
        }
    }
}
