// Renders a standard MIDI file through the instrument's processor into a stereo WAV file.
//
//   render --midi IN.mid --out OUT.wav [options]      (render --help lists them)
//
// The file is written next to the target under a temporary name and moved into place only
// once complete; on any error, or when interrupted, nothing is left behind. The output path
// is printed on stdout at the end, the rest goes to stderr. Exit code: 0 written, 1 a file
// could not be read or written, 2 a wrong option.

#include "FactorySounds.h"
#include "Processor.h"
#include "TextColumns.h"
#include "Xml.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double minRate = 22050.0, maxRate = 192000.0;
constexpr int maxBlock = 16384;
constexpr double maxTail = 900.0;
constexpr double maxPlainSeconds = 3600.0; // longer renders need --allow-long
constexpr int defaultSound = 0;
constexpr double progressAfterSeconds = 1.0; // of waiting; shorter renders finish before a bar helps

// Written by the signal handler and polled once per block by render(). This type can be stored in
// a single step from inside a handler, and volatile makes the loop read it afresh each time.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int)
{
    // Setting the flag is all the handler does, since printing, throwing or deleting a file is not
    // allowed in signal context. render() does the cleaning up when it next looks.
    interrupted = 1;
}

// The command line after parse(). A default-constructed juce::File stands for "not given", and the
// initial values are the documented defaults: printHelp() reads them from a fresh Options, so a
// change here also changes the help text.
struct Options
{
    juce::File midi, out, soundFile;
    // Optional, so that an explicit --sound 0 still counts as a choice and clashes with
    // --sound-name, although 0 is also the default.
    std::optional<int> soundIndex;
    std::optional<juce::String> soundName;
    double rate = 48000.0;
    int block = 512;
    double tail = 10.0;
    int bits = 24;
    bool listSounds = false;
    bool help = false;
    bool allowLong = false;
};

// One-line failure: the message goes to stderr and the program exits with `code`.
struct Failure
{
    juce::String message;
    int code = 1;
};

constexpr int usageError = 2;

// Reads a decimal option value and accepts it only within low to high, both ends included. The
// text is checked for allowed characters first, because getDoubleValue() turns text it cannot read
// into 0, which would pass for options such as --tail.
double number(const juce::String& option, const juce::String& text, double low, double high)
{
    const auto trimmed = text.trim();
    const bool numeric = trimmed.isNotEmpty() && trimmed.containsOnly("0123456789.-+eE");
    const auto value = trimmed.getDoubleValue();
    // The range test is phrased as "not inside" so that a value that compares false with
    // everything is refused too. An infinite result, as from 1e999, fails the upper bound.
    if (!numeric || !(value >= low && value <= high))
        throw Failure{option + " must be a number from " + juce::String(low) + " to " + juce::String(high) +
                          ", not \"" + text + "\"",
                      usageError};
    return value;
}

int integer(const juce::String& option, const juce::String& text, int low, int high)
{
    // Goes through number(), so exponent notation works for whole numbers as well: "5.12e2" gives
    // 512, while "512.5" passes the range check and is refused by the floor comparison. The bounds
    // are ints, so the final cast cannot overflow.
    const auto value = number(option, text, low, high);
    if (value != std::floor(value))
        throw Failure{option + " must be a whole number, not \"" + text + "\"", usageError};
    return static_cast<int>(value);
}

