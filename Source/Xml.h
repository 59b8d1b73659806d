#pragma once

// Our documents as files. Every reader of outside XML (session chunks, sound, bank and
// pattern files) goes through parseXmlText, every file we read from the user's folders through
// readSmallFile, and every file we write through writeThroughTemporary. JUCE 7.0.5's strings and
// XML parser do not survive malformed text: loose or overlong UTF-8 and characters beyond U+10FFFF
// overrun their buffers, an unterminated or unknown entity makes the parser read past the end, a
// document type's recursive entities and deep nesting overflow the stack (it recurses once per
// level), and a processing instruction followed by text inside an element loops for ever. Our
// documents use none of these, so such text is refused before it reaches the framework.
//
// Encoding: UTF-8, with or without a byte order mark (what text editors write). We never write
// UTF-16, and it is refused like any other text that is not UTF-8.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace nimbra
{
namespace xml
{
// A value the string class can hold as one character.
inline bool isCharacter(std::uint64_t value)
{
    return value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// Strict UTF-8: no overlong forms, surrogates, values beyond U+10FFFF, cut sequences or NUL.
inline bool strictUtf8(std::string_view text)
{
    static constexpr std::array<std::uint64_t, 4> smallest{0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 4;
        if (lead >= 0x01 && lead < 0x80)
            extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        if (extra == 4 || text.size() - i <= extra)
            return false;
        std::uint64_t value = lead & (0x7Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (extra > 0 && (value < smallest[extra] || !isCharacter(value)))
            return false;
        i += extra + 1;
    }
    return true;
}

// The character a reference's digits from `from` up to its ";" name, or 0 when they are
// missing, too many, unterminated or no character.
inline std::uint64_t referenceValue(std::string_view text, std::size_t from, bool hex)
{
    std::uint64_t value = 0;
    auto end = from;
    for (; end < text.size() && end - from < 8; ++end)
    {
        const auto c = static_cast<unsigned char>(text[end]);
        if (std::isdigit(c) != 0)
            value = value * (hex ? 16 : 10) + (c - '0');
        else if (hex && std::isxdigit(c) != 0)
            value = value * 16 + ((c | 0x20u) - 'a' + 10);
        else
            break;
    }
    const bool terminated = end > from && end < text.size() && text[end] == ';';
    return terminated && isCharacter(value) ? value : 0;
}

// Whether every "&" starts a predefined entity or a complete reference to a character.
inline bool wellFormedReferences(std::string_view text)
{
    for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1))
    {
        const auto rest = text.substr(at + 1);
        const bool named = rest.substr(0, 4) == "amp;" || rest.substr(0, 3) == "lt;" ||
                           rest.substr(0, 3) == "gt;" || rest.substr(0, 5) == "quot;" ||
                           rest.substr(0, 5) == "apos;";
        const bool hex = rest.substr(0, 2) == "#x" || rest.substr(0, 2) == "#X";
        const bool numeric = !hex && rest.substr(0, 1) == "#";
        if (!named && !(hex && referenceValue(text, at + 3, true) != 0) &&
            !(numeric && referenceValue(text, at + 2, false) != 0))
            return false;
    }
    return true;
}

inline bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    const auto same = [](char a, char b)
    { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// No processing instruction other than a leading declaration, and no document type.
inline bool plainStructure(std::string_view text)
{
    auto body = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (body.substr(0, 5) == "<?xml")
    {
        const auto end = body.find("?>");
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 2);
    }
    return body.find("<?") == std::string_view::npos && !containsIgnoringCase(text, "<!doctype") &&
           !containsIgnoringCase(text, "<!entity");
}
} // namespace xml

// Our documents nest two elements deep (a root and its rows); the limit leaves room for an
// optional child with rows of its own while keeping the parser's recursion far from any
// thread's stack limit.
constexpr int maxNesting = 16;

// The text without a leading UTF-8 byte order mark.
inline std::string_view withoutByteOrderMark(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

namespace xml
{
// Markup characters as the framework's parser classifies them below 128.
inline bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

inline bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// Whether the framework's parser would never hold more than `limit` elements open at once. The
// scan follows its reading of tags step by step (also where it reads on after an error), without
// recursion, so that it never counts fewer levels than the parser enters. Beyond ASCII the parser
// classifies characters by the process locale; names and the space between markup in our
// documents are ASCII, so anything else there is refused.
class NestingScan
{
public:
    explicit NestingScan(std::string_view document) : text(document) {}

    bool within(int limit)
    {
        int depth = 0;
        while ((at = text.find('<', at)) != std::string_view::npos)
        {
            if (skipCommentOrInstruction())
                continue;
            if (startsWith("<![CDATA["))
                skipPast("]]>");
            else if (startsWith("</"))
            {
                skipPast(">");
                depth = std::max(0, depth - 1);
            }
            else
            {
                ++at;
                const auto tag = readTag();
                if (tag == Tag::unreadable || (tag == Tag::opened && ++depth > limit))
                    return false;
            }
        }
        return true;
    }

private:
    enum class Tag
    {
        opened,
        ended,
        unreadable
    };

    bool startsWith(std::string_view part) const { return text.substr(at, part.size()) == part; }

    void skipPast(std::string_view end)
    {
        const auto found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    }

    bool skipCommentOrInstruction()
    {
        if (startsWith("<!--"))
            skipPast("-->");
        else if (startsWith("<?"))
            skipPast("?>");
        else
            return false;
        return true;
    }

    // Spaces, comments and instructions, which the parser passes over inside tags as well; false
    // when a character beyond ASCII follows.
    bool skipSpace()
    {
        do
            while (at < text.size() && isSpace(text[at]))
                ++at;
        while (at < text.size() && skipCommentOrInstruction());
        return at == text.size() || isAscii(text[at]);
    }

    bool nextIs(char c) const { return at < text.size() && text[at] == c; }

    bool nextIsName() const { return at < text.size() && isNameCharacter(text[at]); }

    void skipName()
    {
        while (nextIsName())
            ++at;
    }

    // From just after "<" to the end of the start tag. The parser ends an element without
    // children at anything it cannot read there and goes on reading text after it.
    Tag readTag()
    {
        if (!skipSpace())
            return Tag::unreadable;
        if (!nextIsName())
            return Tag::ended;
        skipName();
        for (;;)
        {
            if (!skipSpace())
                return Tag::unreadable;
            if (startsWith("/>"))
            {
                at += 2;
                return Tag::ended;
            }
            if (nextIs('>'))
            {
                ++at;
                return Tag::opened;
            }
            if (!nextIsName())
                return Tag::ended;
            skipName();
            if (!skipSpace())
                return Tag::unreadable;
            if (!nextIs('='))
            {
                at = std::min(at + 1, text.size()); // the parser takes the character it expected to be "="
                return Tag::ended;
            }
            ++at;
            if (!skipSpace())
                return Tag::unreadable;
            if (!nextIs('"') && !nextIs('\''))
                return Tag::ended;
            const auto close = text.find(text[at], at + 1);
            at = close == std::string_view::npos ? text.size() : close + 1;
        }
    }

    std::string_view text;
    std::size_t at = 0;
};
} // namespace xml

inline std::unique_ptr<juce::XmlElement> parseXmlText(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const auto text = withoutByteOrderMark({static_cast<const char*>(data), size});
    if (text.empty() || !xml::strictUtf8(text) || !xml::wellFormedReferences(text) ||
        !xml::plainStructure(text) || !xml::NestingScan(text).within(maxNesting))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

// The whole of a regular file of at most `limit` bytes, or nothing. Devices, pipes and folders are
// refused without being read or waited for, and no more than `limit` + 1 bytes are ever read,
// whatever size the file system reports (devices and many kernel files report 0).
std::optional<juce::MemoryBlock> readSmallFile(const juce::File& file, std::size_t limit);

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

inline // Writes bytes to a temporary file beside `file` and moves it over `file` only when all of it
       // reached the disk, so an existing file is never replaced by a partial one.
    bool
    writeThroughTemporary(const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Moving over an empty folder would remove it: a folder in the way is refused, empty or not.
    if (file.isDirectory() || file.getParentDirectory().createDirectory().failed())
        return false;
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile(), 16384);
        if (!out.openedOk() || !out.write(bytes.getData(), bytes.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The stream does not report a short write (a full disk or a file size limit).
    if (temporary.getFile().getSize() != static_cast<juce::int64>(bytes.getSize()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace nimbra
