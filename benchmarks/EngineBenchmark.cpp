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
    v[16] = 30.0f; // echo
    v[20] = 55.0f; // space
    v[25] = 28.0f; // roomMix
    v[29] = 45.0f; // chorusMix
    v[33] = 30.0f; // satMix
    v[37] = 25.0f; // flangerMix
    v[41] = 35.0f; // orbitDepth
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
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

// range(0) = held voices; 0 is the idle engine (no notes, no tail).
BENCHMARK(renderEngine)->Name("Engine/everyEffectOn/voices")->Arg(24)->Arg(8)->Arg(1)->Arg(0);
