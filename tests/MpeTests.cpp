#include "FileFaults.h"
#include "PitchTestHelpers.h"
#include "PlaybackAllocation.h"
#include "SessionChunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace
{
using namespace nimbra::test;

using Events = std::vector<std::pair<int, juce::MidiMessage>>; // sample position, message

void addRpn(Events& events, int at, int channel, int number, int semitones)
{
    for (const auto& [controller, value] : {std::pair{101, 0}, {100, number}, {6, semitones}, {38, 0}})
        events.emplace_back(at, juce::MidiMessage::controllerEvent(channel, controller, value));
}

// What an expressive controller sends: its zone and bend ranges, notes on their own channels
// with bends, pressure and timbre moving under them, a chord in the harmony's fixed-chord mode,
// and the master channel's bend and pedal.
Events expressiveStream()
{
    Events events;
    addRpn(events, 0, 1, 6, 15);
    addRpn(events, 0, 2, 0, 48);
    events.emplace_back(10, juce::MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)));
    events.emplace_back(10, juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(90)));
    events.emplace_back(10, juce::MidiMessage::noteOn(1, 52, static_cast<juce::uint8>(80)));
    for (int step = 0; step < 40; ++step)
    {
        const int at = 600 + step * 480;
        events.emplace_back(at, juce::MidiMessage::pitchWheel(2, 8192 + step * 150));
        events.emplace_back(at + 7, juce::MidiMessage::pitchWheel(3, 8192 - step * 90));
        events.emplace_back(at + 13, juce::MidiMessage::channelPressureChange(2, step * 3));
        events.emplace_back(at + 21, juce::MidiMessage::controllerEvent(3, 74, 64 + step));
        events.emplace_back(at + 29, juce::MidiMessage::pitchWheel(1, 8192 + step * 40));
    }
    events.emplace_back(9000, juce::MidiMessage::controllerEvent(1, 64, 127));
    events.emplace_back(12000, juce::MidiMessage::noteOff(2, 60));
    events.emplace_back(12500, juce::MidiMessage::noteOn(4, 67, static_cast<juce::uint8>(110)));
    events.emplace_back(18000, juce::MidiMessage::controllerEvent(1, 64, 0));
    return events;
}

constexpr int streamFrames = 24000;

// Both channels, in blocks as a host plays them, each event at its sample.
juce::AudioBuffer<float> renderEvents(NimbraProcessor& processor, const Events& events, int frames,
                                      int block = 512)
{
    processor.setPlayConfigDetails(0, 2, testRate, block);
    processor.prepareToPlay(testRate, block);
    juce::AudioBuffer<float> audio(2, block), all(2, frames);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        audio.setSize(2, n, false, false, true);
        midi.clear();
        for (const auto& [at, message] : events)
            if (at >= start && at < start + n)
                midi.addEvent(message, at - start);
        processor.processBlock(audio, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom(c, start, audio, c, 0, n);
    }
    return all;
}

void chordsWithPlainSound(NimbraProcessor& processor)
{
    processor.factory(12);
    setPlain(processor, "playMode", 2.0f); // a fixed chord on every key
}
} // namespace

// The reference was rendered before per-note expression existed: with the switch off, every
// message of the stream acts as it always did, to the last bit. Regenerate (only on purpose) with
// NIMBRA_REGENERATE_GOLDEN=1.
TEST(MpeOff, AnExpressiveControllersStreamRendersBitForBitAsBefore)
{
    NimbraProcessor processor;
    chordsWithPlainSound(processor);
    const auto audio = renderEvents(processor, expressiveStream(), streamFrames, 480);
    std::vector<float> rendered;
    for (int i = 0; i < streamFrames; ++i)
        for (int c = 0; c < 2; ++c)
            rendered.push_back(audio.getSample(c, i));
    const std::string path = std::string(NIMBRA_TEST_DATA) + "/engine/expressive-stream-plain.f32";
    const char* flag = std::getenv("NIMBRA_REGENERATE_GOLDEN");
    if (flag != nullptr && std::string(flag) == "1")
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(rendered.data()),
                   static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        ASSERT_TRUE(file.good());
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing " << path;
    std::vector<float> reference(rendered.size());
    file.read(reinterpret_cast<char*>(reference.data()),
              static_cast<std::streamsize>(reference.size() * sizeof(float)));
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(reference.size() * sizeof(float)));
    ASSERT_GT(peak(reference), 0.01f);
    for (std::size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(juce::readUnaligned<std::uint32_t>(&rendered[i]),
                  juce::readUnaligned<std::uint32_t>(&reference[i]))
            << "frame " << i / 2;
}

