// The offline renderer as a user runs it: the built program on real MIDI files, its WAV files
// read back, its failures checked for their message, exit code and what they leave on disk.

#include "../tools/TextColumns.h"
#include "FactorySounds.h"
#include "Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// build/tests/NimbraTests -> build/tools/render
juce::File renderProgram()
{
    // Found from the running executable, not from the working directory, so the tests can be
    // started from anywhere.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile("tools")
        .getChildFile("render");
}

// What one run of the program left: exitCode stays -1 if it could not be started, which no check
// for 0 or 1 accepts. The lines hold standard output and standard error together.
struct Run
{
    int exitCode = -1;
    juce::StringArray lines;
};

// Runs the renderer and blocks until it ends. The arguments go as an array, so paths with spaces
// need no quoting.
Run run(const juce::StringArray& arguments)
{
    juce::StringArray command{renderProgram().getFullPathName()};
    command.addArray(arguments);
    juce::ChildProcess process;
    Run result;
    if (!process.start(command))
        return result;
    // Reading comes before waiting: it drains the pipe until the program closes it, whereas a
    // program with much to say would stall on a full pipe if nobody read. The 60 s limit below
    // therefore counts only from the end of the output. trimEnd drops the last newline, so a
    // one-line message counts as one line.
    result.lines.addLines(process.readAllProcessOutput().trimEnd());
    process.waitForProcessToFinish(60000);
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

// A scratch directory that lives as long as the object, so files must be used before it goes out
// of scope. It is deleted with its content even when an ASSERT leaves the test early.
struct Folder
{
    // createTempFile only picks an unused name; the constructor makes the directory.
    juce::File path = juce::File::createTempFile("nimbra-render");
    Folder() { path.createDirectory(); }
    ~Folder() { path.deleteRecursively(); }
    juce::File operator/(const char* name) const { return path.getChildFile(name); }
    // Hidden files included: the renderer's temporary file is one.
    int entries() const { return path.getNumberOfChildFiles(juce::File::findFilesAndDirectories); }
};

void writeMidi(const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks)
{
    juce::MidiFile midi;
    // Callers count ticks in multiples of 480, so this value has to stay in step with them.
    midi.setTicksPerQuarterNote(480);
    for (const auto& track : tracks)
        midi.addTrack(track);
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    // The stream is flushed and closed when the function returns, before any caller starts the
    // renderer.
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk());
    ASSERT_TRUE(midi.writeTo(stream, 1));
}

juce::MidiMessageSequence noteTrack(double onTick, double offTick)
{
    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), onTick);
    notes.addEvent(juce::MidiMessage::noteOff(1, 60), offTick);
    return notes;
}

// A tempo track that plays 2 beats at 120 bpm and then slows to 40 bpm, and a separate note
// track with key 60 on at beat 4 and off at beat 5: the note starts 1 + 3 = 4 s in and the
// last event is at 5.5 s. Ignoring the tempo change or the tempo track would move it.
void writeTempoChangePhrase(const juce::File& file)
{
    juce::MidiMessageSequence tempo;
    // Tempo events give microseconds per quarter note: 500000 is 120 bpm and 1500000 is 40 bpm.
    tempo.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    tempo.addEvent(juce::MidiMessage::tempoMetaEvent(1500000), 2 * 480);
    writeMidi(file, {tempo, noteTrack(4 * 480, 5 * 480)});
}

// The same note times in one track at the default 120 bpm: on at beat 8, off at beat 11.
void writeConstantTempoPhrase(const juce::File& file)
{
    // At half a second a beat, 8 beats are 4 s and 11 beats 5.5 s, the same times as in the phrase
    // with the tempo change.
    writeMidi(file, {noteTrack(8 * 480, 11 * 480)});
}

// These hold for both phrases above; change them together with the ticks there.
constexpr double noteOnSeconds = 4.0, lastEventSeconds = 5.5;

// The lowest `bytes` bytes of value, highest first, as MIDI files store numbers: bigEndian(480, 2)
// gives 01 e0. Higher bits are dropped.
std::string bigEndian(std::uint32_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i)
        text += static_cast<char>((value >> (8 * i)) & 0xffu);
    return text;
}

// The length is always the true one; cases that need a wrong length build their chunk by hand.
std::string trackChunk(const std::string& events)
{
    return "MTrk" + bigEndian(static_cast<std::uint32_t>(events.size()), 4) + events;
}

