#pragma once

// Every reader of outside XML (session chunks, sound, bank and pattern files) goes through
// here. The framework's strings overrun their buffers on malformed or overlong UTF-8, its
// parser loops for ever on a processing instruction followed by text inside an element,
// and it expands entities of a document type without limit. Our documents use none of
// these, so such text is refused before it reaches the framework.

#include <juce_core/juce_core.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <string_view>

namespace nimbra
{

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no NUL.
inline bool isStrictUtf8(const unsigned char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;)
    {
        const unsigned lead = text[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > size)
            return false;
        unsigned code = lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (text[i + k] & 0x3Fu);
        }
        static constexpr unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Every '&' starts a predefined entity or a complete character reference: the framework
// reads past the end of the text after an unfinished one, and documents without a document
// type may not use any other.
inline bool hasOnlyPlainEntities(const unsigned char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        if (text[i] != '&')
            continue;
        const std::string_view rest(reinterpret_cast<const char*>(text + i + 1), size - i - 1);
        std::size_t length = 0;
        for (const std::string_view name : {"lt;", "gt;", "amp;", "quot;", "apos;"})
            if (rest.substr(0, name.size()) == name)
                length = name.size();
        if (length == 0 && !rest.empty() && rest[0] == '#')
        {
            const bool hex = rest.size() > 1 && rest[1] == 'x';
            std::size_t digits = hex ? 2 : 1;
            while (digits < rest.size() && digits < 10 &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(rest[digits])) != 0
                        : std::isdigit(static_cast<unsigned char>(rest[digits])) != 0))
                ++digits;
            const bool any = digits > (hex ? 2u : 1u);
            if (any && digits < rest.size() && rest[digits] == ';')
                length = digits + 1;
        }
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

inline std::unique_ptr<juce::XmlElement> parseXmlText(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const auto* text = static_cast<const char*>(data);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (!isStrictUtf8(bytes, size) || !hasOnlyPlainEntities(bytes, size))
        return nullptr;
    const auto document = juce::String::fromUTF8(text, static_cast<int>(size));
    const auto body = document.trimStart();
    const auto afterDeclaration =
        body.startsWith("<?xml") ? body.fromFirstOccurrenceOf("?>", false, false) : body;
    if (afterDeclaration.contains("<?") || document.contains("<!DOCTYPE") || document.contains("<!ENTITY"))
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
