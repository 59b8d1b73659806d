// The built LV2 bundle run by a small host of its own through lilv: what a fresh instance reports
// on its output port, what it answers when the host asks for values, and what a host that shows
// those reports ends up showing and playing.

#include "AllocationCounter.h"
#include "Processor.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
// The LV2 headers' iteration macros put their declarations in parentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr size_t atomCapacity = 1 << 16;

// A parameter's identifier from its property URI.
juce::String idOf(const juce::String& propertyUri)
{
    return propertyUri.fromLastOccurrenceOf(":", false, false);
}

class Urids
{
public:
    LV2_URID map(const char* uri)
    {
        const auto [at, added] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
        if (added)
            uris.push_back(at->first);
        return at->second;
    }
    const char* unmap(LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle self, const char* uri)
                            { return static_cast<Urids*>(self)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle self, LV2_URID urid)
                                { return static_cast<const Urids*>(self)->unmap(urid); }};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// What one run reported: plain value by parameter identifier.
using Reports = std::map<juce::String, float>;

// A host's patch:Get: for one property (by identifier) or all, about a subject or none.
struct Get
{
    juce::String property;
    juce::String subject;
};

// One instance of the built bundle with every port connected, run block by block.
class Lv2Instance
{
public:
    explicit Lv2Instance(size_t capacity = atomCapacity) : outputCapacity(capacity)
    {
        world = lilv_world_new();
        auto* bundle = lilv_new_file_uri(world, nullptr, NIMBRA_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        auto* uri = lilv_new_uri(world, JucePlugin_LV2URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;
        connectPorts();
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        lilv_instance_activate(instance);
    }
    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }

    bool valid() const { return instance != nullptr; }

    // Runs one block with `sets` (plain values by identifier) and then `gets` as the host's messages.
    Reports run(const Reports& sets = {}, const std::vector<Get>& gets = {})
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [id, value] : sets)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urid(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, propertyUrid(id));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        for (const auto& get : gets)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urid(LV2_PATCH__Get));
            if (get.subject.isNotEmpty())
            {
                lv2_atom_forge_key(&forge, urid(LV2_PATCH__subject));
                lv2_atom_forge_urid(&forge, urid(get.subject.toRawUTF8()));
            }
            if (get.property.isNotEmpty())
            {
                lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge, propertyUrid(get.property));
            }
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        out->atom = {static_cast<uint32_t>(outputCapacity - sizeof(LV2_Atom)), urid(LV2_ATOM__Chunk)};
        nimbra::test::AllocationCounter::start();
        lilv_instance_run(instance, blockSize);
        allocationsInLastRun = nimbra::test::AllocationCounter::stop();
        return reportsIn(*out);
    }

    // Runs blocks until the plug-in reports nothing more.
    void runUntilQuiet()
    {
        for (int block = 0; block < 64 && !run().empty(); ++block)
        {
        }
    }

    std::size_t allocationsInLastRun = 0;
    std::size_t reportsInLastRun = 0; // patch:Set messages, a property reported twice counted twice

    // The host loads a saved session into the instance through its state interface.
    void restoreState(const juce::MemoryBlock& chunk)
    {
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        ASSERT_NE(state, nullptr);
        struct Saved
        {
            std::string text;
            LV2_URID key, type;
        } saved{chunk.toBase64Encoding().toStdString(),
                urid((juce::String(JucePlugin_LV2URI) + ":StateString").toRawUTF8()), urid(LV2_ATOM__String)};
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags) -> const void*
        {
            const auto& s = *static_cast<const Saved*>(handle);
            if (key != s.key)
                return nullptr;
            *size = s.text.size() + 1;
            *type = s.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.text.c_str();
        };
        ASSERT_EQ(state->restore(lilv_instance_get_handle(instance), retrieve, &saved, 0, features.data()),
                  LV2_STATE_SUCCESS);
    }

    // The plug-in's own state as the host saves it, put into a processor of ours.
    void restoreSavedStateInto(NimbraProcessor& processor)
    {
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        ASSERT_NE(state, nullptr);
        juce::String saved;
        const auto store =
            [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            *static_cast<juce::String*>(handle) =
                juce::String::fromUTF8(static_cast<const char*>(value), static_cast<int>(size) - 1);
            return LV2_STATE_SUCCESS;
        };
        ASSERT_EQ(
            state->save(lilv_instance_get_handle(instance), store, &saved, LV2_STATE_IS_POD, features.data()),
            LV2_STATE_SUCCESS);
        juce::MemoryBlock chunk;
        ASSERT_TRUE(chunk.fromBase64Encoding(saved));
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    }