// A standard MIDI file's header: format, number of tracks and division.
std::string header(int format, int tracks, std::uint32_t division)
{
    // The 6 is the length of the three 16-bit fields that follow. Division goes in as raw bits, so
    // a caller can pass 0 or an SMPTE value.
    return std::string("MThd") + bigEndian(6, 4) + bigEndian(static_cast<std::uint32_t>(format), 2) +
           bigEndian(static_cast<std::uint32_t>(tracks), 2) + bigEndian(division, 2);
}

// One track of format 0 at 480 ticks per quarter note.
std::string oneTrack(const std::string& events)
{
    return header(0, 1, 480) + trackChunk(events);
}

// Key 60 on at once and off 0x60 = 96 ticks later. The explicit lengths matter: the first byte is
// zero, and a string built from the bare literal would end there and be empty.
const std::string note = std::string("\x00\x90\x3c\x64", 4) + std::string("\x60\x80\x3c\x00", 4);
// A delta of 0 and the meta event ff 2f with no data.
const std::string endOfTrack("\x00\xff\x2f\x00", 4);

void writeBytes(const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

// The defaults stand for a file that could not be read: rate 0 and no samples.
struct Audio
{
    double rate = 0.0;
    unsigned int bits = 0;
    bool floating = false;
    juce::AudioBuffer<float> samples;
};

Audio readWav(const juce::File& file)
{
    Audio audio;
    juce::WavAudioFormat wav;
    // The `true` makes the format delete the stream if it finds no WAV in it; otherwise the reader
    // owns and deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    // An unreadable file gives an empty Audio, not a failure here; the checks on rate, length or
    // onset then fail in the caller.
    if (reader == nullptr)
        return audio;
    audio.rate = reader->sampleRate;
    audio.bits = reader->bitsPerSample;
    audio.floating = reader->usesFloatingPointData;
    audio.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    // Integer samples are converted to float on the way, so 24-bit and 32-bit files compare alike.
    reader->read(&audio.samples, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    return audio;
}

// Time is the outer loop, so the result is the earliest sample above the threshold in any channel,
// and -1 for silence or an empty buffer. The onset checks fail on -1, because it lies before every
// expected start.
int firstSoundingSample(const juce::AudioBuffer<float>& samples)
{
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int channel = 0; channel < samples.getNumChannels(); ++channel)
            if (std::abs(samples.getSample(channel, i)) > 1.0e-6f)
                return i;
    return -1;
}

} // namespace

TEST(RenderTool, ProgramIsBuilt)
{
    // A missing program would otherwise show up only as exit code -1 in the other cases; here the
    // failure says what to build.
    ASSERT_TRUE(renderProgram().existsAsFile())
        << renderProgram().getFullPathName() << " (build the render target)";
}

