// Real-time factor of the engine: seconds of audio rendered per second of CPU time on
// one core, at 48 kHz in 512-sample blocks. Run: build/benchmarks/NimbraBenchmarks
// --benchmark_filter=Engine

#include "Engine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A factory-like pad with every effect of the chain switched on.
nimbra::Vector everyEffectOn()
{
    auto v = nimbra::defaults();
    v[nimbra::row::echo] = 30.0f;
    v[nimbra::row::space] = 55.0f;
    v[nimbra::row::roomMix] = 28.0f;
    v[nimbra::row::chorusMix] = 45.0f;
    v[nimbra::row::satMix] = 30.0f;
    v[nimbra::row::flangerMix] = 25.0f;
    v[nimbra::row::orbitDepth] = 35.0f;
    return v;
}

void renderEngine(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    // The engine holds several seconds of delay lines; keep it off the stack.
    auto engine = std::make_unique<nimbra::Engine>();
    const auto vector = everyEffectOn();
    engine->prepare(rate, vector, 0.0f);
    for (int i = 0; i < voices; ++i)
        engine->noteOn(i % 16, 36 + 2 * i, 0.8f, i, 1);

    std::array<float, block> left{}, right{};
    for (int i = 0; i < 200; ++i) // past the first chunks, delay lines in use
    {
        engine->parameters(vector, 0.0f);
        engine->render(left.data(), right.data(), block);
    }
    for (auto _ : state)
    {
        engine->parameters(vector, 0.0f);
        engine->render(left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    if (engine->voicesInUse() != voices)
        state.SkipWithError("voices ended during the measurement");
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                    benchmark::Counter::kIsRate);
}

// The effect chain alone: voices ended, the tail of echo, space and hall still running.
void renderTail(benchmark::State& state)
{
    auto engine = std::make_unique<nimbra::Engine>();
    auto vector = everyEffectOn();
    vector[nimbra::row::fall] = 0.3f; // the voices end quickly
    // A clocked 12 s echo with long repeats keeps the tail going.
    vector[nimbra::row::echoTime] = 12000.0f;
    vector[nimbra::row::feedback] = 82.0f;
    engine->prepare(rate, vector, 0.0f);
    for (int i = 0; i < 8; ++i)
        engine->noteOn(0, 48 + 3 * i, 0.8f, i, 1);
    std::array<float, block> left{}, right{};
    for (int i = 0; i < 100; ++i)
    {
        if (i == 20)
            for (int k = 0; k < 8; ++k)
                engine->releaseTrigger(0, k, 1);
        engine->parameters(vector, 0.0f);
        engine->render(left.data(), right.data(), block);
    }
    if (engine->voicesInUse() != 0)
        state.SkipWithError("voices still sounding");
    for (auto _ : state)
    {
        engine->parameters(vector, 0.0f);
        engine->render(left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    if (left[block - 1] == 0.0f && right[block - 1] == 0.0f)
        state.SkipWithError("the tail ended during the measurement");
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                    benchmark::Counter::kIsRate);
}
} // namespace

// range(0) = held voices; 0 is the idle engine (no notes, no tail).
BENCHMARK(renderEngine)->Name("Engine/everyEffectOn/voices")->Arg(24)->Arg(8)->Arg(1)->Arg(0);
BENCHMARK(renderTail)->Name("Engine/everyEffectOn/tailOnly");
