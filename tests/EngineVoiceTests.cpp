#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

TEST(EngineVoice, FoundationSoundsAnOctaveBelowTheKey)
{
    const auto v = with(dry(), {{"cloud", 0.0f},
                                {"halo", 0.0f},
                                {"air", 0.0f},
                                {"foundation", 100.0f},
                                {"rise", 0.015f},
                                {"tide", 0.0f}});
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    const auto out = render(*engine, v, seconds(1.0));
    ASSERT_TRUE(allFinite(out));
    const auto s = spectrum(out.left, at(0.5), 16384);
    EXPECT_NEAR(strongestHz(s), 220.0, 3.0);
}
