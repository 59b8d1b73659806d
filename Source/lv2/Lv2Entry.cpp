// The LV2 bundle's entry points. Every call goes on to the framework's LV2 wrapper (its entry
// points are renamed where its client is compiled); what the framework leaves out is added here.
//
// The framework answers patch:Set only. A host that asks for the values with patch:Get (as some
// do before they show a generic view of the properties) hears nothing and shows zeros, so each
// instance answers patch:Get itself: after the framework's own messages of the block, one
// patch:Set per asked property on the notify output, with the property URIs and the plain values
// the framework reports. Answers that do not fit into the output go out in the next blocks.
//
// Threads: run() is the host's audio thread and neither allocates, locks nor logs; everything
// else runs where the host instantiates, connects and frees the instance.

#include "Processor.h"

// The LV2 headers are C: their casts and iteration macros warn in C++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* nimbraFrameworkLv2Descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* nimbraFrameworkLv2UiDescriptor(uint32_t index);

namespace
{
const LV2_Descriptor& framework()
{
    static const LV2_Descriptor& descriptor = *nimbraFrameworkLv2Descriptor(0);
    return descriptor;
}

const LV2_State_Interface& frameworkState()
{
    static const LV2_State_Interface& state =
        *static_cast<const LV2_State_Interface*>(framework().extension_data(LV2_STATE__interface));
    return state;
}

template <typename Data>
Data* featureData(const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp((*feature)->URI, uri) == 0)
            return static_cast<Data*>((*feature)->data);
    return nullptr;
}

// A time stamp, an object header and two properties (key, context, value atom padded to 8 bytes).
constexpr uint32_t answerBytes =
    sizeof(int64_t) + sizeof(LV2_Atom_Object) + 2 * (sizeof(LV2_Atom_Property_Body) + sizeof(uint64_t));

struct Property
{
    LV2_URID urid;
    const juce::RangedAudioParameter* parameter;

    float plainValue() const { return parameter->convertFrom0to1(parameter->getValue()); }
};

class Instance
{
public:
    Instance(LV2_Handle frameworkInstance, NimbraProcessor& processor, const LV2_URID_Map& map)
        : inner(frameworkInstance), controlPort(static_cast<uint32_t>(processor.getTotalNumInputChannels() +
                                                                      processor.getTotalNumOutputChannels())),
          notifyPort(controlPort + 1), urids(map)
    {
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(&map));
        for (auto* parameter : processor.getParameters())
        {
            const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&>(*parameter);
            const auto uri = juce::String(JucePlugin_LV2URI) + ":" + ranged.paramID;
            properties.push_back({map.map(map.handle, uri.toRawUTF8()), &ranged});
        }
        byUrid = properties;
        std::sort(byUrid.begin(), byUrid.end(), [](const auto& a, const auto& b) { return a.urid < b.urid; });
        asked.assign(properties.size(), false);
    }

    LV2_Handle frameworkInstance() const { return inner; }

    void connect(uint32_t port, void* data)
    {
        if (port == controlPort)
            control = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == notifyPort)
            notify = static_cast<LV2_Atom_Sequence*>(data);
        framework().connect_port(inner, port, data);
    }

    void run(uint32_t frames)
    {
        noteRequests();
        // The host gives the output's capacity in its size; the framework's run replaces it by
        // what it wrote.
        const uint32_t capacity = notify != nullptr ? notify->atom.size : 0;
        framework().run(inner, frames);
        if (unanswered > 0 && notify != nullptr && notify->atom.type == urids.sequence)
            answer(capacity);
    }

