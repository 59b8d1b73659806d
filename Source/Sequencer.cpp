/*
 * Turns step settings into MIDI, either block by block during playback or as a whole MIDI file,
 * and also reads and writes pattern documents, recognises stored patterns and captures played
 * keys. Playback works in quarter notes: generate() places the block on the timeline, playStep()
 * picks the hits that fall in it, and hitsOf() computes them. midiFile() uses the same hitsOf(),
 * so an export has the swing, repeats and gates that are heard. Between blocks the sequencer
 * remembers the one sounding note, its end time and where the last block stopped, so blocks must
 * be generated in playing order.
 */
#include "Sequencer.h"

#include "Decimal.h"
#include "Xml.h"

#include <cmath>
#include <optional>

namespace nimbra
{
namespace
{

using IntRange = SequenceRules::IntRange;
// Indexed by field number, the order used throughout: 0 pitch, 1 velocity, 2 gate, 3 repeats, then
// octave.
constexpr auto& fieldRanges = SequenceRules::fieldRanges;
constexpr auto& lengthRange = SequenceRules::lengthRange;
constexpr auto& rootRange = SequenceRules::rootRange;
constexpr auto& swingRange = SequenceRules::swingRange;

// Written into each saved document. Version 2 steps carry an octave; parse() still takes version
// 1, whose steps have none.
constexpr int fileVersion = 2;
constexpr int ticksPerQuarter = 960;
// Host positions beyond this are treated as garbage rather than played.
constexpr double absurdPosition = 1e11;
// Host positions this many samples away from the previous block's end still count as continuous.
constexpr double jitterSamples = 2.1;

// The interval of exactly 1 matters: it is what makes accepts() insist on a whole number.
juce::NormalisableRange<float> wholeRange(IntRange range)
{
    return {static_cast<float>(range.min), static_cast<float>(range.max), 1.0f};
}

std::optional<double> plainNumber(const juce::String& text)
{
    return decimal(text.toStdString());
}

// Keeps the tempo finite and above zero, so the quarter notes per sample derived from it are too.
// The finite test comes first because a NaN would pass straight through jlimit.
double clampTempo(double bpm)
{
    if (!std::isfinite(bpm))
        bpm = 96.0;
    return juce::jlimit(1.0, 999.0, bpm);
}

bool isOdd(long long grid)
{
    // Compared with 0, not 1, because the remainder of a negative odd number is -1 and grid steps
    // can lie before position zero.
    return grid % 2 != 0;
}

int wrap(long long grid, int length)
{
    // The second addition brings negative grid steps into range: with length 16, step -1 gives (-1
    // + 16) % 16 = 15. The length must not be zero, which header() ensures.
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
    // Only exact halves get here: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which is
    // odd, so the result is -2, the mirror image of 2.5.
    const int low = static_cast<int>(below);
    return (low % 2 == 0) ? low : low + 1;
}

double tick(double quarterNotes)
{
    return static_cast<double>(std::llround(quarterNotes * ticksPerQuarter));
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
    // Only a declaration at the very start is skipped. If it is never closed, nothing follows the
    // missing "?>" and the body comes out empty, so the next condition has to check for that case
    // separately.
    const auto body = start.startsWith("<?") ? start.fromFirstOccurrenceOf("?>", false, false) : start;
    if (body.contains("<?") || body.containsChar('&') || (start.startsWith("<?") && !start.contains("?>")))
        return true;
    // Comments are the only "<!" markup let through; a DOCTYPE or CDATA section refuses the file.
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
    // The order must match the value arrays in serialise() and parse(), which are paired with this
    // table by index alone. The ids double as the XML attribute names.
    static const std::array<HeaderAttribute, 5> attributes{{
        {"seqTempo", {SequenceRules::minTempo, SequenceRules::maxTempo, SequenceRules::tempoInterval}},
        {"seqDivision", {0.0f, static_cast<float>(SequenceRules::lengths.size() - 1), 1.0f}},
        {"seqLength", wholeRange(lengthRange)},
        {"seqRoot", wholeRange(rootRange)},
        {"seqSwing", wholeRange(swingRange)},
    }};
    return attributes;
}

} // namespace

// Both ends of the range are allowed. Whole numbers are demanded only where the interval is 1, so
// a length of "8.5" is refused, while a range with another interval is not checked against its
// steps.
bool accepts(const juce::NormalisableRange<float>& range, const juce::String& text)
{
    const auto value = plainNumber(text);
    if (!value || !std::isfinite(*value) || *value < range.start || *value > range.end)
        return false;
    return range.interval != 1.0f || *value == std::floor(*value);
}

// ---------------------------------------------------------------------------------------------
// Plain values

SequenceSettings SequenceSettings::of(const Pattern& pattern)
{
    // A pattern sets neither clock nor tempo, so both keep the defaults of SequenceSettings.
    SequenceSettings result;
    result.division = static_cast<float>(pattern.division);
    result.length = static_cast<float>(pattern.length);
    result.root = static_cast<float>(pattern.root);
    result.swing = static_cast<float>(pattern.swing);
    for (size_t step = 0; step < result.steps.size(); ++step)
        for (int field = 0; field < 5; ++field)
            result.steps[step][static_cast<size_t>(field)] =
                static_cast<float>(SequenceRules::fieldOf(pattern.steps[step], field));
    return result;
}

bool SequenceSettings::clockPlays() const
{
    const int value = static_cast<int>(clock);
    return value == SequenceRules::internal || value == SequenceRules::host;
}

Step SequenceSettings::step(int index) const
{
    if (index < 0 || index >= numSteps)
        return {};
    return stepOf(steps[static_cast<size_t>(index)]);
}

Step SequenceSettings::stepOf(const std::array<float, 5>& v)
{
    // The casts drop any fraction toward zero. The order is that of the field numbers.
    return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
            static_cast<int>(v[4])};
}