private:
    LV2_URID urid(const char* uri) { return urids.map(uri); }
    LV2_URID propertyUrid(const juce::String& id)
    {
        return urid((juce::String(JucePlugin_LV2URI) + ":" + id).toRawUTF8());
    }

    void connectPorts()
    {
        const auto ports = lilv_plugin_get_num_ports(plugin);
        controls.resize(ports, 0.0f);
        auto* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        auto* atomClass = lilv_new_uri(world, LILV_URI_ATOM_PORT);
        auto* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        int audio = 0;
        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audioClass))
                lilv_instance_connect_port(instance, i, audioOut[audio++ % 2].data());
            else if (lilv_port_is_a(plugin, port, atomClass))
                lilv_instance_connect_port(
                    instance, i, lilv_port_is_a(plugin, port, inputClass) ? input.data() : output.data());
            else
                lilv_instance_connect_port(instance, i, &controls[i]);
        }
        lilv_node_free(audioClass);
        lilv_node_free(atomClass);
        lilv_node_free(inputClass);
    }

    Reports reportsIn(const LV2_Atom_Sequence& out)
    {
        Reports reports;
        reportsInLastRun = 0;
        for (const auto* event = lv2_atom_sequence_begin(&out.body);
             !lv2_atom_sequence_is_end(&out.body, out.atom.size, event);
             event = lv2_atom_sequence_next(event))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (!lv2_atom_forge_is_object_type(&forge, event->body.type) ||
                object->body.otype != urid(LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get(object, urid(LV2_PATCH__property), &property, urid(LV2_PATCH__value), &value,
                                0);
            if (property != nullptr && value != nullptr && value->type == urid(LV2_ATOM__Float))
            {
                reports[idOf(urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body))] =
                    reinterpret_cast<const LV2_Atom_Float*>(value)->body;
                ++reportsInLastRun;
            }
        }
        return reports;
    }

    const size_t outputCapacity;
    Urids urids;
    const int32_t maxBlock = blockSize;
    const LV2_Options_Option options[2]{{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength),
                                         sizeof(int32_t), urids.map(LV2_ATOM__Int), &maxBlock},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &urids.mapFeature};
    const LV2_Feature unmapFeature{LV2_URID__unmap, &urids.unmapFeature};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const std::vector<const LV2_Feature*> features{&mapFeature, &unmapFeature, &boundedFeature,
                                                   &optionsFeature, nullptr};
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<uint64_t> input = std::vector<uint64_t>(atomCapacity / sizeof(uint64_t));
    std::vector<uint64_t> output = std::vector<uint64_t>(atomCapacity / sizeof(uint64_t));
    std::vector<float> audioOut[2]{std::vector<float>(blockSize), std::vector<float>(blockSize)};
    std::vector<float> controls;
};

float plainValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getValue());
}

float plainDefault(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

bool near(float a, float b)
{
    return std::abs(a - b) <= 1.0e-4f * std::max(1.0f, std::abs(b));
}

// What a host's generic view holds: the described defaults, then every value the plug-in reports.
struct HostView
{
    explicit HostView(NimbraProcessor& described)
    {
        for (auto* base : described.getParameters())
        {
            const auto& parameter = dynamic_cast<juce::RangedAudioParameter&>(*base);
            shown[parameter.paramID] = plainDefault(parameter);
        }
    }
    void take(const Reports& reports)
    {
        for (const auto& [id, value] : reports)
            shown[id] = value;
    }
    Reports shown;
};

juce::StringArray differences(const Reports& shown, NimbraProcessor& running)
{
    juce::StringArray result;
    for (auto* base : running.getParameters())
    {
        const auto& parameter = dynamic_cast<juce::RangedAudioParameter&>(*base);
        const float value = shown.at(parameter.paramID);
        if (!near(value, plainValue(parameter)))
            result.add(parameter.paramID + " " + juce::String(value) + " for " +
                       juce::String(plainValue(parameter)));
    }
    return result;
}
} // namespace

