#pragma once

// Numbers in our files, session state and value texts, read and written the same way whatever
// locale the host has set: "." as the decimal mark always, and nothing but decimal digits.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra
{

// The whole text as a decimal number ("-1.5", "2e3"); a sign alone, hexadecimal, "inf", "nan",
// a comma or anything left over is no number.
inline std::optional<double> decimal(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string_view::npos)
        return std::nullopt;
    // from_chars takes a leading '-' but no '+'.
    if (text.front() == '+')
    {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// The shortest text that reads back as exactly `value`; whole numbers keep a ".0" ("30.0").
inline std::string decimalText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    std::string written(text, result.ptr);
    if (written.find_first_of(".en") == std::string::npos) // neither fraction, exponent, inf nor nan
        written += ".0";
    return written;
}

// `value` with exactly `decimals` digits after the ".".
inline std::string fixedText(double value, int decimals)
{
    char text[352]; // the widest double in fixed notation, with up to 17 decimals
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

} // namespace nimbra