namespace
{
juce::MidiMessage on(int channel, int key)
{
    return juce::MidiMessage::noteOn(channel, key, static_cast<juce::uint8>(100));
}

juce::MidiMessage bend(int channel, int value)
{
    return juce::MidiMessage::pitchWheel(channel, value);
}

// Bend value v in a range of r semitones, as a controller reaches it: (v - 8192) / 8192 of r.
double semitones(int value, double range)
{
    return (value - 8192) / 8192.0 * range;
}

double keyHz(int key)
{
    return 440.0 * std::exp2((key - 69) / 12.0);
}

// The mean frequency between the first and the last rising zero crossing in from..to.
double zeroCrossingHz(const std::vector<float>& x, int from, int to)
{
    double first = -1.0, last = -1.0;
    int cycles = -1;
    for (auto i = static_cast<std::size_t>(from); i + 1 < static_cast<std::size_t>(to); ++i)
        if (x[i] < 0.0f && x[i + 1] >= 0.0f)
        {
            last = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
            first = first < 0.0 ? last : first;
            ++cycles;
        }
    return cycles > 0 ? cycles * testRate / (last - first) : 0.0;
}

NimbraProcessor& expressive(NimbraProcessor& processor)
{
    plainTone(processor);
    processor.switchMpe(true);
    return processor;
}

// The pitch of the note sounding near `hz`, in cents against it: the plain tone's fundamental
// sits an octave below.
double centsOff(const std::vector<float>& x, double hz)
{
    return cents(2.0 * partialNear(x, hz / 2.0), hz);
}
} // namespace

