// Golden renders: short scenarios rendered by the engine and compared sample by sample
// with reference files in tests/data/engine (raw 32-bit float, interleaved L R, 48 kHz).
// Any change to the sound shows up here. To accept a deliberate change, regenerate them:
//
//     NIMBRA_REGENERATE_GOLDEN=1 build/tests/NimbraCoreTests --gtest_filter='*EngineGolden*'
//
// and review the new files like any other change.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
// Three scenario functions each build a fresh engine, play notes into it and return interleaved
// stereo. Googletest runs one parameterised test per Scenario, which calls the function, checks
// the length, then either overwrites the reference file or reads it back and compares. The
// scenario name ties everything together: it picks the file on disk, labels failures and, with
// hyphens replaced, names the test. A render must hold exactly this many frames, so a scenario
// that renders in several parts has to make them add up to it.
constexpr int frames = 9600;       // 0.2 s
constexpr float tolerance = 1e-5f; // -100 dB: rounding may differ between libm builds

// The render is stored as a function, so no engine is built until the test itself runs.
struct Scenario
{
    const char* name;
    std::function<std::vector<float>()> render;
};

// Frame i lands at 2i for left and 2i + 1 for right. The failure message in the comparison test
// relies on this layout to turn an index back into a frame and channel.
std::vector<float> interleaved(const Stereo& s)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        out.push_back(s.left[i]);
        out.push_back(s.right[i]);
    }
    return out;
}

std::vector<float> chordWithChorusAndBend()
{
    const auto v = with(defaults(), {{"chorusMix", 70.0f}, {"rise", 0.03f}, {"bloom", 0.05f}});
    auto engine = prepared(v);
    for (int key : {60, 64, 67, 71})
        engine->noteOn(0, key, 0.8f, key, 1);
    Stereo out;
    // 9600 / 480 gives 20 blocks of 10 ms. The bend starts at the MIDI centre 8192 and climbs by
    // 200 per block to 11992, so the pitch moves during the whole render.
    for (int block = 0; block < frames / 480; ++block)
    {
        engine->bend(0, 8192 + block * 200);
        const auto part = render(*engine, v, 480, 480);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return interleaved(out);
}

std::vector<float> heldNoteThroughTheWholeChain()
{
    const auto v = with(defaults(), {{"roomMix", 40.0f},
                                     {"chorusMix", 50.0f},
                                     {"satMix", 60.0f},
                                     {"flangerMix", 40.0f},
                                     {"echo", 60.0f},
                                     {"echoTime", 70.0f},
                                     {"space", 70.0f},
                                     {"predelay", 5.0f},
                                     {"orbitDepth", 60.0f},
                                     {"period", 1.0f},
                                     {"rise", 0.02f},
                                     {"air", 60.0f},
                                     {"width", 130.0f}});
    auto engine = prepared(v);
    engine->controller(0, 1, 90);
    engine->pressure(0, 0.6f);
    engine->noteOn(0, 48, 1.0f, 48, 1);
    return interleaved(render(*engine, v, frames, 256));
}

std::vector<float> clockedEcho()
{
    // At 120 beats a minute a beat lasts 500 ms, so a sixteenth is 125 ms, or 6000 frames. The
    // first repeat therefore starts inside the 9600 frames rendered.
    const auto clocked = static_cast<float>(echoClock::clockedMs(echoClock::sixteenth, 120.0)); // 125 ms
    const auto v = with(dry(), {{"echo", 90.0f},
                                {"feedback", 70.0f},
                                {"echoTime", clocked},
                                {"rise", 0.015f},
                                {"fall", 0.1f},
                                {"cutoff", 6000.0f},
                                {"space", 30.0f},
                                {"decay", 3.0f}});
    auto engine = prepared(v);
    engine->noteOn(0, 76, 1.0f, 76, 1);
    // The key is held for 1200 frames (25 ms), and the remaining 8400 cover the release and the
    // echo.
    auto out = render(*engine, v, 1200, 100);
    engine->noteOff(0, 76);
    const auto rest = render(*engine, v, frames - 1200, 100);
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
    return interleaved(out);
}

std::string path(const char* name)
{
    return std::string(NIMBRA_TEST_DATA) + "/engine/" + name + ".f32";
}

// Googletest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of dumping the struct's bytes.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// Only the exact value "1" switches to writing; an unset variable, "0" or "true" all compare.
bool regenerating()
{
    const char* flag = std::getenv("NIMBRA_REGENERATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}
} // namespace

class EngineGolden : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(EngineGolden, RenderMatchesTheReferenceSampleBySample)
{
    const auto& scenario = GetParam();
    const auto rendered = scenario.render();
    // Checked ahead of the regeneration branch, so a render of the wrong length never replaces a
    // reference.
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(2 * frames));
    if (regenerating())
    {
        std::ofstream file(path(scenario.name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(rendered.data()),
                   static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        ASSERT_TRUE(file.good());
        return;
    }
    std::ifstream file(path(scenario.name), std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing " << path(scenario.name) << "; see the top of this file";
    std::vector<float> reference(rendered.size());
    file.read(reinterpret_cast<char*>(reference.data()),
              static_cast<std::streamsize>(reference.size() * sizeof(float)));
    // A truncated reference stops here; otherwise its missing tail would be compared as the zeros
    // the vector was filled with.
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(reference.size() * sizeof(float)));

    float worst = 0.0f;
    std::size_t first = rendered.size();
    for (std::size_t i = 0; i < rendered.size(); ++i)
    {
        const float d = std::abs(rendered[i] - reference[i]);
        // Written as a negated <= so that a NaN counts as a difference; d > tolerance would be
        // false for it. The value rendered.size() means that no difference has been found yet.
        if (!(d <= tolerance) && first == rendered.size())
            first = i;
        // std::max keeps the old value when d is NaN, so the reported largest difference covers
        // only the comparable samples.
        worst = std::max(worst, d);
    }
    // Index 963, for example, is reported as frame 481, right.
    EXPECT_EQ(first, rendered.size()) << "first difference at frame " << first / 2
                                      << (first % 2 ? " right" : " left") << ", largest " << worst;
    // Guards against a reference regenerated from a silent engine, which a silent render would
    // match perfectly.
    EXPECT_GT(peak(reference), 0.01f) << "the reference is silent";
    RecordProperty("largestDifference", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineGolden,
                         ::testing::Values(Scenario{"chord-chorus-bend", chordWithChorusAndBend},
                                           Scenario{"held-note-whole-chain", heldNoteThroughTheWholeChain},
                                           Scenario{"clocked-echo", clockedEcho}),
                         [](const auto& testInfo)
                         {
                             // Googletest allows only letters, digits and underscores in parameter
                             // names, so "clocked-echo" becomes clocked_echo here while the file
                             // keeps its hyphen.
                             std::string n = testInfo.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
