/*
 * Feeds well-formed, damaged and deeply nested documents to the XML entry points and checks which
 * are accepted. parseXmlText takes raw text and parseXmlChunk a host's binary state, and both
 * return null on refusal. Harmony::parseBank and Sequence::parse are run on stored inputs to show
 * that they refuse the same bytes. NestingScan is also tested alone with a small limit, while the
 * full parser is tested at the real one, maxNesting.
 */
#include "Harmony.h"
#include "Sequence.h"
#include "Xml.h"

#include <gtest/gtest.h>

namespace
{
// A missing file leaves the block empty, so callers must check the size before they trust a
// refusal.
juce::MemoryBlock fixture(const char* name)
{
    juce::MemoryBlock bytes;
    juce::File(NIMBRA_TEST_DATA).getChildFile("xml").getChildFile(name).loadFileAsData(bytes);
    return bytes;
}
} // namespace

TEST(OutsideXml, AcceptsOurDocumentsAndRefusesWhatBreaksTheParser)
{
    // Holds a three-byte UTF-8 character and the references for <, &, A (decimal 65) and B
    // (hexadecimal 42), which must come out decoded as <&AB.
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b=\"\xE2\x99\xAF\" "
                             "c=\"&lt;&amp;&#65;&#x42;\"><C/></A>";
    const auto parsed = nimbra::parseXmlText(good.data(), good.size());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getStringAttribute("b"), juce::String::fromUTF8("\xE2\x99\xAF"));
    EXPECT_EQ(parsed->getStringAttribute("c"), "<&AB");

    // The byte sequences are, in order: a lead byte without its continuation, an overlong
    // three-byte form, the surrogate U+D800, U+110000 just past the last code point, and an
    // overlong slash. Further on come an entity that refers to itself, processing instructions
    // inside the root element and an empty text.
    for (const std::string& bad :
         {std::string("<A>\xE7\xE7</A>"), std::string("<A>\xE0\x99\x96</A>"),
          std::string("<A>\xED\xA0\x80</A>"), std::string("<A>\xF4\x90\x80\x80</A>"),
          std::string("<A>\xC0\xAF</A>"), std::string("<A>x\0y</A>", 9),
          std::string("<!DOCTYPE A [<!ENTITY a \"&a;&a;\">]><A b=\"&a;\"/>"), std::string("<A>x<?pi ?>y</A>"),
          std::string("<?xml version=\"1.0\"?><A><?pi?>z</A>"), std::string()})
        EXPECT_EQ(nimbra::parseXmlText(bad.data(), bad.size()), nullptr)
            << juce::String::toHexString(bad.data(), static_cast<int>(bad.size()));

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*parsed, chunk);
    EXPECT_NE(nimbra::parseXmlChunk(chunk.getData(), chunk.getSize()), nullptr);
    // Six bytes end inside the eight-byte header that copyXmlToBinary writes before the text, so
    // the stored length is itself cut off.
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
        // Empty input would be refused too, and a lost fixture would then look like a pass.
        ASSERT_GT(bytes.getSize(), 0u) << name;
        EXPECT_FALSE(nimbra::Harmony::parseBank(bytes.getData(), bytes.getSize()).has_value()) << name;
        nimbra::Sequence::Document document;
        EXPECT_FALSE(nimbra::Sequence::parse(bytes.getData(), bytes.getSize(), document)) << name;
        EXPECT_EQ(nimbra::parseXmlText(bytes.getData(), bytes.getSize()), nullptr) << name;
    }
}

