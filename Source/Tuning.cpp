/*
 * Turns scale text and optional mapping text into 128 frequencies, one per MIDI key, or into a
 * one-line reason for refusal. Both parsers check the raw text, cut it into first words paired
 * with line numbers, then read those words by position. Building the table chains two steps: a key
 * becomes a scale degree through the mapping, and the degree becomes cents through the scale. The
 * reference key takes the same path, and its cents anchor the result to a frequency in Hz. The
 * parsers must succeed first, because the later arithmetic relies on a non-empty scale and a
 * complete pattern without checking again.
 */
#include "Tuning.h"

#include "Xml.h"

#include <charconv>
#include <cmath>
#include <variant>

namespace nimbra
{
namespace
{
// A refusal quotes at most this much of the offending text.
constexpr std::size_t quotedLength = 24;
// Keys this close to twelve equal steps take the engine's own values (far below a cent), so
// a twelve-step file sounds bit for bit like no file at all.
constexpr double equalTemperedTolerance = 1e-6;

// The non-comment lines of a file, each cut to its first word (the rest is a comment); the
// first line of a scale is its description and is kept whole.
struct Lines
{
    // Views into the parsed text, so that text must outlive this struct. Entry i here belongs to
    // entry i of numbers, and anything removed from one must be removed from the other.
    std::vector<std::string_view> words;
    std::vector<int> numbers; // line numbers for messages
    std::string_view firstWhole;
};

// Strict UTF-8 already excludes NUL; this also refuses the other control bytes below 0x20 except
// tab, line feed and carriage return. The unsigned cast keeps bytes of multi-byte characters,
// negative where char is signed, from counting as controls.
bool plainText(std::string_view text)
{
    if (!xml::strictUtf8(text))
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// Why a file's text cannot be read at all, or nothing; takes off a byte order mark.
std::string textFault(std::string_view& text, const char* kind)
{
    // The size is tested before the byte order mark comes off, so the mark counts towards the
    // limit, and an oversized text is refused without being scanned.
    if (text.size() > Tuning::maxFileBytes)
        return std::string("the ") + kind + " is larger than 64 KiB";
    text = withoutByteOrderMark(text);
    if (!plainText(text))
        return std::string("the ") + kind + " is not plain UTF-8 text";
    return {};
}

std::string_view trimmed(std::string_view s)
{
    // Carriage return counts as space, so files with CRLF line ends read the same as those with
    // LF.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

Lines linesOf(std::string_view text)
{
    Lines lines;
    bool first = true;
    int number = 0;
    // The <= lets the text after the last line feed count as a line even when it is empty: "a\n"
    // gives "a" and then an empty entry, and an empty text gives one empty entry.
    for (std::size_t start = 0; start <= text.size();)
    {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 1;
        // Counted before comments are skipped, so messages give the line as an editor shows it.
        ++number;
        // The "!" is looked for before trimming, so a line with a space in front of it is content,
        // not a comment.
        if (!line.empty() && line.front() == '!')
            continue;
        const auto content = trimmed(line);
        if (first)
        {
            lines.firstWhole = content;
            first = false;
        }
        // Blank lines are kept as empty words, since a scale's description may be blank and
        // dropping it would shift the count and the degrees by one place.
        lines.words.push_back(content.substr(0, content.find_first_of(" \t")));
        lines.numbers.push_back(number);
    }
    return lines;
}

std::string quoted(std::string_view word)
{
    return "\"" + std::string(word.substr(0, quotedLength)) + (word.size() > quotedLength ? "...\"" : "\"");
}

// Accepts a word when the number uses up all of it: "12" passes, while "12a", "+12", an empty word
// and a value too large for the type give nothing.
template <typename Number>
std::optional<Number> whole(std::string_view word)
{
    Number value{};
    const auto* end = word.data() + word.size();
    const auto [stop, fault] = std::from_chars(word.data(), end, value);
    if (word.empty() || fault != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string at(const Lines& lines, std::size_t index)
{
    return "line " + std::to_string(lines.numbers[index]) + ": ";
}

// One degree in cents, or the reason it is refused.
std::variant<double, std::string> degreeCents(std::string_view word)
{
    if (word.find('.') != std::string_view::npos)
    {
        // The finite check is needed because from_chars also reads spellings of infinity and
        // not-a-number as doubles.
        const auto cents = whole<double>(word);
        if (!cents || !std::isfinite(*cents))
            return quoted(word) + " is not a number of cents";
        if (std::abs(*cents) > Tuning::maxCents)
            return quoted(word) + " cents is beyond 100000 cents";
        return *cents;
    }
    // Cents may be negative, as in "-50.0", but a ratio may not; testing here gives a clearer
    // message than the failed unsigned parse below.
    if (word.find('-') != std::string_view::npos)
        return "the ratio " + quoted(word) + " has a negative part";
    const auto slash = word.find('/');
    const auto numerator = whole<unsigned long long>(word.substr(0, slash));
    // A bare whole number is a ratio over 1, so "2" means 2/1, or 1200 cents, and "3/2" gives
    // about 701.955.
    const auto denominator = slash == std::string_view::npos
                                 ? std::optional(1ull)
                                 : whole<unsigned long long>(word.substr(slash + 1));
    if (!numerator || !denominator)
        return quoted(word) + " is neither cents nor a ratio";
    if (*numerator == 0 || *denominator == 0)
        return "the ratio " + quoted(word) + " has a zero part";
    const double cents =
        1200.0 * std::log2(static_cast<double>(*numerator) / static_cast<double>(*denominator));
    if (std::abs(cents) > Tuning::maxCents)
        return "the ratio " + quoted(word) + " is beyond 100000 cents";
    return cents;
}

// Integer division rounds towards zero, which would put keys below the middle key in the wrong
// period. For b > 0 this rounds down: -1 / 12 gives -1, leaving remainder 11, and -12 / 12 stays
// -1.
long long floorDivide(long long a, long long b)
{
    const auto q = a / b;
    return q * b > a ? q - 1 : q;
}

// Degree 0 is implicit at 0 cents, so step k reads entry k - 1. With twelve steps of 100 cents,
// degree -1 is period -1 and step 11: -1200 + 1100 = -100. The scale must have at least one entry.
double centsOf(const Scale& scale, long long degree)
{
    const auto n = static_cast<long long>(scale.cents.size());
    const auto periods = floorDivide(degree, n);
    const auto step = degree - periods * n;
    return static_cast<double>(periods) * scale.cents.back() +
           (step == 0 ? 0.0 : scale.cents[static_cast<std::size_t>(step - 1)]);
}

// The scale degree a key plays, ignoring the mapping's key range; nothing for a silent key.
std::optional<long long> degreeOf(const KeyboardMapping& mapping, const Scale& scale, int key)
{
    const long long offset = key - mapping.middleKey;
    if (mapping.size == 0)
        return offset;
    // The pattern repeats in both directions from the middle key. With size 12 and a period of 7
    // degrees, the key just below the middle has offset -1 and repeat -1, so it takes entry 11
    // less 7.
    const auto repeats = floorDivide(offset, mapping.size);
    const auto entry = mapping.degrees[static_cast<std::size_t>(offset - repeats * mapping.size)];
    if (entry < 0)
        return std::nullopt;
    const auto period =
        mapping.periodDegree > 0 ? mapping.periodDegree : static_cast<int>(scale.cents.size());
    return entry + repeats * period;
}

// The number type cannot be deduced from the message, so callers name it; an absent value is what
// marks a failure.
template <typename T>
Tuning::Read<T> refused(std::string message)
{
    return {std::nullopt, std::move(message)};
}

} // namespace

float equalTemperedHz(int key)
{
    return 440.0f * std::exp2(static_cast<float>(key - 69) / 12.0f);
}

KeyFrequencies equalTemperament()
{
    KeyFrequencies table{};
    for (int key = 0; key < 128; ++key)
        table[static_cast<std::size_t>(key)] = equalTemperedHz(key);
    return table;
}

Tuning::Read<Scale> Tuning::parseScale(std::string_view text)
{
    if (auto fault = textFault(text, "scale"); !fault.empty())
        return refused<Scale>(std::move(fault));
    const auto lines = linesOf(text);
    // Word 0 is the description, word 1 the count, and degrees start at word 2. This check also
    // keeps the subtraction in the shortage message below from wrapping.
    if (lines.words.size() < 2)
        return refused<Scale>("the scale has no count of degrees");
    const auto count = whole<int>(lines.words[1]);
    if (!count)
        return refused<Scale>(at(lines, 1) + "the count " + quoted(lines.words[1]) +
                              " is not a whole number");
    if (*count < 1 || static_cast<std::size_t>(*count) > maxDegrees)
        return refused<Scale>(at(lines, 1) + "a scale has 1 to 1024 degrees, not " + std::to_string(*count));
    // Lines past the stated count are ignored.
    if (lines.words.size() < static_cast<std::size_t>(*count) + 2)
        return refused<Scale>("the scale lists " + std::to_string(lines.words.size() - 2) + " of its " +
                              std::to_string(*count) + " degrees");

    Scale scale;
    scale.description = std::string(lines.firstWhole);
    for (std::size_t i = 2; i < static_cast<std::size_t>(*count) + 2; ++i)
    {
        auto cents = degreeCents(lines.words[i]);
        if (auto* message = std::get_if<std::string>(&cents))
            return refused<Scale>(at(lines, i) + *message);
        scale.cents.push_back(std::get<double>(cents));
    }
    // A period of zero or less would make repeats stand still or fall as keys rise. Earlier
    // degrees may be negative or out of order.
    if (!(scale.cents.back() > 0.0))
        return refused<Scale>("the last degree, the period, must lie above 1/1");
    return {std::move(scale), {}};
}

Tuning::Read<KeyboardMapping> Tuning::parseMapping(std::string_view text)
{
    if (auto fault = textFault(text, "mapping"); !fault.empty())
        return refused<KeyboardMapping>(std::move(fault));
    auto lines = linesOf(text);
    // Blank lines carry nothing in a mapping.
    for (std::size_t i = lines.words.size(); i-- > 0;)
        if (lines.words[i].empty())
        {
            // Walking from the back keeps the indices still to be visited valid after an erase.
            lines.words.erase(lines.words.begin() + static_cast<std::ptrdiff_t>(i));
            lines.numbers.erase(lines.numbers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    if (lines.words.size() < 7)
        return refused<KeyboardMapping>("the mapping lacks its seven header lines");

    // Slot 5 is the frequency, which may have a fraction and is read separately below. Slots 0 and
    // 6 count degrees and go up to 1024; the others are keys up to 127.
    std::array<int, 7> header{};
    for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u})
    {
        const auto value = whole<int>(lines.words[i]);
        const int highest = i == 0 || i == 6 ? static_cast<int>(maxDegrees) : 127;
        if (!value || *value < 0 || *value > highest)
            return refused<KeyboardMapping>(at(lines, i) + quoted(lines.words[i]) +
                                            " is not a whole number from 0 to " + std::to_string(highest));
        header[i] = *value;
    }
    const auto hz = whole<double>(lines.words[5]);
    if (!hz || !(*hz >= lowestHz && *hz <= highestHz))
        return refused<KeyboardMapping>(at(lines, 5) + "the reference frequency " + quoted(lines.words[5]) +
                                        " is not 1 to 24000 Hz");
    KeyboardMapping mapping{header[0], header[1], header[2], header[3], header[4], *hz, header[6], {}};
    if (mapping.firstKey > mapping.lastKey)
        return refused<KeyboardMapping>("the mapping's first key lies above its last");
    if (lines.words.size() < static_cast<std::size_t>(mapping.size) + 7)
        return refused<KeyboardMapping>("the mapping lists " + std::to_string(lines.words.size() - 7) +
                                        " of its " + std::to_string(mapping.size) + " keys");
    for (std::size_t i = 7; i < static_cast<std::size_t>(mapping.size) + 7; ++i)
    {
        const auto word = lines.words[i];
        // A written -1 is accepted as silent too, since it is the value "x" is stored as.
        const auto degree = word == "x" || word == "X" ? std::optional(-1) : whole<int>(word);
        if (!degree || *degree < -1 || *degree > static_cast<int>(maxDegrees) * 128)
            return refused<KeyboardMapping>(at(lines, i) + quoted(word) + " is neither a degree nor x");
        mapping.degrees.push_back(*degree);
    }
    return {std::move(mapping), {}};
}

Tuning::Read<Tuning> Tuning::fromText(std::string_view scaleText, std::string_view mappingText)
{
    auto scale = parseScale(scaleText);
    if (!scale.value)
        return refused<Tuning>(scale.error);
    KeyboardMapping mapping;
    if (!mappingText.empty())
    {
        auto read = parseMapping(mappingText);
        if (!read.value)
            return refused<Tuning>(read.error);
        mapping = std::move(*read.value);
    }
    // A parsed mapping has at least 1 Hz here, so the fallback serves the default mapping, whose
    // reference key is also 60.
    const double referenceHz = mapping.referenceHz > 0.0 ? mapping.referenceHz : equalTemperedHz(60);
    // The reference key may lie outside the first and last key, which is why degreeOf ignores that
    // range; it needs a degree, though, or there is nothing to anchor to.
    const auto referenceDegree = degreeOf(mapping, *scale.value, mapping.referenceKey);
    if (!referenceDegree)
        return refused<Tuning>("the mapping leaves its reference key silent");
    const double referenceCents = centsOf(*scale.value, *referenceDegree);

    Tuning tuning;
    for (int key = 0; key < 128; ++key)
    {
        auto& hz = tuning.table[static_cast<std::size_t>(key)];
        const auto degree = degreeOf(mapping, *scale.value, key);
        // A new Tuning starts with equal-tempered values, so silent and out-of-range keys must be
        // cleared explicitly.
        hz = 0.0f;
        if (!degree || key < mapping.firstKey || key > mapping.lastKey)
            continue;
        // For twelve equal steps and no mapping, key 69 is degree 9: 261.63 Hz times 2^(900/1200)
        // gives 440 Hz.
        const double exact =
            referenceHz * std::exp2((centsOf(*scale.value, *degree) - referenceCents) / 1200.0);
        if (!(exact >= lowestHz && exact <= highestHz))
            continue; // beyond hearing: silent rather than aliased
        const double equal = equalTemperedHz(key);
        // The comparison is a ratio, so the tolerance is the same musical distance at low and high
        // keys.
        hz = std::abs(exact / equal - 1.0) < equalTemperedTolerance ? static_cast<float>(equal)
                                                                    : static_cast<float>(exact);
    }
    const auto description = trimmed(scale.value->description);
    tuning.scaleName = description.empty() ? "Unnamed scale" : std::string(description);
    // The texts are kept as given, so parsing them again yields the same table. A scale that
    // parsed cannot be empty, so equalTempered() is false from here on, even if the frequencies
    // match.
    tuning.scaleText = std::string(scaleText);
    tuning.mappingText = std::string(mappingText);
    return {std::move(tuning), {}};
}

} // namespace nimbra