// ---------------------------------------------------------------------------------------------
// Names, the pattern store and documents

int SequenceRules::fieldOf(const Step& step, int field)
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

juce::StringArray SequenceRules::divisions()
{
    return {"1/4", "1/8", "1/16", "1/32", "1/8 triplet", "1/16 triplet", "Dotted 1/8", "Dotted 1/16"};
}

juce::String SequenceRules::id(int step, int field)
{
    // Steps are counted from 0 in code but from 1 in ids, so step 0 gives an id starting with
    // "step1". A field out of range is clamped to the nearest valid one.
    return "step" + juce::String(step + 1) + fieldIds[static_cast<size_t>(juce::jlimit(0, 4, field))];
}

const juce::StringArray& SequenceRules::identifiers()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result{"seqClock", "seqTempo", "seqDivision", "seqLength", "seqRoot", "seqSwing"};
        for (int step = 0; step < numSteps; ++step)
            for (int field = 0; field < fieldOctave; ++field)
                result.add(id(step, field));
        // The octave ids follow those of all steps' other fields instead of sitting beside them,
        // so anything that relies on list positions must allow for this.
        for (int step = 0; step < numSteps; ++step)
            result.add(id(step, fieldOctave));
        return result;
    }();
    return ids;
}

// Returns the index of the first stored pattern that equals the settings, or -1. Clock and tempo
// are not compared, but steps beyond the pattern's length are, so editing a step that is not
// played still ends the match.
int SequenceRules::match(const SequenceSettings& settings)
{
    const auto& bank = patterns();
    auto holds = [&settings](const Pattern& pattern)
    {
        if (settings.length != static_cast<float>(pattern.length) ||
            settings.division != static_cast<float>(pattern.division) ||
            settings.root != static_cast<float>(pattern.root) ||
            settings.swing != static_cast<float>(pattern.swing))
            return false;
        for (int step = 0; step < numSteps; ++step)
        {
            const Step current = settings.step(step);
            const Step& stored = pattern.steps[static_cast<size_t>(step)];
            // Pitch and octave are compared as one sum, so pitch 12 in octave 0 equals pitch 0 in
            // octave 1.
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

SequenceRules::Captured SequenceRules::decode(int slot, int stepVelocity)
{
    // Undoes the packing of captureInput(): the bits above the low eight hold the interval from
    // the root plus 127, and the low seven bits hold the velocity.
    const int interval = (slot >> 8) - 127;
    int octave = 0;
    // The octave is used only when the interval is too large for the pitch field. Whatever the
    // octave does not cover stays in the pitch, so the sum is unchanged: an interval of 30 split
    // with octave 2 leaves pitch 6.
    if (std::abs(interval) > fieldRanges[0].max)
        octave = juce::jlimit(fieldRanges[fieldOctave].min, fieldRanges[fieldOctave].max,
                              roundHalfEven(interval / 12.0));
    // A step that already has a velocity keeps it; the played velocity is used only for a step at
    // 0, which would otherwise stay silent.
    return {interval - 12 * octave, octave, stepVelocity != 0 ? stepVelocity : (slot & 0x7f)};
}

juce::String SequenceRules::serialise(const SequenceSettings& settings)
{
    juce::XmlElement document("OrindelPattern");
    document.setAttribute("version", fileVersion);
    const std::array<float, 5> header{settings.tempo, settings.division, settings.length, settings.root,
                                      settings.swing};
    for (size_t i = 0; i < header.size(); ++i)
        document.setAttribute(juce::Identifier(headerAttributes()[i].id),
                              juce::String(decimalText(header[i])));
    // Writes all steps, not just those within the length, because parse() requires the full
    // number.
    for (int step = 0; step < numSteps; ++step)
    {
        auto* child = document.createNewChildElement("Step");
        const Step values = settings.step(step);
        for (int field = 0; field < 5; ++field)
            child->setAttribute(juce::Identifier(fieldIds[static_cast<size_t>(field)]),
                                fieldOf(values, field));
    }
    return document.toString();
}

// Checks everything into a local document and copies it to out only at the end, so a refused file
// leaves out as it was.
bool SequenceRules::parse(const void* data, size_t size, Document& out)
{
    if (data == nullptr || size == 0 || size > maxFileBytes)
        return false;
    const auto contents = decodeText(static_cast<const juce::uint8*>(data), size);
    if (!contents || usesUnsupportedMarkup(*contents))
        return false;
    const auto xml = parseXmlText(contents->toRawUTF8(), contents->getNumBytesAsUTF8());
    if (xml == nullptr || !(xml->hasTagName("OrindelPattern") || xml->hasTagName("TovrikPattern")))
        return false;
    // A missing version reads as 0 and is refused below, along with any version other than 1 or 2.
    // The child count checked there also keeps the step index of the loop within the array.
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
        // The zeros matter for version 1 files, where the octave is not read and must stay 0.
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

// ---------------------------------------------------------------------------------------------
// Playback

Sequencer::Header Sequencer::header(const SequenceSettings& settings)
{
    // Clamps what later arithmetic relies on: the division must index the table, and a length of
    // at least 1 keeps wrap() from dividing by zero. The swing offset is in quarter notes: 50
    // percent of a 0.25 step is 0.125.
    const int divisionIndex =
        juce::jlimit(0, static_cast<int>(lengths.size()) - 1, static_cast<int>(settings.division));
    const double stepLength = lengths[static_cast<size_t>(divisionIndex)];
    const int swingPercent = static_cast<int>(settings.swing);
    return {static_cast<int>(settings.clock), stepLength, swingPercent * 0.01 * stepLength,
            juce::jmax(1, static_cast<int>(settings.length)), static_cast<int>(settings.root)};
}

// Forgets the sounding note without sending its note-off. While a note may be sounding, use
// stop(), which sends the note-off first.
void Sequencer::reset()
{
    soundingNote = -1;
    lastClock = off;
    lastEnd = 0.0;
    lastCut = 0.0;
    noteOffAt = 0.0;
    currentStep.exchange(-1);
    running = false;
}

void Sequencer::stop(juce::MidiBuffer& out)
{
    if (soundingNote >= 0)
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), 0);
    reset();
}

// Rounds half a sample up rather than away from zero, so a hit exactly between two samples
// lands on the same absolute sample whichever block it falls in.
int Sequencer::offsetOf(const Block& block, double time)
{
    const double offset = std::floor((time - block.start) / block.perSample + 0.5);
    // The clamp puts times outside the block on its first or last sample, for instance a note-off
    // that was due slightly before the block.
    return static_cast<int>(juce::jlimit(0.0, static_cast<double>(block.numSamples - 1), offset));
}

// Needs a sounding note. If its end is due by the time of the new hit, give or take a hundredth of
// a sample, the note-off goes to its own place, otherwise the new hit cuts it short. It is never
// later than the hit and is added first, so at an equal offset the buffer keeps it ahead of the
// note-on.
void Sequencer::endNoteBefore(juce::MidiBuffer& out, const Block& block, double hitTime, int hitOffset)
{
    int at = hitOffset;
    if (noteOffAt <= hitTime + 0.01 * block.perSample)
        at = juce::jmin(hitOffset, offsetOf(block, noteOffAt));
    out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), at);
    soundingNote = -1;
}

