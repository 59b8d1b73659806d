// No heap allocation once the engine is prepared: every audio-thread call is counted.

#include "AllocationCounter.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

TEST(EngineAllocation, CounterSeesAllocationsOnItsThreadOnly)
{
    AllocationCounter::start();
    void* p = ::operator new(sizeof(int)); // a new-expression could be elided by the optimiser
    const auto counted = AllocationCounter::stop();
    ::operator delete(p);
    EXPECT_EQ(counted, 1u);
    void* q = ::operator new(sizeof(int)); // not armed
    ::operator delete(q);
    EXPECT_EQ(AllocationCounter::count(), 1u);
}

TEST(EngineAllocation, AudioThreadCallsNeverAllocate)
{
    auto v = with(defaults(), {{"roomMix", 40.0f}, {"chorusMix", 50.0f}, {"satMix", 40.0f}, {"flangerMix", 30.0f},
                               {"echo", 50.0f}, {"space", 60.0f}, {"orbitDepth", 40.0f}, {"fall", 0.5f}});
    auto engine = prepared(v);
    std::vector<float> left(1024), right(1024);
    const auto block = [&](const Vector& values, int n, float trim = 0.0f) {
        engine->parameters(values, trim);
        engine->render(left.data(), right.data(), n);
    };
    block(v, 512); // first use of the tables happens in prepare; warm the rest here

    AllocationCounter::start();
    for (int i = 0; i < 40; ++i) // more notes than voices, every channel
    {
        engine->noteOn(i % 16, 20 + (i * 7) % 100, 0.5f + 0.01f * static_cast<float>(i), i, 1);
        engine->bend(i % 16, (i % 2) * 16383);
        engine->pressure(i % 16, 0.5f);
        engine->controller(i % 16, 1, 100);
        engine->controller(i % 16, 64, i % 3 == 0 ? 127 : 0);
        block(v, 1 + (i * 37) % 1024, static_cast<float>(i % 5));
    }
    block(with(v, {{"echoTime", 1300.0f}, {"roomMix", 0.0f}, {"chorusMix", 0.0f}}), 1024);
    block(v, 1024);
    for (int c = 0; c < 16; ++c)
    {
        engine->controller(c, 123, 0);
        engine->controller(c, 121, 0);
    }
    for (int i = 0; i < 600; ++i) // through the tail to the idle engine
        block(v, 512);
    const bool idle = engine->voicesInUse() == 0;
    engine->noteOn(0, 60, 1.0f, 60, 2);
    engine->controller(0, 120, 0);
    block(v, 256);
    const auto soundingKeys = engine->soundingKeys();
    engine->reset();
    block(v, 256);
    const auto counted = AllocationCounter::stop();

    EXPECT_EQ(counted, 0u);
    EXPECT_TRUE(idle);
    EXPECT_EQ(soundingKeys.size(), 0);
}
