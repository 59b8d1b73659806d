// Renders every factory sound through the plug-in's processor on one fixed phrase, measures its
// integrated loudness (EBU R128) and matches the trims to sound 0. Every sound is also rendered
// on the pattern phrase: a fresh instance's pattern on its internal clock at its own tempo, with
// no keys played. The pattern-ready sounds must come within 10 LU of the target there too.
//
//   loudness                 print the table
//   loudness --check         also exit with 1 if a matched sound is off target, silent or clips,
//                            or a pattern-ready sound is off target on the pattern phrase
//   loudness --write FILE    write the matched trims into FILE (Source/FactoryTrims.inc) and show
//                            the sounds at their new trims; rebuild, and run again if one is still
//                            off target (the limiter makes the level not quite linear in the trim)
//   loudness --tsv           print the table as tab-separated values
//   loudness --wav FOLDER    also write every rendering of both phrases to FOLDER for listening
//   loudness --jobs N        render on N threads (default: all cores)

#include "FactorySounds.h"
#include "Processor.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double toleranceLu = 1.0;
constexpr double patternToleranceLu = 10.0;
constexpr double arrivalInSteps = 0.25; // a pattern-ready sound arrives within this part of a step
constexpr float internalClock = 1.0f;   // index of "Internal" in the sequence clock choices
constexpr double silentLufs = -70.0;

struct Note
{
    double on, off; // seconds
    int key;
    int velocity;
};

// A held low chord with three melody notes over it; long enough for slow arrivals to reach
// full level, then the release and the first seconds of the tail.
constexpr Note heldNotes[] = {
    {0.0, 22.0, 48, 80}, {0.0, 22.0, 55, 80},  {0.0, 22.0, 60, 80},  {0.0, 22.0, 64, 80},
    {6.0, 10.0, 67, 90}, {11.0, 15.0, 72, 84}, {16.0, 20.0, 71, 84},
};
constexpr double phraseSeconds = 30.0;

enum class Phrase
{
    held,    // the notes above
    pattern, // the sequencer alone, as "Play pattern" starts it
};

struct Measurement
{
    double lufs = -HUGE_VAL;
    double peak = 0.0;
    bool finite = true;
    // Character, to check a sound against its name: the RMS frequency of the mid signal, the
    // side-to-mid energy and the loudness range (EBU Tech 3342).
    double brightnessHz = 0.0;
    double widthDb = -HUGE_VAL;
    double rangeLu = 0.0;
    // On the pattern phrase: how soon the first step's hit arrives, and the most voices heard.
    double arrivalMs = 0.0;
    int voices = 0;
};

// When the first hit of a pattern reaches its full level: the centre of the first 20 ms window
// (long enough for a period of the lowest partials) that comes within 3 dB of the loudest window
// of the first step (the ripple of beating partials stays well inside that), windows 1 ms apart.
class Arrival
{
public:
    explicit Arrival(double stepSeconds) : frames(static_cast<std::size_t>(stepSeconds * 1000.0)) {}

    void add(float left, float right)
    {
        if (frame >= frames.size())
            return;
        frames[frame] += static_cast<double>(left) * left + static_cast<double>(right) * right;
        if (++inFrame == frameLength)
        {
            inFrame = 0;
            ++frame;
        }
    }

    double milliseconds() const
    {
        std::vector<double> windows;
        for (std::size_t i = 0; i + windowFrames <= frames.size(); ++i)
            windows.push_back(std::accumulate(frames.begin() + static_cast<long>(i),
                                              frames.begin() + static_cast<long>(i + windowFrames), 0.0));
        const double loudest = windows.empty() ? 0.0 : *std::max_element(windows.begin(), windows.end());
        const double fullLevel = 0.5 * loudest; // 3 dB below
        for (std::size_t i = 0; i < windows.size() && loudest > 0.0; ++i)
            if (windows[i] >= fullLevel)
                return static_cast<double>(i) + 0.5 * windowFrames;
        return HUGE_VAL;
    }

private:
    static constexpr int frameLength = static_cast<int>(sampleRate / 1000.0);
    static constexpr std::size_t windowFrames = 20;
    std::vector<double> frames;
    std::size_t frame = 0;
    int inFrame = 0;
};

// The length of one step of the pattern that the processor holds, in seconds at its own tempo.
double stepSeconds(const NimbraProcessor& processor)
{
    const auto division =
        static_cast<std::size_t>(processor.tree.getRawParameterValue("seqDivision")->load());
    const double beats = nimbra::Sequence::lengths[std::min(division, nimbra::Sequence::lengths.size() - 1)];
    return beats * 60.0 / double(processor.tree.getRawParameterValue("seqTempo")->load());
}

