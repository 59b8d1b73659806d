#include "Sequence.h"

#include "Decimal.h"
#include "Xml.h"

#include <cmath>
#include <optional>

namespace nimbra
{
namespace
{

struct IntRange
{
    int min;
    int max;
};

// Ranges of the step fields in Sequence::fieldIds order, and of the integer pattern-wide values.
constexpr std::array<IntRange, 5> fieldRanges{{{-24, 24}, {0, 127}, {5, 99}, {1, 4}, {-9, 9}}};
constexpr std::array<const char*, 5> fieldNames{" pitch", " velocity", " gate", " repeats", " octave"};
constexpr IntRange lengthRange{1, 32};
constexpr IntRange rootRange{0, 127};
constexpr IntRange swingRange{0, 65};
constexpr float minTempo = 30.0f;
constexpr float maxTempo = 240.0f;
constexpr float tempoInterval = 0.1f;
constexpr int versionHint = 3;
constexpr int fieldOctave = 4;
constexpr int fileVersion = 2;
constexpr int ticksPerQuarter = 960;
// Host positions beyond this are treated as garbage rather than played.
constexpr double absurdPosition = 1e11;
// Host positions this many samples away from the previous block's end still count as continuous.
constexpr double jitterSamples = 2.1;

int fieldOf(const Step& step, int field)
{
    switch (field)
    {
    case 0:
        return step.pitch;
    case 1:
        return step.velocity;
    case 2:
        return step.gate;
    case 3:
        return step.repeats;
    default:
        return step.octave;
    }
}

juce::NormalisableRange<float> wholeRange(IntRange range)
{
    return {static_cast<float>(range.min), static_cast<float>(range.max), 1.0f};
}

std::optional<double> plainNumber(const juce::String& text)
{
    return decimal(text.toStdString());
}

double clampTempo(double bpm)
{
    if (!std::isfinite(bpm))
        bpm = 96.0;
    return juce::jlimit(1.0, 999.0, bpm);
}

bool isOdd(long long grid)
{
    return grid % 2 != 0;
}

int wrap(long long grid, int length)
{
    return static_cast<int>(((grid % length) + length) % length);
}

// Rounds to the nearest integer with exact halves going to the even neighbour.
int roundHalfEven(double x)
{
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return static_cast<int>(below) + 1;
    if (fraction < 0.5)
        return static_cast<int>(below);
    const int low = static_cast<int>(below);
    return (low % 2 == 0) ? low : low + 1;
}

double tick(double quarterNotes)
{
    return static_cast<double>(std::llround(quarterNotes * ticksPerQuarter));
}

juce::uint64 fnv1a(const juce::MemoryBlock& bytes)
{
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        hash ^= static_cast<juce::uint8>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::optional<juce::String> decodeText(const juce::uint8* bytes, size_t size)
{
    const auto text = withoutByteOrderMark({reinterpret_cast<const char*>(bytes), size});
    if (!xml::strictUtf8(text))
        return std::nullopt;
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Pattern files hold elements, numeric attributes, the declaration and perhaps comments. The
// framework's XML parser mishandles some other markup: it loops for ever on an instruction
// between text inside an element ("<a>x<?p?>y") and overruns a buffer on an out-of-range
// character reference ("&#xEEEEEE"). Such markup refuses the file before it is parsed.
bool usesUnsupportedMarkup(const juce::String& text)
{
    const auto start = text.trimStart();
    const auto body = start.startsWith("<?") ? start.fromFirstOccurrenceOf("?>", false, false) : start;
    if (body.contains("<?") || body.containsChar('&') || (start.startsWith("<?") && !start.contains("?>")))
        return true;
    for (int at = body.indexOf("<!"); at >= 0; at = body.indexOf(at + 2, "<!"))
        if (body.substring(at, at + 4) != "<!--")
            return true;
    return false;
}

struct HeaderAttribute
{
    const char* id;
    juce::NormalisableRange<float> range;
};

// The pattern-wide values a pattern file carries, in attribute order.
const std::array<HeaderAttribute, 5>& headerAttributes()
{
    static const std::array<HeaderAttribute, 5> attributes{{
        {"seqTempo", {minTempo, maxTempo, tempoInterval}},
        {"seqDivision", {0.0f, static_cast<float>(Sequence::lengths.size() - 1), 1.0f}},
        {"seqLength", wholeRange(lengthRange)},
        {"seqRoot", wholeRange(rootRange)},
        {"seqSwing", wholeRange(swingRange)},
    }};
    return attributes;
}

juce::File userFolder(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane Audio")
        .getChildFile("Orindel RQ58 II")
        .getChildFile(name);
}

} // namespace

bool accepts(const juce::NormalisableRange<float>& range, const juce::String& text)
{
    const auto value = plainNumber(text);
    if (!value || !std::isfinite(*value) || *value < range.start || *value > range.end)
        return false;
    return range.interval != 1.0f || *value == std::floor(*value);
}

bool accepts(const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    return accepts(parameter.getNormalisableRange(), text);
}

// ---------------------------------------------------------------------------------------------
// Parameters and the pattern store

Sequence::Sequence(juce::AudioProcessorValueTreeState& t)
    : tree(t), clock(t.getRawParameterValue("seqClock")), tempo(t.getRawParameterValue("seqTempo")),
      division(t.getRawParameterValue("seqDivision")), length(t.getRawParameterValue("seqLength")),
      root(t.getRawParameterValue("seqRoot")), swing(t.getRawParameterValue("seqSwing"))
{
    for (auto& slot : captured)
        slot.store(0);
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
        {
            auto* handle = t.getRawParameterValue(id(step, field));
            jassert(handle != nullptr); // the tree must hold the layout's parameters
            steps[static_cast<size_t>(step)][static_cast<size_t>(field)] = handle;
        }
    jassert(clock != nullptr && tempo != nullptr && division != nullptr && length != nullptr &&
            root != nullptr && swing != nullptr);
}

juce::StringArray Sequence::divisions()
{
    return {"1/4", "1/8", "1/16", "1/32", "1/8 triplet", "1/16 triplet", "Dotted 1/8", "Dotted 1/16"};
}

juce::String Sequence::id(int step, int field)
{
    return "step" + juce::String(step + 1) + fieldIds[static_cast<size_t>(juce::jlimit(0, 4, field))];
}

const juce::StringArray& Sequence::identifiers()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result{"seqClock", "seqTempo", "seqDivision", "seqLength", "seqRoot", "seqSwing"};
        for (int step = 0; step < numSteps; ++step)
            for (int field = 0; field < fieldOctave; ++field)
                result.add(id(step, field));
        for (int step = 0; step < numSteps; ++step)
            result.add(id(step, fieldOctave));
        return result;
    }();
    return ids;
}

std::unique_ptr<juce::AudioProcessorParameterGroup> Sequence::group()
{
    using juce::AudioProcessorParameterGroup;
    using juce::ParameterID;
    const Pattern& first = patterns().front();
    const auto intParameter =
        [](const juce::String& identifier, const juce::String& name, IntRange range, int defaultValue)
    {
        return std::make_unique<juce::AudioParameterInt>(ParameterID{identifier, versionHint}, name,
                                                         range.min, range.max, defaultValue);
    };
    const auto stepParameter = [&intParameter, &first](int step, int field)
    {
        return intParameter(
            id(step, field), "Step " + juce::String(step + 1) + fieldNames[static_cast<size_t>(field)],
            fieldRanges[static_cast<size_t>(field)], fieldOf(first.steps[static_cast<size_t>(step)], field));
    };

    auto sequence = std::make_unique<AudioProcessorParameterGroup>("sequence", "Sequence", "|");
    sequence->addChild(
        std::make_unique<juce::AudioParameterChoice>(ParameterID{"seqClock", versionHint}, "Sequence clock",
                                                     juce::StringArray{"Off", "Internal", "Host"}, 0));
    sequence->addChild(std::make_unique<juce::AudioParameterFloat>(
        ParameterID{"seqTempo", versionHint}, "Internal tempo",
        juce::NormalisableRange<float>(minTempo, maxTempo, tempoInterval, 1.0f), 96.0f));
    sequence->addChild(std::make_unique<juce::AudioParameterChoice>(ParameterID{"seqDivision", versionHint},
                                                                    "Step division", divisions(), 2));
    sequence->addChild(intParameter("seqLength", "Pattern length", lengthRange, first.length));
    sequence->addChild(intParameter("seqRoot", "Pattern root", rootRange, first.root));
    sequence->addChild(intParameter("seqSwing", "Pattern swing", swingRange, first.swing));
    for (int step = 0; step < numSteps; ++step)
    {
        const auto number = juce::String(step + 1);
        auto fields =
            std::make_unique<AudioProcessorParameterGroup>("seqStep" + number, "Step " + number, "|");
        for (int field = 0; field < fieldOctave; ++field)
            fields->addChild(stepParameter(step, field));
        sequence->addChild(std::move(fields));
    }
    // The octaves joined after the other fields, so they follow every step.
    auto octaves = std::make_unique<AudioProcessorParameterGroup>("seqOctaves", "Step octaves", "|");
    for (int step = 0; step < numSteps; ++step)
        octaves->addChild(stepParameter(step, fieldOctave));
    sequence->addChild(std::move(octaves));
    return sequence;
}

float Sequence::value(int step, int field) const
{
    return steps[static_cast<size_t>(step)][static_cast<size_t>(field)]->load();
}

Sequence::Step Sequence::getStep(int step) const
{
    if (step < 0 || step >= numSteps)
        return {};
    return {static_cast<int>(value(step, 0)), static_cast<int>(value(step, 1)),
            static_cast<int>(value(step, 2)), static_cast<int>(value(step, 3)),
            static_cast<int>(value(step, 4))};
}

void Sequence::set(const juce::String& identifier, float newValue)
{
    auto* parameter = tree.getParameter(identifier);
    if (parameter == nullptr || !std::isfinite(newValue))
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(newValue));
    parameter->endChangeGesture();
}

