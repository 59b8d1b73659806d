#include "Harmony.h"
#include "Sequence.h"
#include "Xml.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock fixture(const char* name)
{
    juce::MemoryBlock bytes;
    juce::File(NIMBRA_TEST_DATA).getChildFile("xml").getChildFile(name).loadFileAsData(bytes);
    return bytes;
}
} // namespace

TEST(OutsideXml, AcceptsOurDocumentsAndRefusesWhatBreaksTheParser)
{
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b=\"\xE2\x99\xAF\"><C/></A>";
    const auto parsed = nimbra::parseXmlText(good.data(), good.size());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getStringAttribute("b"), juce::String::fromUTF8("\xE2\x99\xAF"));

    for (const std::string& bad : {std::string("<A>\xE7\xE7</A>"), std::string("<A>x<?pi ?>y</A>"),
                                  std::string("<?xml version=\"1.0\"?><A><?pi?>z</A>"), std::string()})
        EXPECT_EQ(nimbra::parseXmlText(bad.data(), bad.size()), nullptr) << bad;

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*parsed, chunk);
    EXPECT_NE(nimbra::parseXmlChunk(chunk.getData(), chunk.getSize()), nullptr);
    chunk.setSize(6);
    EXPECT_EQ(nimbra::parseXmlChunk(chunk.getData(), chunk.getSize()), nullptr);
}

// Inputs the fuzzers found: each once made a reader read past its buffer or never return.
TEST(OutsideXml, FuzzerFindingsAreRefusedPromptly)
{
    for (const char* name :
         {"invalid-utf8.rq58", "processing-instruction.rq58", "bank-processing-instruction.rq58bank"})
    {
        const auto bytes = fixture(name);
        ASSERT_GT(bytes.getSize(), 0u) << name;
        EXPECT_FALSE(nimbra::Harmony::parseBank(bytes.getData(), bytes.getSize()).has_value()) << name;
        nimbra::Sequence::Document document;
        EXPECT_FALSE(nimbra::Sequence::parse(bytes.getData(), bytes.getSize(), document)) << name;
        EXPECT_EQ(nimbra::parseXmlText(bytes.getData(), bytes.getSize()), nullptr) << name;
    }
}
