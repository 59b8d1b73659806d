/*
 * Checks the parsing of scale and mapping texts into a table of 128 key frequencies, without a
 * processor or any sound. Each test passes two texts to Tuning::fromText and looks at the result,
 * which holds either a value or an error message. Good texts are compared with frequencies worked
 * out by hand or with the equal-tempered table, and bad ones must give no value and a one-line
 * error. An empty mapping text stands for the default mapping throughout.
 */
#include "Tuning.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using nimbra::Tuning;

// A file that cannot be read gives an empty string, which shows up later as a refused scale.
std::string fixture(const char* name)
{
    return juce::File(NIMBRA_TEST_DATA)
        .getChildFile("tuning")
        .getChildFile(name)
        .loadFileAsString()
        .toStdString();
}

// Signed distance in cents: 880 against 440 gives 1200. A frequency of 0 gives minus infinity, so
// silent keys need a separate comparison.
double centsBetween(double hz, double expected)
{
    return 1200.0 * std::log2(hz / expected);
}

// One expected entry of the frequency table: the two fixture files to read, the key to look up and
// its frequency.
struct KeyCase
{
    const char* scale;
    const char* mapping; // "" for the default mapping
    int key;
    double hz; // 0: silent
};

// Frequencies worked out by hand from the fixtures' ratios and steps.
const KeyCase keyCases[] = {
    // Degree 0 on key 60 at its equal-tempered 261.63 Hz; 19 keys to the octave.
    {"19-edo.scl", "", 60, 261.6255653},
    {"19-edo.scl", "", 61, 261.6255653 * std::exp2(1.0 / 19.0)},
    {"19-edo.scl", "", 79, 523.2511306},
    {"19-edo.scl", "", 41, 130.8127827},
    {"19-edo.scl", "", 127, 261.6255653 * std::exp2(67.0 / 19.0)},
    // A at 440 Hz is the major sixth 5/3 above key 60; black keys are silent.
    {"just-5-limit.scl", "white-keys-a440.kbm", 69, 440.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 60, 264.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 64, 330.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 67, 396.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 71, 495.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 72, 528.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 50, 148.5},
    {"just-5-limit.scl", "white-keys-a440.kbm", 61, 0.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 70, 0.0},
    {"just-5-limit.scl", "white-keys-a440.kbm", 42, 0.0},
    // The tritave 3/1 repeats every 13 keys; no key is an octave of another.
    {"bohlen-pierce.scl", "", 73, 3.0 * 261.6255653},
    {"bohlen-pierce.scl", "", 66, 261.6255653 * 5.0 / 3.0},
    {"bohlen-pierce.scl", "", 47, 261.6255653 / 3.0},
    {"bohlen-pierce.scl", "", 48, 261.6255653 / 3.0 * 27.0 / 25.0},
    {"bohlen-pierce.scl", "", 127, 0.0}, // 67 steps up: far above hearing
};
} // namespace

TEST(Tuning, ScalesAndMappingsGiveTheirFrequencies)
{
    for (const auto& c : keyCases)
    {
        // A new parse for every row, so the rows do not depend on each other or on their order.
        const auto read = Tuning::fromText(fixture(c.scale), *c.mapping ? fixture(c.mapping) : "");
        ASSERT_TRUE(read.value) << c.scale << ": " << read.error;
        const double hz = read.value->frequencies()[static_cast<std::size_t>(c.key)];
        // Silent keys must hold exactly 0. This covers keys the mapping leaves out and also those
        // pitched too high: in Bohlen-Pierce, key 127 is five tritaves and two steps above key 60,
        // and the five tritaves alone give 261.63 * 243, about 63.6 kHz.
        if (c.hz == 0.0)
            EXPECT_EQ(hz, 0.0) << c.scale << " key " << c.key;
        else
            EXPECT_NEAR(centsBetween(hz, c.hz), 0.0, 0.001) << c.scale << " key " << c.key << ": " << hz;
    }
}

TEST(Tuning, NamesComeFromTheDescriptionLine)
{
    EXPECT_EQ(Tuning().name(), "12-TET");
    EXPECT_TRUE(Tuning().equalTempered());
    EXPECT_EQ(Tuning::fromText(fixture("19-edo.scl"), {}).value->name(), "19 equal steps of the octave");
    // The blank first line is still the description line. If it were skipped, the 1 would become
    // the name and 2/1 the count.
    EXPECT_EQ(Tuning::fromText("\n1\n2/1\n", {}).value->name(), "Unnamed scale");
}

