// Loads the built plug-in bundles through the framework's plug-in hosting, as a DAW does, lists
// what a host sees of them and checks it against the layout built in-process and the product's
// fixed facts. Exit code 0 only when every bundle matches.
//
//   hostcheck [--quiet] [BUNDLE...]
//
// BUNDLE is a .vst3 or .lv2 folder; without one, both bundles of the build tree are checked.
// --quiet prints only the summary lines and the mismatches, not the parameter list.
// Exit code: 0 all match, 1 a mismatch or a bundle that cannot be loaded, 2 a wrong argument.

#include "BundleDescription.h"
#include "Processor.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace
{

const juce::String productName = "Orindel RQ58 II";
const juce::String vendor = "Corvane Audio";
const juce::String version = "5.2.0";
const juce::String category = "Instrument|Synth";
const juce::String programName = "Session";
constexpr int parameterCount = 242;
constexpr double freeEchoTailSeconds = 150.0;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// A factory sound whose values differ from the first one's in most parameters.
constexpr int restoredSound = 5;

enum class Format
{
    vst3,
    lv2
};

juce::String formatName(Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

// What the plug-in registers, read from a processor built in this process.
struct Expected
{
    juce::String id, name, label, defaultText, group;
    float defaultValue = 0.0f;
    double plainDefault = 0.0;
};

// The names of a parameter's groups from the top, joined by "|".
juce::String groupPath(const juce::AudioProcessorParameterGroup& tree,
                       juce::AudioProcessorParameter* parameter)
{
    juce::StringArray names;
    for (const auto* group : tree.getGroupsForParameter(parameter))
        names.add(group->getName());
    return names.joinIntoString("|");
}

std::vector<Expected> expectedLayout()
{
    NimbraProcessor reference;
    std::vector<Expected> result;
    for (auto* parameter : reference.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto value = parameter->getDefaultValue();
        result.push_back({ranged != nullptr ? ranged->paramID : juce::String(), parameter->getName(1024),
                          parameter->getLabel(), parameter->getText(value, 1024),
                          groupPath(reference.getParameterTree(), parameter), value,
                          ranged != nullptr ? static_cast<double>(ranged->convertFrom0to1(value)) : value});
    }
    return result;
}

// Identifiers of the fixed registration order: the table's leading sound rows, the harmony
// parameters from playMode on, the sequencer's 6 settings, 32 steps of four, 32 octaves, then
// the echo clock and the table's trailing rows, which joined last so that older sessions keep
// their indices.
std::vector<std::pair<int, juce::String>> fixedIdentifiers()
{
    std::vector<std::pair<int, juce::String>> result;
    int index = 0;
    const auto addSounds = [&](nimbra::HostOrder order)
    {
        for (const auto& spec : nimbra::specs)
            if (spec.origin.hostOrder == order)
                result.emplace_back(index++, spec.id);
    };
    addSounds(nimbra::HostOrder::leading);
    result.emplace_back(index, "playMode");
    index += nimbra::Harmony::numChoices + nimbra::Harmony::numGaps + 2 * nimbra::Harmony::numPads;
    for (const auto* id : {"seqClock", "seqTempo", "seqDivision", "seqLength", "seqRoot", "seqSwing"})
        result.emplace_back(index++, id);
    for (int step = 1; step <= 32; ++step)
        for (const auto* field : {"pitch", "velocity", "gate", "repeats"})
            result.emplace_back(index++, "step" + juce::String(step) + field);
    for (int step = 1; step <= 32; ++step)
        result.emplace_back(index++, "step" + juce::String(step) + "octave");
    result.emplace_back(index++, "echoSync");
    addSounds(nimbra::HostOrder::trailing);
    return result;
}

// The framework's VST3 layer reports a parameter's string identifier as this 31-bit hash.
juce::String vst3Identifier(const juce::String& id)
{
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

class Report
{
    static juce::String text(bool value) { return value ? "yes" : "no"; }
    template <typename T>
    static juce::String text(const T& value)
    {
        return juce::String(value);
    }

public:
    explicit Report(bool quietIn) : quiet(quietIn) {}

    void line(const juce::String& text) const { std::printf("%s\n", text.toRawUTF8()); }
    void detail(const juce::String& text) const
    {
        if (!quiet)
            line(text);
    }
    void mismatch(const juce::String& text)
    {
        ++mismatches;
        line("MISMATCH: " + text);
    }
    template <typename T>
    void expect(const juce::String& what, const T& seen, const T& wanted)
    {
        if (!(seen == wanted))
            mismatch(what + " is \"" + text(seen) + "\", expected \"" + text(wanted) + "\"");
    }
    int count() const { return mismatches; }

private:
    bool quiet;
    int mismatches = 0;
};

bool isMidiControllerProxy(const juce::String& name)
{
    // "MIDI CC <channel>|<controller>", one per channel and controller of the VST3 layer.
    return name.startsWith("MIDI CC ") && name.containsChar('|');
}

struct Split
{
    std::vector<int> own;
    std::optional<int> bypass;
    int proxies = 0, firstProxy = -1, lastProxy = -1;
};

Split splitParameters(juce::AudioPluginInstance& instance)
{
    Split split;
    const auto& parameters = instance.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto name = parameter->getName(1024);
        if (parameter == instance.getBypassParameter())
            split.bypass = i;
        else if (isMidiControllerProxy(name))
        {
            split.firstProxy = split.proxies++ == 0 ? i : split.firstProxy;
            split.lastProxy = i;
        }
        else
            split.own.push_back(i);
    }
    return split;
}

// The name of the VST3 component's first program, read from its unit info: the framework's
// host lists no programs for a plug-in that has only one.
juce::String vst3ProgramName(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    if (visitor.component == nullptr)
        return "(no VST3 component)";

    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component->queryInterface(Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)) !=
            Steinberg::kResultOk ||
        units == nullptr)
        return "(no unit info)";

    juce::String name = "(no program list)";
    Steinberg::Vst::ProgramListInfo list{};
    if (units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == Steinberg::kResultOk &&
        list.programCount > 0)
    {
        Steinberg::Vst::String128 text{};
        if (units->getProgramName(list.id, 0, text) == Steinberg::kResultOk)
            name = juce::String(
                juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
    }
    units->release();
    return name;
}

juce::String programNameOf(juce::AudioPluginInstance& instance, Format format)
{
    if (format == Format::vst3 && instance.getNumPrograms() <= 1)
        return vst3ProgramName(instance);
    return instance.getNumPrograms() > 0 ? instance.getProgramName(0) : "(no programs)";
}

juce::String layoutName(const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? juce::String("none") : set.getDescription();
}

void checkBuses(juce::AudioPluginInstance& instance, Format format, Report& report)
{
    report.line("Inputs: " + juce::String(instance.getBusCount(true)) +
                " buses, outputs: " + juce::String(instance.getBusCount(false)) + " buses");
    for (int i = 0; i < instance.getBusCount(false); ++i)
        if (auto* bus = instance.getBus(false, i))
            report.line("  output bus " + juce::String(i) + " \"" + bus->getName() +
                        "\": " + layoutName(bus->getCurrentLayout()));

    report.expect("input bus count", instance.getBusCount(true), 0);
    report.expect("output bus count", instance.getBusCount(false), 1);
    if (auto* output = instance.getBus(false, 0))
    {
        if (format == Format::vst3)
            report.expect("output bus name", output->getName(), juce::String("Output"));
        report.expect("default output layout", layoutName(output->getCurrentLayout()),
                      layoutName(juce::AudioChannelSet::stereo()));
    }

    const auto accepts = [&instance](const juce::AudioChannelSet& output)
    {
        auto layout = instance.getBusesLayout();
        if (layout.outputBuses.isEmpty())
            return false;
        layout.outputBuses.getReference(0) = output;
        return instance.checkBusesLayoutSupported(layout);
    };
    const bool stereo = accepts(juce::AudioChannelSet::stereo());
    const bool mono = accepts(juce::AudioChannelSet::mono());
    const bool input = instance.canAddBus(true);
    report.line(juce::String("Layouts: stereo ") + (stereo ? "accepted" : "refused") + ", mono " +
                (mono ? "accepted" : "refused") + ", an input bus " + (input ? "accepted" : "refused"));
    report.expect("stereo output accepted", stereo, true);
    // The framework's LV2 host offers no mono layout for the plug-in's fixed stereo ports.
    if (format == Format::vst3)
        report.expect("mono output accepted", mono, true);
    report.expect("input bus accepted", input, false);
}

// The plug-in's own identifier of a hosted parameter: VST3 shows a hash of it, the LV2 host the
// property URI that ends in it.
juce::String plainIdentifier(const juce::String& hosted, Format format, const std::vector<Expected>& expected)
{
    if (format == Format::lv2)
        return hosted.fromLastOccurrenceOf(":", false, false);
    for (const auto& parameter : expected)
        if (vst3Identifier(parameter.id) == hosted)
            return parameter.id;
    return "(hash " + hosted + ")";
}

bool looksNumeric(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789.-+e");
}

// Returns false where the LV2 host names a choice's default wrongly although its value is right.
bool checkDefault(juce::AudioProcessorParameter& parameter, Format format, const Expected& wanted,
                  const juce::String& where, Report& report)
{
    const auto value = parameter.getDefaultValue();
    const auto text = parameter.getText(value, 1024);
    if (format == Format::vst3)
    {
        if (std::abs(value - wanted.defaultValue) > 1.0e-6f)
            report.mismatch(where + " default " + juce::String(value, 6) + ", expected " +
                            juce::String(wanted.defaultValue, 6));
        report.expect(where + " default text", text, wanted.defaultText);
        report.expect(where + " label", parameter.getLabel(), wanted.label);
        return true;
    }
    // The LV2 host shows plain values in its own number format, or a choice's name.
    if (looksNumeric(text))
    {
        const auto tolerance = 1.0e-3 * juce::jmax(1.0, std::abs(wanted.plainDefault));
        if (std::abs(text.getDoubleValue() - wanted.plainDefault) > tolerance)
            report.mismatch(where + " default " + text + ", expected " + juce::String(wanted.plainDefault));
        return true;
    }
    // Choices are linear in both hosts, so their normalised defaults agree.
    if (std::abs(value - wanted.defaultValue) > 1.0e-4f)
        report.mismatch(where + " default " + juce::String(value, 6) + " (" + text + "), expected " +
                        juce::String(wanted.defaultValue, 6) + " (" + wanted.defaultText + ")");
    return text == wanted.defaultText;
}

// Returns the plug-in's identifiers in the host's order.
std::vector<juce::String> checkParameters(juce::AudioPluginInstance& instance, Format format,
                                          const std::vector<Expected>& expected, Report& report)
{
    const auto split = splitParameters(instance);
    report.line("Parameters: " + juce::String(split.own.size()) + " of the plug-in, " +
                juce::String(instance.getParameters().size()) + " in all");
    if (split.bypass)
        report.line("  framework: Bypass at index " + juce::String(*split.bypass));
    if (split.proxies > 0)
        report.line("  framework: " + juce::String(split.proxies) + " MIDI CC proxies at indices " +
                    juce::String(split.firstProxy) + " to " + juce::String(split.lastProxy));
    if (format == Format::vst3 && split.proxies != 16 * 130)
        report.mismatch("the VST3 layer shows " + juce::String(split.proxies) +
                        " MIDI CC proxies, expected 2080");

    std::map<juce::String, const Expected*> byId;
    for (const auto& parameter : expected)
        byId[parameter.id] = &parameter;

    std::vector<juce::String> ids, misnamedChoices;
    std::map<juce::String, int> groups;
    for (size_t n = 0; n < split.own.size(); ++n)
    {
        auto* parameter = instance.getHostedParameter(split.own[n]);
        const auto hosted = parameter->getParameterID();
        const auto id = plainIdentifier(hosted, format, expected);
        const auto name = parameter->getName(1024);
        const auto value = parameter->getDefaultValue();
        const auto label = parameter->getLabel();
        report.detail(juce::String(n).paddedLeft(' ', 4) + "  " + hosted.paddedRight(' ', 12) + "  " +
                      (format == Format::vst3 ? id.paddedRight(' ', 16) + "  " : juce::String()) +
                      name.paddedRight(' ', 24) + "  default " + juce::String(value, 6) + " = " +
                      parameter->getText(value, 1024) + (label.isEmpty() ? "" : " " + label));
        ids.push_back(id);

        const auto found = byId.find(id);
        if (found == byId.end())
        {
            report.mismatch("parameter " + juce::String(n) + " (" + hosted +
                            ") is not in the in-process layout");
            continue;
        }
        const auto& wanted = *found->second;
        const auto where = "parameter " + juce::String(n) + " (" + wanted.id + ")";
        report.expect(where + " name", name, wanted.name);
        // The framework's LV2 host keeps a group inside another only when the outer one holds
        // parameters of its own; it shows Sound's sections at the top, so only the innermost name
        // is compared there.
        const auto group = groupPath(instance.getParameterTree(), parameter);
        const auto innermost = [](const juce::String& path)
        { return path.fromLastOccurrenceOf("|", false, false); };
        if (format == Format::vst3)
            report.expect(where + " group", group, wanted.group);
        else
            report.expect(where + " group", innermost(group), innermost(wanted.group));
        ++groups[group];
        if (!checkDefault(*parameter, format, wanted, where, report))
            misnamedChoices.push_back(wanted.id + " \"" + parameter->getText(value, 1024) + "\" for \"" +
                                      wanted.defaultText + "\"");
        byId.erase(found);
    }
    for (const auto& [id, missing] : byId)
        report.mismatch("parameter " + id + " of the in-process layout is missing");
    juce::StringArray shownGroups;
    for (const auto& [path, count] : groups)
        shownGroups.add((path.isEmpty() ? juce::String("(none)") : path) + " " + juce::String(count));
    report.line("Groups: " + juce::String(groups.size()) +
                " as the host shows them, with their parameters: " + shownGroups.joinIntoString(", "));
    for (const auto& choice : misnamedChoices)
        report.mismatch("the host names a choice default by another text: " + choice);

    report.expect("parameter count (in-process layout)", static_cast<int>(split.own.size()),
                  static_cast<int>(expected.size()));
    report.expect("parameter count (product)", static_cast<int>(split.own.size()), parameterCount);

    if (format == Format::lv2)
    {
        // An LV2 plug-in's parameters are an unordered set of properties; the host lists them by URI.
        report.line("  order: the LV2 host lists parameters by URI, so only the VST3 order is checked");
        return ids;
    }
    for (size_t n = 0; n < juce::jmin(ids.size(), expected.size()); ++n)
        if (ids[n] != expected[n].id)
            report.mismatch("parameter " + juce::String(n) + " is " + ids[n] +
                            ", the in-process layout has " + expected[n].id);
    for (const auto& [index, id] : fixedIdentifiers())
    {
        const auto seen = index < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(index)] : "(none)";
        report.expect("parameter " + juce::String(index) + " of the product", seen, id);
    }
    return ids;
}

