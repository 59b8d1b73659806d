#pragma once

// Every reader of outside XML (session chunks, sound, bank and pattern files) goes through
// here. The framework's XML parser reads past the end of text that is not valid UTF-8, and
// loops for ever on a processing instruction followed by text inside an element; our
// documents have neither, so such text is refused before it reaches the parser.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace nimbra
{

inline std::unique_ptr<juce::XmlElement> parseXmlText(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const auto* text = static_cast<const char*>(data);
    if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(size)))
        return nullptr;
    const auto document = juce::String::fromUTF8(text, static_cast<int>(size));
    const auto body = document.trimStart();
    const auto afterDeclaration =
        body.startsWith("<?xml") ? body.fromFirstOccurrenceOf("?>", false, false) : body;
    if (afterDeclaration.contains("<?"))
        return nullptr;
    return juce::parseXML(document);
}

// The framework's binary wrapping of a state chunk: a magic number, the text length, the text.
inline std::unique_ptr<juce::XmlElement> parseXmlChunk(const void* data, std::size_t size)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return nullptr;
    const auto length =
        static_cast<std::size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    return parseXmlText(static_cast<const char*>(data) + 8, std::min(length, size - 8));
}

} // namespace nimbra
