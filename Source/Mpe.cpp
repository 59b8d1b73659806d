/*
 * Tracks how MPE divides the channels into a lower and an upper zone and how far each may bend.
 * controller collects each channel's parameter selection, then lets data entry resize a zone
 * through configure or set a range through setBendRange, and returns what changed. The zone sizes
 * live in the caller's settings, the bend ranges here; routes combines both into a table per
 * channel, so it has to be called again after a change.
 */
#include "Mpe.h"

#include <algorithm>
#include <cmath>

namespace nimbra
{

bool MpeSettings::valid() const
{
    const auto members = [](int n) { return n >= 0 && n <= defaultMembers; };
    // Two zones together leave room for two masters: with 16 channels, 7 + 7 members fit and 8 + 7
    // do not. A single zone is held only to defaultMembers.
    return members(lowerMembers) && members(upperMembers) &&
           (lowerMembers == 0 || upperMembers == 0 || lowerMembers + upperMembers <= numChannels - 2) &&
           static_cast<int>(timbre) < numTimbreTargets;
}

std::uint32_t MpeSettings::packed() const
{
    // Bit 0 is the switch, bits 1 to 4 and 5 to 8 the member counts, and the timbre starts at bit
    // 9. On with 7 and 7 members and timbre 0 gives 1 + 14 + 224 = 239.
    return (on ? 1u : 0u) | static_cast<std::uint32_t>(lowerMembers & 15) << 1 |
           static_cast<std::uint32_t>(upperMembers & 15) << 5 | static_cast<std::uint32_t>(timbre) << 9;
}

MpeSettings MpeSettings::unpacked(std::uint32_t word)
{
    MpeSettings settings;
    settings.on = (word & 1u) != 0;
    settings.lowerMembers = static_cast<int>(word >> 1 & 15u);
    settings.upperMembers = static_cast<int>(word >> 5 & 15u);
    // Two bits can hold a number beyond the last target, so it is limited before the cast.
    settings.timbre =
        static_cast<TimbreTarget>(std::min<std::uint32_t>(word >> 9 & 3u, numTimbreTargets - 1));
    return settings;
}

int MpeZones::masterOf(const MpeSettings& settings, int channel)
{
    if (!settings.on)
        return -1;
    if (settings.lowerMembers > 0 && channel >= 0 && channel <= settings.lowerMembers)
        return 0;
    const int last = MpeSettings::numChannels - 1;
    // With 16 channels and 3 upper members, channels 12 to 15 answer 15.
    if (settings.upperMembers > 0 && channel <= last && channel >= last - settings.upperMembers)
        return last;
    return -1;
}

std::pair<int, int> MpeZones::membersOf(const MpeSettings& settings, int master)
{
    const int last = MpeSettings::numChannels - 1;
    if (master == 0)
        return {1, settings.lowerMembers};
    if (master == last)
        return {last - settings.upperMembers, last - 1};
    // First above last means no members, which is also what a zone of size zero yields above.
    return {1, 0};
}

MpeZones::Change MpeZones::controller(MpeSettings& settings, int channel, int number, int value)
{
    if (channel < 0 || channel >= MpeSettings::numChannels)
        return Change::none;
    auto& parameter = selected[static_cast<std::size_t>(channel)];
    value = std::clamp(value, 0, 127);
    switch (number)
    {
    case 101:
        // Each half replaces only its own seven bits, so 101 and 100 may come in either order.
        parameter = value << 7 | (parameter & 127);
        return Change::none;
    case 100:
        parameter = (parameter & ~127) | value;
        return Change::none;
    case 99: // a non-registered parameter: the data that follows is not ours
    case 98:
        parameter = nothing;
        return Change::none;
    case 6:
        if (parameter == configuration && (channel == 0 || channel == MpeSettings::numChannels - 1))
            return configure(settings, channel, value);
        [[fallthrough]];
    case 38:
        return parameter == bendRange ? setBendRange(settings, channel, number, value) : Change::none;
    default:
        return Change::none;
    }
}

MpeZones::Change MpeZones::configure(MpeSettings& settings, int master, int members)
{
    members = std::min(members, MpeSettings::defaultMembers);
    const bool isLower = master == 0;
    auto& own = isLower ? settings.lowerMembers : settings.upperMembers;
    auto& other = isLower ? settings.upperMembers : settings.lowerMembers;
    own = members;
    // The newer zone wins the channels both would claim.
    if (other > 0 && members + other > MpeSettings::numChannels - 2)
        other = std::max(0, MpeSettings::numChannels - 2 - members);
    const auto zone = static_cast<std::size_t>(isLower ? lower : upper);
    memberRange[zone] = memberRangeDefault;
    masterRange[zone] = masterRangeDefault;
    return Change::layout;
}

MpeZones::Change MpeZones::setBendRange(const MpeSettings& settings, int channel, int number, int value)
{
    const int master = masterOf(settings, channel);
    if (master < 0)
        return Change::none;
    const auto zone = static_cast<std::size_t>(master == 0 ? lower : upper);
    float& range = channel == master ? masterRange[zone] : memberRange[zone];
    const float before = range;
    // Controller 6 carries semitones, 38 the cents on top.
    const float semitones = number == 6 ? static_cast<float>(value) : std::floor(range);
    const float cents = number == 6 ? 0.0f : static_cast<float>(std::min(value, 99)) / 100.0f;
    range = std::min(semitones + cents, maxRange);
    return range == before ? Change::none : Change::ranges;
}

ExpressionRoutes MpeZones::routes(const MpeSettings& settings) const
{
    ExpressionRoutes result;
    result.timbre = settings.timbre;
    // The timbre target is passed on even with MPE off, while the channels keep their default
    // routes.
    if (!settings.on)
        return result;
    for (const int zone : {lower, upper})
    {
        const int master = zone == lower ? 0 : MpeSettings::numChannels - 1;
        const auto [first, last] = membersOf(settings, master);
        if (last < first)
            continue;
        const auto z = static_cast<std::size_t>(zone);
        // The master has no channel above it, hence -1; its members share one range and point back
        // to it.
        result.channels[static_cast<std::size_t>(master)] = {masterRange[z], -1, false};
        for (int c = first; c <= last; ++c)
            result.channels[static_cast<std::size_t>(c)] = {memberRange[z], master, true};
    }
    return result;
}

} // namespace nimbra