// A key (60 unless asked) held for the first half of the render; the same blocks and events for
// every processor.
struct Render
{
    static constexpr int blocks = 200; // about 2 s, enough for the slowest arrival to become audible

    // The key on `channel`, after a bend of that channel to `bend` (8192: none).
    template <typename Processor>
    static std::vector<float> through(Processor& processor, int key = 60, int channel = 1, int bend = 8192)
    {
        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
        juce::AudioBuffer<float> buffer(juce::jmax(1, processor.getTotalNumOutputChannels()), blockSize);
        std::vector<float> samples;
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
            {
                midi.addEvent(juce::MidiMessage::pitchWheel(channel, bend), 0);
                midi.addEvent(juce::MidiMessage::noteOn(channel, key, static_cast<juce::uint8>(100)), 0);
            }
            if (block == blocks / 2)
                midi.addEvent(juce::MidiMessage::noteOff(channel, key), 0);
            buffer.clear();
            processor.processBlock(buffer, midi);
            for (int output = 0; output < buffer.getNumChannels(); ++output)
                samples.insert(samples.end(), buffer.getReadPointer(output),
                               buffer.getReadPointer(output) + blockSize);
        }
        return samples;
    }
};

// A fresh hosted instance must sound like a fresh processor built here.
void renderCheck(juce::AudioPluginInstance& instance, Report& report)
{
    const auto hosted = Render::through(instance);
    NimbraProcessor reference;
    const auto expected = Render::through(reference);

    float peak = 0.0f, difference = 0.0f;
    bool finite = true;
    for (size_t i = 0; i < hosted.size(); ++i)
    {
        finite = finite && std::isfinite(hosted[i]);
        peak = juce::jmax(peak, std::abs(hosted[i]));
        if (i < expected.size())
            difference = juce::jmax(difference, std::abs(hosted[i] - expected[i]));
    }
    const auto decibels = [](float gain)
    { return juce::String(juce::Decibels::gainToDecibels(gain, -200.0f), 1); };
    report.line("Render: " + juce::String(Render::blocks) + " blocks of " + juce::String(blockSize) + " at " +
                juce::String(sampleRate, 0) + " Hz with key 60, peak " + decibels(peak) + " dBFS, " +
                (difference == 0.0f ? juce::String("identical to")
                                    : "at most " + decibels(difference) + " dBFS off") +
                " the in-process processor");
    if (!finite)
        report.mismatch("the hosted render produced a non-finite sample");
    if (!(peak > 0.0f))
        report.mismatch("the hosted render is silent");
    if (hosted.size() != expected.size() || difference > 1.0e-4f)
        report.mismatch("the hosted render differs from the in-process processor");
}