// Energy sums of the mid and side signals; the first difference of a sine of frequency f has
// 4 sin^2(pi f / rate) times its energy, which gives an RMS frequency of the whole sound.
struct Character
{
    double mid = 0.0, difference = 0.0, side = 0.0, lastMid = 0.0;

    void add(float left, float right)
    {
        const double m = 0.5 * (static_cast<double>(left) + right),
                     s = 0.5 * (static_cast<double>(left) - right);
        mid += m * m;
        side += s * s;
        difference += (m - lastMid) * (m - lastMid);
        lastMid = m;
    }

    void result(Measurement& m) const
    {
        if (mid <= 0.0)
            return;
        const double ratio = std::min(1.0, std::sqrt(difference / mid) / 2.0);
        m.brightnessHz = sampleRate / juce::MathConstants<double>::pi * std::asin(ratio);
        m.widthDb = side > 0.0 ? 10.0 * std::log10(side / mid) : -HUGE_VAL;
    }
};

struct Meter
{
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
    ~Meter() { ebur128_destroy(&state); }
};

std::unique_ptr<juce::AudioFormatWriter> openWav(const juce::File& folder, std::size_t index, Phrase phrase)
{
    const auto name = juce::String(index).paddedLeft('0', 3) + " " +
                      juce::File::createLegalFileName(nimbra::bank()[index].name) +
                      (phrase == Phrase::pattern ? " pattern.wav" : ".wav");
    auto stream = folder.getChildFile(name).createOutputStream();
    if (stream == nullptr || !stream->setPosition(0))
        return nullptr;
    stream->truncate();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer != nullptr)
        static_cast<void>(stream.release()); // the writer owns the stream now
    return writer;
}

void addEvents(juce::MidiBuffer& midi, std::int64_t start)
{
    const auto sampleOf = [](double seconds)
    { return static_cast<std::int64_t>(std::llround(seconds * sampleRate)); };
    for (const auto& note : heldNotes)
    {
        const auto on = sampleOf(note.on) - start, off = sampleOf(note.off) - start;
        if (on >= 0 && on < blockSize)
            midi.addEvent(juce::MidiMessage::noteOn(1, note.key, static_cast<juce::uint8>(note.velocity)),
                          static_cast<int>(on));
        if (off >= 0 && off < blockSize)
            midi.addEvent(juce::MidiMessage::noteOff(1, note.key), static_cast<int>(off));
    }
}

// "Play pattern" pressed after the sound was chosen: the engine's parameter glide has settled
// (a new sound glides in over a few hundred milliseconds) and the internal clock starts.
void startPattern(NimbraProcessor& processor)
{
    constexpr double settleSeconds = 1.0;
    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer none;
    for (int done = 0; done < static_cast<int>(settleSeconds * sampleRate); done += blockSize)
        processor.processBlock(audio, none);
    processor.sequence.set("seqClock", internalClock);
}

// Renders sound `index` on a phrase at the given trim (the processor's trim for the sound, as
// the engine receives it with every block), and into a WAV file in `audition` when that is a
// folder.
Measurement render(int index, float trimDb, Phrase phrase, const juce::File& audition)
{
    NimbraProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    Measurement result;
    if (!processor.factory(index))
        return result;
    processor.title(nimbra::bank()[static_cast<std::size_t>(index)].name, index, trimDb);
    if (phrase == Phrase::pattern)
        startPattern(processor);

    Meter meter;
    Character character;
    Arrival arrival(stepSeconds(processor));
    std::unique_ptr<juce::AudioFormatWriter> wav;
    if (audition.isDirectory())
        wav = openWav(audition, static_cast<std::size_t>(index), phrase);
    juce::AudioBuffer<float> audio(2, blockSize);
    std::vector<float> interleaved(2 * blockSize);
    const auto total = static_cast<std::int64_t>(phraseSeconds * sampleRate);
    for (std::int64_t start = 0; start < total; start += blockSize)
    {
        juce::MidiBuffer midi;
        if (phrase == Phrase::held)
            addEvents(midi, start);
        processor.processBlock(audio, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = audio.getSample(c, i);
                result.finite = result.finite && std::isfinite(x);
                interleaved[static_cast<std::size_t>(2 * i + c)] = std::isfinite(x) ? x : 0.0f;
            }
            character.add(interleaved[static_cast<std::size_t>(2 * i)],
                          interleaved[static_cast<std::size_t>(2 * i + 1)]);
            arrival.add(interleaved[static_cast<std::size_t>(2 * i)],
                        interleaved[static_cast<std::size_t>(2 * i + 1)]);
        }
        result.voices = std::max(result.voices, processor.voicesInUse.load());
        ebur128_add_frames_float(meter.state, interleaved.data(), blockSize);
        if (wav != nullptr)
            wav->writeFromAudioSampleBuffer(audio, 0, blockSize);
    }
    ebur128_loudness_global(meter.state, &result.lufs);
    ebur128_loudness_range(meter.state, &result.rangeLu);
    character.result(result);
    result.arrivalMs = arrival.milliseconds();
    for (unsigned c = 0; c < 2; ++c)
    {
        double peak = 0.0;
        ebur128_sample_peak(meter.state, c, &peak);
        result.peak = std::max(result.peak, peak);
    }
    processor.releaseResources();
    return result;
}