namespace
{
// With depth 2 this gives <a><a></a></a>. With closed false only the opening tags are written.
std::string nested(int depth, bool closed = true)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; closed && i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

// The parser recurses once per open element, so the gate counts levels as the parser reads tags,
// also where it reads on past an error; a scan that counted fewer would let a deep document through.
TEST(OutsideXml, NestingIsCountedAsTheParserReadsTags)
{
    constexpr int limit = 3;
    struct Case
    {
        const char* what;
        std::string text;
        bool within;
    };
    const std::string deeper = "<a><b><c><d>";
    // Four stray closing tags must not take the count below zero, or the four levels after them
    // would add up to none. In the stray quote case, a scan that took the quote as the start of a
    // value would skip three <a> tags and count two levels. A self-closing tag adds no level: <d/>
    // inside open a, b and c is still within 3. The last two rows have one element each and are
    // still not within, so depth is not the only ground for false.
    for (const auto& c : std::initializer_list<Case>{
             {"three levels", "<a><b><c/></b></a>", true},
             {"four unclosed levels", deeper, false},
             {"siblings", "<a><b></b><b></b><b/><b></b><b></b></a>", true},
             {"closing tags before the root", "</x></x></x></x>" + deeper, false},
             {"markup in attribute values", "<a x=\"/>\"><b y='>'><c z=\"<d><d>\"><d/></c></b></a>", true},
             {"a fourth level behind attribute values", "<a x=\"/>\"><b y='/>'><c z=\"/>\"><d w='/>'>",
              false},
             {"quotes in comments inside tags", "<a <!-- \" --> ><b <!-- \" --> ><c <!-- \" --> ><d>", false},
             {"space and a comment after the bracket", "< <!-- x -->a>< b>< c>< d>", false},
             {"a stray quote ends a tag, the parser reads on", "<r><a \"><a><a><a>\"/>", false},
             {"a missing equals sign", "<r><a b\"><a><a><a>\"/>", false},
             {"an unquoted value", "<r><a b=c\"><a><a><a>\"/>", false},
             {"markup in text, comments and character data",
              "<a>x > y<![CDATA[<b><c><d>]]><!--<b><c><d>--></a>", true},
             {"UTF-8 in values and text", "<a b=\"\xC3\xA9\"><c>\xC3\xA9</c></a>", true},
             {"UTF-8 in a name", "<a\xC3\xA9/>", false},
             {"UTF-8 between attributes",
              "<a\xC2\xA0"
              "b=\"1\"/>",
              false},
         })
        EXPECT_EQ(nimbra::xml::NestingScan(c.text).within(limit), c.within) << c.what;
}

// One rule for every document of ours: UTF-8 with or without a byte order mark, nothing else,
// nested no deeper than the limit.
TEST(OutsideXml, AcceptsUtf8WithOrWithoutMarkAndRefusesOtherEncodingsAndDeepNesting)
{
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b=\"1\"><C/></A>";
    // Pairs each character with a zero byte, which is valid UTF-16 because body is pure ASCII: A
    // becomes 41 00 in little-endian order and 00 41 in big-endian.
    const auto utf16 = [&body](bool littleEndian)
    {
        std::string text = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        for (const char c : body)
            text += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
        return text;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Two documents on either side of the limit, so a check that is off by one fails one of them.
    const std::string deepest = nested(nimbra::maxNesting), tooDeep = nested(nimbra::maxNesting + 1);
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"UTF-8", body, true},
             {"UTF-8 with a byte order mark", bom + body, true},
             {"a byte order mark and spaces", bom + "\n  " + body, true},
             {"only a byte order mark", bom, false},
             {"two byte order marks", bom + bom + body, false},
             {"UTF-16, little-endian", utf16(true), false},
             {"UTF-16, big-endian", utf16(false), false},
             {"UTF-16 without a mark", utf16(true).substr(2), false},
             {"as deep as allowed", deepest, true},
             {"one level deeper", tooDeep, false},
             {"300 000 levels", nested(300000, false), false},
         })
    {
        const auto parsed = nimbra::parseXmlText(c.text.data(), c.text.size());
        EXPECT_EQ(parsed != nullptr, c.accepted) << c.what;
        // Only texts built from body have an A element with the attribute. The nested ones use a
        // lower-case a and are skipped here.
        if (parsed != nullptr && c.text.find("<A") != std::string::npos)
        {
            EXPECT_EQ(parsed->getIntAttribute("b"), 1) << c.what;
        }
    }
}