Sequencer::Hits Sequencer::hitsOf(const SequenceSettings& settings, const Header& h, long long grid)
{
    const Step step = settings.step(wrap(grid, h.length));
    // Velocity 0 or no repeats makes the step a rest.
    if (step.velocity <= 0 || step.repeats < 1)
        return {};
    // Even grid steps start on the grid and last L + s; odd ones start s late and last L - s.
    const bool odd = isOdd(grid);
    // For a step of 0.25 with a swing offset of 0.125, grid step 1 starts at 0.375 and ends at
    // 0.5. Two repeats are then 0.0625 apart, and a gate of 50 makes each last 0.03125.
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

void Sequencer::playStep(juce::MidiBuffer& out, const SequenceSettings& settings, const Header& h,
                         const Block& block, long long grid)
{
    const Hits hits = hitsOf(settings, h, grid);
    for (int hit = 0; hit < hits.count; ++hit)
    {
        const double time = hits.start + hit * hits.spacing;
        // Each hit belongs to exactly one block: the one whose cut range holds it.
        if (time < block.lowerCut || time >= block.upperCut)
            continue;
        const int offset = offsetOf(block, time);
        // Only one note sounds at a time, so the previous one ends before its number and end time
        // are overwritten.
        if (soundingNote >= 0)
            endNoteBefore(out, block, time, offset);
        soundingNote = hits.note;
        noteOffAt = time + hits.gateLength;
        out.addEvent(juce::MidiMessage::noteOn(1, hits.note, hits.velocity), offset);
    }
}

// Fills the buffer for one block. The order matters: settle clock and tempo, find the start
// position, silence the old note after a jump, play the hits, end a note that is due, and only
// then store the state for the next block.
void Sequencer::generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                         const juce::AudioPlayHead::PositionInfo* position, const SequenceSettings& settings)
{
    out.clear();
    // An empty block has no offset to put an event at; the next block does the work.
    if (numSamples <= 0)
        return;

    const Header h = header(settings);
    double bpm = settings.tempo;
    bool runs = false;
    if (h.clock == internal)
        runs = true;
    else if (h.clock == host && position != nullptr)
    {
        // The pattern's own tempo serves when the host reports none. The clamped result is kept
        // even while the host is stopped, so midiFile() can export at the host's tempo.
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

    // Quarter notes per sample: 120 bpm at 48000 Hz gives 120 / 2880000, about 0.0000417.
    const double q = clampTempo(bpm) / (sampleRate * 60.0);
    const bool resumes = running && lastClock == h.clock;
    // The internal clock carries on from the end of the last block and starts at 0 after a stop or
    // a change of clock. The host clock does the same when the host gives no position.
    double b = resumes ? lastEnd : 0.0;
    if (h.clock == host)
        if (const auto ppq = position->getPpqPosition())
            b = *ppq;
    if (!std::isfinite(b) || std::abs(b) > absurdPosition)
    {
        stop(out);
        return;
    }

    // After a jump, the stored end time belongs to the old position and could lie far from the new
    // one, so the held note is ended at once.
    const bool continuous = resumes && std::abs(b - lastEnd) <= jitterSamples * q;
    if (!continuous && soundingNote >= 0)
    {
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)), 0);
        soundingNote = -1;
    }

    const double e = b + numSamples * q;
    // Both cuts sit half a sample early, matching the rounding in offsetOf(): a hit at e - 0.5 * q
    // would round to offset numSamples, so it belongs to the next block. Continuous blocks begin
    // at the previous cut, not at the reported position, so jitter neither drops nor repeats a
    // hit.
    const double upperCut = e - 0.5 * q;
    const Block block{b, q, continuous ? lastCut : b - 0.5 * q, upperCut, numSamples};
    // One extra step on each side is examined because swing moves steps off the grid. With a step
    // of 0.25 and an offset of 0.125, step 0 lasts until 0.375, so its later repeats can fall
    // within grid step 1.
    const auto firstGrid = static_cast<long long>(std::floor(b / h.stepLength)) - 1;
    const auto lastGrid = static_cast<long long>(std::floor(e / h.stepLength)) + 1;
    // Steps must go in ascending order, since each hit ends the note before it.
    for (long long grid = firstGrid; grid <= lastGrid; ++grid)
        playStep(out, settings, h, block, grid);

    // Runs after the hits, so it concerns the last note started or one held from an earlier block.
    // A note ending at or after the cut stays on for a later block.
    if (soundingNote >= 0 && noteOffAt < upperCut)
    {
        out.addEvent(juce::MidiMessage::noteOff(1, soundingNote, static_cast<juce::uint8>(0)),
                     offsetOf(block, noteOffAt));
        soundingNote = -1;
    }

    // The playhead is where the block's last sample is; a swung odd step has not begun until its
    // delayed start.
    const double playhead = e - 0.5 * q;
    // With a step of 0.25 and an offset of 0.125, a playhead at 0.3 is in grid step 1, which
    // starts only at 0.375, so step 0 is still shown.
    auto grid = static_cast<long long>(std::floor(playhead / h.stepLength));
    if (static_cast<double>(grid) * h.stepLength + (isOdd(grid) ? h.swingOffset : 0.0) > playhead)
        --grid;
    currentStep.exchange(wrap(grid, h.length));

    lastEnd = e;
    // Within continuous playback the cut never moves back, even if the host's position slips
    // slightly, so hits already sent are not sent again.
    lastCut = continuous ? juce::jmax(lastCut, upperCut) : upperCut;
    lastClock = h.clock;
    running = true;
}

