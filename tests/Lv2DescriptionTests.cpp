// The LV2 description as hosts read it: the built bundle loaded with lilv, and the description
// tool on small hand-made descriptions for the cases the build never meets.

#include "BareProcessor.h"
#include "Lv2Description.h"
#include "Processor.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>
#include <memory>
#include <optional>

// These are bare string literals so that a term can be joined on at compile time: LV2_UNITS "hz"
// is the full URI of the unit.
#define LV2_UNITS "http://lv2plug.in/ns/extensions/units#"
#define LV2_PPROP "http://lv2plug.in/ns/ext/port-props#"
#define LV2_PG "http://lv2plug.in/ns/ext/port-groups#"

namespace
{
// For nodes the caller owns, such as those from lilv_new_uri and lilv_world_get. Nodes lent by
// lilv_nodes_get or lilv_plugin_get_uri belong to their collection or plugin and must not be
// wrapped, or they would be freed twice.
struct NodeFree
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

// The built bundle in a lilv world of its own, as a host loads it.
class BuiltBundle : public ::testing::Test
{
protected:
    // Runs once for the suite, since the tests only read the world. The order matters: the bundle
    // has to be loaded before the plugin can be looked up, and the plugin found before its
    // resource can be loaded.
    static void SetUpTestSuite()
    {
        world = lilv_world_new();
        // lilv expects a bundle URI to end in a slash, hence the "/" joined to the path.
        const Node bundle{lilv_new_file_uri(world, nullptr, NIMBRA_LV2_BUNDLE "/")};
        lilv_world_load_bundle(world, bundle.get());
        const Node uri{lilv_new_uri(world, JucePlugin_LV2URI)};
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri.get());
        // Loads the data files linked to the plugin, so that direct queries on its parameters find
        // their statements. A missing plugin is left null here and reported by the first test.
        if (plugin != nullptr)
            lilv_world_load_resource(world, lilv_plugin_get_uri(plugin));
    }
    // The world owns the plugin, so that pointer is dead as well after this call.
    static void TearDownTestSuite() { lilv_world_free(world); }

    static Node uri(const juce::String& text) { return Node{lilv_new_uri(world, text.toRawUTF8())}; }
    // A parameter's URI is the plugin's URI, a colon and the parameter ID; the queries about
    // parameters start from it.
    static Node property(const juce::String& id) { return uri(juce::String(JucePlugin_LV2URI) + ":" + id); }

    // Returns one object of the statement, or null if there is none. The caller owns the result.
    static Node get(const LilvNode* subject, const char* predicate)
    {
        return Node{lilv_world_get(world, subject, uri(predicate).get(), nullptr)};
    }
    // A missing statement gives nullopt, which equals no float, so comparing the result directly
    // with an expected number fails instead of passing on a made-up zero.
    static std::optional<float> number(const LilvNode* subject, const char* predicate)
    {
        const auto node = get(subject, predicate);
        return node != nullptr ? std::optional<float>(lilv_node_as_float(node.get())) : std::nullopt;
    }
    static juce::String text(const LilvNode* subject, const char* predicate)
    {
        const auto node = get(subject, predicate);
        return node != nullptr ? juce::String::fromUTF8(lilv_node_as_string(node.get())) : juce::String();
    }
    // Asks for this exact statement because a parameter can have several port properties, of which
    // get would return just one.
    static bool hasHint(const LilvNode* subject, const char* hint)
    {
        return lilv_world_ask(world, subject, uri(LILV_NS_LV2 "portProperty").get(), uri(hint).get());
    }

    // A choice's scale points as the host lists them: text by value.
    static std::map<float, juce::String> scalePoints(const LilvNode* subject)
    {
        // Keyed by value, so two points with the same value collapse into one entry and the size
        // check in the choices test notices. A point without a value lands at -1, which is no
        // choice's index.
        std::map<float, juce::String> result;
        auto* points = lilv_world_find_nodes(world, subject, uri(LILV_NS_LV2 "scalePoint").get(), nullptr);
        LILV_FOREACH(nodes, i, points)
        {
            const auto* point = lilv_nodes_get(points, i);
            result[number(point, LILV_NS_RDF "value").value_or(-1.0f)] = text(point, LILV_NS_RDFS "label");
        }
        lilv_nodes_free(points);
        return result;
    }

