#pragma once
// The LV2 description of the plug-in's parameters, written from its parameter layout.
//
// The framework's LV2 writer lists every parameter as a patch property, but without units, without
// integer or logarithmic hints, and with a choice's scale points at normalised positions although
// its range and the values the plug-in reads are choice indices. correctedDescription() keeps every
// other statement of the framework's dsp.ttl as it is (ports, features, the plug-in itself, the
// property URIs and value scale the running plug-in relies on) and writes the parameter and
// parameter-group statements anew, in registration order.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace lv2description
{

// The LV2 unit for each unit label the layout uses; a label without an LV2 unit gets one of its
// own in the description, named `plug:unit_<name>` and shown with the label as its symbol.
struct Unit
{
    std::string_view label, uri, name;
};

inline constexpr std::array<Unit, 9> units{{
    {"%", "units:pc", ""},
    {"ct", "units:cent", ""},
    {"Hz", "units:hz", ""},
    {"s", "units:s", ""},
    {"ms", "units:ms", ""},
    {"dB", "units:db", ""},
    {"deg", "units:degree", ""},
    {"oct", "units:oct", ""},
    {"x", "", "ratio"},
}};

inline const Unit* unitFor(const juce::String& label)
{
    for (const auto& unit : units)
        if (label == juce::String(unit.label.data(), unit.label.size()))
            return &unit;
    return nullptr;
}

inline juce::String view(std::string_view text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

inline juce::String unitUri(const Unit& unit)
{
    return unit.uri.empty() ? "plug:unit_" + view(unit.name) : view(unit.uri);
}

// Six significant digits, as the framework writes them: the table's own figures (a skewed
// default read back through its range is 3.8000002, not 3.8), and never a locale's comma.
inline juce::String number(float value)
{
    std::array<char, 32> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6);
    return juce::String(text.data(), static_cast<size_t>(result.ptr - text.data()));
}

inline juce::String quoted(const juce::String& text)
{
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n") + "\"";
}

// A group's symbol: its path of identifiers below the top, in the characters LV2 allows.
inline juce::String groupSymbolOf(const juce::AudioProcessorParameterGroup& top,
                                  const juce::AudioProcessorParameterGroup& group)
{
    juce::Array<const juce::AudioProcessorParameterGroup*> path;
    for (const auto* g = &group; g != nullptr && g != &top; g = g->getParent())
        path.insert(0, g);
    juce::String symbol = "group";
    for (const auto* g : path)
    {
        symbol << "_";
        for (const auto character : g->getID())
            symbol << juce::String::charToString(juce::CharacterFunctions::isLetterOrDigit(character) &&
                                                         character < 128
                                                     ? character
                                                     : static_cast<juce::juce_wchar>('_'));
    }
    return symbol;
}

// Pitch and time ranges skewed towards their low end read best on a logarithmic scale, which
// needs a lower end above zero.
inline bool isLogarithmic(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return dynamic_cast<const juce::AudioParameterFloat*>(&parameter) != nullptr && range.skew < 1.0f &&
           !range.symmetricSkew && range.start > 0.0f;
}

inline bool isChoice(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr;
}

// Whole-number steps from a whole-number start: the plug-in only ever holds integers there.
inline bool isIntegerStepped(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.interval == 1.0f && range.start == std::floor(range.start);
}

inline bool isInteger(const juce::RangedAudioParameter& parameter)
{
    return isChoice(parameter) || parameter.isBoolean() ||
           dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr || isIntegerStepped(parameter);
}

// One parameter as a patch property: label, group, range in plain values (a choice's range is its
// indices), unit, the hints hosts read, and a choice's texts at their indices.
inline juce::String parameterStatement(const juce::RangedAudioParameter& parameter, const juce::String& group)
{
    const auto& range = parameter.getNormalisableRange();
    juce::String text;
    text << "plug:" << parameter.paramID << "\n"
         << "\ta lv2:Parameter ;\n"
         << "\trdfs:label " << quoted(parameter.getName(1024)) << " ;\n";
    if (group.isNotEmpty())
        text << "\tpg:group plug:" << group << " ;\n";
    text << "\trdfs:range atom:Float ;\n"
         << "\tlv2:default " << number(parameter.convertFrom0to1(parameter.getDefaultValue())) << " ;\n"
         << "\tlv2:minimum " << number(range.start) << " ;\n"
         << "\tlv2:maximum " << number(range.end);
    if (const auto* unit = unitFor(parameter.getLabel()))
        text << " ;\n\tunits:unit " << unitUri(*unit);

    juce::StringArray hints;
    if (isInteger(parameter))
        hints.add("lv2:integer");
    if (isChoice(parameter))
        hints.add("lv2:enumeration");
    if (parameter.isBoolean())
        hints.add("lv2:toggled");
    if (isLogarithmic(parameter))
        hints.add("pprop:logarithmic");
    if (!hints.isEmpty())
        text << " ;\n\tlv2:portProperty " << hints.joinIntoString(" , ");

    if (isChoice(parameter) || parameter.isBoolean())
    {
        text << " ;\n\tlv2:scalePoint ";
        const int count = parameter.getNumSteps();
        for (int index = 0; index < count; ++index)
            text << (index == 0 ? "" : " , ") << "[\n"
                 << "\t\trdfs:label "
                 << quoted(parameter.getText(parameter.convertTo0to1(static_cast<float>(index)), 1024))
                 << " ;\n"
                 << "\t\trdf:value " << index << "\n"
                 << "\t]";
    }
    return text + " .";
}

inline juce::String groupStatement(const juce::String& symbol,
                                   const juce::AudioProcessorParameterGroup& group,
                                   const juce::String& parentSymbol)
{
    juce::String text;
    text << "plug:" << symbol << "\n"
         << "\ta pg:Group ;\n";
    if (parentSymbol.isNotEmpty())
        text << "\tpg:subGroupOf plug:" << parentSymbol << " ;\n";
    text << "\tlv2:symbol " << quoted(symbol) << " ;\n"
         << "\tlv2:name " << quoted(group.getName()) << " .";
    return text;
}

inline juce::String unitStatement(const Unit& unit)
{
    juce::String text;
    text << unitUri(unit) << "\n"
         << "\ta units:Unit ;\n"
         << "\trdfs:label " << quoted(view(unit.name)) << " ;\n"
         << "\tunits:symbol " << quoted(view(unit.label)) << " ;\n"
         << "\tunits:render " << quoted("%f " + view(unit.label)) << " .";
    return text;
}

struct Result
{
    juce::String text, error;
};

// Statements the framework writes for parameters and their groups, and the units added here,
// are replaced; everything else stays in its place and wording.
enum class Kind
{
    prefixes,
    parameter,
    group,
    unit,
    other
};

inline Kind kindOf(const juce::String& statement)
{
    const auto second =
        statement.fromFirstOccurrenceOf("\n", false, false).upToFirstOccurrenceOf("\n", false, false);
    if (statement.startsWith("@prefix"))
        return Kind::prefixes;
    if (second == "\ta lv2:Parameter ;")
        return Kind::parameter;
    if (second == "\ta pg:Group ;")
        return Kind::group;
    if (second == "\ta units:Unit ;")
        return Kind::unit;
    return Kind::other;
}

inline juce::String subjectOf(const juce::String& statement)
{
    return statement.upToFirstOccurrenceOf("\n", false, false).fromFirstOccurrenceOf("plug:", false, false);
}

// The framework's dsp.ttl with the parameter statements written from `processor`'s layout.
// Refuses a description whose parameters are not exactly the layout's, or which lacks the
// framework's prefixes: then the framework's writer changed and this code must follow it.
inline Result correctedDescription(const juce::String& frameworkText, const juce::AudioProcessor& processor)
{
    // The framework ends every statement with a blank line.
    juce::StringArray statements;
    for (auto rest = frameworkText.trimEnd(); rest.isNotEmpty();)
    {
        const int end = rest.indexOf("\n\n");
        statements.add(end < 0 ? rest : rest.substring(0, end));
        rest = end < 0 ? juce::String() : rest.substring(end + 2).trimCharactersAtStart("\n");
    }

    std::set<juce::String> described;
    juce::StringArray kept;
    juce::String prefixBlock;
    for (const auto& statement : statements)
    {
        switch (kindOf(statement))
        {
        case Kind::prefixes:
            if (statement.contains("@prefix units:") && statement.contains("@prefix pprop:") &&
                statement.contains("@prefix pg:") && statement.contains("@prefix plug:"))
                prefixBlock = statement;
            break;
        case Kind::parameter:
            described.insert(subjectOf(statement));
            break;
        case Kind::group: // bus groups are pg:OutputGroup and stay
        case Kind::unit:
            break;
        case Kind::other:
            kept.add(statement);
            break;
        }
    }
    if (prefixBlock.isEmpty())
        return {{}, "the description lacks the framework's prefix block"};

    const auto& top = processor.getParameterTree();
    std::set<juce::String> registered;
    juce::StringArray parameterStatements;
    std::set<const Unit*> customUnits;
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            return {{}, "parameter " + parameter->getName(64) + " has no identifier"};
        registered.insert(ranged->paramID);
        const auto groups = top.getGroupsForParameter(parameter);
        const auto group = groups.isEmpty() ? juce::String() : groupSymbolOf(top, *groups.getLast());
        parameterStatements.add(parameterStatement(*ranged, group));
        if (const auto* unit = unitFor(ranged->getLabel()); unit != nullptr && unit->uri.empty())
            customUnits.insert(unit);
    }
    if (described != registered)
    {
        juce::StringArray onlyThere, onlyHere;
        for (const auto& id : described)
            if (registered.count(id) == 0)
                onlyThere.add(id);
        for (const auto& id : registered)
            if (described.count(id) == 0)
                onlyHere.add(id);
        return {{},
                "the description's parameters differ from the layout: described only there: [" +
                    onlyThere.joinIntoString(", ") + "], registered only here: [" +
                    onlyHere.joinIntoString(", ") + "]"};
    }

    juce::StringArray groupStatements;
    for (const auto* group : top.getSubgroups(true))
    {
        const auto* parent = group->getParent();
        groupStatements.add(groupStatement(
            groupSymbolOf(top, *group), *group,
            parent == nullptr || parent == &top ? juce::String() : groupSymbolOf(top, *parent)));
    }
    juce::StringArray unitStatements;
    for (const auto* unit : customUnits)
        unitStatements.add(unitStatement(*unit));

    juce::StringArray result;
    result.add(prefixBlock);
    result.addArray(parameterStatements);
    result.addArray(groupStatements);
    result.addArray(unitStatements);
    result.addArray(kept);
    return {result.joinIntoString("\n\n") + "\n", {}};
}

} // namespace lv2description
