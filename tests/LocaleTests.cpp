// Our files and session state under a comma-decimal locale, as a host may set it from the
// environment: everything written uses ".", and everything we wrote reads back.
#include "ParameterAccess.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>

namespace
{
using nimbra::Harmony;

juce::File fixture(const char* path)
{
    return juce::File(NIMBRA_TEST_DATA).getChildFile(path);
}

// The valid bank fixture with chordGap2 holding `gap`.
std::string bankWithGap(const std::string& gap)
{
    // The valid fixture is the base, so the gap is the one thing that differs from a bank known to
    // parse. If the fixture stopped storing chordGap2 as 0.25, find would return npos and replace
    // would throw std::out_of_range, so a test cannot pass on unchanged text.
    auto text = fixture("harmony/valid.rq58bank").loadFileAsString().toStdString();
    const std::string stored = "chordGap2=\"0.25\"";
    text.replace(text.find(stored), stored.size(), "chordGap2=\"" + gap + "\"");
    return text;
}

class CommaLocale : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running, but TearDown still follows
    // and puts the classic locale back.
    void SetUp() override
    {
        try
        {
            std::locale::global(std::locale("de_DE.UTF-8")); // also sets the C library's locale
        }
        catch (const std::runtime_error&)
        {
            GTEST_SKIP() << "the de_DE.UTF-8 locale is missing (scripts/dependencies.sh builds it)";
        }
        // The C library's setting is checked separately because strtod and printf follow it, not
        // the C++ locale object.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // The global locale belongs to the process, so leaving it set would change the tests that run
    // afterwards.
    void TearDown() override { std::locale::global(std::locale::classic()); }

    // This only picks an unused name; nothing exists on disk until a test calls createFolder,
    // which must come before the first write.
    juce::File folder = juce::File::createTempFile("nimbra-locale");
    void createFolder() { ASSERT_TRUE(folder.createDirectory()); }
    ~CommaLocale() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F(CommaLocale, BanksKeepTheirFractionalGaps)
{
    createFolder();
    NimbraProcessor source;
    auto bank = source.harmony.bank();
    bank.gaps = {0.125, 2.5, 0.0, 29.999, 0.75, 1.5, 30.0};
    source.harmony.apply(bank);
    const auto file = folder.getChildFile("gaps.rq58bank");
    ASSERT_TRUE(source.harmony.writeBank(file));
    EXPECT_TRUE(file.loadFileAsString().contains("chordGap2=\"0.125\"")) << file.loadFileAsString();

    NimbraProcessor opened;
    ASSERT_TRUE(opened.harmony.readBank(file));
    // Index 0 is the gap stored as chordGap2, hence the i + 2 in the message.
    for (std::size_t i = 0; i < bank.gaps.size(); ++i)
        EXPECT_NEAR(opened.harmony.bank().gaps[i], bank.gaps[i], 1e-4) << "gap " << i + 2;

    // A reader that followed the locale would stop at the point and give 0, and would take "0,25"
    // as a quarter. Both halves are needed to tell it from a fixed format.
    const auto text = bankWithGap("0.25");
    const auto fixed = Harmony::parseBank(text.data(), text.size());
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->gaps[0], 0.25);
    const auto comma = bankWithGap("0,25");
    EXPECT_FALSE(Harmony::parseBank(comma.data(), comma.size()));
}

TEST_F(CommaLocale, SessionsAndSoundFilesKeepFractionalValues)
{
    createFolder();
    NimbraProcessor source;
    setPlain(source, "cutoff", 5123.5f);
    setPlain(source, "chordGap5", 1.25f);
    source.title("Comma", -1, 3.5f);

    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_FALSE(xml->toString().contains("5123,5"));
    NimbraProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    // Cutoff is compared with what the source holds rather than with 5123.5, so any snapping by
    // the parameter itself does not count as a loss.
    EXPECT_FLOAT_EQ(plain(restored, "cutoff"), plain(source, "cutoff"));
    EXPECT_FLOAT_EQ(plain(restored, "chordGap5"), 1.25f);
    EXPECT_FLOAT_EQ(restored.trimDb.load(), 3.5f);

    const auto sound = folder.getChildFile("comma.rq58");
    ASSERT_TRUE(source.writePatch(sound));
    NimbraProcessor opened;
    ASSERT_TRUE(opened.readPatch(sound)) << sound.loadFileAsString();
    EXPECT_FLOAT_EQ(plain(opened, "cutoff"), plain(source, "cutoff"));
}

TEST_F(CommaLocale, PatternsKeepTheirFractionalTempo)
{
    createFolder();
    nimbra::Sequence::Document document;
    juce::MemoryBlock bytes;
    ASSERT_TRUE(fixture("sequence/good.rq58seq").loadFileAsData(bytes));
    ASSERT_TRUE(nimbra::Sequence::parse(bytes.getData(), bytes.getSize(), document));
    // Reading that stopped at the point would give 107 here.
    EXPECT_DOUBLE_EQ(document.tempo, 107.5);

    NimbraProcessor source;
    setPlain(source, "seqTempo", 96.5f);
    const auto file = folder.getChildFile("tempo.rq58seq");
    ASSERT_TRUE(source.sequence.write(file));
    NimbraProcessor opened;
    ASSERT_TRUE(opened.sequence.read(file));
    EXPECT_FLOAT_EQ(plain(opened, "seqTempo"), 96.5f);
}

TEST_F(CommaLocale, ValueTextsUseAPoint)
{
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
    {
        const auto& spec = nimbra::specs[i];
        // A point 37 percent into the range usually has a fraction to print: a range of 0 to 1
        // gives 0.37.
        const auto text = nimbra::displayText(i, spec.min + 0.37f * (spec.max - spec.min));
        EXPECT_EQ(text.find(','), std::string::npos) << spec.id << ": " << text;
    }
}

// strtod and its relatives read hexadecimal, "inf" and "nan"; none is a decimal number.
TEST(DecimalNumbers, OnlyDecimalTextIsAGap)
{
    struct Case
    {
        const char* gap;
        bool accepted;
        double value;
    };
    // The refused texts include some that begin with a valid number: strtod reads 1 from "1e" and
    // "1-2", and 1.5 from "1.5.3". They pass only if the whole text has to be consumed, while
    // blanks around "1.5" are allowed.
    const Case cases[] = {
        {"0.5", true, 0.5}, {" 1.5 ", true, 1.5}, {"+2", true, 2.0}, {"1e1", true, 10.0}, {".5", true, 0.5},
        {"0x1A", false, 0}, {"0X1", false, 0},    {"1,5", false, 0}, {"inf", false, 0},   {"nan", false, 0},
        {"", false, 0},     {"1e", false, 0},     {"+-1", false, 0}, {"1.5.3", false, 0}, {"1-2", false, 0},
    };
    for (const auto& c : cases)
    {
        const auto text = bankWithGap(c.gap);
        const auto bank = Harmony::parseBank(text.data(), text.size());
        ASSERT_EQ(bank.has_value(), c.accepted) << "\"" << c.gap << "\"";
        if (bank)
        {
            EXPECT_DOUBLE_EQ(bank->gaps[0], c.value) << c.gap;
        }
    }

    NimbraProcessor processor;
    auto state = processor.snapshot();
    // The child shares its data with state, so this edits the snapshot itself. Read as hexadecimal
    // the text would be 1792; restore has to refuse the state instead.
    state.getChildWithProperty("id", "cutoff").setProperty("value", "0x700", nullptr);
    EXPECT_FALSE(processor.restore(state, true, {}, false));
}