// Walks the arguments once, left to right, and throws a Failure at the first bad one. A repeated
// option overwrites its earlier value. Checks that need the whole command line, such as required
// files and clashing sound choices, wait until the loop is done.
Options parse(int argc, char** argv)
{
    Options options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option(argv[i]);
        if (option == "--help" || option == "-h" || option == "--list-sounds")
        {
            (option == "--list-sounds" ? options.listSounds : options.help) = true;
            // Parsing goes on after --help or --list-sounds, so a wrong option later on the line
            // is still reported with exit code 2 instead of the help being printed.
            continue;
        }
        if (option == "--allow-long")
        {
            options.allowLong = true;
            continue;
        }
        // Every option that takes a value must be listed here and also have a branch in the chain
        // below. The last branches assume --bits, so an option added only to this list would have
        // its value checked as a bit depth.
        static const juce::StringArray valued{"--midi", "--out",   "--sound", "--sound-name", "--sound-file",
                                              "--rate", "--block", "--tail",  "--bits"};
        if (!valued.contains(option))
            throw Failure{(option.startsWith("-") ? "unknown option " : "unknown argument ") + option,
                          usageError};
        if (i + 1 >= argc)
            throw Failure{option + " needs a value", usageError};
        // The next argument is taken as the value whatever it looks like: in "--out --midi" the
        // output file would be named "--midi". The increment keeps the loop from reading it again
        // as an option.
        const juce::String value(argv[++i]);
        const auto sounds = static_cast<int>(nimbra::bank().size());
        if (option == "--midi")
            options.midi = cwd.getChildFile(value);
        else if (option == "--out")
            options.out = cwd.getChildFile(value);
        else if (option == "--sound")
            options.soundIndex = integer(option, value, 0, sounds - 1);
        else if (option == "--sound-name")
            options.soundName = value;
        else if (option == "--sound-file")
            options.soundFile = cwd.getChildFile(value);
        else if (option == "--rate")
            options.rate = number(option, value, minRate, maxRate);
        else if (option == "--block")
            options.block = integer(option, value, 1, maxBlock);
        else if (option == "--tail")
            options.tail = number(option, value, 0.0, maxTail);
        else if (value == "24" || value == "32") // --bits
            options.bits = value.getIntValue();
        else
            throw Failure{"--bits must be 24 or 32, not \"" + value + "\"", usageError};
    }
    // Returns before the checks for required files, so both options work without --midi and --out.
    if (options.listSounds || options.help)
        return options;
    if (options.midi == juce::File())
        throw Failure{"no MIDI file given (--midi IN.mid)", usageError};
    if (options.out == juce::File())
        throw Failure{"no output file given (--out OUT.wav)", usageError};
    // Counts how many ways of choosing a sound were used. Zero is fine and leads to defaultSound
    // in chooseSound(), which relies on there being at most one.
    const int choices = (options.soundIndex ? 1 : 0) + (options.soundName ? 1 : 0) +
                        (options.soundFile != juce::File() ? 1 : 0);
    if (choices > 1)
        throw Failure{"choose one of --sound, --sound-name and --sound-file", usageError};
    return options;
}

// Returns the index of the first factory sound whose name matches, ignoring letter case and blanks
// around the given name. If two sounds shared a name, the later one could only be reached with
// --sound.
int soundByName(const juce::String& name)
{
    const auto& sounds = nimbra::bank();
    for (size_t i = 0; i < sounds.size(); ++i)
        if (name.trim().equalsIgnoreCase(sounds[i].name))
            return static_cast<int>(i);
    throw Failure{"no factory sound is named \"" + name + "\" (--list-sounds shows them)", usageError};
}

// The music in the form render() needs: channel messages stamped in seconds and sorted by time.
// The length can lie beyond the last message, for example when the end-of-track event comes a bar
// after the last note.
struct Phrase
{
    juce::MidiMessageSequence events;
    double length = 0.0; // of the last event, meta events included
    int notes = 0;
};

// ---------------------------------------------------------------------------------------------
// Standard MIDI files, read strictly: a file that breaks the format is refused with the reason,
// never rendered as whatever a lenient reader makes of it.

constexpr std::size_t maxMidiBytes = 200u * 1024u * 1024u; // far beyond any real phrase
// Used by Clock for the stretch before the first tempo event, or for the whole file if it has
// none.
constexpr double defaultSecondsPerQuarter = 0.5;           // 120 bpm until a tempo event

// The whole file, read only from a regular file (a FIFO would block, a device never end) and
// never beyond the limit, whatever size the file system reports.
juce::MemoryBlock readMidiBytes(const juce::File& file)
{
    if (file.isDirectory())
        throw Failure{"the MIDI file is a folder: " + file.getFullPathName()};
    if (!file.existsAsFile())
        throw Failure{"MIDI file not found: " + file.getFullPathName()};
    struct stat info = {};
    // If stat itself fails, the code goes on and lets the read below report the problem.
    if (::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode))
        throw Failure{"the MIDI file is not a regular file: " + file.getFullPathName()};
    if (file.getSize() > static_cast<juce::int64>(maxMidiBytes))
        throw Failure{"the MIDI file is larger than 200 MB: " + file.getFullPathName()};
    auto bytes = nimbra::readSmallFile(file, maxMidiBytes);
    if (!bytes)
        throw Failure{"cannot read MIDI file: " + file.getFullPathName()};
    // The move matters: the dereferenced result is not a plain local variable, so returning it
    // without the move would copy the whole file.
    return std::move(*bytes);
}

