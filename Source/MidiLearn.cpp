/*
 * Turns MIDI control changes into parameter changes and keeps the learned list in step on both
 * threads. A control change first passes learnFrom, which may capture it for a waiting parameter;
 * otherwise follow works out the target and move records it and queues the parameter's number. On
 * the message thread, deliver drains that queue into host gestures, then acts on the reports about
 * learned, refused and paired controllers and program changes. Until the host has taken a value,
 * the overlays supply it to the audio thread. The list itself is stored as a tree, in the session
 * or in the defaults file.
 */
#include "MidiLearn.h"

#include "Decimal.h"
#include "Xml.h"

#include <algorithm>
#include <cmath>

namespace nimbra
{
namespace
{
// These names are the stored format: state writes them and readMapping looks them up, so after a
// rename older sessions and default files no longer read.
const juce::Identifier learnType{"MIDI_LEARN"}, controllerType{"CONTROLLER"}, programKey{"programChange"},
    idKey{"id"}, numberKey{"number"}, channelKey{"channel"}, onlyKey{"only"}, lowKey{"low"}, highKey{"high"},
    takeoverKey{"takeover"}, fineKey{"fine"};

// Values one step of the knob apart are the same to takeover.
constexpr float sameValue = 1.0e-4f;

juce::String text(double value)
{
    return juce::String(decimalText(value));
}

std::optional<double> numberIn(const juce::ValueTree& node, const juce::Identifier& key)
{
    // A tree that went through XML holds strings, while one straight from state holds integers for
    // most keys, so both forms are read.
    const auto& value = node.getProperty(key);
    if (value.isVoid())
        return std::nullopt;
    const auto read = value.isString() ? decimal(value.toString().trim().toStdString())
                                       : std::optional<double>(static_cast<double>(value));
    return read && std::isfinite(*read) ? read : std::nullopt;
}

// Takes whole numbers from low to high inclusive: for 1 to 16, 16 passes while 0, 16.5 and 17 give
// nothing. The range check comes before the cast, so the cast cannot overflow.
std::optional<int> wholeIn(const juce::ValueTree& node, const juce::Identifier& key, int low, int high)
{
    const auto read = numberIn(node, key);
    if (!read || *read != std::floor(*read) || *read < low || *read > high)
        return std::nullopt;
    return static_cast<int>(*read);
}
} // namespace

// Leaves out the span and takeover on purpose: beginBlock uses this to decide whether a slot keeps
// its knob state, and editing those settings should not lose it.
bool Mapping::sameSource(const Mapping& other) const
{
    return parameter == other.parameter && controller == other.controller && channel == other.channel &&
           onlyChannel == other.onlyChannel && fine == other.fine;
}

MidiLearn::MidiLearn(juce::AudioProcessor& owner, juce::File defaultsFile)
    : processor(owner), defaults(std::move(defaultsFile))
{
    // Zero is a real row and a real setting, so -1 marks a parameter that belongs to neither.
    soundRow.fill(-1);
    harmonySetting.fill(-1);
    // A parameter's index is its position among the ranged parameters only, so skipped ones leave
    // no gap. The cap keeps each index inside the fixed arrays.
    for (auto* base : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(base);
            ranged != nullptr && static_cast<int>(parameters.size()) < maxParameters)
        {
            const auto row = rowOf(ranged->getParameterID().toStdString());
            soundRow[parameters.size()] = row < numSounds ? static_cast<int>(row) : -1;
            harmonySetting[parameters.size()] = HarmonyRules::settingOf(ranged->getParameterID());
            parameters.push_back(ranged);
        }
    startTimerHz(60);
}

MidiLearn::~MidiLearn()
{
    // Stopped first so that no tick opens another gesture while the open ones are closed; a host
    // expects every begin to have its end.
    stopTimer();
    for (std::size_t p = 0; p < parameters.size(); ++p)
        if (gestureOpen[p])
            parameters[p]->endChangeGesture();
}

int MidiLearn::parameterIndex(const juce::String& id) const
{
    for (std::size_t p = 0; p < parameters.size(); ++p)
        if (parameters[p]->getParameterID() == id)
            return static_cast<int>(p);
    return -1;
}

juce::String MidiLearn::parameterName(int parameter) const
{
    if (parameter < 0 || parameter >= static_cast<int>(parameters.size()))
        return {};
    return parameters[static_cast<std::size_t>(parameter)]->getName(64);
}

// Returns the first match. Learning keeps one mapping per parameter, but read does not reject a
// stored list that names a parameter twice.
std::optional<Mapping> MidiLearn::mappingOf(int parameter) const
{
    for (int i = 0; i < list.count; ++i)
        if (list.items[static_cast<std::size_t>(i)].parameter == parameter)
            return list.items[static_cast<std::size_t>(i)];
    return std::nullopt;
}

void MidiLearn::setMappings(const MappingList& changed)
{
    list = changed;
    // Every loop over the items trusts count, so it is brought into range before the list reaches
    // the audio thread. The parameter indices are not checked here and must already be valid.
    list.count = std::clamp(list.count, 0, MappingList::capacity);
    publish();
}

void MidiLearn::publish()
{
    forAudio.publish(list);
    sendChangeMessage();
}

void MidiLearn::learn(int parameter)
{
    if (parameter < 0 || parameter >= static_cast<int>(parameters.size()))
        return;
    learningParameter.store(parameter);
    sendChangeMessage();
}

void MidiLearn::cancel()
{
    // Also drops a controller already captured: its report still arrives, but handle no longer
    // finds the captured mark and leaves the list alone.
    learningParameter.store(-1);
    sendChangeMessage();
}

// Closes the gap, so later mappings move down one slot and beginBlock starts their knob state
// afresh.
void MidiLearn::forget(int parameter)
{
    auto changed = list;
    changed.count = 0;
    for (int i = 0; i < list.count; ++i)
        if (const auto& mapping = list.items[static_cast<std::size_t>(i)]; mapping.parameter != parameter)
            changed.items[static_cast<std::size_t>(changed.count++)] = mapping;
    setMappings(changed);
}

void MidiLearn::timerCallback()
{
    deliver(juce::Time::getMillisecondCounterHiRes());
}

void MidiLearn::deliver(double nowMs)
{
    moves.popAll(
        [this, nowMs](std::uint16_t p)
        {
            // Cleared before the value is read. A movement arriving after this queues the
            // parameter again; clearing it afterwards could lose the last movement of a turn.
            queued[p].store(false);
            // Read before the value: the acquire pairs with the release in move, so the value
            // fetched below is at least as new as this serial.
            const auto serial = latestSerial[p].load(std::memory_order_acquire);
            auto* parameter = parameters[p];
            if (!gestureOpen[p])
                parameter->beginChangeGesture();
            gestureOpen[p] = true;
            parameter->setValueNotifyingHost(latest[p].load(std::memory_order_relaxed));
            lastMoveMs[p] = nowMs;
            // Stored only after the host call, so an audio thread that sees this serial can rely
            // on the parameter holding the value.
            taken[p].store(serial, std::memory_order_release);
        });
    // Each movement renews lastMoveMs, so a slow turn stays one gesture. With 300 ms of quiet, a
    // last movement at 1000 closes on the first call at 1300 or later.
    for (std::size_t p = 0; p < parameters.size(); ++p)
        if (gestureOpen[p] && nowMs - lastMoveMs[p] >= quietMs)
        {
            parameters[p]->endChangeGesture();
            gestureOpen[p] = false;
        }
    reports.popAll([this](const Report& report) { handle(report); });
}

void MidiLearn::handle(const Report& report)
{
    switch (report.kind)
    {
    case Report::learned:
    {
        // The mark was set by learnFrom on the audio thread; anything else here means cancel or
        // learn ran after the capture.
        if (learningParameter.load() != captured)
            return; // cancelled, or learning moved on to another control meanwhile
        auto changed = list;
        Mapping mapping;
        mapping.parameter = report.parameter;
        mapping.controller = report.number;
        mapping.channel = report.channel;
        // A control follows one controller: a new one replaces what it had.
        changed.count = 0;
        for (int i = 0; i < list.count; ++i)
            if (list.items[static_cast<std::size_t>(i)].parameter != report.parameter)
                changed.items[static_cast<std::size_t>(changed.count++)] =
                    list.items[static_cast<std::size_t>(i)];
        // The old mapping of this parameter is already gone, so relearning works even with 64
        // entries. With 64 mappings for other parameters, the new one is not added.
        if (changed.count < MappingList::capacity)
            changed.items[static_cast<std::size_t>(changed.count++)] = mapping;
        learningParameter.store(-1);
        setMappings(changed);
        return;
    }
    case Report::refused:
        lastRefused = report.number;
        ++refusalCount;
        sendChangeMessage();
        return;
    case Report::pairFound:
        // Matched by parameter and controller rather than by slot, because the list may have
        // changed since the report was sent.
        for (int i = 0; i < list.count; ++i)
            if (auto& mapping = list.items[static_cast<std::size_t>(i)];
                mapping.parameter == report.parameter && mapping.controller == report.number)
                mapping.fine = true;
        publish();
        return;
    case Report::programChange:
        if (onProgram)
            onProgram(report.number);
        return;
    }
}

juce::ValueTree MidiLearn::state() const
{
    // An invalid tree stands for nothing to store; restore answers one by loading the defaults.
    if (list.count == 0 && !list.programChange)
        return {};
    juce::ValueTree child(learnType);
    child.setProperty(programKey, list.programChange ? 1 : 0, nullptr);
    for (int i = 0; i < list.count; ++i)
    {
        const auto& mapping = list.items[static_cast<std::size_t>(i)];
        juce::ValueTree node(controllerType);
        node.setProperty(idKey, parameters[static_cast<std::size_t>(mapping.parameter)]->getParameterID(),
                         nullptr);
        node.setProperty(numberKey, mapping.controller, nullptr);
        // Channels are stored as 1 to 16 and held as 0 to 15; readMapping takes the one off again.
        node.setProperty(channelKey, mapping.channel + 1, nullptr);
        node.setProperty(onlyKey, mapping.onlyChannel ? 1 : 0, nullptr);
        node.setProperty(lowKey, text(mapping.low), nullptr);
        node.setProperty(highKey, text(mapping.high), nullptr);
        node.setProperty(takeoverKey, mapping.takeover ? 1 : 0, nullptr);
        node.setProperty(fineKey, mapping.fine ? 1 : 0, nullptr);
        child.appendChild(node, nullptr);
    }
    return child;
}

std::optional<Mapping> MidiLearn::readMapping(const juce::ValueTree& node) const
{
    Mapping mapping;
    mapping.parameter = parameterIndex(node.getProperty(idKey).toString());
    const auto number = wholeIn(node, numberKey, 0, 127);
    const auto channel = wholeIn(node, channelKey, 1, 16);
    const auto only = wholeIn(node, onlyKey, 0, 1), takeover = wholeIn(node, takeoverKey, 0, 1),
               fine = wholeIn(node, fineKey, 0, 1);
    const auto low = numberIn(node, lowKey), high = numberIn(node, highKey);
    // One bad property rejects the whole mapping. A fine mapping needs its partner at n + 32, so
    // 31 pairs with 63 and anything from 32 up is turned down. High below low is allowed, as that
    // reverses the knob.
    if (!node.hasType(controllerType) || mapping.parameter < 0 || !number || refusedController(*number) ||
        !channel || !only || !takeover || !fine || !low || !high || *low < 0.0 || *low > 1.0 || *high < 0.0 ||
        *high > 1.0 || (*fine == 1 && *number >= 32))
        return std::nullopt;
    mapping.controller = *number;
    mapping.channel = *channel - 1;
    mapping.onlyChannel = *only == 1;
    mapping.low = static_cast<float>(*low);
    mapping.high = static_cast<float>(*high);
    mapping.takeover = *takeover == 1;
    mapping.fine = *fine == 1;
    return mapping;
}

std::optional<MappingList> MidiLearn::read(const juce::ValueTree& child) const
{
    const auto programChange = wholeIn(child, programKey, 0, 1);
    // The child count is checked before the loop, which keeps the writes into items within
    // capacity.
    if (!child.hasType(learnType) || !programChange || child.getNumChildren() > MappingList::capacity)
        return std::nullopt;
    MappingList read;
    read.programChange = *programChange == 1;
    for (const auto& node : child)
    {
        // All or nothing: a single unreadable mapping rejects the list, so a session never comes
        // back with only some of its controllers.
        const auto mapping = readMapping(node);
        if (!mapping)
            return std::nullopt;
        read.items[static_cast<std::size_t>(read.count++)] = *mapping;
    }
    return read;
}

void MidiLearn::restore(const juce::ValueTree& child)
{
    if (const auto stored = child.isValid() ? read(child) : std::nullopt)
        setMappings(*stored);
    else
        useDefaults();
}

bool MidiLearn::saveDefault() const
{
    auto child = state();
    // An empty list is written out as a real tree, so the file reads back as an empty list with
    // program changes off.
    if (!child.isValid())
        child = juce::ValueTree(learnType).setProperty(programKey, 0, nullptr);
    const auto xml = child.createXml();
    if (xml == nullptr)
        return false;
    juce::MemoryOutputStream bytes;
    xml->writeTo(bytes);
    return writeThroughTemporary(defaults, bytes.getMemoryBlock());
}

void MidiLearn::useDefaults()
{
    constexpr std::size_t limit = 1 << 20;
    std::optional<MappingList> stored;
    if (const auto bytes = defaults.existsAsFile() ? readSmallFile(defaults, limit) : std::nullopt)
        if (const auto xml = parseXmlText(bytes->getData(), bytes->getSize()))
            stored = read(juce::ValueTree::fromXml(*xml));
    // A missing or unreadable file still replaces the current list, with an empty one, so mappings
    // from an earlier session do not linger.
    setMappings(stored ? *stored : MappingList());
}

void MidiLearn::beginBlock() noexcept
{
    const auto* changed = forAudio.take();
    if (changed == nullptr)
        return;
    // Knob state is kept by slot, so it survives only where the same source stays in the same
    // place. Otherwise a new mapping would inherit another knob's position and caught flag.
    for (int i = 0; i < changed->count; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        if (i >= active.count || !changed->items[index].sameSource(active.items[index]))
            follows[index] = {};
    }
    active = *changed;
}

// The parameter lags behind until the message thread has run, so a value still on its way counts
// as the current one. Without this, takeover would mistake its own movement for someone else's.
float MidiLearn::current(int parameter) const noexcept
{
    const auto p = static_cast<std::size_t>(parameter);
    return pending[p] ? pendingValue[p] : parameters[p]->getValue();
}

void MidiLearn::move(int parameter, float normalised) noexcept
{
    const auto p = static_cast<std::size_t>(parameter);
    pending[p] = true;
    pendingValue[p] = normalised;
    // The value goes first and the serial second with release, the order deliver relies on.
    // Several movements between two ticks share one queue place, and only the newest value is
    // delivered.
    latest[p].store(normalised, std::memory_order_relaxed);
    latestSerial[p].store(++sentSerial[p], std::memory_order_release);
    if (!queued[p].exchange(true))
        moves.push(static_cast<std::uint16_t>(p)); // one place per parameter: never full
}

// Returns true when the control change was used up by learning, so the movement that teaches a
// mapping does not also move a parameter.
bool MidiLearn::learnFrom(int channel, int number) noexcept
{
    int parameter = learningParameter.load(std::memory_order_relaxed);
    if (parameter < 0)
        return false;
    if (refusedController(number))
    {
        // A wheel sends a stream of values, so a refusal is reported once until another controller
        // arrives.
        if (number != refusedReported)
            reports.push({Report::refused, parameter, number, channel});
        refusedReported = number;
        return true;
    }
    // The exchange fails if the message thread cancelled or chose another parameter since the
    // load; nothing is reported then. On success later control changes play normally while the
    // report travels.
    if (learningParameter.compare_exchange_strong(parameter, captured))
        reports.push({Report::learned, parameter, number, channel});
    refusedReported = -1;
    return true;
}

MidiLearn::Moved MidiLearn::control(int channel, int number, int value) noexcept
{
    Moved moved;
    if (learnFrom(channel, number))
        return moved;
    for (int i = 0; i < active.count; ++i)
    {
        const auto& mapping = active.items[static_cast<std::size_t>(i)];
        // The partner is accepted before the mapping is known to be fine, which is how a pair is
        // found: a mapping on 7 also listens to 39.
        const bool pairsWith = mapping.controller < 32 && number == mapping.controller + 32;
        if ((number != mapping.controller && !pairsWith) ||
            (mapping.onlyChannel && channel != mapping.channel))
            continue;
        // Compared before and after, so a knob held back by takeover or staying within one
        // parameter step does not count as moved.
        const float before = current(mapping.parameter);
        follow(i, number, value);
        if (current(mapping.parameter) == before)
            continue;
        const auto p = static_cast<std::size_t>(mapping.parameter);
        moved.sound = moved.sound || soundRow[p] >= 0;
        moved.harmony = moved.harmony || harmonySetting[p] >= 0;
    }
    return moved;
}

void MidiLearn::follow(int index, int number, int value) noexcept
{
    const auto& mapping = active.items[static_cast<std::size_t>(index)];
    auto& state = follows[static_cast<std::size_t>(index)];
    if (number == mapping.controller)
    {
        state.coarse = value;
        // A new high half starts from low bits of zero, so the high half has to come before its
        // low half.
        state.lowBits = 0;
    }
    else
    {
        state.lowBits = value;
        // Reported once, since state.fine is set right below; from then on this slot reads 14 bits
        // without waiting for the list to come back.
        if (!state.fine && !mapping.fine)
            reports.push({Report::pairFound, mapping.parameter, mapping.controller, 0});
        state.fine = true;
    }
    const bool fine = state.fine || mapping.fine;
    // A coarse value of 64 gives 64 / 127, about 0.504; as a pair with low bits 0 it gives 8192 /
    // 16383, about 0.500. Both forms reach exactly 1 at the top.
    const float knob = fine ? static_cast<float>(state.coarse * 128 + state.lowBits) / 16383.0f
                            : static_cast<float>(state.coarse) / 127.0f;
    auto* parameter = parameters[static_cast<std::size_t>(mapping.parameter)];
    // What the parameter will hold: its own steps, as the host will store it.
    const float target = parameter->convertTo0to1(
        parameter->convertFrom0to1(mapping.low + knob * (mapping.high - mapping.low)));
    const float now = current(mapping.parameter);
    if (mapping.takeover)
    {
        // Another hand (the host, the editor, a sound) moved it since: the knob must catch it again.
        if (state.caught && std::abs(now - state.lastSent) > sameValue)
            state.caught = false;
        if (!state.caught)
        {
            const bool meets = std::abs(target - now) <= sameValue;
            // The knob has passed when its last and new targets lie on opposite sides of the
            // value: with 0.5 held, 0.40 then 0.55 gives -0.1 * 0.05, which is negative. The first
            // movement has no earlier target, so it can only meet.
            const bool passed = state.lastTarget >= 0.0f && (state.lastTarget - now) * (target - now) <= 0.0f;
            state.lastTarget = target;
            if (!meets && !passed)
                return;
            state.caught = true;
        }
    }
    state.lastTarget = target;
    state.lastSent = target;
    // An unchanged target sends nothing, so a knob resting within one step does not keep its
    // gesture open.
    if (std::abs(target - now) > 0.0f)
        move(mapping.parameter, target);
}

void MidiLearn::program(int number) noexcept
{
    if (active.programChange)
        reports.push({Report::programChange, 0, number, 0});
}

template <typename Write>
void MidiLearn::forEachPending(Write&& write) noexcept
{
    // Only mapped parameters can be pending here, so walking the active list is enough.
    for (int i = 0; i < active.count; ++i)
    {
        const auto p = static_cast<std::size_t>(active.items[static_cast<std::size_t>(i)].parameter);
        if (!pending[p])
            continue;
        // The host holds it once the message thread has passed the newest value on.
        if (taken[p].load(std::memory_order_acquire) == sentSerial[p])
        {
            pending[p] = false;
            continue;
        }
        // As the parameter tree holds it: plain, in the parameter's own steps.
        write(p, parameters[p]->convertFrom0to1(pendingValue[p]));
    }
}

void MidiLearn::overlay(Vector& values) noexcept
{
    forEachPending(
        [this, &values](std::size_t p, float value)
        {
            // A mapped parameter with no sound row is skipped here; the harmony overload does the
            // same for its settings.
            if (const int row = soundRow[p]; row >= 0)
                values[static_cast<std::size_t>(row)] = value;
        });
}

void MidiLearn::overlay(HarmonySettings& settings) noexcept
{
    forEachPending(
        [this, &settings](std::size_t p, float value)
        {
            if (const int setting = harmonySetting[p]; setting >= 0)
                settings.set(setting, value);
        });
}

} // namespace nimbra