// A fresh instance tells the host the values its first sound sets where they differ from the
// description, so the host's view is the running sound after one block, and tells nothing else.
TEST(BuiltLv2Instance, FirstBlockReportsTheValuesUnlikeTheDescription)
{
    Lv2Instance lv2;
    ASSERT_TRUE(lv2.valid());
    NimbraProcessor fresh;
    const auto reports = lv2.run();

    juce::StringArray unlike;
    for (auto* base : fresh.getParameters())
    {
        const auto& parameter = dynamic_cast<juce::RangedAudioParameter&>(*base);
        if (!near(plainValue(parameter), plainDefault(parameter)))
            unlike.add(parameter.paramID);
    }
    juce::StringArray reported;
    for (const auto& report : reports)
        reported.add(report.first);
    unlike.sort(false);
    reported.sort(false);
    EXPECT_FALSE(unlike.isEmpty());
    EXPECT_EQ(reported.joinIntoString(" "), unlike.joinIntoString(" "));

    HostView view(fresh);
    view.take(reports);
    EXPECT_EQ(differences(view.shown, fresh).joinIntoString(", "), "");
    EXPECT_TRUE(lv2.run().empty());
}

// A value the host sets while the first block runs reaches the plug-in in the next block. Hosts
// take what the first block reports as the plug-in's own later change, so a report of that value
// would replace the host's in its view (and, in some hosts, in what it sends next).
TEST(BuiltLv2Instance, AValueSetDuringTheFirstBlockStaysInTheHostsView)
{
    NimbraProcessor fresh;
    // Parameters the first sound leaves at the described default, set by the host to another value.
    const Reports sets{{"space", 0.0f}, {"roomMix", 60.0f}, {"chorusMix", 50.0f}, {"air", 40.0f}};
    for (const auto& [id, value] : sets)
    {
        auto* parameter = fresh.tree.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        ASSERT_TRUE(near(plainValue(*parameter), plainDefault(*parameter))) << id;
        ASSERT_FALSE(near(value, plainDefault(*parameter))) << id;
    }

    Lv2Instance lv2;
    ASSERT_TRUE(lv2.valid());
    HostView view(fresh);
    view.take(sets);
    view.take(lv2.run());
    view.take(lv2.run(sets));
    view.take(lv2.run());

    NimbraProcessor running;
    lv2.restoreSavedStateInto(running);
    for (const auto& [id, value] : sets)
        EXPECT_NEAR(running.tree.getRawParameterValue(id)->load(), value, 1.0e-4f) << id;
    EXPECT_EQ(differences(view.shown, running).joinIntoString(", "), "");
}

namespace
{
juce::StringArray idsOf(const Reports& reports)
{
    juce::StringArray ids;
    for (const auto& report : reports)
        ids.add(report.first);
    return ids;
}

juce::MemoryBlock sessionWithSound(int sound)
{
    NimbraProcessor saved;
    saved.factory(sound);
    juce::MemoryBlock chunk;
    saved.getStateInformation(chunk);
    return chunk;
}
} // namespace