// Sample rate, block size and sample format as chosen, the note on its exact sample after the
// tempo change in the other track, the length = last event + tail.
TEST(RenderTool, RendersMergedTracksThroughTempoChanges)
{
    // Options as typed on the command line, next to the numbers the WAV header must then show.
    struct Case
    {
        const char* rate;
        const char* block;
        const char* bits;
        double expectedRate;
        unsigned int expectedBits;
        bool floating;
    };
    // The two cases differ in every option, and 32 bits means floating point while 24 means
    // integers.
    for (const auto& c :
         {Case{"48000", "512", "24", 48000.0, 24, false}, Case{"44100", "100", "32", 44100.0, 32, true}})
    {
        SCOPED_TRACE(c.rate);
        Folder folder;
        writeTempoChangePhrase(folder / "phrase.mid");
        const auto out = folder / "out.wav";
        const auto result =
            run({"--midi", (folder / "phrase.mid").getFullPathName(), "--out", out.getFullPathName(),
                 "--rate", c.rate, "--block", c.block, "--bits", c.bits, "--tail", "1.5"});
        // Asserted, since nothing below makes sense without a file; the program's own output
        // explains the failure.
        ASSERT_EQ(result.exitCode, 0) << result.lines.joinIntoString("\n");
        EXPECT_EQ(result.lines[result.lines.size() - 1], out.getFullPathName()); // the path comes last

        const auto audio = readWav(out);
        EXPECT_EQ(audio.rate, c.expectedRate);
        EXPECT_EQ(audio.bits, c.expectedBits);
        EXPECT_EQ(audio.floating, c.floating);
        EXPECT_EQ(audio.samples.getNumChannels(), 2);
        // 5.5 s + 1.5 s = 7 s, which is 336000 samples at 48000 Hz and 308700 at 44100 Hz.
        EXPECT_EQ(audio.samples.getNumSamples(),
                  static_cast<int>(std::ceil((lastEventSeconds + 1.5) * c.expectedRate)));
        // The slow arrival of the sound takes some milliseconds to pass the threshold.
        const auto onset = firstSoundingSample(audio.samples);
        // The lower limit is strict: sound before sample 192000 at 48 kHz would mean the note came
        // early. The upper one leaves 20 ms, 960 samples there.
        EXPECT_GE(onset, static_cast<int>(noteOnSeconds * c.expectedRate));
        EXPECT_LE(onset, static_cast<int>((noteOnSeconds + 0.02) * c.expectedRate));
        // The onset threshold is tiny, so this makes sure that a real note follows it.
        EXPECT_GT(audio.samples.getMagnitude(0, audio.samples.getNumSamples()), 1.0e-3f);

        // To the sample what a one-track file with the same event times at one tempo gives.
        writeConstantTempoPhrase(folder / "constant.mid");
        const auto reference = folder / "constant.wav";
        ASSERT_EQ(
            run({"--midi", (folder / "constant.mid").getFullPathName(), "--out", reference.getFullPathName(),
                 "--rate", c.rate, "--block", c.block, "--bits", c.bits, "--tail", "1.5"})
                .exitCode,
            0);
        const auto expected = readWav(reference);
        // Equal lengths are asserted first, because the loop indexes both buffers with one
        // counter.
        ASSERT_EQ(expected.samples.getNumSamples(), audio.samples.getNumSamples());
        // Exact equality is meant: with the same event times, the route by which they were
        // computed must leave no trace in the audio.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.samples.getNumSamples(); ++i)
                ASSERT_EQ(audio.samples.getSample(channel, i), expected.samples.getSample(channel, i)) << i;
        // Two MIDI files and two WAV files; a fifth entry would be a leftover of the renderer.
        EXPECT_EQ(folder.entries(), 4) << "only the MIDI and WAV files";
    }
}

// A name picks the same sound as its index, whatever its letter case, and so does a sound file
// saved from it; another sound differs.
TEST(RenderTool, FactorySoundByNameOrIndex)
{
    Folder folder;
    writeTempoChangePhrase(folder / "phrase.mid");
    const auto midi = (folder / "phrase.mid").getFullPathName();
    const auto& sound = nimbra::bank().at(5);
    // Renders the same phrase with one choice of sound and returns the whole file. The lambda
    // returns a value, so it can only EXPECT; a failed render normally yields an empty block.
    const auto render = [&](const char* file, const juce::StringArray& choice)
    {
        juce::StringArray arguments{"--midi", midi, "--out", (folder / file).getFullPathName(),
                                    "--tail", "0.5"};
        arguments.addArray(choice);
        EXPECT_EQ(run(arguments).exitCode, 0) << file;
        juce::MemoryBlock bytes;
        (folder / file).loadFileAsData(bytes);
        return bytes;
    };
    // The sound file comes from the processor itself, which ties the tool's --sound-file to what
    // the instrument saves.
    NimbraProcessor processor;
    ASSERT_TRUE(processor.factory(5));
    ASSERT_TRUE(processor.writePatch(folder / "five.rq58"));

    const auto byIndex = render("index.wav", {"--sound", "5"});
    const auto byName = render("name.wav", {"--sound-name", juce::String(sound.name).toUpperCase()});
    const auto byFile = render("file.wav", {"--sound-file", (folder / "five.rq58").getFullPathName()});
    const auto other = render("other.wav", {"--sound", "6"});
    // Two empty blocks would compare equal, so the size is checked before the comparisons.
    EXPECT_GT(byIndex.getSize(), 1000u);
    EXPECT_TRUE(byIndex == byName);
    EXPECT_TRUE(byIndex == byFile);
    // Shows that the choice has an effect; a tool that ignored it would pass the two checks above.
    EXPECT_FALSE(byIndex == other);
}

