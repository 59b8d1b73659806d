// The loudness matching as the musician meets it: every factory sound rendered through the
// processor on the loudness tool's phrase and measured with libebur128 (EBU R128). The tool
// carries the meter, so this test runs it and checks every row of its table.

#include "FactorySounds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace
{

juce::File loudnessTool()
{
    // build/tests/NimbraTests beside build/tools/loudness
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("tools")
        .getChildFile("loudness");
}

struct Row
{
    int index;
    juce::String name;
    bool matched;
    double lufs, trimDb, peak, offLu;
};

std::vector<Row> parse(const juce::String& tsv)
{
    std::vector<Row> rows;
    for (const auto& line : juce::StringArray::fromLines(tsv))
    {
        const auto cells = juce::StringArray::fromTokens(line, "\t", "");
        if (cells.size() != 7)
            continue;
        rows.push_back({cells[0].getIntValue(), cells[1], cells[2] == "1", cells[3].getDoubleValue(),
                        cells[4].getDoubleValue(), cells[5].getDoubleValue(), cells[6].getDoubleValue()});
    }
    return rows;
}

TEST(Loudness, EveryFactorySoundPlaysAtTheLevelOfTheFirstWithoutClipping)
{
    const auto tool = loudnessTool();
    ASSERT_TRUE(tool.existsAsFile()) << tool.getFullPathName() << " is not built";

    juce::ChildProcess process;
    ASSERT_TRUE(
        process.start(juce::StringArray{tool.getFullPathName(), "--tsv"}, juce::ChildProcess::wantStdOut));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE(process.waitForProcessToFinish(120000));
    ASSERT_EQ(process.getExitCode(), 0u);

    const auto rows = parse(output);
    const auto& sounds = nimbra::bank();
    ASSERT_EQ(rows.size(), sounds.size());
    const double target = rows[0].lufs;
    ASSERT_GT(target, -40.0) << "the reference sound is nearly silent";
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.index, static_cast<int>(i));
        EXPECT_EQ(row.name, juce::String(sounds[i].name));
        EXPECT_EQ(row.matched, !nimbra::hasFixedTrim(i));
        EXPECT_NEAR(row.trimDb, sounds[i].trimDb, 0.0005) << "rendered at another trim than the bank's";
        EXPECT_GT(row.peak, 0.01) << "silent";
        EXPECT_LT(row.peak, 0.98) << "reaches the limiter's ceiling";
        EXPECT_NEAR(row.offLu, row.lufs - target, 0.01);
        if (row.matched)
        {
            EXPECT_LE(std::abs(row.offLu), 1.0) << "after trim " << row.lufs << " LUFS, target " << target;
        }
    }
}

} // namespace