    // The unit a host shows: LV2's own symbol for its units, the declared one for ours.
    static juce::String unitOf(const LilvNode* subject)
    {
        // A unit declared in the bundle carries a symbol, such as "x" for haloTune. LV2's standard
        // units are only referred to by URI, with no symbol loaded, so the URI itself is returned.
        // No unit at all gives an empty string.
        const auto unit = get(subject, LV2_UNITS "unit");
        if (unit == nullptr)
            return {};
        const auto symbol = text(unit.get(), LV2_UNITS "symbol");
        return symbol.isNotEmpty() ? symbol : juce::String::fromUTF8(lilv_node_as_uri(unit.get()));
    }

    // A parameter's groups as a host reads them: its group and that group's parents, by name.
    static juce::String groupPathOf(const LilvNode* subject)
    {
        // The walk goes from the innermost group outwards and inserts each name at the front, so a
        // group B inside A reads "A|B". It ends at the group without a parent; a parameter without
        // a group gives an empty string.
        juce::StringArray names;
        for (auto group = get(subject, LV2_PG "group"); group != nullptr;
             group = get(group.get(), LV2_PG "subGroupOf"))
            names.insert(0, text(group.get(), LILV_NS_LV2 "name"));
        return names.joinIntoString("|");
    }

    // Static because the suite set-up and tear-down are static and the tests share one loaded
    // world. The processor below is created anew for each test.
    static inline LilvWorld* world = nullptr;
    static inline const LilvPlugin* plugin = nullptr;
    NimbraProcessor processor;
};

TEST_F(BuiltBundle, VerifiesAndWritesEveryParameterOfTheLayout)
{
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(lilv_plugin_verify(plugin));

    auto* writable = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin),
                                           uri("http://lv2plug.in/ns/ext/patch#writable").get(), nullptr);
    // The loop below goes from parameters to descriptions and would not see a surplus entry; the
    // count does.
    EXPECT_EQ(lilv_nodes_size(writable), static_cast<unsigned>(processor.getParameters().size()));
    lilv_nodes_free(writable);

    for (auto* base : processor.getParameters())
    {
        const auto& parameter = dynamic_cast<juce::RangedAudioParameter&>(*base);
        const auto subject = property(parameter.paramID);
        const auto& range = parameter.getNormalisableRange();
        SCOPED_TRACE(parameter.paramID.toStdString());
        EXPECT_EQ(text(subject.get(), LILV_NS_RDFS "label"), parameter.getName(1024));
        // The limits must match exactly, and a missing one fails too, because an empty optional is
        // unequal to any number.
        EXPECT_EQ(number(subject.get(), LILV_NS_LV2 "minimum"), range.start);
        EXPECT_EQ(number(subject.get(), LILV_NS_LV2 "maximum"), range.end);
        // The framework keeps defaults normalised from 0 to 1, while the description holds plain
        // values. The tolerance is relative above 1 and absolute below: a default of 5000 may be
        // off by 0.05, one of 0.2 by 0.00001. The fallback of -1.0e9 makes a missing default fail.
        const float plainDefault = parameter.convertFrom0to1(parameter.getDefaultValue());
        EXPECT_NEAR(number(subject.get(), LILV_NS_LV2 "default").value_or(-1.0e9f), plainDefault,
                    1.0e-5f * std::max(1.0f, std::abs(plainDefault)));
    }
}