// Every failure: exit code non-zero, one line on the terminal, no output and no temporary file,
// and an existing file at the target left as it was.
TEST(RenderTool, FailuresLeaveNothingBehind)
{
    Folder folder;
    writeTempoChangePhrase(folder / "phrase.mid");
    (folder / "garbage.mid").replaceWithText("this is not a MIDI file");
    (folder / "bad.rq58").replaceWithText("<nothing/>");
    const auto midi = (folder / "phrase.mid").getFullPathName();
    const auto out = (folder / "out.wav").getFullPathName();

    // The message is a part of the expected line, not the whole of it.
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    // Values sit just outside the limits where that is telling: 901 for the tail, 108 for the
    // sound, 0 for the block. NaN is listed because it compares false with both ends of a range.
    // --tempo appears with and without a value, as an unknown option must be named as such before
    // anyone asks for its value.
    const Case cases[] = {
        {{"--midi", (folder / "missing.mid").getFullPathName(), "--out", out}, "MIDI file not found"},
        {{"--midi", (folder / "garbage.mid").getFullPathName(), "--out", out}, "not a standard MIDI file"},
        {{"--midi", folder.path.getFullPathName(), "--out", out}, "the MIDI file is a folder"},
        {{"--midi", midi, "--out", (folder / "no/such/folder/out.wav").getFullPathName()}, "cannot write"},
        {{"--midi", midi, "--out", folder.path.getFullPathName()}, "the output is a folder"},
        {{"--midi", midi, "--out", out, "--rate", "1000"}, "--rate must be a number from 22050 to 192000"},
        {{"--midi", midi, "--out", out, "--rate", "nan"}, "--rate must be"},
        {{"--midi", midi, "--out", out, "--block", "0"}, "--block must be"},
        {{"--midi", midi, "--out", out, "--block", "64.5"}, "--block must be a whole number"},
        {{"--midi", midi, "--out", out, "--tail", "-1"}, "--tail must be"},
        {{"--midi", midi, "--out", out, "--tail", "901"}, "--tail must be"},
        {{"--midi", midi, "--out", out, "--bits", "16"}, "--bits must be 24 or 32"},
        {{"--midi", midi, "--out", out, "--sound", "108"}, "--sound must be a number from 0 to 107"},
        {{"--midi", midi, "--out", out, "--sound-name", "No Such Sound"}, "no factory sound is named"},
        {{"--midi", midi, "--out", out, "--sound-file", (folder / "bad.rq58").getFullPathName()},
         "cannot read sound file"},
        {{"--midi", midi, "--out", out, "--sound", "1", "--sound-name", "x"}, "choose one of"},
        {{"--midi", midi, "--out", out, "--tempo", "120"}, "unknown option --tempo"},
        {{"--midi", midi, "--out", out, "--tempo"}, "unknown option --tempo"},
        {{"--midi", midi, "--out", out, "extra"}, "unknown argument extra"},
        {{"--midi", midi, "--out"}, "--out needs a value"},
        {{"--midi", midi}, "no output file given"},
    };
    // Counted before the first out.wav is written, which is why the check in the loop expects one
    // more.
    const auto before = folder.entries();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        (folder / "out.wav").replaceWithText("earlier render");
        // The target was just rewritten, so each case starts from the same content whatever the
        // one before did.
        const auto result = run(c.arguments);
        EXPECT_NE(result.exitCode, 0);
        // Asserted because the next checks read the first line, and a second line would break the
        // promise of one line per failure.
        ASSERT_EQ(result.lines.size(), 1) << result.lines.joinIntoString("\n");
        EXPECT_TRUE(result.lines[0].startsWith("render: ")) << result.lines[0];
        EXPECT_TRUE(result.lines[0].contains(c.message)) << result.lines[0];
        // This holds also for the cases that name another output or none.
        EXPECT_EQ((folder / "out.wav").loadFileAsString(), "earlier render");
        EXPECT_EQ(folder.entries(), before + 1) << "a temporary file was left behind";
    }
}