// A malformed file: the reason, and the byte where it shows.
struct Malformed
{
    juce::String reason;
};

// A forward-only cursor over bytes it does not own; the buffer must outlive it and any pointer
// skip() returns. Each read checks the bounds first and throws Malformed through fail(), so the
// parsing functions need no length checks of their own.
class MidiBytes
{
public:
    // `base`: where these bytes start in the file, for the message.
    MidiBytes(const std::uint8_t* begin, std::size_t count, std::size_t start = 0)
        : data(begin), size(count), base(start)
    {
    }

    bool atEnd() const { return position == size; }
    std::size_t offset() const { return position; }
    // Cannot wrap below zero, because byte() and skip() refuse to move the position past size.
    std::size_t remaining() const { return size - position; }

    std::uint8_t byte(const char* what)
    {
        if (atEnd())
            fail(juce::String(what) + " cut off");
        return data[position++];
    }

    // Builds the value from the most significant byte down: 01 E0 gives 1 * 256 + 224 = 480. At
    // most four bytes fit the result.
    std::uint32_t bigEndian(int count, const char* what)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte(what);
        return value;
    }

    // A variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t quantity(const char* what)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            // The high bit says that another byte follows, the low seven bits are the value: 81 48
            // gives 1 * 128 + 72 = 200. The largest result is 0x0fffffff. A fourth byte that still
            // has its high bit set ends the loop and is refused.
            const auto b = byte(what);
            value = (value << 7) | (b & 0x7fu);
            if ((b & 0x80u) == 0)
                return value;
        }
        fail(juce::String(what) + " longer than four bytes");
    }

    const std::uint8_t* skip(std::size_t count, const char* what)
    {
        // Compares with what is left instead of adding count to the position, so a huge length
        // from the file cannot overflow the sum. It also bounds every chunk and event length
        // before the bytes are touched.
        if (count > remaining())
            fail(juce::String(what) + " runs past the end");
        const auto* start = data + position;
        position += count;
        return start;
    }

    // Adds base to the position so that the message counts from the start of the file even when
    // this object covers a single track. The position is that of the next unread byte. Being
    // noreturn, it lets quantity() end in a call to it without a return value.
    [[noreturn]] void fail(const juce::String& reason) const
    {
        throw Malformed{reason + " at byte " + juce::String(static_cast<juce::int64>(base + position))};
    }

private:
    const std::uint8_t* data;
    std::size_t size, base;
    std::size_t position = 0;
};

struct TimedMessage
{
    // 64 bits wide, because it is a running sum of delta times that can each reach 28 bits.
    std::uint64_t tick;
    juce::MidiMessage message;
};

struct Tempo
{
    std::uint64_t tick;
    double secondsPerQuarter;
};

// What readTrack() collects from all tracks, with times still in ticks from the start. Nothing is
// sorted here: phraseOf() orders the messages and Clock orders its own copy of the tempi.
struct Score
{
    std::vector<TimedMessage> messages; // channel messages, track after track
    std::vector<Tempo> tempi;
    std::uint64_t lastTick = 0; // of any event, meta events included
    int notes = 0;
    // Positive for ticks per quarter note, negative for SMPTE time. readScore() refuses the zero
    // values that Clock would otherwise divide by.
    int division = 0;
};

// Seconds from ticks: either ticks per quarter note through the tempo map, or SMPTE frames.
class Clock
{
public:
    // Walks the tempo changes once and notes the second at which each one starts, so that
    // seconds() needs only a search and one multiplication. In SMPTE time ticks have a fixed
    // length, so tempo events are ignored and starts stays empty.
    explicit Clock(const Score& score) : division(score.division), tempi(score.tempi)
    {
        if (division < 0)
            return;
        // Tempi arrive track by track and must be in time order, or the unsigned tick difference
        // below would wrap. The stable sort keeps file order on equal ticks, so of two tempi on
        // one tick the later one wins.
        std::stable_sort(tempi.begin(), tempi.end(), [](auto& a, auto& b) { return a.tick < b.tick; });
        double seconds = 0.0, perQuarter = defaultSecondsPerQuarter;
        std::uint64_t tick = 0;
        for (const auto& tempo : tempi)
        {
            // The stretch up to this change still runs at the previous tempo, so perQuarter is
            // updated only afterwards. With division 480, a first tempo at tick 0 and a second at
            // 960, and 0.5 s per quarter in the first, starts becomes 0.0 and 1.0.
            seconds += static_cast<double>(tempo.tick - tick) * perQuarter / division;
            starts.push_back(seconds);
            tick = tempo.tick;
            perQuarter = tempo.secondsPerQuarter;
        }
    }