// The value a host writes to a choice is the index the plug-in reads, so every index needs
// its own point with the text the editor and the VST3 show.
TEST_F(BuiltBundle, ChoicesListEveryIndexWithItsText)
{
    int choices = 0;
    for (auto* base : processor.getParameters())
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(base);
        if (choice == nullptr)
            continue;
        ++choices;
        SCOPED_TRACE(choice->paramID.toStdString());
        const auto subject = property(choice->paramID);
        EXPECT_TRUE(hasHint(subject.get(), LILV_NS_LV2 "integer"));
        EXPECT_TRUE(hasHint(subject.get(), LILV_NS_LV2 "enumeration"));
        // Toggled is the hint for on/off parameters, so a choice must not carry it, even with just
        // two entries.
        EXPECT_FALSE(hasHint(subject.get(), LILV_NS_LV2 "toggled"));

        const auto points = scalePoints(subject.get());
        // Together with the lookup of each index below, an equal size rules out extra points.
        ASSERT_EQ(points.size(), static_cast<size_t>(choice->choices.size()));
        for (int index = 0; index < choice->choices.size(); ++index)
        {
            const auto point = points.find(static_cast<float>(index));
            ASSERT_NE(point, points.end()) << "no point at " << index;
            EXPECT_EQ(point->second, choice->choices[index]);
            // getText takes a normalised value, so the index is converted first: with three
            // choices, index 1 becomes 0.5.
            EXPECT_EQ(point->second, base->getText(choice->convertTo0to1(static_cast<float>(index)), 1024));
        }
    }
    // A fixed count keeps the test from passing with nothing checked, and has to be changed when a
    // choice parameter is added or removed.
    EXPECT_EQ(choices, 29);
}

TEST_F(BuiltBundle, UnitsAndHintsAsHostsShowThem)
{
    // The unit is what unitOf returns: a full URI for an LV2 unit, a symbol for one of ours, and
    // empty where no unit is stated.
    struct Case
    {
        const char* id;
        juce::String unit;
        bool logarithmic, integer;
    };
    const Case cases[] = {
        {"cutoff", LV2_UNITS "hz", true, true},
        {"satTone", LV2_UNITS "hz", true, true},
        {"chorusRate", LV2_UNITS "hz", true, false},
        {"rise", LV2_UNITS "s", true, false},
        {"period", LV2_UNITS "s", true, false},
        {"echoTime", LV2_UNITS "ms", true, true},
        {"predelay", LV2_UNITS "ms", false, false},
        {"foundation", LV2_UNITS "pc", false, false},
        {"satBias", LV2_UNITS "pc", false, false},
        {"detune", LV2_UNITS "cent", false, false},
        {"master", LV2_UNITS "db", false, false},
        {"chorusSpread", LV2_UNITS "degree", false, false},
        {"sweep", LV2_UNITS "oct", false, false},
        {"haloTune", "x", false, false},
        // From zero, which a logarithmic scale cannot show.
        {"chordGap2", LV2_UNITS "s", false, false},
        {"seqTempo", "", false, false},
        {"seqLength", "", false, true},
        {"step1pitch", "", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto subject = property(c.id);
        EXPECT_EQ(unitOf(subject.get()), c.unit);
        EXPECT_EQ(hasHint(subject.get(), LV2_PPROP "logarithmic"), c.logarithmic);
        EXPECT_EQ(hasHint(subject.get(), LILV_NS_LV2 "integer"), c.integer);
        EXPECT_FALSE(hasHint(subject.get(), LILV_NS_LV2 "enumeration"));
        EXPECT_TRUE(scalePoints(subject.get()).empty());
    }
    // The table above covers samples; this pass makes sure that each sound parameter in the specs
    // has some unit.
    for (const auto& spec : nimbra::specs)
        EXPECT_TRUE(unitOf(property(spec.id).get()).isNotEmpty()) << spec.id;
}

TEST_F(BuiltBundle, GroupsAsTheLayoutHasThem)
{
    for (auto* parameter : processor.getParameters())
    {
        juce::StringArray names;
        // The groups come from the outermost inwards, the same order groupPathOf builds, so the
        // joined paths can be compared as text.
        for (const auto* group : processor.getParameterTree().getGroupsForParameter(parameter))
            names.add(group->getName());
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*parameter);
        EXPECT_EQ(groupPathOf(property(ranged.paramID).get()), names.joinIntoString("|")) << ranged.paramID;
    }
}