// Each case sets up its zones and ranges, bends one note and leaves a second one, on channel 9,
// unbent: the first moves by exactly its bend, the second only by a master channel's bend.
TEST(MpeSound, EachNoteFollowsTheBendOfItsOwnChannelInItsZonesRange)
{
    struct Case
    {
        const char* what;
        Events setup;
        int channel, key, value;
        double shift, bystanderShift; // semitones
        bool on = true;
    };
    const auto rpn = [](int channel, int number, int value, int cents = 0)
    {
        Events events;
        addRpn(events, 0, channel, number, value);
        events.back().second = juce::MidiMessage::controllerEvent(channel, 38, cents);
        return events;
    };
    const auto join = [](Events a, const Events& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const double wholeMaster = semitones(16383, 2.0);
    const Case cases[] = {
        {"member, default range, all the way up", {}, 2, 60, 16383, semitones(16383, 48.0), 0.0},
        {"member, default range, half down", {}, 3, 84, 4096, -24.0, 0.0},
        {"member, default range, all the way down", {}, 16, 96, 0, -48.0, 0.0},
        {"a range set on one member holds for all", rpn(2, 0, 12), 5, 60, 12288, 6.0, 0.0},
        {"a range in semitones and cents", rpn(2, 0, 24, 50), 2, 72, 4096, -12.25, 0.0},
        {"the master's bend adds in its own range",
         {{0, bend(1, 16383)}},
         2,
         60,
         12288,
         24.0 + wholeMaster,
         wholeMaster},
        {"the master's range set on the master", join(rpn(1, 0, 7), {{0, bend(1, 12288)}}), 2, 60, 8192, 3.5,
         3.5},
        {"a lower zone of three leaves channel 5 plain", rpn(1, 6, 3), 5, 60, 12288, 1.0, 0.0},
        {"a lower zone of three keeps channel 4", rpn(1, 6, 3), 4, 60, 12288, 24.0, 0.0},
        {"a configuration resets the zone's ranges", join(rpn(2, 0, 12), rpn(1, 6, 15)), 2, 60, 12288, 24.0,
         0.0},
        {"an upper zone: its master's bend adds", join(rpn(16, 6, 5), {{0, bend(16, 0)}}), 15, 60, 12288,
         24.0 - 2.0, 0.0},
        {"the upper zone takes channel 11 from the lower", join(rpn(16, 6, 5), {{0, bend(1, 16383)}}), 11, 60,
         12288, 24.0, wholeMaster},
        {"switched off: two semitones on every channel", {}, 2, 60, 12288, 1.0, 0.0, false},
    };
    for (const auto& c : cases)
    {
        NimbraProcessor processor;
        expressive(processor).switchMpe(c.on);
        auto events = c.setup;
        events.emplace_back(0, bend(c.channel, c.value));
        events.emplace_back(0, on(c.channel, c.key));
        events.emplace_back(0, on(9, 45));
        const auto x = left(renderEvents(processor, events, 512 * 160));
        const double bent = keyHz(c.key) * std::exp2(c.shift / 12.0);
        const double bystander = keyHz(45) * std::exp2(c.bystanderShift / 12.0);
        const double off = centsOff(x, bent), still = centsOff(x, bystander);
        std::printf("%-48s %7.3f Hz %+.3f ct; channel 9: %+.3f ct\n", c.what, bent, off, still);
        EXPECT_NEAR(off, 0.0, 0.5) << c.what;
        EXPECT_NEAR(still, 0.0, 0.5) << c.what;
    }
}

// A new note on a member channel starts at the bend sent for it, not gliding there from the
// bend the channel's last note ended with.
TEST(MpeSound, ANoteStartsAtItsOwnBend)
{
    NimbraProcessor processor;
    expressive(processor);
    setPlain(processor, "fall", 0.1f);
    const int start = 24000;
    const Events events{{0, bend(2, 16383)},
                        {0, on(2, 60)},
                        {9600, juce::MidiMessage::noteOff(2, 60)},
                        {start, bend(2, 8192)},
                        {start, on(2, 72)}};
    const auto x = left(renderEvents(processor, events, start + 4800));
    // From 5 ms to 45 ms after its start, the note already sounds at its pitch.
    const double hz = zeroCrossingHz(x, start + 240, start + 2160), expected = keyHz(72) / 2.0;
    std::printf("new note from 5 to 45 ms: %.2f Hz, expected %.2f Hz\n", hz, expected);
    EXPECT_NEAR(cents(hz, expected), 0.0, 5.0);
}

namespace
{
// The oscillators alone through the low-pass, every harmonic steady: no foundation, corona,
// noise, detune, drift or sweep.
void filteredTone(NimbraProcessor& processor)
{
    plainTone(processor);
    for (const auto& [id, value] : {std::pair{"foundation", 0.0f},
                                    {"cloud", 100.0f},
                                    {"detune", 0.0f},
                                    {"sweep", 0.0f},
                                    {"spectrum", 30.0f},
                                    {"cutoff", 500.0f}})
        setPlain(processor, id, value);
}

// The power of harmonics 4 to 12 of a note at `hz`, in dB.
double upperHarmonicsDb(const std::vector<double>& magnitude, double hz)
{
    const double bin = binHz(1, (magnitude.size() - 1) * 2);
    double power = 0.0;
    for (int h = 4; h <= 12; ++h)
    {
        const auto centre = static_cast<std::size_t>(h * hz / bin + 0.5);
        const auto peak = *std::max_element(magnitude.begin() + static_cast<std::ptrdiff_t>(centre - 2),
                                            magnitude.begin() + static_cast<std::ptrdiff_t>(centre + 3));
        power += peak * peak;
    }
    return 10.0 * std::log10(power);
}
} // namespace

// Two notes whose harmonics never meet, on channels 2 and 3 (a tritone apart): pressure or timbre
// on one channel changes that note's brightness and leaves the other's within 0.1 dB.
TEST(MpeSound, PressureAndTimbreChangeTheirOwnNoteAlone)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        nimbra::TimbreTarget target;
        double lowest, highest; // change of the note on the message's channel, dB
        bool on = true;
    };
    const auto timbre = [](int channel, int value)
    { return juce::MidiMessage::controllerEvent(channel, 74, value); };
    const auto cutoff = nimbra::TimbreTarget::cutoff, spectral = nimbra::TimbreTarget::spectrum;
    const Case cases[] = {
        {"full pressure on channel 2", juce::MidiMessage::channelPressureChange(2, 127), cutoff, 6.0, 60.0},
        {"full pressure on channel 3", juce::MidiMessage::channelPressureChange(3, 127), cutoff, 6.0, 60.0},
        {"timbre 0 on channel 3, cutoff", timbre(3, 0), cutoff, -60.0, -6.0},
        {"timbre 127 on channel 2, cutoff", timbre(2, 127), cutoff, 6.0, 60.0},
        {"timbre 127 on channel 3, spectrum", timbre(3, 127), spectral, 0.5, 60.0},
        {"timbre 0 on channel 2, spectrum", timbre(2, 0), spectral, -60.0, -1.0},
        {"timbre 64 on channel 2: the sound as it is", timbre(2, 64), cutoff, -0.01, 0.01},
        {"switched off: timbre does nothing", timbre(3, 0), cutoff, -0.01, 0.01, false},
    };
    const std::array<std::pair<int, int>, 2> notes{{{2, 45}, {3, 51}}}; // channel, key
    const auto levels = [&](const Case& c, bool withMessage)
    {
        NimbraProcessor processor;
        filteredTone(processor);
        processor.setMpe({c.on, 15, 0, c.target});
        Events events;
        if (withMessage)
            events.emplace_back(0, c.message);
        for (const auto& [channel, key] : notes)
            events.emplace_back(0, on(channel, key));
        const auto magnitude = spectrum(left(renderEvents(processor, events, 512 * 160)), at(0.25), 65536);
        return std::array<double, 2>{upperHarmonicsDb(magnitude, keyHz(45)),
                                     upperHarmonicsDb(magnitude, keyHz(51))};
    };
    for (const auto& c : cases)
    {
        const auto before = levels(c, false), after = levels(c, true);
        const std::size_t own = c.message.getChannel() == 2 ? 0 : 1, other = 1 - own;
        const double change = after[own] - before[own], otherChange = after[other] - before[other];
        std::printf("%-44s its note %+7.2f dB, the other %+.3f dB\n", c.what, change, otherChange);
        EXPECT_GE(change, c.lowest) << c.what;
        EXPECT_LE(change, c.highest) << c.what;
        EXPECT_NEAR(otherChange, 0.0, 0.1) << c.what;
    }
}

