// Renders a standard MIDI file through the instrument's processor into a stereo WAV file.
//
//   render --midi IN.mid --out OUT.wav [options]
//
//   --sound INDEX        factory sound by index (default 0)
//   --sound-name NAME    factory sound by name, case-insensitive
//   --sound-file FILE    a sound file (.rq58 or .mnimbra)
//   --rate HZ            sample rate, 22050 to 192000 (default 48000)
//   --block SAMPLES      block size, 1 to 16384 (default 512)
//   --tail SECONDS       time rendered after the last MIDI event, 0 to 900 (default 10)
//   --bits 24|32         24-bit integer or 32-bit float samples (default 24)
//   --list-sounds        print the factory sounds and exit
//
// The file is written next to the target under a temporary name and moved into place only
// once complete; on any error, or when interrupted, nothing is left behind. The output path
// is printed on stdout at the end, the rest goes to stderr. Exit code: 0 written, 1 a file
// could not be read or written, 2 a wrong option.

#include "FactorySounds.h"
#include "Processor.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace
{

constexpr double minRate = 22050.0, maxRate = 192000.0;
constexpr int maxBlock = 16384;
constexpr double maxTail = 900.0;
constexpr double progressAfterSeconds = 1.0; // of waiting; shorter renders finish before a bar helps

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int)
{
    interrupted = 1;
}

struct Options
{
    juce::File midi, out, soundFile;
    std::optional<int> soundIndex;
    std::optional<juce::String> soundName;
    double rate = 48000.0;
    int block = 512;
    double tail = 10.0;
    int bits = 24;
    bool listSounds = false;
    bool help = false;
};

constexpr const char* usage =
    "usage: render --midi IN.mid --out OUT.wav [--sound INDEX | --sound-name NAME | "
    "--sound-file FILE] [--rate HZ] [--block SAMPLES] [--tail SECONDS] [--bits 24|32] "
    "[--list-sounds]";

// One-line failure: the message goes to stderr and the program exits with `code`.
struct Failure
{
    juce::String message;
    int code = 1;
};

constexpr int usageError = 2;

double number(const juce::String& option, const juce::String& text, double low, double high)
{
    const auto trimmed = text.trim();
    const bool numeric = trimmed.isNotEmpty() && trimmed.containsOnly("0123456789.-+eE");
    const auto value = trimmed.getDoubleValue();
    if (!numeric || !(value >= low && value <= high))
        throw Failure{option + " must be a number from " + juce::String(low) + " to " + juce::String(high) +
                          ", not \"" + text + "\"",
                      usageError};
    return value;
}

int integer(const juce::String& option, const juce::String& text, int low, int high)
{
    const auto value = number(option, text, low, high);
    if (value != std::floor(value))
        throw Failure{option + " must be a whole number, not \"" + text + "\"", usageError};
    return static_cast<int>(value);
}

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
            continue;
        }
        static const juce::StringArray valued{"--midi", "--out",   "--sound", "--sound-name", "--sound-file",
                                              "--rate", "--block", "--tail",  "--bits"};
        if (!valued.contains(option))
            throw Failure{(option.startsWith("-") ? "unknown option " : "unknown argument ") + option,
                          usageError};
        if (i + 1 >= argc)
            throw Failure{option + " needs a value", usageError};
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
    if (options.listSounds || options.help)
        return options;
    if (options.midi == juce::File())
        throw Failure{"no MIDI file given (--midi IN.mid)", usageError};
    if (options.out == juce::File())
        throw Failure{"no output file given (--out OUT.wav)", usageError};
    const int choices = (options.soundIndex ? 1 : 0) + (options.soundName ? 1 : 0) +
                        (options.soundFile != juce::File() ? 1 : 0);
    if (choices > 1)
        throw Failure{"choose one of --sound, --sound-name and --sound-file", usageError};
    return options;
}

int soundByName(const juce::String& name)
{
    const auto& sounds = nimbra::bank();
    for (size_t i = 0; i < sounds.size(); ++i)
        if (name.trim().equalsIgnoreCase(sounds[i].name))
            return static_cast<int>(i);
    throw Failure{"no factory sound is named \"" + name + "\" (--list-sounds shows them)", usageError};
}

// Every track merged, in seconds; meta events (tempo, names, end of track) only extend the length.
struct Phrase
{
    juce::MidiMessageSequence events;
    double length = 0.0;
};