// A processor with one parameter of every kind the tool tells apart.
class Kinds : public nimbra::test::BareProcessor
{
public:
    // The quotes in the first choice test escaping. The tone's skewed range from 20 to 2000 calls
    // for the logarithmic hint, and its label "x" for a unit of our own.
    Kinds()
    {
        addParameter(new juce::AudioParameterChoice({"mode", 1}, "Mode", {"Soft \"quoted\"", "Hard"}, 1));
        addParameter(new juce::AudioParameterBool({"hold", 1}, "Hold", false));
        addParameter(new juce::AudioParameterFloat({"tone", 1}, "Tone", {20.0f, 2000.0f, 0.0f, 0.3f}, 200.0f,
                                                   juce::AudioParameterFloatAttributes().withLabel("x")));
    }
};

// The framework's wording for the same three parameters, with a plug-in statement behind them.
juce::String frameworkText(const juce::StringArray& ids)
{
    juce::String text = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix plug:  <urn:kinds:> .\n"
                        "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";
    // Each parameter gets a scale point at 0.5, which fits none of the three, so a test can tell
    // whether the tool replaced it. The output group and the plug-in statement below are not
    // parameters and must come through unchanged.
    for (const auto& id : ids)
        text << "plug:" << id << "\n\ta lv2:Parameter ;\n\tlv2:scalePoint [ rdf:value 0.5 ] .\n\n";
    return text + "plug:output_group_1\n\ta pg:OutputGroup ;\n\tlv2:symbol \"output_group_1\" .\n\n"
                  "<urn:kinds>\n\ta lv2:InstrumentPlugin ;\n\tpatch:writable plug:mode .\n";
}

TEST(Lv2DescriptionTool, KeepsTheFrameworksOtherStatementsAndCorrectsTwiceTheSame)
{
    Kinds processor;
    const auto once =
        lv2description::correctedDescription(frameworkText({"mode", "hold", "tone"}), processor);
    ASSERT_EQ(once.error, "");
    EXPECT_TRUE(
        once.text.contains("<urn:kinds>\n\ta lv2:InstrumentPlugin ;\n\tpatch:writable plug:mode .\n"));
    EXPECT_TRUE(once.text.contains("plug:output_group_1\n\ta pg:OutputGroup ;"));
    EXPECT_FALSE(once.text.contains("rdf:value 0.5"));
    EXPECT_TRUE(once.text.contains("rdfs:label \"Soft \\\"quoted\\\"\" ;\n\t\trdf:value 0\n"));
    EXPECT_TRUE(once.text.contains("lv2:portProperty lv2:integer , lv2:toggled"));
    EXPECT_TRUE(once.text.contains("units:unit plug:unit_ratio ;\n\tlv2:portProperty pprop:logarithmic ."));
    // Equal first and last positions mean the unit is not declared a second time.
    EXPECT_EQ(once.text.indexOf("plug:unit_ratio\n\ta units:Unit ;"),
              once.text.lastIndexOf("plug:unit_ratio\n\ta units:Unit ;"));

    // The tool's own output goes back in. Its corrected parameters and added unit have to be
    // recognised, or a second run would pile up duplicates.
    const auto twice = lv2description::correctedDescription(once.text, processor);
    EXPECT_EQ(twice.error, "");
    EXPECT_EQ(twice.text, once.text);
}

TEST(Lv2DescriptionTool, RefusesADescriptionItCannotMatch)
{
    Kinds processor;
    // The cases are a parameter the text lacks, a described one the processor lacks, and a text
    // cut after its first blank line, which removes the whole prefix block.
    const struct
    {
        juce::String text, error;
    } cases[] = {
        {frameworkText({"mode", "hold"}), "registered only here: [tone]"},
        {frameworkText({"mode", "hold", "tone", "gone"}), "described only there: [gone]"},
        {frameworkText({"mode", "hold", "tone"}).fromFirstOccurrenceOf("\n\n", false, false), "prefix"},
    };
    for (const auto& c : cases)
    {
        const auto result = lv2description::correctedDescription(c.text, processor);
        EXPECT_TRUE(result.error.contains(c.error)) << result.error;
        // On an error the text stays empty, so a caller cannot take a half-corrected description
        // for a result.
        EXPECT_EQ(result.text, "");
    }
}
} // namespace