// In the fixed-chord mode a key makes a chord on its own channel: the channel's bend moves every
// tone of it, also one that enters after a gap, and none of the chord another finger holds.
TEST(MpeSound, AChordFollowsTheFingerThatMadeIt)
{
    NimbraProcessor processor;
    expressive(processor);
    setPlain(processor, "playMode", 2.0f);
    setPlain(processor, "chordGap2", 0.1f);
    Events events;
    addRpn(events, 0, 2, 0, 16);
    events.emplace_back(0, bend(2, 8192 + 2048)); // a quarter of 16 semitones
    events.emplace_back(0, on(2, 60));
    events.emplace_back(0, on(3, 74));
    const auto x = left(renderEvents(processor, events, 512 * 200));
    for (const auto& [key, shift] : {std::pair{60, 4}, {74, 0}})
    {
        const auto chord = processor.harmony.settings().notes(key, -1);
        ASSERT_GE(chord.size(), 3);
        for (int tone = chord.lowest(); tone >= 0; tone = chord.above(tone))
        {
            const double off = centsOff(x, keyHz(tone + shift));
            std::printf("chord of key %d, tone %d: %+.3f ct from key %d\n", key, tone, off, tone + shift);
            EXPECT_NEAR(off, 0.0, 0.5) << "tone " << tone << " of the chord of " << key;
        }
    }
}

// The master channel's pedal holds the notes of every member channel; without per-note
// expression it holds channel 1's alone.
TEST(MpeSound, TheMastersPedalHoldsEveryNoteOfItsZone)
{
    for (const bool mpeOn : {true, false})
    {
        NimbraProcessor processor;
        expressive(processor).switchMpe(mpeOn);
        setPlain(processor, "fall", 0.1f);
        const Events events{{0, juce::MidiMessage::controllerEvent(1, 64, 127)},
                            {0, on(3, 60)},
                            {9600, juce::MidiMessage::noteOff(3, 60)}};
        const auto x = left(renderEvents(processor, events, 48000));
        const double late = decibels(rms(x, at(0.8), at(1.0))), early = decibels(rms(x, at(0.1), at(0.2)));
        std::printf("MPE %s: %.1f dB before the release, %.1f dB 0.6 s after it\n", mpeOn ? "on" : "off",
                    early, late);
        if (mpeOn)
            EXPECT_NEAR(late, early, 0.5);
        else
            EXPECT_LT(late, early - 60.0);
    }
}