// Files that break the format are refused with the reason, never rendered as silence.
TEST(RenderTool, MalformedMidiFilesAreRefused)
{
    using namespace std::string_literals;
    // `bytes` is a std::string because the content holds zero bytes; the s suffix keeps them,
    // where a plain literal would be cut at the first.
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // An SMPTE division has the negated frame rate in its high byte: e9 is -23, e7 is -25, and the
    // low byte holds the ticks per frame. The cut track announces 100 bytes and brings 8. In the
    // five-byte delta each 81 has its top bit set, so the number goes on. c0 has that bit too,
    // which marks it as a status byte. "abc" is joined separately, since a hex escape would
    // swallow its letters.
    const Case cases[] = {
        {"division 0", header(0, 1, 0) + trackChunk(note + endOfTrack), "a division of 0"},
        {"SMPTE at 23 frames", header(0, 1, 0xe928) + trackChunk(note), "an SMPTE division of 23 frames"},
        {"SMPTE with 0 ticks a frame", header(0, 1, 0xe700) + trackChunk(note), "and 0 ticks per frame"},
        {"track cut short", header(0, 1, 480) + "MTrk" + bigEndian(100, 4) + note,
         "track 1 runs past the end"},
        {"track header cut short", header(0, 1, 480) + "MTr", "a track header runs past the end"},
        {"garbage where a track belongs",
         header(1, 2, 480) + trackChunk(note) + "JUNK" + bigEndian(4, 4) + "abcd",
         "no track (MTrk) where track 2 belongs"},
        {"a track missing", header(1, 2, 480) + trackChunk(note), "track 2 of 2 missing"},
        {"bytes after the last track", oneTrack(note) + "xyz", "3 bytes after the last track"},
        {"running status first", oneTrack("\x00\x3c\x64"s + endOfTrack), "running status with no status"},
        {"a message cut off", oneTrack("\x00\x90\x3c"s), "a channel message cut off"},
        {"a delta of five bytes", oneTrack("\x81\x81\x81\x81\x01\x90\x3c\x64"s), "longer than four bytes"},
        {"a status byte as data", oneTrack("\x00\x90\x3c\xc0"s), "a status byte where a data byte belongs"},
        {"a real-time message", oneTrack("\x00\xf8"s + note), "a system message (status f8)"},
        {"an event after the end", oneTrack(endOfTrack + note), "an event after the end of the track"},
        {"a meta event cut short", oneTrack("\x00\xff\x03\x10"s + "abc"), "a meta event runs past the end"},
        {"tempo 0", oneTrack("\x00\xff\x51\x03\x00\x00\x00"s + note), "a tempo of 0"},
        {"format 0 with two tracks", header(0, 2, 480) + trackChunk(note) + trackChunk(note), "2 tracks"},
        {"format 3", header(3, 1, 480) + trackChunk(note), "format 3"},
        {"a short header", "MThd"s + bigEndian(4, 4) + "\x00\x00\x00\x01"s, "a header shorter than six"},
    };
    Folder folder;
    // One output path for all cases, and none may create it.
    const auto out = folder / "out.wav";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeBytes(folder / "bad.mid", c.bytes);
        const auto result =
            run({"--midi", (folder / "bad.mid").getFullPathName(), "--out", out.getFullPathName()});
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(result.lines.size(), 1) << result.lines.joinIntoString("\n");
        // The shared opening shows that the file itself was refused, with the reason in brackets,
        // and not an option or the output.
        EXPECT_TRUE(result.lines[0].startsWith("render: not a standard MIDI file (")) << result.lines[0];
        EXPECT_TRUE(result.lines[0].contains(c.message)) << result.lines[0];
        EXPECT_FALSE(out.exists());
    }
}