Phrase readMidi(const juce::File& file)
{
    if (file.isDirectory())
        throw Failure{"the MIDI file is a folder: " + file.getFullPathName()};
    if (!file.existsAsFile())
        throw Failure{"MIDI file not found: " + file.getFullPathName()};
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        throw Failure{"cannot read MIDI file: " + file.getFullPathName()};
    juce::MidiFile midi;
    if (!midi.readFrom(stream, true) || midi.getNumTracks() == 0)
        throw Failure{"not a standard MIDI file: " + file.getFullPathName()};
    midi.convertTimestampTicksToSeconds();

    Phrase phrase;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack(track))
        {
            const auto& message = holder->message;
            phrase.length = juce::jmax(phrase.length, message.getTimeStamp());
            if (!message.isMetaEvent() && !message.isSysEx())
                phrase.events.addEvent(message);
        }
    phrase.events.sort();
    if (!std::isfinite(phrase.length) || phrase.length < 0.0)
        throw Failure{"the MIDI file's timing cannot be read: " + file.getFullPathName()};
    return phrase;
}

void chooseSound(NimbraProcessor& processor, const Options& options)
{
    if (options.soundFile != juce::File())
    {
        if (!processor.readPatch(options.soundFile))
            throw Failure{"cannot read sound file: " + options.soundFile.getFullPathName()};
        return;
    }
    const auto index = options.soundName ? soundByName(*options.soundName) : options.soundIndex.value_or(0);
    processor.factory(index);
}

// A bar on the terminal, drawn only once the render has taken a moment; quick renders stay quiet.
class Progress
{
public:
    explicit Progress(double seconds) : total(seconds), terminal(isatty(STDERR_FILENO) != 0) {}

    void update(double done)
    {
        const int percent = static_cast<int>(100.0 * done / total);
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
        if (last >= 0)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    double total;
    bool terminal;
    double started = juce::Time::getMillisecondCounterHiRes();
    int last = -1;
};

void addBlockEvents(const Phrase& phrase, int& next, juce::int64 start, int samples, double rate,
                    juce::MidiBuffer& midi)
{
    midi.clear();
    for (; next < phrase.events.getNumEvents(); ++next)
    {
        const auto& message = phrase.events.getEventPointer(next)->message;
        const auto position = static_cast<juce::int64>(std::llround(message.getTimeStamp() * rate)) - start;
        if (position >= samples)
            break;
        midi.addEvent(message, static_cast<int>(juce::jmax<juce::int64>(0, position)));
    }
}

std::unique_ptr<juce::AudioFormatWriter> openWriter(const juce::File& file, const Options& options)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), options.rate, 2, options.bits, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

void render(const Options& options)
{
    if (options.out.isDirectory())
        throw Failure{"the output is a folder: " + options.out.getFullPathName()};
    const auto phrase = readMidi(options.midi);

    NimbraProcessor processor;
    chooseSound(processor, options);
    processor.setRateAndBufferSizeDetails(options.rate, options.block);
    processor.prepareToPlay(options.rate, options.block);

    const auto seconds = phrase.length + options.tail;
    const auto total = static_cast<juce::int64>(std::ceil(seconds * options.rate));
    if (total <= 0)
        throw Failure{"nothing to render: the MIDI file is empty and the tail is 0 s"};

    // Deleted on every way out unless moved into place.
    juce::TemporaryFile temporary(options.out, juce::TemporaryFile::useHiddenFile);
    auto writer = openWriter(temporary.getFile(), options);
    if (writer == nullptr)
        throw Failure{"cannot write " + options.out.getFullPathName()};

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
        const auto samples = static_cast<int>(juce::jmin<juce::int64>(options.block, total - start));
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
    if (temporary.getFile().getSize() < dataBytes || !temporary.overwriteTargetFileWithTemporary())
        throw Failure{"cannot write " + options.out.getFullPathName()};

    std::fprintf(stderr, "Rendered %.1f s of \"%s\" at %.0f Hz, %s stereo\n", seconds,
                 processor.soundName().toRawUTF8(), options.rate,
                 options.bits == 32 ? "32-bit float" : "24-bit");
    std::printf("%s\n", options.out.getFullPathName().toRawUTF8());
}

void listSounds()
{
    const auto& sounds = nimbra::bank();
    for (size_t i = 0; i < sounds.size(); ++i)
        std::printf("%3d  %-14s  %s\n", static_cast<int>(i), sounds[i].family, sounds[i].name);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        const auto options = parse(argc, argv);
        if (options.help)
            std::printf("%s\n", usage);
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