// A twelve-step file, by default or with a mapping that puts A at 440 Hz, must sound bit for bit
// as no file: the table holds the engine's own equal-tempered floats.
TEST(Tuning, TwelveEqualStepsAreBitIdenticalToTheDefault)
{
    // The reference table is itself checked first, against the formula in float arithmetic.
    // Computing in double and rounding afterwards could differ in the last bit, and the comparison
    // is exact.
    const auto standard = nimbra::equalTemperament();
    for (int key = 0; key < 128; ++key)
        ASSERT_EQ(standard[static_cast<std::size_t>(key)],
                  440.0f * std::exp2(static_cast<float>(key - 69) / 12.0f));
    const auto plain = Tuning::fromText(fixture("12-edo.scl"), {});
    // The mapping spells out the defaults: 12 entries, keys 0 to 127, degree 0 on key 60, key 69
    // at 440 Hz, the octave at degree 12, then degrees 0 to 11 in order.
    const auto mapped = Tuning::fromText(
        fixture("12-edo.scl"), "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    for (const auto* read : {&plain, &mapped})
    {
        ASSERT_TRUE(read->value) << read->error;
        // Compares the bytes of the whole table, so not even a rounding difference on a single key
        // passes.
        EXPECT_EQ(std::memcmp(read->value->frequencies().data(), standard.data(), sizeof standard), 0);
    }
    EXPECT_EQ(std::memcmp(Tuning().frequencies().data(), standard.data(), sizeof standard), 0);
}

TEST(Tuning, BadTextsAreRefusedWithOneLine)
{
    // A valid scale for the mapping cases, so that only the mapping can be the reason for refusal.
    const auto twelve = fixture("12-edo.scl");
    // A complete header that promises 12 entries. The case that uses it supplies three.
    const std::string header = "12\n0\n127\n60\n69\n440.0\n12\n";
    // Texts with NUL bytes are given an explicit length, since a plain literal would end at the
    // first one. The UTF-16 literal is split before its 1 because \0 followed by 1 would be read
    // as a single octal escape. In the case with the silent reference key, the only entry is x, so
    // key 69 has no degree to which 440 Hz could be tied.
    const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
        {"non-numeric degree", {"s\n3\n100.0\nabc\n1200.0\n", ""}},
        {"cents with letters", {"s\n2\n100.0q\n1200.0\n", ""}},
        {"zero numerator", {"s\n2\n0/1\n2/1\n", ""}},
        {"zero denominator", {"s\n2\n3/0\n2/1\n", ""}},
        {"negative part", {"s\n2\n-3/2\n2/1\n", ""}},
        {"negative denominator", {"s\n2\n3/-2\n2/1\n", ""}},
        {"too many degrees", {"s\n1025\n" + std::string(1025 * 7, ' '), ""}},
        {"zero degrees", {"s\n0\n", ""}},
        {"count not a number", {"s\ntwelve\n", ""}},
        {"fewer degrees than counted", {"s\n3\n100.0\n1200.0\n", ""}},
        {"no count", {"only a description\n", ""}},
        {"empty", {"", ""}},
        {"cents far out of range", {"s\n2\n100.0\n200000.0\n", ""}},
        {"infinite cents", {"s\n2\ninf.0\n1200.0\n", ""}},
        {"ratio too large to read", {"s\n2\n99999999999999999999999/1\n2/1\n", ""}},
        {"falling period", {"s\n2\n100.0\n-1200.0\n", ""}},
        {"unison period", {"s\n1\n1/1\n", ""}},
        {"Latin-1 description", {"caf\xE9\n1\n2/1\n", ""}},
        {"UTF-16",
         {std::string("\xFF\xFE"
                      "s\0\n\0"
                      "1\0\n\0",
                      10),
          ""}},
        {"a NUL byte", {std::string("s\n1\n2/1\0\n", 9), ""}},
        {"huge", {"s\n1\n2/1\n" + std::string(Tuning::maxFileBytes, '!'), ""}},
        {"mapping shorter than its size", {twelve, header + "0\n1\n2\n"}},
        {"mapping without header", {twelve, "12\n0\n127\n"}},
        {"mapping key beyond 127", {twelve, "12\n0\n128\n60\n69\n440.0\n12\n"}},
        {"mapping first key above last", {twelve, "0\n100\n20\n60\n69\n440.0\n0\n"}},
        {"mapping with a word for a degree", {twelve, "1\n0\n127\n60\n69\n440.0\n12\nseven\n"}},
        {"reference frequency zero", {twelve, "0\n0\n127\n60\n69\n0\n0\n"}},
        {"reference frequency beyond hearing", {twelve, "0\n0\n127\n60\n69\n1e9\n0\n"}},
        {"reference key silent", {twelve, "1\n0\n127\n60\n69\n440.0\n12\nx\n"}},
        {"mapping in Latin-1", {twelve, "! \xE9\n0\n0\n127\n60\n69\n440.0\n0\n"}},
    };
    for (const auto& [what, texts] : cases)
    {
        const auto read = Tuning::fromText(texts.first, texts.second);
        EXPECT_FALSE(read.value) << what;
        EXPECT_FALSE(read.error.empty()) << what;
        // The message must fit on one line, whatever line breaks the refused text contains.
        EXPECT_EQ(read.error.find('\n'), std::string::npos) << what << ": " << read.error;
    }
}

TEST(Tuning, CommentsBlankMappingLinesAndTrailingWordsAreRead)
{
    // Mapping size 0 assigns degrees to keys in sequence from key 60, which is also the reference.
    // Key 61 is therefore the 696.578 cent fifth and key 62, the second and last degree, the
    // octave at 1200 cents. The name loses its trailing spaces, and words after a number are
    // ignored.
    const auto read =
        Tuning::fromText("! a comment\nMeantone fifths  \n 2 ! count\n 696.578 fifth\n 2/1 octave\n",
                         "! map\n\n0\n0\n127\n60\n60\n261.6255653\n\n0\n");
    ASSERT_TRUE(read.value) << read.error;
    EXPECT_EQ(read.value->name(), "Meantone fifths");
    EXPECT_NEAR(centsBetween(read.value->frequencies()[61], 261.6255653), 696.578, 0.001);
    EXPECT_NEAR(centsBetween(read.value->frequencies()[62], 261.6255653), 1200.0, 0.001);
}