// Hosts pass parameter changes and restored values on as the plug-in processes.
void processOneBlock(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer(juce::jmax(1, instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
}

// The plug-in's own state inside the LV2 host's saved state, where the framework keeps it as one
// string literal; null when it cannot be found or read.
std::unique_ptr<juce::XmlElement> pluginStateInLv2(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved;
    instance.getStateInformation(saved);
    const auto literal = saved.toString()
                             .fromFirstOccurrenceOf("StateString>", false, false)
                             .fromFirstOccurrenceOf("\"", false, false)
                             .upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock chunk;
    if (literal.isEmpty() || !chunk.fromBase64Encoding(literal))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// What a host's generic view shows of a parameter, in the plug-in's own plain value: the VST3 host
// holds the plug-in's normalised value, the LV2 host the plain value of the description's range.
double shownPlain(juce::AudioProcessorParameter& hosted, const juce::RangedAudioParameter& own, Format format)
{
    if (format == Format::vst3)
        return own.convertFrom0to1(hosted.getValue());
    const auto& range = own.getNormalisableRange();
    return range.start + static_cast<double>(hosted.getValue()) * (range.end - range.start);
}

// After a block, every value the host shows must be the one `running` plays: hosts learn of
// values the plug-in sets itself only through what it reports, the LV2 host from patch:Set events.
void shownValuesCheck(juce::AudioPluginInstance& instance, Format format, juce::AudioProcessor& running,
                      const juce::String& after, Report& report)
{
    processOneBlock(instance);
    std::map<juce::String, juce::RangedAudioParameter*> own;
    for (auto* parameter : running.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            own[ranged->paramID] = ranged;

    juce::StringArray differing;
    for (const auto index : splitParameters(instance).own)
    {
        auto* hosted = instance.getHostedParameter(index);
        const auto found = own.find(plainIdentifier(hosted->getParameterID(), format, {}));
        if (found == own.end())
            continue;
        const auto& parameter = *found->second;
        const double wanted = parameter.convertFrom0to1(parameter.getValue());
        const double shown = shownPlain(*hosted, parameter, format);
        if (std::abs(shown - wanted) > 1.0e-4 * juce::jmax(1.0, std::abs(wanted)))
            differing.add(parameter.paramID + " " + juce::String(shown, 3) + " for " +
                          juce::String(wanted, 3));
    }
    report.line("Values shown " + after + ": " + juce::String(differing.size()) + " of " +
                juce::String(own.size()) + " differ from the running sound" +
                (differing.isEmpty() ? juce::String() : " (" + differing.joinIntoString(", ") + ")"));
    if (!differing.isEmpty())
        report.mismatch("the host shows " + juce::String(differing.size()) + " values " + after +
                        " that the plug-in does not run");
}

// The LV2 host's saved state with the plug-in's own state replaced by `chunk`: what a host loads
// from a project saved with that sound.
juce::MemoryBlock lv2StateWith(juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    juce::MemoryBlock saved;
    instance.getStateInformation(saved);
    const auto text = saved.toString();
    const auto key = text.indexOf("StateString>");
    const auto open = text.indexOf(key, "\"");
    const auto close = text.indexOf(open + 1, "\"");
    const auto replaced = text.replaceSection(open + 1, close - open - 1, chunk.toBase64Encoding());
    return {replaced.toRawUTF8(), replaced.getNumBytesAsUTF8()};
}

// The framework's LV2 host reads the texts of a description as ASCII, so it shows each byte of
// a UTF-8 text (♭, ♯) as a character of its own; hosts that read UTF-8 show the text itself.
bool readAsAscii(const juce::String& shown, const juce::String& text)
{
    return shown == juce::String(juce::CharPointer_ASCII(text.toRawUTF8())) && shown != text;
}

// A host lists a choice's texts from its description and sends the value of the one the user
// picks; the plug-in must then run that very choice. Every choice is picked at its last index and
// at the one after its default, and the plug-in's saved state shows what it runs.
void choiceCheck(juce::AudioPluginInstance& instance, Format format, Report& report)
{
    if (format != Format::lv2)
        return;
    NimbraProcessor reference;
    std::map<juce::String, juce::AudioParameterChoice*> choices;
    for (auto* parameter : reference.getParameters())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            choices[choice->paramID] = choice;

    int picks = 0;
    std::set<juce::String> asAscii;
    for (const bool last : {true, false})
    {
        std::map<juce::String, int> picked;
        for (const auto index : splitParameters(instance).own)
        {
            auto* hosted = instance.getHostedParameter(index);
            const auto id = plainIdentifier(hosted->getParameterID(), format, {});
            const auto found = choices.find(id);
            if (found == choices.end())
                continue;
            const auto& names = found->second->choices;
            const auto listed = hosted->getAllValueStrings();
            if (listed.size() != names.size())
            {
                report.mismatch("the host lists " + juce::String(listed.size()) + " texts for " + id +
                                ", not " + juce::String(names.size()));
                continue;
            }
            const int target = last ? names.size() - 1 : (found->second->getIndex() + 1) % names.size();
            if (readAsAscii(listed[target], names[target]))
                asAscii.insert(names[target]);
            else if (listed[target] != names[target])
                report.mismatch("the host lists \"" + listed[target] + "\" at " + juce::String(target) +
                                " of " + id + ", not \"" + names[target] + "\"");
            hosted->setValueNotifyingHost(hosted->getValueForText(listed[target]));
            picked[id] = target;
        }
        processOneBlock(instance);
        const auto state = pluginStateInLv2(instance);
        if (state == nullptr)
        {
            report.mismatch("the plug-in's state cannot be read from the LV2 host's saved state");
            return;
        }
        for (const auto& [id, target] : picked)
        {
            const auto* stored = state->getChildByAttribute("id", id);
            const int running = stored != nullptr ? stored->getIntAttribute("value", -1) : -1;
            if (running != target)
                report.mismatch("picking \"" + choices[id]->choices[target] + "\" (" + juce::String(target) +
                                ") of " + id + " makes the plug-in run " + juce::String(running));
            ++picks;
        }
    }
    report.line("Choices: " + juce::String(choices.size()) + " picked from the host's list of texts, " +
                juce::String(picks) + " picks, each run by the plug-in as the index of its text");
    if (!asAscii.empty())
        report.line("  note: the host shows " + juce::String(asAscii.size()) +
                    " non-ASCII texts byte by byte, as it reads every text as ASCII");
}

std::vector<float> ownValues(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (const auto index : splitParameters(instance).own)
        values.push_back(instance.getParameters()[index]->getValue());
    return values;
}

void stateCheck(juce::AudioPluginInstance& first, juce::AudioPluginInstance& second, Report& report)
{
    juce::MemoryBlock saved;
    first.getStateInformation(saved);
    second.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    second.prepareToPlay(sampleRate, blockSize);
    processOneBlock(second);
    juce::MemoryBlock again;
    second.getStateInformation(again);

    const auto a = ownValues(first), b = ownValues(second);
    int differing = 0;
    for (size_t i = 0; i < juce::jmin(a.size(), b.size()); ++i)
        differing += std::abs(a[i] - b[i]) > 1.0e-6f ? 1 : 0;
    report.line("State: " + juce::String(saved.getSize()) +
                " bytes saved, restored into a second instance: " + juce::String(differing) +
                " parameters differ, state " + (saved == again ? "identical" : "different") +
                " when saved again");
    if (differing > 0 || a.size() != b.size())
        report.mismatch("a restored instance does not hold the saved parameter values");
    if (!(saved == again))
        report.mismatch("a restored instance saves a different state");
}

// A session chunk nested far deeper than any of ours, as a crafted or corrupt project hands it to
// the plug-in through the host: refused whole, and the instance keeps its state and plays on.
// A plug-in chunk as the framework's VST3 host saves it in a project.
juce::MemoryBlock asVst3State(const juce::MemoryBlock& chunk)
{
    juce::XmlElement hostState("VST3PluginState");
    hostState.createNewChildElement("IComponent")->addTextElement(chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(hostState, wrapped);
    return wrapped;
}

// The plug-in's own state inside what the framework's VST3 host saved; null when unreadable.
std::unique_ptr<juce::XmlElement> pluginStateInVst3(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved, chunk;
    instance.getStateInformation(saved);
    const auto host =
        juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    const auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
    if (component == nullptr || !chunk.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// The instance's own session with `children` added, as the plug-in's chunk (empty when the host's
// saved state does not hold the plug-in's).
juce::MemoryBlock ownSessionWith(juce::AudioPluginInstance& instance,
                                 const std::vector<juce::XmlElement>& children)
{
    auto state = pluginStateInVst3(instance);
    juce::MemoryBlock session;
    if (state == nullptr)
        return session;
    for (const auto& child : children)
        state->addChildElement(new juce::XmlElement(child));
    juce::AudioProcessor::copyXmlToBinary(*state, session);
    return session;
}

// What a session sounds like when the hosted instance opens it, against processors built here.
struct Opened
{
    float fromExpected = 0.0f, fromOther = 0.0f; // largest differences
    bool sameLength = false;
    std::unique_ptr<juce::XmlElement> savedAgain;
};

// The hosted instance opens `session` and plays the key; so do a processor built here from the
// same session (expected) and one from `other`. The instance then saves its state again.
Opened openInHost(juce::AudioPluginInstance& instance, const juce::MemoryBlock& session,
                  const juce::MemoryBlock& other, int key, int channel, int bend)
{
    const auto wrapped = asVst3State(session);
    instance.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    // The framework's host prepares an instance again only for a new rate or block size; a reset
    // re-activates it, so that it starts from silence as the processors built here do.
    instance.reset();
    NimbraProcessor expected, different;
    expected.setStateInformation(session.getData(), static_cast<int>(session.getSize()));
    different.setStateInformation(other.getData(), static_cast<int>(other.getSize()));
    const auto hosted = Render::through(instance, key, channel, bend),
               wanted = Render::through(expected, key, channel, bend),
               unwanted = Render::through(different, key, channel, bend);
    Opened result;
    result.sameLength = hosted.size() == wanted.size();
    for (size_t i = 0; i < std::min({hosted.size(), wanted.size(), unwanted.size()}); ++i)
    {
        result.fromExpected = juce::jmax(result.fromExpected, std::abs(hosted[i] - wanted[i]));
        result.fromOther = juce::jmax(result.fromOther, std::abs(hosted[i] - unwanted[i]));
    }
    result.savedAgain = pluginStateInVst3(instance);
    return result;
}

bool playsAsExpected(const Opened& opened)
{
    return opened.sameLength && opened.fromExpected <= 1.0e-4f && opened.fromOther > 1.0e-3f;
}

juce::XmlElement tuningIn19Steps()
{
    juce::String scale = "19 equal steps\n19\n";
    for (int step = 1; step <= 19; ++step)
        scale << juce::String(1200.0 * step / 19.0, 5) << "\n";
    juce::XmlElement tuning("TUNING");
    tuning.setAttribute("scale", scale);
    return tuning;
}

// Whether the state saved again holds the child with each of its attributes.
bool keeps(const Opened& opened, const juce::XmlElement& child)
{
    const auto* saved =
        opened.savedAgain != nullptr ? opened.savedAgain->getChildByName(child.getTagName()) : nullptr;
    for (int i = 0; saved != nullptr && i < child.getNumAttributes(); ++i)
        if (saved->getStringAttribute(child.getAttributeName(i)) != child.getAttributeValue(i))
            return false;
    return saved != nullptr;
}

// The instance's own session with a tuning in 19 equal steps added, opened by the bundle: key 79,
// an octave above key 60 there, sounds as in a processor built here from the same session, and the
// state the host saves again keeps the scale.
void tuningCheck(juce::AudioPluginInstance& instance, Report& report)
{
    juce::MemoryBlock before;
    instance.getStateInformation(before);
    const auto plainSession = ownSessionWith(instance, {});
    if (plainSession.isEmpty())
    {
        report.mismatch("the plug-in's state cannot be read from the VST3 host's saved state");
        return;
    }
    const auto tuning = tuningIn19Steps();
    const auto opened = openInHost(instance, ownSessionWith(instance, {tuning}), plainSession, 79, 1, 8192);
    const bool kept = keeps(opened, tuning);
    report.line("Tuning: a session in 19 equal steps renders key 79 " +
                juce::String(opened.fromExpected == 0.0f ? "identical to" : "unlike") +
                " the tuned in-process processor; saved again, the state " + (kept ? "keeps" : "lacks") +
                " the scale");
    if (!playsAsExpected(opened))
        report.mismatch("the hosted instance does not play the session's tuning");
    if (!kept)
        report.mismatch("the hosted instance's saved state lost the session's tuning");
    instance.setStateInformation(before.getData(), static_cast<int>(before.getSize()));
}

// The same session with per-note expression on as well: key 79 on member channel 2, bent a
// quarter up (12 of the members' 48 semitones), sounds as in a processor built here from that
// session and unlike the tuned session without expression (where the bend is half a semitone);
// saved again, the state keeps both.
void expressionCheck(juce::AudioPluginInstance& instance, Report& report)
{
    juce::MemoryBlock before;
    instance.getStateInformation(before);
    const auto tuning = tuningIn19Steps();
    juce::XmlElement expression("MPE");
    expression.setAttribute("on", 1);
    expression.setAttribute("lowerMembers", 15);
    expression.setAttribute("upperMembers", 0);
    expression.setAttribute("timbre", "spectrum");
    const auto tunedSession = ownSessionWith(instance, {tuning});
    const auto expressiveSession = ownSessionWith(instance, {tuning, expression});
    const auto opened = openInHost(instance, expressiveSession, tunedSession, 79, 2, 8192 + 2048);
    const bool kept = keeps(opened, tuning) && keeps(opened, expression);
    report.line("Expression: with a tuning and per-note expression, key 79 bent on channel 2 renders " +
                juce::String(opened.fromExpected == 0.0f ? "identical to" : "unlike") +
                " the in-process processor; saved again, the state " + (kept ? "keeps" : "lacks") + " both");
    if (!playsAsExpected(opened))
        report.mismatch("the hosted instance does not play the session's per-note expression");
    if (!kept)
        report.mismatch("the hosted instance's saved state lost the session's tuning or expression");

    // A session from before per-note expression, opened next, turns it off again.
    const auto older = openInHost(instance, tunedSession, expressiveSession, 79, 2, 8192 + 2048);
    const bool none = older.savedAgain != nullptr && older.savedAgain->getChildByName("MPE") == nullptr;
    report.line("  a session without it, opened next, renders " +
                juce::String(older.fromExpected == 0.0f ? "identical to" : "unlike") +
                " the in-process processor and saves " +
                (none ? "no expression settings" : "expression settings"));
    if (!playsAsExpected(older) || !none)
        report.mismatch("an older session leaves the hosted instance's per-note expression on");
    instance.setStateInformation(before.getData(), static_cast<int>(before.getSize()));
}

// Key 60 with a control change `cc` = `value` at sample 100 of the first block.
template <typename Processor>
std::vector<float> renderTurned(Processor& processor, int cc, int value)
{
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(juce::jmax(1, processor.getTotalNumOutputChannels()), blockSize);
    std::vector<float> samples;
    for (int block = 0; block < 60; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, cc, value), 100);
        }
        buffer.clear();
        processor.processBlock(buffer, midi);
        samples.insert(samples.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    return samples;
}

// The level in dB of a render after its first ten blocks, when the controller has taken effect.
double laterLevel(const std::vector<float>& samples)
{
    double sum = 0.0;
    const auto from = static_cast<size_t>(10 * blockSize);
    for (size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return juce::Decibels::gainToDecibels(std::sqrt(sum / static_cast<double>(samples.size() - from)),
                                          -200.0);
}

void openSession(juce::AudioPluginInstance& instance, const juce::MemoryBlock& session)
{
    const auto wrapped = asVst3State(session);
    instance.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    instance.reset();
}

// The plug-in's own state as the hosted instance saves it, as a chunk (empty when unreadable).
juce::MemoryBlock savedSession(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock chunk;
    if (const auto state = pluginStateInVst3(instance))
        juce::AudioProcessor::copyXmlToBinary(*state, chunk);
    return chunk;
}

// A session whose learned controller 30 moves the output level, opened by the hosted instance:
// turned down there, the controller quietens the sound as an unlearned one does not, the host sees
// the parameter follow, and the state saved again keeps the mapping. The same session without its
// child opens as it was saved, and with a mapping to a controller the engine answers itself it
// opens with the child dropped alone.
void learnedControllerCheck(juce::AudioPluginInstance& instance, Report& report)
{
    juce::XmlElement learn("MIDI_LEARN");
    learn.setAttribute("programChange", 0);
    auto* mapping = learn.createNewChildElement("CONTROLLER");
    for (const auto& [key, value] :
         {std::pair{"id", "master"}, std::pair{"number", "30"}, std::pair{"channel", "1"},
          std::pair{"only", "0"}, std::pair{"low", "0.0"}, std::pair{"high", "1.0"},
          std::pair{"takeover", "0"}, std::pair{"fine", "0"}})
        mapping->setAttribute(key, value);
    const auto older = ownSessionWith(instance, {});
    if (older.isEmpty())
        return report.mismatch("the plug-in's state cannot be read from the VST3 host's saved state");
    const auto learned = ownSessionWith(instance, {learn});
    mapping->setAttribute("number", 64);
    const auto broken = ownSessionWith(instance, {learn});

    juce::AudioProcessorParameter* output = nullptr;
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(64) == "Output")
            output = parameter;
    if (output == nullptr)
        return report.mismatch("the hosted instance has no parameter named Output");
    const auto levelAfter = [&instance](const juce::MemoryBlock& session, int cc)
    {
        openSession(instance, session);
        return laterLevel(renderTurned(instance, cc, 0));
    };
    const double unlearned = levelAfter(learned, 31), turned = levelAfter(learned, 30);
    // The plug-in passes the move on to the host from its message thread.
    for (int wait = 0; wait < 100 && output->getValue() > 0.001f; ++wait)
        juce::Thread::sleep(10);
    const float followed = output->getValue();
    const auto saved = pluginStateInVst3(instance);
    const auto* savedLearn = saved != nullptr ? saved->getChildByName("MIDI_LEARN") : nullptr;
    const bool kept = savedLearn != nullptr && savedLearn->getNumChildElements() == 1;
    const double olderUnlearned = levelAfter(older, 31), olderTurned = levelAfter(older, 30);
    report.line("MIDI learn: controller 30 learned for the output level and turned down gives " +
                juce::String(turned, 1) + " dBFS against " + juce::String(unlearned, 1) +
                " dBFS for an unlearned one (" + juce::String(olderTurned, 1) + " and " +
                juce::String(olderUnlearned, 1) + " without the mapping); the host shows the output at " +
                juce::String(followed, 3) + "; saved again, the state " + (kept ? "keeps" : "lacks") +
                " the mapping");
    if (!(turned < unlearned - 25.0) || std::abs(olderTurned - olderUnlearned) > 0.5)
        report.mismatch("the hosted instance does not follow the session's learned controller");
    if (followed > 0.001f)
        report.mismatch("the host does not see the learned controller move its parameter");
    if (!kept)
        report.mismatch("the hosted instance's saved state lost the learned controller");

    openSession(instance, older);
    const auto olderAgain = savedSession(instance);
    openSession(instance, broken);
    const auto droppedAgain = savedSession(instance);
    report.line(juce::String("MIDI learn: a session without mappings opens ") +
                (olderAgain == older ? "unchanged" : "changed") + ", one mapping controller 64 opens " +
                (droppedAgain == older ? "with the mapping dropped alone" : "otherwise"));
    if (!(olderAgain == older))
        report.mismatch("a session without learned controllers does not open as it was saved");
    if (!(droppedAgain == older))
        report.mismatch("a session with a broken mapping does not open with only the mapping dropped");
}

void deepStateCheck(juce::AudioPluginInstance& instance, Report& report)
{
    juce::MemoryBlock before;
    instance.getStateInformation(before);
    for (const int depth : {45000, 300000})
    {
        juce::MemoryOutputStream text;
        text << "<MirrowenNimbra version=\"4\">";
        for (int level = 0; level < depth; ++level)
            text << "<a>";
        juce::MemoryOutputStream chunk;
        chunk.writeInt(0x21324356); // the framework's magic number for a state chunk
        chunk.writeInt(static_cast<int>(text.getDataSize()));
        chunk << text.getMemoryBlock();
        chunk.writeByte(0);
        const auto wrapped = asVst3State(chunk.getMemoryBlock());
        instance.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
        processOneBlock(instance);
        juce::MemoryBlock after;
        instance.getStateInformation(after);
        report.line("Deep state: a chunk nested " + juce::String(depth) + " levels deep " +
                    (after == before ? "changed nothing" : "changed the state"));
        if (!(after == before))
            report.mismatch("a deeply nested state chunk changed the instance");
    }
}

// Moves a few parameters off their factory values, so that the state check has something to carry.
void changeSomeParameters(juce::AudioPluginInstance& instance, const std::vector<juce::String>& ids)
{
    const auto own = splitParameters(instance).own;
    for (size_t n = 0; n < juce::jmin(ids.size(), own.size()); ++n)
        if (ids[n] == "foundation" || ids[n] == "playMode" || ids[n] == "orbitDepth")
        {
            auto* parameter = instance.getParameters()[own[n]];
            parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 0.75f : 0.25f);
        }
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();

    // The framework's LV2 host reads the user's ~/.lv2 as it starts, where an installed copy with
    // the same URI would shadow the bundle under test; it starts with that folder out of sight.
    const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
    juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    setenv("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
    setenv("HOME", home.toRawUTF8(), 1);
    emptyHome.getFile().deleteRecursively();
    return lv2;
}

std::unique_ptr<juce::PluginDescription> describe(juce::AudioPluginFormat& format, Format kind,
                                                  const juce::File& bundle, juce::String& error)
{
    auto description = describeBundle(format, bundle);
    if (description == nullptr)
    {
        error = kind == Format::vst3 ? "no VST3 plug-in found in " + bundle.getFullPathName()
                                     : "no LV2 plug-in <" + juce::String(JucePlugin_LV2URI) + "> found in " +
                                           bundle.getParentDirectory().getFullPathName();
        return nullptr;
    }
    return description;
}

int checkBundle(const juce::File& bundle, const std::vector<Expected>& expected, bool quiet)
{
    Report report(quiet);
    const auto kind = bundle.hasFileExtension("lv2") ? Format::lv2 : Format::vst3;
    report.line("== " + formatName(kind) + ": " + bundle.getFullPathName());
    if (!bundle.isDirectory())
    {
        report.mismatch("bundle not found");
        return 1;
    }

    auto format = makeFormat(kind);
    juce::String error;
    const auto description = describe(*format, kind, bundle, error);
    if (description == nullptr)
    {
        report.mismatch(error);
        return 1;
    }
    auto first = format->createInstanceFromDescription(*description, sampleRate, blockSize, error);
    auto second = format->createInstanceFromDescription(*description, sampleRate, blockSize, error);
    if (first == nullptr || second == nullptr)
    {
        report.mismatch("the plug-in could not be instantiated: " + error);
        return 1;
    }

    report.line("Name: " + description->name + ", vendor: " + description->manufacturerName +
                ", version: " + description->version + ", category: " + description->category +
                (description->isInstrument ? " (instrument)" : ""));
    report.expect("name", description->name, productName);
    report.expect("vendor", description->manufacturerName, vendor);
    report.expect("instrument", description->isInstrument, true);
    // The framework's LV2 host reads no version and names the class, not the VST3 categories.
    if (kind == Format::vst3)
    {
        report.expect("version", description->version, version);
        report.expect("category", description->category, category);
    }
    report.line(juce::String("MIDI: in ") + (first->acceptsMidi() ? "yes" : "no") + ", out " +
                (first->producesMidi() ? "yes" : "no"));
    report.expect("accepts MIDI", first->acceptsMidi(), true);
    report.expect("produces MIDI", first->producesMidi(), false);

    checkBuses(*first, kind, report);
    const auto ids = checkParameters(*first, kind, expected, report);

    const auto program = programNameOf(*first, kind);
    report.line("Programs: " + juce::String(first->getNumPrograms()) + " listed by the host, program 0 \"" +
                program + "\"");
    report.expect("program name", program, programName);

    renderCheck(*first, report);
    const auto tail = first->getTailLengthSeconds();
    report.line("Tail: " + juce::String(tail, 1) + " s");
    // The framework's LV2 host reads no tail length.
    if (kind == Format::vst3)
    {
        // Factory sound 0 leaves the echo clock free.
        if (std::abs(tail - freeEchoTailSeconds) > 0.01)
            report.mismatch("tail " + juce::String(tail, 3) + " s, expected 150 s");
    }
    NimbraProcessor fresh;
    shownValuesCheck(*second, kind, fresh, "after instantiation", report);
    if (kind == Format::lv2)
    {
        NimbraProcessor restored;
        restored.factory(restoredSound);
        juce::MemoryBlock chunk;
        restored.getStateInformation(chunk);
        const auto state = lv2StateWith(*second, chunk);
        second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        shownValuesCheck(*second, kind, restored,
                         "after restoring a session with sound " + juce::String(restoredSound), report);
    }
    choiceCheck(*first, kind, report);
    changeSomeParameters(*first, ids);
    processOneBlock(*first);
    stateCheck(*first, *second, report);
    // The framework's LV2 host hands state over as a Turtle description, not as our chunk.
    if (kind == Format::vst3)
    {
        deepStateCheck(*second, report);
        tuningCheck(*second, report);
        expressionCheck(*second, report);
        learnedControllerCheck(*second, report);
    }
    first->releaseResources();

    report.line(report.count() == 0 ? formatName(kind) + ": OK"
                                    : formatName(kind) + ": " + juce::String(report.count()) + " mismatches");
    return report.count() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    bool quiet = false;
    juce::Array<juce::File> bundles;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        if (argument == "--quiet")
            quiet = true;
        else if (argument == "--help" || argument == "-h")
        {
            std::printf("usage: hostcheck [--quiet] [BUNDLE.vst3|BUNDLE.lv2 ...]\n");
            return 0;
        }
        else if (argument.startsWith("-"))
        {
            std::fprintf(stderr, "hostcheck: unknown option %s\n", argv[i]);
            return 2;
        }
        else
            bundles.add(juce::File::getCurrentWorkingDirectory().getChildFile(argument));
    }
    if (bundles.isEmpty())
        bundles = {juce::File(NIMBRA_VST3_BUNDLE), juce::File(NIMBRA_LV2_BUNDLE)};

    const auto expected = expectedLayout();
    int failures = 0;
    for (const auto& bundle : bundles)
        failures += checkBundle(bundle, expected, quiet);
    return failures == 0 ? 0 : 1;
}
