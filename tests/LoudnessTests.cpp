// The loudness matching as the musician meets it: every factory sound rendered through the
// processor on the loudness tool's phrases and measured with libebur128 (EBU R128). The tool
// carries the meter, so these tests run it and check every row of its table.

#include "FactorySounds.h"
#include "Processor.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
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
    double lufs, trimDb, peak, offLu, brightnessHz, widthDb;
    // The pattern phrase: a fresh instance's pattern played by the sequencer alone.
    bool patternReady;
    double patternLufs, patternPeak, arrivalMs;
};

std::vector<Row> parse(const juce::String& tsv)
{
    std::vector<Row> rows;
    for (const auto& line : juce::StringArray::fromLines(tsv))
    {
        const auto cells = juce::StringArray::fromTokens(line, "\t", "");
        if (cells.size() < 16)
            continue;
        const auto number = [&](int i) { return cells[i].getDoubleValue(); };
        rows.push_back({cells[0].getIntValue(), cells[1], cells[2] == "1", number(3), number(4), number(5),
                        number(6), number(7), number(8), cells[10] == "1", number(11), number(12),
                        number(14)});
    }
    return rows;
}

// The tool's table; empty if the tool failed.
std::vector<Row> table()
{
    juce::ChildProcess process;
    if (!process.start(juce::StringArray{loudnessTool().getFullPathName(), "--tsv"},
                       juce::ChildProcess::wantStdOut))
        return {};
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(300000) || process.getExitCode() != 0)
        return {};
    return parse(output);
}

void expectMatched(const std::vector<Row>& rows)
{
    const auto& sounds = nimbra::bank();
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

// The names promise a character: the low and dark families sound darker than the glassy ones,
// and the sounds named for narrowness and for width measure that way.
void expectCharacter(const std::vector<Row>& rows)
{
    const auto brightness = [&](const char* family)
    {
        std::pair<double, double> range{1.0e9, 0.0};
        for (const auto& f : nimbra::families())
            if (juce::String(f.name) == family)
                for (std::size_t i = f.first; i < f.first + f.count; ++i)
                    range = {std::min(range.first, rows[i].brightnessHz),
                             std::max(range.second, rows[i].brightnessHz)};
        return range;
    };
    for (const char* dark : {"Deep field", "Dark matter", "Rift drones"})
        for (const char* bright : {"Ice & glass", "Glass harmonics"})
            EXPECT_LT(brightness(dark).second, brightness(bright).first) << dark << " against " << bright;

    const auto width = [&](const char* name)
    {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        return row == rows.end() ? 0.0 : row->widthDb;
    };
    EXPECT_LT(width("Quiet Singularity"), width("Frozen Parallax") - 10.0);
    EXPECT_LT(width("Tidal Lock"), width("Two Listening Posts"));
}

// One step of the pattern a new instance holds, at its own tempo.
double freshStepMs()
{
    NimbraProcessor fresh;
    const auto division = static_cast<std::size_t>(fresh.tree.getRawParameterValue("seqDivision")->load());
    return nimbra::Sequence::lengths.at(division) * 60000.0 /
           fresh.tree.getRawParameterValue("seqTempo")->load();
}

// "Play pattern" on a new instance: with a pattern-ready sound the short steps sound at once
// and as loud as the sound's held chords, give or take 10 LU; with sound 0 they barely do.
void expectPatternsSpeak(const std::vector<Row>& rows)
{
    const double target = rows[0].lufs, stepMs = freshStepMs();
    std::size_t ready = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.patternReady, nimbra::isPatternReady(i));
        EXPECT_LT(row.patternPeak, 0.98) << "the pattern reaches the limiter's ceiling";
        if (!row.patternReady)
            continue;
        ++ready;
        EXPECT_NEAR(row.patternLufs, target, 10.0) << "the pattern at the sound's trim";
        EXPECT_GT(row.patternPeak, 0.01) << "silent on the pattern";
        EXPECT_LT(row.arrivalMs, 0.25 * stepMs) << "the first step arrives late";
    }
    EXPECT_EQ(ready, 8u) << "the whole family " << nimbra::patternReadyFamily;
    EXPECT_LT(rows[0].patternLufs, target - 20.0) << "sound 0 was not expected to suit patterns";
    EXPECT_GT(rows[0].arrivalMs, 0.5 * stepMs) << "the arrival measurement does not see a slow sound";
}

// One rendering of the whole bank on both phrases (about a minute on two cores) serves every
// check.
TEST(Loudness, FactorySoundsPlayAtOneLevelKeepTheirCharacterAndThePatternReadyOnesSpeakOnPatterns)
{
    ASSERT_TRUE(loudnessTool().existsAsFile()) << loudnessTool().getFullPathName() << " is not built";
    const auto rows = table();
    ASSERT_EQ(rows.size(), nimbra::bank().size()) << "the tool failed or printed an incomplete table";
    expectMatched(rows);
    expectCharacter(rows);
    expectPatternsSpeak(rows);
}

} // namespace