    double seconds(std::uint64_t tick) const
    {
        if (division < 0)
            return static_cast<double>(tick) / smpteTicksPerSecond();
        // The last tempo at or before the tick; a tempo on the same tick already applies.
        const auto after =
            std::upper_bound(tempi.begin(), tempi.end(), tick,
                             [](std::uint64_t t, const Tempo& tempo) { return t < tempo.tick; });
        if (after == tempi.begin())
            return static_cast<double>(tick) * defaultSecondsPerQuarter / division;
        // upper_bound gives the first tempo after the tick, so the one in force is just before it.
        // Continuing the example with 0.25 s per quarter from tick 960, tick 1440 falls at 1.0 +
        // 480 * 0.25 / 480 = 1.25 s.
        const auto index = static_cast<std::size_t>(after - tempi.begin()) - 1;
        return starts[index] +
               static_cast<double>(tick - tempi[index].tick) * tempi[index].secondsPerQuarter / division;
    }

private:
    double smpteTicksPerSecond() const
    {
        // The high byte holds the frame rate as a negative number and the low byte the ticks per
        // frame. For 0xE728 the high byte is -25 and the low byte 40, so 25 * 40 = 1000 ticks make
        // a second. A stored 29 means the 29.97 drop-frame rate, hence 30000 / 1001.
        const int frames = -static_cast<std::int8_t>(static_cast<std::uint16_t>(division) >> 8);
        const double rate = frames == 29 ? 30000.0 / 1001.0 : frames;
        return rate * (division & 0xff);
    }

    int division;
    std::vector<Tempo> tempi;
    // Parallel to tempi: starts[i] is the time in seconds at which tempi[i] takes effect.
    std::vector<double> starts;
};

// Valid for channel statuses 0x80 to 0xEF only. Program change (0xC0) and channel pressure (0xD0)
// carry one data byte, the others two.
int dataBytes(std::uint8_t status)
{
    const auto kind = status & 0xf0u;
    return kind == 0xc0u || kind == 0xd0u ? 1 : 2;
}

// Reads the events of one track chunk and appends them to the shared score. Ticks start from 0 in
// each track, so the tracks lie on top of each other in time, and running status does not carry
// over from one track to the next.
void readTrack(MidiBytes& in, Score& score)
{
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    bool ended = false;
    while (!in.atEnd())
    {
        if (ended)
            in.fail("an event after the end of the track");
        tick += in.quantity("a delta time");
        std::uint8_t status = in.byte("an event");
        std::uint8_t first = 0;
        bool haveFirst = false;
        if (status < 0x80u)
        {
            // Running status: the byte is data of the previous status. Like the common readers,
            // meta and system exclusive events leave that status in place.
            if (running == 0)
                in.fail("running status with no status before it");
            // The byte just read is already the first data byte, so it is kept for the message
            // loop, which must not read it again. After 90 3C 40, the bytes 3E 40 following the
            // next delta time are a second note-on, for key 3E.
            first = status;
            status = running;
            haveFirst = true;
        }
        // Done before the event is told apart, so meta and system exclusive events also push the
        // end of the phrase back.
        score.lastTick = std::max(score.lastTick, tick);
        if (status == 0xffu)
        {
            const auto type = in.byte("a meta event");
            const auto length = in.quantity("a meta event's length");
            const auto* body = in.skip(length, "a meta event");
            ended = type == 0x2fu;
            if (type == 0x51u && length == 3)
            {
                // Three bytes, most significant first, give microseconds per quarter note: 07 A1
                // 20 is 500000, or 0.5 s, which is 120 bpm. Zero is refused because all later
                // ticks would collapse onto one moment.
                const auto micros = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
                if (micros == 0)
                    in.fail("a tempo of 0");
                score.tempi.push_back({tick, micros * 1.0e-6});
            }
            continue;
        }
        if (status == 0xf0u || status == 0xf7u)
        {
            // System exclusive data is stepped over and not passed on to the instrument. The inner
            // call reads the length, the outer one skips that many bytes.
            in.skip(in.quantity("a system exclusive event's length"), "a system exclusive event");
            continue;
        }
        if (status > 0xf0u)
            in.fail("a system message (status " + juce::String::toHexString(status) + ") a file cannot hold");

        // Only channel messages get this far, so only they can become the running status.
        running = status;
        std::uint8_t message[3] = {status, 0, 0};
        for (int i = 0; i < dataBytes(status); ++i)
        {
            message[1 + i] = haveFirst && i == 0 ? first : in.byte("a channel message");
            if (message[1 + i] >= 0x80u)
                in.fail("a status byte where a data byte belongs");
        }
        const juce::MidiMessage parsed(message, 1 + dataBytes(status));
        // isNoteOn() is false for a note-on with velocity 0, which MIDI uses as a note-off, so
        // such events are not counted as notes.
        score.notes += parsed.isNoteOn() ? 1 : 0;
        score.messages.push_back({tick, parsed});
    }
}