// What an expressive controller sends, at random, while another thread switches the expression
// settings and the tuning: no block touches the heap and the output stays in range.
TEST(MpeAllocation, ExpressiveInputAndSettingChangesNeverAllocate)
{
    NimbraProcessor processor;
    processor.switchMpe(true);
    const auto scale = juce::File(NIMBRA_TEST_DATA).getChildFile("tuning/19-edo.scl").loadFileAsString();
    const nimbra::Tuning tunings[] = {*nimbra::Tuning::fromText(scale.toStdString(), "").value, {}};
    const auto change = [&processor, &tunings](int i)
    {
        processor.setTuning(tunings[i % 2]);
        processor.setTimbreTarget(static_cast<nimbra::TimbreTarget>(i / 2 % 2));
        processor.switchMpe(i % 7 != 0);
    };
    juce::Random random(23);
    const auto fill = [&random](juce::MidiBuffer& midi, int block)
    {
        const auto at = [&random] { return random.nextInt(512); };
        const int channel = 1 + random.nextInt(16);
        midi.addEvent(juce::MidiMessage::pitchWheel(channel, random.nextInt(16384)), at());
        midi.addEvent(juce::MidiMessage::channelPressureChange(channel, random.nextInt(128)), at());
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, 74, random.nextInt(128)), at());
        midi.addEvent(on(channel, 36 + random.nextInt(60)), at());
        midi.addEvent(juce::MidiMessage::noteOff(1 + random.nextInt(16), 36 + random.nextInt(60)), at());
        if (block % 50 == 0) // a zone resized or a bend range, and the master's pedal
        {
            const int master = random.nextBool() ? 1 : 16;
            for (const auto& [number, value] :
                 {std::pair{101, 0}, {100, random.nextInt(2) * 6}, {6, random.nextInt(16)}})
                midi.addEvent(juce::MidiMessage::controllerEvent(master, number, value), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, random.nextBool() ? 127 : 0), at());
        }
    };
    const auto played = playWhileChanging(processor, 2000, change, fill);
    EXPECT_EQ(played.allocations, 0u);
    EXPECT_GT(played.loudest, 0.001f);
    EXPECT_LT(played.loudest, 0.98f);
}

// The zone layout and bend ranges that sequences of controller messages leave behind.
TEST(MpeZones, ConfigurationAndRangeMessages)
{
    using Zones = nimbra::MpeZones;
    struct Message
    {
        int channel, number, value;
    };
    struct Case
    {
        const char* what;
        std::vector<Message> messages;
        int lower, upper;
        float memberRange, masterRange; // of channel 2's zone, or channel 15's when no lower zone
    };
    const auto rpn = [](int channel, int number, int value) {
        return std::vector<Message>{{channel, 101, 0}, {channel, 100, number}, {channel, 6, value}};
    };
    const auto join = [](std::vector<Message> a, const std::vector<Message>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"nothing sent", {}, 15, 0, 48.0f, 2.0f},
        {"a lower zone of 5", rpn(0, 6, 5), 5, 0, 48.0f, 2.0f},
        {"zero members: no lower zone", rpn(0, 6, 0), 0, 0, 2.0f, 2.0f},
        {"more than 15 members are 15", rpn(0, 6, 127), 15, 0, 48.0f, 2.0f},
        {"an upper zone of 15 takes every channel", rpn(15, 6, 15), 0, 15, 48.0f, 2.0f},
        {"an upper zone of 4 shrinks the lower to 10", rpn(15, 6, 4), 10, 4, 48.0f, 2.0f},
        {"then a lower zone of 12 shrinks the upper to 2", join(rpn(15, 6, 4), rpn(0, 6, 12)), 12, 2, 48.0f,
         2.0f},
        {"configuration on a member channel is no configuration", rpn(3, 6, 3), 15, 0, 48.0f, 2.0f},
        {"a member's range, capped at 96", rpn(4, 0, 120), 15, 0, 96.0f, 2.0f},
        {"the master's range", rpn(0, 0, 12), 15, 0, 48.0f, 12.0f},
        {"data after a non-registered selection is not ours",
         {{1, 101, 0}, {1, 100, 0}, {1, 99, 0}, {1, 98, 0}, {1, 6, 7}},
         15,
         0,
         48.0f,
         2.0f},
        {"data after the null selection is not ours",
         {{1, 101, 0}, {1, 100, 0}, {1, 6, 24}, {1, 101, 127}, {1, 100, 127}, {1, 6, 0}},
         15,
         0,
         24.0f,
         2.0f},
    };
    for (const auto& c : cases)
    {
        nimbra::MpeSettings settings;
        settings.on = true;
        Zones zones;
        for (const auto& m : c.messages)
            zones.controller(settings, m.channel, m.number, m.value);
        EXPECT_EQ(settings.lowerMembers, c.lower) << c.what;
        EXPECT_EQ(settings.upperMembers, c.upper) << c.what;
        EXPECT_TRUE(settings.valid()) << c.what;
        const auto routes = zones.routes(settings);
        const int member = settings.lowerMembers > 0 ? 1 : 14, master = settings.lowerMembers > 0 ? 0 : 15;
        EXPECT_EQ(routes.channels[static_cast<std::size_t>(member)].semitones, c.memberRange) << c.what;
        EXPECT_EQ(routes.channels[static_cast<std::size_t>(master)].semitones, c.masterRange) << c.what;
    }
}