// What common writers produce stays readable: running status across a meta event, a track with
// no end-of-track event, and SMPTE time (25 frames of 40 ticks: 1000 ticks a second).
TEST(RenderTool, LenientWhereFilesCommonlyAre)
{
    using namespace std::string_literals;
    // noteSeconds is when the audible note starts, worked out by hand from the bytes.
    struct Case
    {
        const char* what;
        std::string bytes;
        double noteSeconds;
    };
    // The delta 83 60 is 3 * 128 + 96 = 480 ticks, one beat or 0.5 s at the default 120 bpm. In
    // the first case an on with velocity 0 sets the running status, a one-letter text event
    // follows, and the note then comes without a status byte. In the SMPTE case 8f 50 is 15 * 128
    // + 80 = 2000 ticks, 2 s at 1000 a second.
    const Case cases[] = {
        {"running status after a meta event",
         oneTrack("\x00\x90\x3c\x00\x00\xff\x01\x01x\x83\x60\x3c\x64\x60\x3c\x00"s + endOfTrack), 0.5},
        {"no end of track", oneTrack("\x83\x60\x90\x3c\x64\x60\x80\x3c\x00"s), 0.5},
        {"SMPTE time", header(0, 1, 0xe728) + trackChunk("\x8f\x50\x90\x3c\x64\x60\x80\x3c\x00"s), 2.0},
    };
    Folder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeBytes(folder / "ok.mid", c.bytes);
        const auto out = folder / "ok.wav";
        const auto result = run(
            {"--midi", (folder / "ok.mid").getFullPathName(), "--out", out.getFullPathName(), "--tail", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.lines.joinIntoString("\n");
        const auto onset = firstSoundingSample(readWav(out).samples);
        // No --rate is given, so positions count at the default of 48000 Hz.
        EXPECT_GE(onset, static_cast<int>(c.noteSeconds * 48000.0));
        EXPECT_LE(onset, static_cast<int>((c.noteSeconds + 0.02) * 48000.0));
    }
}

// A few bytes must not ask for hours of audio unless the user says so; a file without notes
// renders, with a warning.
TEST(RenderTool, LongRendersNeedAnOptionAndSilenceIsWarned)
{
    using namespace std::string_literals;
    Folder folder;
    const auto out = folder / "out.wav";
    const auto midi = (folder / "long.mid").getFullPathName();
    // ff ff ff 7f is the largest delta four bytes can hold, 268435455 ticks; the note comes after
    // it and lasts 96 ticks more.
    const auto longDelta = "\xff\xff\xff\x7f\x90\x3c\x64\x60\x80\x3c\x00"s;
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* hours;
    };
    // At 960 ticks a second the delta takes about 279620 s, or 77.7 hours. With division 1 a tick
    // is a whole beat of 16.777215 s, the longest that three bytes of tempo allow, which makes
    // 1251000.3 hours with the note's own 96 ticks counted.
    const Case cases[] = {
        {"one delta of 0x0FFFFFFF ticks", oneTrack(longDelta + endOfTrack), "77.7 hours"},
        {"division 1 and the slowest tempo",
         header(0, 1, 1) + trackChunk("\x00\xff\x51\x03\xff\xff\xff"s + longDelta), "1251000.3 hours"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeBytes(folder / "long.mid", c.bytes);
        const auto result = run({"--midi", midi, "--out", out.getFullPathName()});
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(result.lines.size(), 1) << result.lines.joinIntoString("\n");
        EXPECT_TRUE(result.lines[0].contains(c.hours)) << result.lines[0];
        EXPECT_TRUE(result.lines[0].contains("needs --allow-long")) << result.lines[0];
    }

    // With the option the render starts: its temporary file appears. Stopped there.
    juce::ChildProcess process;
    // long.mid still holds the last case, so this render cannot finish before it is stopped.
    ASSERT_TRUE(process.start(juce::StringArray{renderProgram().getFullPathName(), "--midi", midi, "--out",
                                                out.getFullPathName(), "--allow-long"}));
    bool writing = false;
    // Up to 600 waits of 50 ms, 30 s in all, ending early when the file appears or the program
    // quits.
    for (int i = 0; i < 600 && !writing && process.isRunning(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // long.mid is the only entry up to here, so a second one comes from the running render.
        writing = folder.entries() > 1;
    }
    EXPECT_TRUE(writing) << process.readAllProcessOutput();
    // Stopped before the next render; whatever it wrote goes when the folder is deleted.
    process.kill();

    // A tempo of 07 a1 20, 500000 microseconds, and nothing to play. The last event is at 0 s, so
    // the length is the tail alone: 0.5 * 48000 = 24000 samples.
    writeBytes(folder / "silent.mid", oneTrack("\x00\xff\x51\x03\x07\xa1\x20"s + endOfTrack));
    const auto silent = run({"--midi", (folder / "silent.mid").getFullPathName(), "--out",
                             (folder / "silent.wav").getFullPathName(), "--tail", "0.5"});
    ASSERT_EQ(silent.exitCode, 0) << silent.lines.joinIntoString("\n");
    // The warning goes with exit code 0: silence is a valid result.
    EXPECT_EQ(silent.lines[0], "render: warning: the MIDI file holds no notes; the render is silence");
    EXPECT_EQ(readWav(folder / "silent.wav").samples.getNumSamples(), 24000);
}

// Only a regular file is read: a FIFO would block, a device never end, and a file over the limit
// is refused by its size before any byte is read.
TEST(RenderTool, SpecialAndHugeMidiFilesAreRefusedAtOnce)
{
    Folder folder;
    const auto fifo = folder / "fifo.mid";
    // Nobody ever writes to this FIFO, so a renderer that opened it for reading would hang, and
    // run() with it.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder / "zero.mid";
    // A link to the device, as making a device node needs special rights. The renderer has to
    // judge what the link points to.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(zero, true));
    const auto huge = folder / "huge.mid";
    writeBytes(huge, oneTrack(note));
    // The front of the file is a valid track, so only the size can be the reason for refusing it.
    // 201 MB is over the limit, and the added part takes no disk space.
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 201 * 1024 * 1024), 0); // sparse

    // Each message names its own reason, so a file refused on other grounds does not pass.
    const std::pair<juce::File, const char*> cases[] = {
        {fifo, "the MIDI file is not a regular file"},
        {zero, "the MIDI file is not a regular file"},
        {huge, "the MIDI file is larger than 200 MB"},
    };
    for (const auto& [file, message] : cases)
    {
        SCOPED_TRACE(file.getFileName());
        const auto result =
            run({"--midi", file.getFullPathName(), "--out", (folder / "out.wav").getFullPathName()});
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(result.lines.size(), 1) << result.lines.joinIntoString("\n");
        EXPECT_TRUE(result.lines[0].contains(message)) << result.lines[0];
    }
}