struct Results
{
    std::vector<Measurement> held, pattern;
};

// Both phrases of every sound, the slow held phrases first.
Results renderAll(const std::vector<float>& trims, unsigned jobs, const juce::File& audition = {})
{
    const auto count = nimbra::bank().size();
    Results results{std::vector<Measurement>(count), std::vector<Measurement>(count)};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j)
        workers.emplace_back(
            [&]
            {
                for (auto job = next++; job < 2 * count; job = next++)
                {
                    const auto i = job % count;
                    const auto phrase = job < count ? Phrase::held : Phrase::pattern;
                    auto& into = phrase == Phrase::held ? results.held : results.pattern;
                    into[i] = render(static_cast<int>(i), trims[i], phrase, audition);
                }
            });
    for (auto& worker : workers)
        worker.join();
    return results;
}

bool isSilent(const Measurement& m)
{
    return !(m.lufs > silentLufs) || m.peak < 1.0e-4;
}
bool clips(const Measurement& m)
{
    return !m.finite || m.peak >= 1.0;
}

// The trims that bring every matched sound to the target, in whole thousandths of a dB as the
// table stores them; fixed trims stay.
std::vector<float> matchedTrims(const std::vector<float>& trims, const std::vector<Measurement>& results,
                                double target)
{
    std::vector<float> matched = trims;
    for (std::size_t i = 0; i < trims.size(); ++i)
        if (!nimbra::hasFixedTrim(i) && !isSilent(results[i]))
        {
            const double trim =
                std::clamp(trims[i] + target - results[i].lufs, static_cast<double>(nimbra::minTrimDb),
                           static_cast<double>(nimbra::maxTrimDb));
            matched[i] = static_cast<float>(std::round(trim * 1000.0) / 1000.0);
        }
    return matched;
}

bool writeTrims(const juce::File& file, const std::vector<float>& trims)
{
    const auto& sounds = nimbra::bank();
    juce::String text = "// Generated by `loudness --write` (tools/loudness.cpp); do not edit by hand.\n"
                        "// Loudness trims in dB, in bank order.\n";
    for (std::size_t i = 0; i < sounds.size(); ++i)
        text << juce::String(trims[i], 3) << "f, // " << juce::String(i) << " " << sounds[i].name << "\n";
    // The table is replaced only after a complete write.
    juce::TemporaryFile temporary(file);
    return temporary.getFile().replaceWithText(text, false, false, "\n") &&
           temporary.overwriteTargetFileWithTemporary();
}

// What is wrong with a sound on the held phrase, or an empty text.
const char* heldProblem(std::size_t index, const Measurement& m, double target)
{
    const bool offTarget = !nimbra::hasFixedTrim(index) && !(std::abs(m.lufs - target) <= toleranceLu);
    return isSilent(m) ? "SILENT" : clips(m) ? "CLIPS" : offTarget ? "OFF TARGET" : "";
}

// On the pattern phrase only the pattern-ready sounds have to arrive at once and reach the
// target; none may clip.
const char* patternProblem(std::size_t index, const Measurement& m, double target, double stepMs)
{
    if (clips(m))
        return "PATTERN CLIPS";
    if (!nimbra::isPatternReady(index))
        return "";
    return isSilent(m)                                          ? "PATTERN SILENT"
           : !(std::abs(m.lufs - target) <= patternToleranceLu) ? "PATTERN OFF TARGET"
           : !(m.arrivalMs <= arrivalInSteps * stepMs)          ? "ARRIVES LATE"
                                                                : "";
}