void Sequence::load(int index)
{
    const auto& bank = patterns();
    if (index < 0 || index >= static_cast<int>(bank.size()))
        return;
    const Pattern& pattern = bank[static_cast<size_t>(index)];
    clearCaptured();
    set("seqLength", static_cast<float>(pattern.length));
    set("seqDivision", static_cast<float>(pattern.division));
    set("seqRoot", static_cast<float>(pattern.root));
    set("seqSwing", static_cast<float>(pattern.swing));
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
            set(id(step, field),
                static_cast<float>(fieldOf(pattern.steps[static_cast<size_t>(step)], field)));
}

int Sequence::match() const
{
    const auto& bank = patterns();
    auto holds = [this](const Pattern& pattern)
    {
        if (length->load() != static_cast<float>(pattern.length) ||
            division->load() != static_cast<float>(pattern.division) ||
            root->load() != static_cast<float>(pattern.root) ||
            swing->load() != static_cast<float>(pattern.swing))
            return false;
        for (int step = 0; step < numSteps; ++step)
        {
            const Step current = getStep(step);
            const Step& stored = pattern.steps[static_cast<size_t>(step)];
            if (current.pitch + 12 * current.octave != stored.pitch + 12 * stored.octave ||
                current.velocity != stored.velocity || current.gate != stored.gate ||
                current.repeats != stored.repeats)
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < bank.size(); ++i)
        if (holds(bank[i]))
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Playback

Sequence::Header Sequence::header() const
{
    const int divisionIndex =
        juce::jlimit(0, static_cast<int>(lengths.size()) - 1, static_cast<int>(division->load()));
    const double stepLength = lengths[static_cast<size_t>(divisionIndex)];
    const int swingPercent = static_cast<int>(swing->load());
    return {static_cast<int>(clock->load()), stepLength, swingPercent * 0.01 * stepLength,
            juce::jmax(1, static_cast<int>(length->load())), static_cast<int>(root->load())};
}

void Sequence::reset()
{
    soundingNote = -1;
    lastClock = off;
    lastEnd = 0.0;
    lastCut = 0.0;
    noteOffAt = 0.0;
    currentStep.exchange(-1);
    running = false;
}

void Sequence::stop(juce::MidiBuffer& out)
{
    if (soundingNote >= 0)
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), 0);
    reset();
}