// Checks the header, then takes the track chunks one after another. Each track gets its own
// MidiBytes limited to its declared length, so a damaged event cannot read on into the next track.
// The result holds its own messages and does not refer to the bytes.
Score readScore(const juce::MemoryBlock& bytes)
{
    MidiBytes in(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
    if (bytes.getSize() < 4 || std::memcmp(bytes.getData(), "MThd", 4) != 0)
        in.fail("no MThd header");
    in.skip(4, "the header");
    const auto headerLength = in.bigEndian(4, "the header");
    if (headerLength < 6)
        in.fail("a header shorter than six bytes");
    const auto format = in.bigEndian(2, "the header");
    const auto tracks = in.bigEndian(2, "the header");
    const auto division = in.bigEndian(2, "the header");
    // A header longer than six bytes is allowed and its extra bytes are skipped. The length check
    // above keeps this subtraction from wrapping.
    in.skip(headerLength - 6, "the header");
    if (format > 2)
        in.fail("format " + juce::String(format));
    if (tracks == 0 || (format == 0 && tracks != 1))
        in.fail(juce::String(tracks) + " tracks in a format " + juce::String(format) + " file");
    if ((division & 0x8000u) == 0 && division == 0)
        in.fail("a division of 0 ticks per quarter note");
    if ((division & 0x8000u) != 0)
    {
        const int frames = -static_cast<std::int8_t>(division >> 8);
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || (division & 0xffu) == 0)
            in.fail("an SMPTE division of " + juce::String(frames) + " frames and " +
                    juce::String(division & 0xffu) + " ticks per frame");
    }

    Score score;
    // The signed cast turns the top bit, which marks SMPTE time, into the sign that Clock tests:
    // 0x01E0 stays 480, 0xE728 becomes negative.
    score.division = static_cast<std::int16_t>(division);
    for (std::uint32_t track = 0; track < tracks; ++track)
    {
        if (in.atEnd())
            in.fail("track " + juce::String(track + 1) + " of " + juce::String(tracks) + " missing");
        const auto* type = in.skip(4, "a track header");
        if (std::memcmp(type, "MTrk", 4) != 0)
            in.fail("no track (MTrk) where track " + juce::String(track + 1) + " belongs");
        const auto length = in.bigEndian(4, "a track header");
        const auto* body = in.skip(length, ("track " + juce::String(track + 1)).toRawUTF8());
        // The outer reader has already stepped past the body, so going back by its length gives
        // its start in the file. For a first track of 100 bytes after a 14-byte header chunk and
        // an 8-byte track header, that is 122 - 100 = 22.
        MidiBytes events(body, length, in.offset() - length);
        readTrack(events, score);
    }
    if (!in.atEnd())
        in.fail(juce::String(static_cast<juce::int64>(in.remaining())) + " bytes after the last track");
    return score;
}