// The switch, a zone the controller configured and the timbre target travel with the session;
// a session from before them, or with settings that do not read, opens with expression off.
TEST(MpeState, SessionsCarryTheSettingsAndOlderOrBrokenOnesOpenWithExpressionOff)
{
    NimbraProcessor author;
    author.setMpe({true, 15, 0, nimbra::TimbreTarget::spectrum});
    Events configure;
    addRpn(configure, 0, 16, 6, 4); // an upper zone of four shrinks the lower one to ten
    renderEvents(author, configure, 512);
    ASSERT_TRUE((author.mpe() == nimbra::MpeSettings{true, 10, 4, nimbra::TimbreTarget::spectrum}));
    setPlain(author, "cutoff", 1234.0f);
    const auto session = sessionOf(author);

    NimbraProcessor reader;
    open(reader, session);
    EXPECT_TRUE(reader.mpe() == author.mpe());
    EXPECT_TRUE(sessionOf(reader) == session);

    const auto older =
        changedSession(session, [](auto& xml) { xml.deleteAllChildElementsWithTagName("MPE"); });
    const auto broken = [&session](const char* attribute, const char* value)
    {
        return changedSession(session,
                              [=](auto& xml) { xml.getChildByName("MPE")->setAttribute(attribute, value); });
    };
    const juce::MemoryBlock opened[] = {older,
                                        broken("lowerMembers", "16"),
                                        broken("lowerMembers", "11"), // overlaps the upper zone
                                        broken("upperMembers", "-1"),
                                        broken("on", "yes"),
                                        broken("timbre", "volume")};
    for (const auto& state : opened)
    {
        NimbraProcessor playing;
        playing.setMpe({true, 3, 0, nimbra::TimbreTarget::spectrum});
        open(playing, state);
        EXPECT_TRUE((playing.mpe() == nimbra::MpeSettings{})) << state.toString();
        EXPECT_EQ(plain(playing, "cutoff"), 1234.0f);
        EXPECT_FALSE(sessionOf(playing).toString().contains("MPE"));
    }
}

TEST(MpeState, SoundFilesNeitherCarryNorChangeTheSettings)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("expressive.rq58");
    NimbraProcessor author;
    author.switchMpe(true);
    ASSERT_TRUE(author.writePatch(file));
    EXPECT_FALSE(file.loadFileAsString().contains("MPE"));

    NimbraProcessor reader;
    reader.setMpe({true, 7, 0, nimbra::TimbreTarget::spectrum});
    ASSERT_TRUE(reader.readPatch(file));
    EXPECT_TRUE((reader.mpe() == nimbra::MpeSettings{true, 7, 0, nimbra::TimbreTarget::spectrum}));
}