// Rounds half a sample up rather than away from zero, so a hit exactly between two samples
// lands on the same absolute sample whichever block it falls in.
int Sequence::offsetOf(const Block& block, double time)
{
    const double offset = std::floor((time - block.start) / block.perSample + 0.5);
    return static_cast<int>(juce::jlimit(0.0, static_cast<double>(block.numSamples - 1), offset));
}

void Sequence::endNoteBefore(juce::MidiBuffer& out, const Block& block, double hitTime, int hitOffset)
{
    int at = hitOffset;
    if (noteOffAt <= hitTime + 0.01 * block.perSample)
        at = juce::jmin(hitOffset, offsetOf(block, noteOffAt));
    out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), at);
    soundingNote = -1;
}

Sequence::Hits Sequence::hitsOf(const Header& h, long long grid) const
{
    const Step step = getStep(wrap(grid, h.length));
    if (step.velocity <= 0 || step.repeats < 1)
        return {};
    // Even grid steps start on the grid and last L + s; odd ones start s late and last L - s.
    const bool odd = isOdd(grid);
    const double start = static_cast<double>(grid) * h.stepLength + (odd ? h.swingOffset : 0.0);
    const double next = static_cast<double>(grid + 1) * h.stepLength + (odd ? 0.0 : h.swingOffset);
    const int count = juce::jmin(step.repeats, fieldRanges[3].max);
    const double spacing = (next - start) / count;
    return {start,
            spacing,
            step.gate * spacing * 0.01, // a percentage of the hit spacing, not of the step
            count,
            juce::jlimit(0, 127, step.pitch + h.root + 12 * step.octave),
            static_cast<juce::uint8>(juce::jlimit(1, 127, step.velocity))};
}