// Every track merged, in seconds, in time order with a note's end before a note starting on the
// same tick; meta events (tempo, names, end of track) only extend the length.
Phrase phraseOf(Score score)
{
    // Messages on one tick otherwise keep their track and file order, which matters for a program
    // change before a note. Putting note-offs first stops the end of one note from cutting off a
    // repeat of the same key on that tick. isNoteOff() also covers note-ons with velocity 0.
    std::stable_sort(score.messages.begin(), score.messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         return a.message.isNoteOff() && !b.message.isNoteOff();
                     });
    const Clock clock(score);
    Phrase phrase;
    phrase.length = clock.seconds(score.lastTick);
    phrase.notes = score.notes;
    for (auto& timed : score.messages)
    {
        timed.message.setTimeStamp(clock.seconds(timed.tick));
        phrase.events.addEvent(timed.message); // appended: the times only grow
    }
    return phrase;
}

Phrase readMidi(const juce::File& file)
{
    // Only format errors are translated here, where the file name is known. A Failure from
    // readMidiBytes() already names the file and passes through unchanged.
    try
    {
        return phraseOf(readScore(readMidiBytes(file)));
    }
    catch (const Malformed& malformed)
    {
        throw Failure{"not a standard MIDI file (" + malformed.reason + "): " + file.getFullPathName()};
    }
}

// Loads the one sound the render uses. parse() has made sure that at most one of the three choices
// is set, so the order of the tests does not hide a clash.
void chooseSound(NimbraProcessor& processor, const Options& options)
{
    if (options.soundFile != juce::File())
    {
        if (!processor.readPatch(options.soundFile))
            throw Failure{"cannot read sound file: " + options.soundFile.getFullPathName()};
        return;
    }
    const auto index =
        options.soundName ? soundByName(*options.soundName) : options.soundIndex.value_or(defaultSound);
    processor.factory(index);
}

// A bar on the terminal, drawn only once the render has taken a moment; quick renders stay quiet.
class Progress
{
public:
    // The total must be above zero, since update() divides by it. render() creates this object
    // only after refusing an empty render.
    explicit Progress(double seconds) : total(seconds), terminal(isatty(STDERR_FILENO) != 0) {}

    void update(double done)
    {
        const int percent = static_cast<int>(100.0 * done / total);
        // Redraws only when the whole percentage changes, so at most about a hundred lines are
        // written however many blocks there are. Nothing is drawn when stderr is redirected.
        if (!terminal || percent == last ||
            juce::Time::getMillisecondCounterHiRes() - started < progressAfterSeconds * 1000.0)
            return;
        last = percent;
        constexpr int width = 40;
        const int filled = width * percent / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f / %.1f s",
                     juce::String::repeatedString("#", filled).toRawUTF8(),
                     juce::String::repeatedString(" ", width - filled).toRawUTF8(), percent, done, total);
        std::fflush(stderr);
    }

    void finish() const
    {
        // last stays at -1 until a bar has been drawn. The escape sequence clears the bar's line,
        // so that the next message does not run into it.
        if (last >= 0)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    double total;
    bool terminal;
    double started = juce::Time::getMillisecondCounterHiRes();
    // The percentage last drawn, or -1 for none.
    int last = -1;
};

// Fills midi with the events that fall in the block beginning at sample start. next is kept by the
// caller between calls and only moves forward, so blocks must be requested in order, without gaps.
void addBlockEvents(const Phrase& phrase, int& next, juce::int64 start, int samples, double rate,
                    juce::MidiBuffer& midi)
{
    midi.clear();
    for (; next < phrase.events.getNumEvents(); ++next)
    {
        const auto& message = phrase.events.getEventPointer(next)->message;
        // Turns seconds into a sample offset within the block. At 48000 Hz an event at 0.0125 s is
        // sample 600: with blocks of 512 it is left waiting by the first block (600 >= 512) and
        // placed at 600 - 512 = 88 in the second.
        const auto position = static_cast<juce::int64>(std::llround(message.getTimeStamp() * rate)) - start;
        if (position >= samples)
            break;
        midi.addEvent(message, static_cast<int>(juce::jmax<juce::int64>(0, position)));
    }
}

// Returns null if the file cannot be opened or the format is refused. 32 bits gives float samples
// and 24 bits integers.
std::unique_ptr<juce::AudioFormatWriter> openWriter(const juce::File& file, const Options& options)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), options.rate, 2, options.bits, {}, 0));
    // The writer deletes the stream itself, so keeping it here as well would delete it twice. If
    // no writer was made, the stream is still held here and is closed on return.
    if (writer != nullptr)
        static_cast<void>(stream.release()); // the writer owns it now
    return writer;
}