// Some hosts (Ardour among them) ask for every value with a patch:Get before they show a generic
// view of the properties, and show only what they are told. The answer is the running value of
// every parameter, whatever set it: the first sound, a restored session, the host's own values
// (also in the block that asks). Answering allocates nothing on the audio thread.
TEST(BuiltLv2Instance, APatchGetIsAnsweredWithEveryRunningValue)
{
    const auto session = sessionWithSound(7);
    const Reports sets{{"space", 10.0f}, {"air", 40.0f}, {"chorusMix", 50.0f}};
    const std::vector<std::pair<const char*, std::function<void(Lv2Instance&)>>> cases{
        {"fresh instance", [](Lv2Instance&) {}},
        {"restored session", [&](Lv2Instance& lv2) { lv2.restoreState(session); }},
        {"values the host set", [&](Lv2Instance& lv2) { lv2.run(sets); }},
    };
    for (const auto& [situation, prepare] : cases)
    {
        SCOPED_TRACE(situation);
        Lv2Instance lv2;
        ASSERT_TRUE(lv2.valid());
        lv2.runUntilQuiet();
        prepare(lv2);
        lv2.runUntilQuiet();

        const auto answer = lv2.run({}, {Get{}});
        EXPECT_EQ(lv2.allocationsInLastRun, 0u);
        NimbraProcessor running;
        lv2.restoreSavedStateInto(running);
        ASSERT_EQ(answer.size(), static_cast<size_t>(running.getParameters().size()));
        EXPECT_EQ(differences(answer, running).joinIntoString(", "), "");
        EXPECT_TRUE(lv2.run().empty()) << "answered once";
    }

    Lv2Instance lv2;
    ASSERT_TRUE(lv2.valid());
    lv2.runUntilQuiet();
    const auto answer = lv2.run(sets, {Get{}});
    for (const auto& [id, value] : sets)
        EXPECT_NEAR(answer.at(id), value, 1.0e-4f) << id;
}

// A patch:Get for one property answers that property; one about another subject, or for a
// property the plug-in does not have, is not answered.
TEST(BuiltLv2Instance, APatchGetIsAnsweredForItsPropertyAndSubject)
{
    const juce::String plugin = JucePlugin_LV2URI;
    const std::vector<std::tuple<const char*, std::vector<Get>, const char*>> cases{
        {"one property", {{"air", ""}}, "air"},
        {"two properties", {{"space", ""}, {"air", ""}}, "air space"},
        {"one property of this plug-in", {{"air", plugin}}, "air"},
        {"another subject", {{"air", "urn:another:plugin"}, {"", "urn:another:plugin"}}, ""},
        {"an unknown property", {{"nothing", ""}}, ""},
    };
    for (const auto& [situation, gets, answered] : cases)
    {
        SCOPED_TRACE(situation);
        Lv2Instance lv2;
        ASSERT_TRUE(lv2.valid());
        lv2.runUntilQuiet();
        auto ids = idsOf(lv2.run({}, gets));
        ids.sort(false);
        EXPECT_EQ(ids.joinIntoString(" "), answered);
    }
    Lv2Instance lv2;
    ASSERT_TRUE(lv2.valid());
    lv2.runUntilQuiet();
    EXPECT_EQ(lv2.run({}, {Get{"", plugin}}).size(), 242u) << "every property of this plug-in";
}

// Answers the output cannot hold follow in the next blocks, each property answered once: here
// the framework's report of a restored session takes most of an output of the least size the
// description asks for.
TEST(BuiltLv2Instance, AnswersTheOutputCannotHoldFollowInTheNextBlocks)
{
    Lv2Instance lv2(25616);
    ASSERT_TRUE(lv2.valid());
    lv2.runUntilQuiet();
    lv2.restoreState(sessionWithSound(7));
    Reports heard;
    std::size_t messages = 0;
    int blocks = 0;
    for (auto reports = lv2.run({}, {Get{}}); !reports.empty() && blocks < 64; reports = lv2.run(), ++blocks)
    {
        for (const auto& [id, value] : reports)
            heard[id] = value;
        messages += lv2.reportsInLastRun;
    }
    NimbraProcessor running;
    lv2.restoreSavedStateInto(running);
    const auto parameters = static_cast<size_t>(running.getParameters().size());
    EXPECT_GT(blocks, 1);
    EXPECT_EQ(messages, 2 * parameters) << "the restore's report and the answer, each once";
    ASSERT_EQ(heard.size(), parameters);
    EXPECT_EQ(differences(heard, running).joinIntoString(", "), "");
}