void Sequence::playStep(juce::MidiBuffer& out, const Header& h, const Block& block, long long grid)
{
    const Hits hits = hitsOf(h, grid);
    for (int hit = 0; hit < hits.count; ++hit)
    {
        const double time = hits.start + hit * hits.spacing;
        // Each hit belongs to exactly one block: the one whose cut range holds it.
        if (time < block.lowerCut || time >= block.upperCut)
            continue;
        const int offset = offsetOf(block, time);
        if (soundingNote >= 0)
            endNoteBefore(out, block, time, offset);
        soundingNote = hits.note;
        noteOffAt = time + hits.gateLength;
        out.addEvent(juce::MidiMessage::noteOn(1, hits.note, hits.velocity), offset);
    }
}

void Sequence::generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                        const juce::AudioPlayHead::PositionInfo* position)
{
    out.clear();
    // An empty block has no offset to put an event at; the next block does the work.
    if (numSamples <= 0)
        return;

    const Header h = header();
    double bpm = tempo->load();
    bool runs = false;
    if (h.clock == internal)
        runs = true;
    else if (h.clock == host && position != nullptr)
    {
        if (const auto hostBpm = position->getBpm())
            bpm = *hostBpm;
        hostTempo.exchange(clampTempo(bpm));
        runs = position->getIsPlaying();
    }
    if (!runs || !std::isfinite(sampleRate) || sampleRate <= 0.0)
    {
        stop(out);
        return;
    }

    const double q = clampTempo(bpm) / (sampleRate * 60.0);
    const bool resumes = running && lastClock == h.clock;
    double b = resumes ? lastEnd : 0.0;
    if (h.clock == host)
        if (const auto ppq = position->getPpqPosition())
            b = *ppq;
    if (!std::isfinite(b) || std::abs(b) > absurdPosition)
    {
        stop(out);
        return;
    }

    const bool continuous = resumes && std::abs(b - lastEnd) <= jitterSamples * q;
    if (!continuous && soundingNote >= 0)
    {
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), 0);
        soundingNote = -1;
    }

    const double e = b + numSamples * q;
    const double upperCut = e - 0.5 * q;
    const Block block{b, q, continuous ? lastCut : b - 0.5 * q, upperCut, numSamples};
    const auto firstGrid = static_cast<long long>(std::floor(b / h.stepLength)) - 1;
    const auto lastGrid = static_cast<long long>(std::floor(e / h.stepLength)) + 1;
    for (long long grid = firstGrid; grid <= lastGrid; ++grid)
        playStep(out, h, block, grid);

    if (soundingNote >= 0 && noteOffAt < upperCut)
    {
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)),
                     offsetOf(block, noteOffAt));
        soundingNote = -1;
    }

    // The playhead is where the block's last sample is; a swung odd step has not begun until its
    // delayed start.
    const double playhead = e - 0.5 * q;
    auto grid = static_cast<long long>(std::floor(playhead / h.stepLength));
    if (static_cast<double>(grid) * h.stepLength + (isOdd(grid) ? h.swingOffset : 0.0) > playhead)
        --grid;
    currentStep.exchange(wrap(grid, h.length));

    lastEnd = e;
    lastCut = continuous ? juce::jmax(lastCut, upperCut) : upperCut;
    lastClock = h.clock;
    running = true;
}

// ---------------------------------------------------------------------------------------------
// Capture

void Sequence::captureInput(int key, int velocity)
{
    const int step = captureStep.load();
    if (step < 0 || step >= numSteps || key < 0 || key > 127 || velocity < 1 || velocity > 127)
        return;
    const int rootNote = juce::jlimit(rootRange.min, rootRange.max, static_cast<int>(root->load()));
    captured[static_cast<size_t>(step)].exchange(((key - rootNote + 127) << 8) | velocity);
}