// Reads all input and checks the length before it creates any file, then renders block by block
// into a temporary file and moves that into place as the last step. Errors leave as a Failure, and
// the destructors on the way out remove the unfinished file.
void render(const Options& options)
{
    if (options.out.isDirectory())
        throw Failure{"the output is a folder: " + options.out.getFullPathName()};
    const auto phrase = readMidi(options.midi);

    NimbraProcessor processor;
    chooseSound(processor, options);
    // A host would record the rate and block size on the processor before preparing it.
    // prepareToPlay() does not do so by itself, and code that asks the processor for its sample
    // rate depends on it.
    processor.setRateAndBufferSizeDetails(options.rate, options.block);
    processor.prepareToPlay(options.rate, options.block);

    const auto seconds = phrase.length + options.tail;
    // Length in stereo frames, rounded up so that a fraction of a sample is not lost. A phrase of
    // 12.5 s with a 10 s tail at 48000 Hz gives 22.5 * 48000 = 1,080,000.
    const auto total = static_cast<juce::int64>(std::ceil(seconds * options.rate));
    if (total <= 0)
        throw Failure{"nothing to render: the MIDI file is empty and the tail is 0 s"};
    if (seconds > maxPlainSeconds && !options.allowLong)
        throw Failure{"the render would last " + juce::String(seconds / 3600.0, 1) +
                      " hours; a render over an hour needs --allow-long"};
    if (phrase.notes == 0)
        std::fprintf(stderr, "render: warning: the MIDI file holds no notes; the render is silence\n");

    // Deleted on every way out unless moved into place.
    juce::TemporaryFile temporary(options.out, juce::TemporaryFile::useHiddenFile);
    // Declared after the temporary file so that it is destroyed first on an error: the file is
    // closed before it is deleted.
    auto writer = openWriter(temporary.getFile(), options);
    if (writer == nullptr)
        throw Failure{"cannot write " + options.out.getFullPathName()};

    // By default these signals end the process without running destructors, which would leave the
    // temporary file behind. From here on they only set the flag, and the loop below leaves
    // through an exception.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    juce::AudioBuffer<float> buffer(2, options.block);
    juce::MidiBuffer midi;
    Progress progress(seconds);
    int next = 0;
    for (juce::int64 start = 0; start < total; start += options.block)
    {
        if (interrupted != 0)
        {
            progress.finish();
            throw Failure{"interrupted; nothing written"};
        }
        // The last block is usually shorter: with 1000 frames and blocks of 512 the second one has
        // 488. This keeps the written length at exactly total.
        const auto samples = static_cast<int>(juce::jmin<juce::int64>(options.block, total - start));
        // Adjusts the length for a short last block while keeping the memory already allocated.
        // Old contents are not preserved.
        buffer.setSize(2, samples, false, false, true);
        addBlockEvents(phrase, next, start, samples, options.rate, midi);
        processor.processBlock(buffer, midi);
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, samples))
        {
            progress.finish();
            throw Failure{"cannot write " + options.out.getFullPathName() + " (disk full?)"};
        }
        progress.update(static_cast<double>(start + samples) / options.rate);
    }
    progress.finish();

    writer.reset(); // completes the header and closes the file
    // The last buffered bytes are written on closing, which reports no failure: check the size.
    const auto dataBytes = total * 2 * options.bits / 8;
    // The samples alone take total * 2 channels * bits / 8 bytes, 6,480,000 for the 22.5 s example
    // at 24 bits, and the header comes on top, so a smaller file has lost data. This is tested
    // before the move, so that an existing target is not replaced by a truncated file.
    if (temporary.getFile().getSize() < dataBytes || !temporary.overwriteTargetFileWithTemporary())
        throw Failure{"cannot write " + options.out.getFullPathName()};

    std::fprintf(stderr, "Rendered %.1f s of \"%s\" at %.0f Hz, %s stereo\n", seconds,
                 processor.soundName().toRawUTF8(), options.rate,
                 options.bits == 32 ? "32-bit float" : "24-bit");
    // Printed only once the file is in place, and the only output of a render on stdout, so a
    // script can capture the path.
    std::printf("%s\n", options.out.getFullPathName().toRawUTF8());
}