// ---------------------------------------------------------------------------------------------
// Capture

void Sequencer::captureInput(int key, int velocity, float root)
{
    // Nothing is stored unless a valid step is chosen for capture. Velocity 0 is ignored too, as
    // MIDI uses a note-on with velocity 0 as a note-off.
    const int step = captureStep.load();
    if (step < 0 || step >= numSteps || key < 0 || key > 127 || velocity < 1 || velocity > 127)
        return;
    const int rootNote = juce::jlimit(rootRange.min, rootRange.max, static_cast<int>(root));
    // Packs key and velocity into one number so a reader gets both from the same key press. Adding
    // 127 keeps the interval from going negative for roots up to 127. Key 64, root 60 and velocity
    // 100 give (131 << 8) | 100 = 33636, which decode() turns back into interval 4 and velocity
    // 100.
    captured[static_cast<size_t>(step)].exchange(((key - rootNote + 127) << 8) | velocity);
}

// ---------------------------------------------------------------------------------------------
// MIDI export

juce::MidiFile Sequencer::midiFile(const SequenceSettings& settings) const
{
    const Header h = header(settings);
    const double swingFraction = static_cast<int>(settings.swing) * 0.01;
    // With the host clock this is the tempo last seen by generate(), already clamped there;
    // otherwise it is the pattern's own.
    const double bpm = h.clock == host ? hostTempo.load() : clampTempo(settings.tempo);

    juce::MidiMessageSequence track;
    // The tempo meta event holds 24 bits: host tempi below about 3.6 bpm are written as the slowest it can
    // hold.
    const auto microseconds = juce::jmin(std::llround(60000000.0 / bpm), 0xffffffLL);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(static_cast<int>(microseconds)), 0.0);
    // Text event type 3 is the track name in a standard MIDI file.
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Orindel RQ58 II"), 0.0);

    // An odd-length swung pattern only repeats itself after two passes.
    const int count = (swingFraction > 0.0 && h.length % 2 == 1) ? 2 * h.length : h.length;
    // With length 5 and swing, grid step 5 plays the first step again but is odd, so it comes late
    // this time; ten steps are written.
    for (int grid = 0; grid < count; ++grid)
    {
        const Hits hits = hitsOf(settings, h, grid);
        for (int hit = 0; hit < hits.count; ++hit)
        {
            const double time = hits.start + hit * hits.spacing;
            track.addEvent(juce::MidiMessage::noteOn(1, hits.note, hits.velocity), tick(time));
            track.addEvent(juce::MidiMessage::noteOff(1, hits.note, static_cast<juce::uint8>(0)),
                           tick(time + hits.gateLength));
        }
    }
    // The end lies on the grid after the last step, not at the last note-off, so a looped clip
    // keeps the pattern's full length even when it ends in rests.
    track.addEvent(juce::MidiMessage::endOfTrack(), tick(count * h.stepLength));
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);
    return file;
}

} // namespace nimbra