// Every option the tool takes is listed, every listed one is taken, and the defaults shown are
// the ones a render without options uses.
TEST(RenderTool, HelpListsEveryOptionWithTheDefaultsARenderUses)
{
    const auto help = run({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    // Where the default column starts, and -1 until the table's heading is found; lines before it
    // are ignored.
    int column = -1;
    juce::StringArray listed;
    std::map<juce::String, juce::String> defaults;
    for (const auto& line : help.lines)
    {
        // The heading sets the column, the first empty line after it ends the table, and lines
        // between that do not start with two spaces and a dash are passed over.
        if (line.trim().startsWith("option ") && line.contains("default"))
            column = line.indexOf("default");
        else if (column > 0 && line.isEmpty())
            break; // the end of the table
        else if (column > 0 && line.startsWith("  -"))
        {
            // The first word without its comma, so a line that begins with "-h," is listed as -h.
            const auto option = line.trim().upToFirstOccurrenceOf(" ", false, false).trimCharactersAtEnd(",");
            listed.add(option);
            // A line that ends before the column gives an empty text.
            defaults[option] = line.substring(column).trim();
        }
    }
    // If the table's layout changed, the parser would find nothing, and this says so before the
    // lists are compared.
    ASSERT_GT(column, 0) << "no table of options with their defaults";
    // Written out by hand, so an option dropped from the help is noticed.
    for (const auto* option : {"--midi", "--out", "--sound", "--sound-name", "--sound-file", "--rate",
                               "--block", "--tail", "--bits", "--allow-long", "--list-sounds", "-h"})
        EXPECT_TRUE(listed.contains(option)) << option << " missing from --help";
    // Each option is tried alone. Many then fail for want of a value or a file, which is fine;
    // only being unknown counts here.
    for (const auto& option : listed)
    {
        const auto result = run({option});
        EXPECT_FALSE(result.lines.joinIntoString(" ").contains("unknown option")) << option;
    }
    for (const auto* type : {".mid", ".wav", ".rq58", ".mnimbra"})
        EXPECT_TRUE(help.lines.joinIntoString("\n").contains(type)) << type;
    EXPECT_EQ(defaults["--midi"], "required");
    EXPECT_EQ(defaults["--out"], "required");

    Folder folder;
    writeTempoChangePhrase(folder / "phrase.mid");
    const auto midi = (folder / "phrase.mid").getFullPathName();
    const auto plain = folder / "plain.wav", chosen = folder / "chosen.wav";
    ASSERT_EQ(run({"--midi", midi, "--out", plain.getFullPathName()}).exitCode, 0);
    // The same phrase with every default given explicitly, as its number in the table.
    juce::StringArray explicitly{"--midi", midi, "--out", chosen.getFullPathName()};
    // The leading digits of the text are the value: "48000 Hz" gives 48000, "24-bit" gives 24.
    for (const auto* option : {"--sound", "--rate", "--block", "--tail", "--bits"})
        explicitly.addArray({option, defaults[option].initialSectionContainingOnly("0123456789.")});
    ASSERT_EQ(run(explicitly).exitCode, 0) << explicitly.joinIntoString(" ");
    const auto audio = readWav(plain);
    // The text in the table and the file rendered without options are each held to the same
    // number. For the tail that is 5.5 + 10 = 15.5 s, 744000 samples.
    EXPECT_EQ(defaults["--rate"], "48000 Hz");
    EXPECT_EQ(audio.rate, 48000.0);
    EXPECT_EQ(defaults["--bits"], "24-bit");
    EXPECT_EQ(audio.bits, 24u);
    EXPECT_EQ(defaults["--tail"], "10 s");
    EXPECT_EQ(audio.samples.getNumSamples(),
              static_cast<int>(std::ceil((lastEventSeconds + 10.0) * 48000.0)));
    juce::MemoryBlock a, b;
    plain.loadFileAsData(a);
    chosen.loadFileAsData(b);
    // Covers the defaults a WAV header cannot show, the sound and the block size.
    EXPECT_TRUE(a == b) << "the defaults shown are not the ones used";
}

// The family and name columns start at the same terminal column on every line, whatever the
// widths of the texts before them.
TEST(RenderTool, ListSoundsAlignsColumnsByDisplayWidth)
{
    const auto result = run({"--list-sounds"});
    ASSERT_EQ(result.exitCode, 0);
    const auto& sounds = nimbra::bank();
    // One line per sound and no heading, so line i belongs to sound i.
    ASSERT_EQ(result.lines.size(), static_cast<int>(sounds.size()));
    // Every line adds the column where its text starts; a set that ends with one element means
    // they all agree.
    std::set<int> familyColumns, nameColumns;
    for (int i = 0; i < result.lines.size(); ++i)
    {
        const auto& line = result.lines[i];
        const auto& sound = sounds[static_cast<size_t>(i)];
        // The name has to end the line, as its length is cut off from there further down. Two
        // spaces at least keep it apart from the family.
        ASSERT_TRUE(line.endsWith("  " + juce::String::fromUTF8(sound.name))) << line;
        // The family cannot start the line, because the index stands before it; the text in front
        // of it must be that index and nothing else.
        const auto family = line.indexOf(juce::String::fromUTF8(sound.family));
        ASSERT_GT(family, 0) << line;
        EXPECT_EQ(line.substring(0, family).trim(), juce::String(i)) << line;
        familyColumns.insert(corvane::displayWidth(line.substring(0, family)));
        // Found by cutting the name from the end, not by searching, so the same words earlier in
        // the line cannot mislead it.
        nameColumns.insert(corvane::displayWidth(
            line.substring(0, line.length() - juce::String::fromUTF8(sound.name).length())));
    }
    EXPECT_EQ(familyColumns.size(), 1u);
    EXPECT_EQ(nameColumns.size(), 1u);

    // Widths as a terminal shows them: accents and signs one cell, combining marks none.
    struct Case
    {
        const char* text;
        int cells;
    };
    // The same word is spelled once with a ready accented letter and once with a combining accent:
    // five characters, still four cells. The two ideographs take two cells each, so counting
    // characters would give 2 instead of 4.
    for (const auto& c : {Case{"Glass harmonics", 15}, Case{"C\u266F minor", 8}, Case{"B\u266D", 2},
                          Case{"Caf\u00E9", 4}, Case{"Cafe\u0301", 4}, Case{"\u661F\u96F2", 4}, Case{"", 0}})
    {
        const auto text = juce::String::fromUTF8(c.text);
        EXPECT_EQ(corvane::displayWidth(text), c.cells) << c.text;
        // Padding goes by cells, so the ideographs get 12 more, not 14.
        EXPECT_EQ(corvane::displayWidth(corvane::padded(text, 16)), 16) << c.text;
    }
    // Text wider than the column comes back whole, never cut.
    EXPECT_EQ(corvane::padded("too wide", 3), "too wide");
}