Sequence::Captured Sequence::decode(int slot, int step) const
{
    const int interval = (slot >> 8) - 127;
    int octave = 0;
    if (std::abs(interval) > fieldRanges[0].max)
        octave = juce::jlimit(fieldRanges[fieldOctave].min, fieldRanges[fieldOctave].max,
                              roundHalfEven(interval / 12.0));
    const int current = static_cast<int>(value(step, 1));
    return {interval - 12 * octave, octave, current != 0 ? current : (slot & 0x7f)};
}

void Sequence::applyCaptured()
{
    for (int step = 0; step < numSteps; ++step)
    {
        const int slot = captured[static_cast<size_t>(step)].exchange(0);
        if (slot == 0)
            continue;
        const Captured key = decode(slot, step);
        const Step current = getStep(step);
        if (key.octave != current.octave)
            set(id(step, fieldOctave), static_cast<float>(key.octave));
        if (key.pitch != current.pitch)
            set(id(step, 0), static_cast<float>(key.pitch));
        if (key.velocity != current.velocity)
            set(id(step, 1), static_cast<float>(key.velocity));
    }
}

void Sequence::clearCaptured()
{
    for (auto& slot : captured)
        slot.exchange(0);
}

void Sequence::snapshotCaptured(juce::ValueTree& state) const
{
    auto store = [&state](const juce::String& identifier, int newValue)
    {
        auto child = state.getChildWithProperty("id", identifier);
        if (child.isValid())
            child.setProperty("value", newValue, nullptr);
    };
    for (int step = 0; step < numSteps; ++step)
    {
        const int slot = captured[static_cast<size_t>(step)].load();
        if (slot == 0)
            continue;
        const Captured key = decode(slot, step);
        store(id(step, 0), key.pitch);
        store(id(step, fieldOctave), key.octave);
        store(id(step, 1), key.velocity);
    }
}

