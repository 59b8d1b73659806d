// Real-time factor of the whole processor as a host runs it, at 48 kHz with every effect on:
// held voices in blocks of 32 and of 512 samples, so the cost of a block's own work shows
// beside the cost of its samples. Run: build/benchmarks/NimbraBenchmarks
// --benchmark_filter=Processor

#include "Processor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;

// The engine benchmark's settings on top of the first factory sound.
constexpr std::pair<const char*, float> everyEffectOn[]{
    {"echo", 30.0f},   {"space", 55.0f},      {"roomMix", 28.0f},   {"chorusMix", 45.0f},
    {"satMix", 30.0f}, {"flangerMix", 25.0f}, {"orbitDepth", 35.0f}};

void processBlocks(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    auto processor = std::make_unique<NimbraProcessor>();
    for (const auto& [id, value] : everyEffectOn)
    {
        auto* parameter = processor->tree.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    processor->setPlayConfigDetails(0, 2, rate, block);
    processor->prepareToPlay(rate, block);

    juce::AudioBuffer<float> audio(2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < voices; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 2 * i, 0.8f), 0);
    processor->processBlock(audio, midi);
    for (int i = 0; i < 48000 / block; ++i) // past the first second: delay lines in use
        processor->processBlock(audio, midi);

    for (auto _ : state)
    {
        processor->processBlock(audio, midi);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    if (processor->voicesInUse.load() != voices)
        state.SkipWithError("voices ended during the measurement");
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                    benchmark::Counter::kIsRate);
}
} // namespace

// Arguments: held voices, samples per block.
BENCHMARK(processBlocks)
    ->Name("Processor/everyEffectOn/voicesAndBlock")
    ->Args({24, 512})
    ->Args({24, 32})
    ->Args({1, 512})
    ->Args({1, 32});