void printHelp()
{
    // Supplies the default values shown in the table, and the limits come from the same constants
    // parse() uses, which keeps the help in step with the program.
    const Options defaults;
    struct Row
    {
        const char* option;
        juce::String meaning, fallback;
    };
    const auto sounds = static_cast<int>(nimbra::bank().size());
    const Row rows[] = {
        {"--midi FILE", "the standard MIDI file to play", "required"},
        {"--out FILE", "the WAV file to write", "required"},
        {"--sound INDEX", "factory sound by number, 0 to " + juce::String(sounds - 1),
         juce::String(defaultSound)},
        {"--sound-name NAME", "factory sound by name, in any letter case", {}},
        {"--sound-file FILE", "a sound file saved by the instrument", {}},
        {"--rate HZ", "sample rate, " + juce::String(minRate) + " to " + juce::String(maxRate),
         juce::String(defaults.rate) + " Hz"},
        {"--block SAMPLES", "block size, 1 to " + juce::String(maxBlock), juce::String(defaults.block)},
        {"--tail SECONDS", "time rendered after the last MIDI event, 0 to " + juce::String(maxTail),
         juce::String(defaults.tail) + " s"},
        {"--bits 24|32", "24-bit integer or 32-bit float samples", juce::String(defaults.bits) + "-bit"},
        {"--allow-long", "allow a render longer than " + juce::String(maxPlainSeconds / 3600.0) + " hour",
         "off"},
        {"--list-sounds", "print the factory sounds and exit", {}},
        {"-h, --help", "print this help and exit", {}},
    };
    int option = 0, meaning = 0;
    for (const auto& row : rows)
    {
        // A first pass over the rows finds the widest entry of each column. The printing pass
        // needs both widths before its first line.
        option = std::max(option, corvane::displayWidth(row.option));
        meaning = std::max(meaning, corvane::displayWidth(row.meaning));
    }
    const auto line = [&](const juce::String& a, const juce::String& b, const juce::String& c)
    {
        // Two extra columns separate the fields. trimEnd() drops the padding left behind when a
        // row has no default.
        const auto text = corvane::padded(a, option + 2) + corvane::padded(b, meaning + 2) + c;
        std::printf("  %s\n", text.trimEnd().toRawUTF8());
    };
    std::printf("usage: render --midi IN.mid --out OUT.wav [options]\n"
                "       render --list-sounds\n\n"
                "Plays a MIDI file through the instrument, as a new instance, into a WAV file.\n\n");
    line("option", "", "default");
    for (const auto& row : rows)
        line(row.option, row.meaning, row.fallback);
    std::printf("\nfiles:\n"
                "  --midi        standard MIDI files (.mid, .midi) of format 0, 1 or 2, up to %d MB: every\n"
                "                track and channel\n"
                "  --out         WAV, stereo (written whatever the extension; .wav is usual)\n"
                "  --sound-file  sound files (.rq58, .mnimbra)\n\n"
                "exit code: 0 written, 1 a file could not be read or written, 2 a wrong option\n",
                static_cast<int>(maxMidiBytes / (1024 * 1024)));
}

// Number, family and name, the columns as wide as their widest entry on a terminal.
void listSounds()
{
    const auto& sounds = nimbra::bank();
    int family = 0;
    for (const auto& sound : sounds)
        family = std::max(family, corvane::displayWidth(juce::CharPointer_UTF8(sound.family)));
    // The digits of the highest index, not of the count: 100 sounds end at 99 and need two. The
    // sounds must not be empty for this to be a meaningful width.
    const int number = juce::String(static_cast<int>(sounds.size()) - 1).length();
    for (size_t i = 0; i < sounds.size(); ++i)
        std::printf("%*d  %s  %s\n", number, static_cast<int>(i),
                    corvane::padded(juce::CharPointer_UTF8(sounds[i].family), family).toRawUTF8(),
                    sounds[i].name);
}

} // namespace

int main(int argc, char** argv)
{
    // Sets up the framework for the processor and shuts it down again when it goes out of scope.
    // Declared outside the try block, it outlives everything render() creates, also when an
    // exception is thrown.
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        const auto options = parse(argc, argv);
        // Help is tested first, so it wins when --list-sounds is given as well.
        if (options.help)
            printHelp();
        else if (options.listSounds)
            listSounds();
        else
            render(options);
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "render: %s\n", failure.message.toRawUTF8());
        return failure.code;
    }
}