bool Sequence::validState(const juce::ValueTree& state) const
{
    for (const auto& identifier : identifiers())
    {
        const auto* parameter = tree.getParameter(identifier);
        // Values taken over from the running instance are doubles; the framework's text for them
        // follows the global C++ locale.
        const auto& value = state.getChildWithProperty("id", identifier).getProperty("value");
        const auto text = value.isDouble() ? juce::String(decimalText(value)) : value.toString();
        if (parameter == nullptr || !accepts(*parameter, text))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pattern files

juce::File Sequence::patternFolder()
{
    return userFolder("Patterns");
}
juce::File Sequence::clipFolder()
{
    return userFolder("MIDI Clips");
}

juce::String Sequence::serialise() const
{
    juce::XmlElement document("OrindelPattern");
    document.setAttribute("version", fileVersion);
    for (const auto& attribute : headerAttributes())
        document.setAttribute(juce::Identifier(attribute.id),
                              juce::String(decimalText(tree.getRawParameterValue(attribute.id)->load())));
    for (int step = 0; step < numSteps; ++step)
    {
        auto* child = document.createNewChildElement("Step");
        const Step values = getStep(step);
        for (int field = 0; field < 5; ++field)
            child->setAttribute(juce::Identifier(fieldIds[static_cast<size_t>(field)]),
                                fieldOf(values, field));
    }
    return document.toString();
}

bool Sequence::write(const juce::File& file) const
{
    const auto text = serialise();
    return writeThroughTemporary(file, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool Sequence::parse(const void* data, size_t size, Document& out)
{
    if (data == nullptr || size == 0 || size > maxFileBytes)
        return false;
    const auto contents = decodeText(static_cast<const juce::uint8*>(data), size);
    if (!contents || usesUnsupportedMarkup(*contents))
        return false;
    const auto xml = parseXmlText(contents->toRawUTF8(), contents->getNumBytesAsUTF8());
    if (xml == nullptr || !(xml->hasTagName("OrindelPattern") || xml->hasTagName("TovrikPattern")))
        return false;
    const auto version = plainNumber(xml->getStringAttribute("version", "0"));
    if (!version || (*version != 1.0 && *version != 2.0) || xml->getNumChildElements() != numSteps)
        return false;
    const bool hasOctaves = *version == 2.0;

    Document document;
    std::array<double*, 5> headerValues{&document.tempo, &document.division, &document.length, &document.root,
                                        &document.swing};
    for (size_t i = 0; i < headerAttributes().size(); ++i)
    {
        const auto text = xml->getStringAttribute(headerAttributes()[i].id);
        if (!accepts(headerAttributes()[i].range, text))
            return false;
        *headerValues[i] = *plainNumber(text);
    }

    int step = 0;
    for (const auto* child : xml->getChildIterator())
    {
        if (!child->hasTagName("Step"))
            return false;
        std::array<int, 5> values{0, 0, 0, 0, 0};
        for (int field = 0; field < (hasOctaves ? 5 : fieldOctave); ++field)
        {
            const auto text = child->getStringAttribute(fieldIds[static_cast<size_t>(field)]);
            if (!accepts(wholeRange(fieldRanges[static_cast<size_t>(field)]), text))
                return false;
            values[static_cast<size_t>(field)] = static_cast<int>(*plainNumber(text));
        }
        document.steps[static_cast<size_t>(step++)] = {values[0], values[1], values[2], values[3], values[4]};
    }
    out = document;
    return true;
}

bool Sequence::read(const juce::File& file)
{
    const auto bytes = readSmallFile(file, maxFileBytes);
    Document document;
    if (!bytes || !parse(bytes->getData(), bytes->getSize(), document))
        return false;
    apply(document);
    return true;
}

void Sequence::apply(const Document& document)
{
    clearCaptured();
    set("seqTempo", static_cast<float>(document.tempo));
    set("seqDivision", static_cast<float>(document.division));
    set("seqLength", static_cast<float>(document.length));
    set("seqRoot", static_cast<float>(document.root));
    set("seqSwing", static_cast<float>(document.swing));
    for (int step = 0; step < numSteps; ++step)
        for (int field = 0; field < 5; ++field)
            set(id(step, field),
                static_cast<float>(fieldOf(document.steps[static_cast<size_t>(step)], field)));
}

// ---------------------------------------------------------------------------------------------
// MIDI export

juce::MidiFile Sequence::midiFile() const
{
    const Header h = header();
    const double swingFraction = static_cast<int>(swing->load()) * 0.01;
    const double bpm = h.clock == host ? hostTempo.load() : clampTempo(tempo->load());

    juce::MidiMessageSequence track;
    // The tempo meta event holds 24 bits: host tempi below about 3.6 bpm are written as the slowest it can
    // hold.
    const auto microseconds = juce::jmin(std::llround(60000000.0 / bpm), 0xffffffLL);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(static_cast<int>(microseconds)), 0.0);
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Orindel RQ58 II"), 0.0);

    // An odd-length swung pattern only repeats itself after two passes.
    const int count = (swingFraction > 0.0 && h.length % 2 == 1) ? 2 * h.length : h.length;
    for (int grid = 0; grid < count; ++grid)
    {
        const Hits hits = hitsOf(h, grid);
        for (int hit = 0; hit < hits.count; ++hit)
        {
            const double time = hits.start + hit * hits.spacing;
            track.addEvent(juce::MidiMessage::noteOn(1, hits.note, hits.velocity), tick(time));
            track.addEvent(juce::MidiMessage::noteOff(1, hits.note, static_cast<juce::uint8>(0)),
                           tick(time + hits.gateLength));
        }
    }
    track.addEvent(juce::MidiMessage::endOfTrack(), tick(count * h.stepLength));
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);
    return file;
}

bool Sequence::exportMidi(const juce::File& file) const
{
    juce::MemoryOutputStream bytes;
    return midiFile().writeTo(bytes, 1) && writeThroughTemporary(file, bytes.getMemoryBlock());
}

juce::String Sequence::makeDragClip(const juce::File& folder) const
{
    if (folder.createDirectory().failed())
        return {};
    juce::MemoryBlock bytes;
    {
        // The clip is exported beside its final place and removed again; "Clip.mid" itself is never written.
        juce::TemporaryFile exported(folder.getChildFile("Clip.mid"));
        if (!exportMidi(exported.getFile()) || !exported.getFile().loadFileAsData(bytes))
            return {};
    }

    const int index = match();
    const juce::String base =
        index >= 0 ? patterns()[static_cast<size_t>(index)].name : "Orindel RQ58 II Pattern";
    auto target = folder.getChildFile(juce::File::createLegalFileName(base) + " " +
                                      juce::String::toHexString(fnv1a(bytes)) + ".mid");
    if (target.existsAsFile())
    {
        if (const auto existing = readSmallFile(target, bytes.getSize()); existing && *existing == bytes)
            return target.getFullPathName();
        target = target.getNonexistentSibling(true);
    }
    return writeThroughTemporary(target, bytes) ? target.getFullPathName() : juce::String();
}

} // namespace nimbra