// Prints the table and returns the number of problems: sounds silent, clipping or off target.
int report(const std::vector<float>& trims, const Results& results, double target, double stepMs, bool tsv)
{
    const auto& sounds = nimbra::bank();
    int failures = 0;
    if (!tsv)
        std::printf("target %.2f LUFS (sound 0 at its trim), %g s phrase at %g Hz\n"
                    "pattern: a fresh instance's pattern on the internal clock for %g s, steps of %.1f ms;\n"
                    "pattern-ready sounds (*) within %.0f LU of the target, arriving within %.0f ms\n\n"
                    "  #  %-26s %-16s %8s %8s %6s %7s %7s %6s %6s %8s %7s %6s %6s %6s\n",
                    target, phraseSeconds, sampleRate, phraseSeconds, stepMs, patternToleranceLu,
                    arrivalInSteps * stepMs, "name", "family", "LUFS", "trim dB", "peak", "off LU", "RMS Hz",
                    "S/M dB", "LRA", "pattern", "off LU", "peak", "ms", "voices");
    for (std::size_t i = 0; i < sounds.size(); ++i)
    {
        const auto& m = results.held[i];
        const auto& p = results.pattern[i];
        const bool matched = !nimbra::hasFixedTrim(i);
        const bool ready = nimbra::isPatternReady(i);
        const char* held = heldProblem(i, m, target);
        const char* pattern = patternProblem(i, p, target, stepMs);
        failures += (*held != 0 ? 1 : 0) + (*pattern != 0 ? 1 : 0);
        if (tsv)
            std::printf(
                "%zu\t%s\t%d\t%.3f\t%.3f\t%.5f\t%.3f\t%.1f\t%.2f\t%.2f\t%d\t%.3f\t%.5f\t%.1f\t%.1f\t%d\n", i,
                sounds[i].name, matched ? 1 : 0, m.lufs, static_cast<double>(trims[i]), m.peak,
                m.lufs - target, m.brightnessHz, m.widthDb, m.rangeLu, ready ? 1 : 0, p.lufs, p.peak,
                p.brightnessHz, p.arrivalMs, p.voices);
        else
            std::printf(
                "%3zu  %-26s %-16s %8.2f %+8.3f %6.3f %+7.2f %7.0f %6.1f %6.1f %8.2f %+7.2f %6.3f %6.0f %6d"
                " %s %s%s%s\n",
                i, sounds[i].name, sounds[i].family, m.lufs, static_cast<double>(trims[i]), m.peak,
                m.lufs - target, m.brightnessHz, m.widthDb, m.rangeLu, p.lufs, p.lufs - target, p.peak,
                p.arrivalMs, p.voices, ready ? "*" : " ", held, pattern, matched ? "" : "fixed trim");
    }
    if (!tsv)
        std::printf("\n%d problems (silent, clipping, off target, arriving late)\n", failures);
    return failures;
}

struct Options
{
    bool check = false;
    bool tsv = false;
    juce::File writePath;
    juce::File audition;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--check")
            options.check = true;
        else if (arg == "--tsv")
            options.tsv = true;
        else if (arg == "--write" && i + 1 < argc)
            options.writePath = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else if (arg == "--wav" && i + 1 < argc)
            options.audition = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else if (arg == "--jobs" && i + 1 < argc)
            options.jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr, "usage: loudness [--check] [--tsv] [--write FILE] [--wav FOLDER] [--jobs N]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    std::vector<float> trims;
    for (const auto& sound : nimbra::bank())
        trims.push_back(sound.trimDb);
    if (options.audition != juce::File() && !options.audition.createDirectory())
    {
        std::fprintf(stderr, "could not create %s\n", options.audition.getFullPathName().toRawUTF8());
        return 1;
    }
    auto results =
        renderAll(trims, options.jobs, options.writePath == juce::File() ? options.audition : juce::File());
    const double target = results.held[0].lufs;

    if (options.writePath != juce::File())
    {
        if (isSilent(results.held[0]))
        {
            std::fprintf(stderr, "sound 0 is silent: no target to match\n");
            return 1;
        }
        trims = matchedTrims(trims, results.held, target);
        // The table then shows the sounds at their new trims.
        results = renderAll(trims, options.jobs, options.audition);
        if (!writeTrims(options.writePath, trims))
        {
            std::fprintf(stderr, "could not write %s\n", options.writePath.getFullPathName().toRawUTF8());
            return 1;
        }
        std::fprintf(stderr, "wrote %s\n", options.writePath.getFullPathName().toRawUTF8());
    }
    const double stepMs = 1000.0 * stepSeconds(NimbraProcessor{});
    const int failures = report(trims, results, target, stepMs, options.tsv);
    return options.check && failures > 0 ? 1 : 0;
}