private:
    struct Urids
    {
        explicit Urids(const LV2_URID_Map& map)
            : sequence(map.map(map.handle, LV2_ATOM__Sequence)),
              object(map.map(map.handle, LV2_ATOM__Object)), blank(map.map(map.handle, LV2_ATOM__Blank)),
              urid(map.map(map.handle, LV2_ATOM__URID)), uri(map.map(map.handle, LV2_ATOM__URI)),
              get(map.map(map.handle, LV2_PATCH__Get)), set(map.map(map.handle, LV2_PATCH__Set)),
              subject(map.map(map.handle, LV2_PATCH__subject)),
              property(map.map(map.handle, LV2_PATCH__property)),
              value(map.map(map.handle, LV2_PATCH__value)), plugin(map.map(map.handle, JucePlugin_LV2URI))
        {
        }
        LV2_URID sequence, object, blank, urid, uri, get, set, subject, property, value, plugin;
    };

    void noteRequests()
    {
        if (control == nullptr || control->atom.type != urids.sequence)
            return;
        for (const auto* event = lv2_atom_sequence_begin(&control->body);
             !lv2_atom_sequence_is_end(&control->body, control->atom.size, event);
             event = lv2_atom_sequence_next(event))
            if (event->body.type == urids.object || event->body.type == urids.blank)
                noteRequest(*reinterpret_cast<const LV2_Atom_Object*>(&event->body));
    }

    // A patch:Get without a property asks for every one; one for another subject is not ours.
    void noteRequest(const LV2_Atom_Object& message)
    {
        if (message.body.otype != urids.get)
            return;
        const LV2_Atom* subject = nullptr;
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(&message, urids.subject, &subject, urids.property, &property, 0);
        if (subject != nullptr && !isThisPlugin(*subject))
            return;
        if (property == nullptr)
            askAll();
        else if (property->type == urids.urid)
            ask(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
    }

    bool isThisPlugin(const LV2_Atom& subject) const
    {
        if (subject.type == urids.urid)
            return reinterpret_cast<const LV2_Atom_URID&>(subject).body == urids.plugin;
        return subject.type == urids.uri &&
               std::strcmp(static_cast<const char*>(LV2_ATOM_BODY_CONST(&subject)), JucePlugin_LV2URI) == 0;
    }

    void askAll()
    {
        std::fill(asked.begin(), asked.end(), true);
        unanswered = asked.size();
    }

    void ask(LV2_URID urid)
    {
        const auto found = std::lower_bound(byUrid.begin(), byUrid.end(), urid,
                                            [](const Property& p, LV2_URID u) { return p.urid < u; });
        if (found == byUrid.end() || found->urid != urid)
            return;
        const auto index = static_cast<size_t>(found->parameter->getParameterIndex());
        if (!asked[index])
        {
            asked[index] = true;
            ++unanswered;
        }
    }

    // Appends to the sequence the framework wrote, at the time of its last event (events stay in
    // order), as many answers as the capacity holds.
    void answer(uint32_t capacity)
    {
        const auto used = static_cast<uint32_t>(sizeof(LV2_Atom)) + notify->atom.size;
        if (capacity <= used)
            return;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify) + used, capacity - used);
        const auto time = lastEventTime();
        for (size_t i = 0; i < properties.size() && unanswered > 0; ++i)
        {
            if (!asked[i])
                continue;
            if (forge.size - forge.offset < answerBytes)
                break;
            writeSet(time, properties[i]);
            asked[i] = false;
            --unanswered;
        }
        notify->atom.size += static_cast<uint32_t>(forge.offset);
    }

    int64_t lastEventTime() const
    {
        int64_t time = 0;
        for (const auto* event = lv2_atom_sequence_begin(&notify->body);
             !lv2_atom_sequence_is_end(&notify->body, notify->atom.size, event);
             event = lv2_atom_sequence_next(event))
            time = std::max(time, event->time.frames);
        return time;
    }

    void writeSet(int64_t time, const Property& property)
    {
        lv2_atom_forge_frame_time(&forge, time);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(&forge, &frame, 0, urids.set);
        lv2_atom_forge_key(&forge, urids.property);
        lv2_atom_forge_urid(&forge, property.urid);
        lv2_atom_forge_key(&forge, urids.value);
        lv2_atom_forge_float(&forge, property.plainValue());
        lv2_atom_forge_pop(&forge, &frame);
    }

    LV2_Handle inner;
    const uint32_t controlPort, notifyPort;
    const Urids urids;
    LV2_Atom_Forge forge{};
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    std::vector<Property> properties; // by parameter index
    std::vector<Property> byUrid;
    std::vector<bool> asked;
    size_t unanswered = 0;
};

Instance& instance(LV2_Handle handle)
{
    return *static_cast<Instance*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char* bundle,
                       const LV2_Feature* const* features)
{
    const auto* map = featureData<const LV2_URID_Map>(features, LV2_URID__map);
    if (map == nullptr)
        return nullptr;
    takeProcessorMadeOnThisThread();
    auto* inner = framework().instantiate(&framework(), sampleRate, bundle, features);
    auto* processor = takeProcessorMadeOnThisThread();
    if (inner == nullptr)
        return nullptr;
    if (processor == nullptr)
    {
        framework().cleanup(inner);
        return nullptr;
    }
    return new Instance(inner, *processor, *map);
}

void cleanup(LV2_Handle handle)
{
    framework().cleanup(instance(handle).frameworkInstance());
    delete &instance(handle);
}

const LV2_State_Interface state{
    [](LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle, uint32_t flags,
       const LV2_Feature* const* features) {
        return frameworkState().save(instance(handle).frameworkInstance(), store, stateHandle, flags,
                                     features);
    },
    [](LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle, uint32_t flags,
       const LV2_Feature* const* features)
    {
        return frameworkState().restore(instance(handle).frameworkInstance(), retrieve, stateHandle, flags,
                                        features);
    }};

// The framework's other extensions take no instance.
const void* extensionData(const char* uri)
{
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : framework().extension_data(uri);
}

// The framework's editor reaches its own instance through the host's instance access.
LV2UI_Handle instantiateUi(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundle,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        copies.push_back(**feature);
    for (auto& feature : copies)
        if (std::strcmp(feature.URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature.data != nullptr)
            feature.data = instance(feature.data).frameworkInstance();
    std::vector<const LV2_Feature*> list(copies.size() + 1, nullptr);
    std::transform(copies.begin(), copies.end(), list.begin(), [](const auto& feature) { return &feature; });
    return nimbraFrameworkLv2UiDescriptor(0)->instantiate(descriptor, pluginUri, bundle, write, controller,
                                                          widget, list.data());
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor{
        framework().URI,
        instantiate,
        [](LV2_Handle handle, uint32_t port, void* data) { instance(handle).connect(port, data); },
        [](LV2_Handle handle) { framework().activate(instance(handle).frameworkInstance()); },
        [](LV2_Handle handle, uint32_t frames) { instance(handle).run(frames); },
        [](LV2_Handle handle) { framework().deactivate(instance(handle).frameworkInstance()); },
        cleanup,
        extensionData};
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor = []
    {
        auto ours = *nimbraFrameworkLv2UiDescriptor(0);
        ours.instantiate = instantiateUi;
        return ours;
    }();
    return &descriptor;
}
