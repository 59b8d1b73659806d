// Editor costs on the message thread: a full paint of the window at two sizes, the trace
// strip a dial change repaints, and the library filter over 5,000 user files. Run:
// build/benchmarks/NimbraBenchmarks
// --benchmark_filter=editor (a display is not needed: nothing goes on screen).

#include "Editor.h"
#include "LibraryPanel.h"
#include "Processor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorFullPaint(benchmark::State& state)
{
    NimbraProcessor processor;
    NimbraEditor editor(processor);
    const int width = static_cast<int>(state.range(0));
    editor.setSize(width, juce::roundToInt(width * 660.0 / 980.0));
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
    state.counters["paints/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One 12 Hz tick of an open editor while a chord plays: the indicator update and the paint of
// the regions it dirtied (the moving meters and voice count).
void editorTickWithChord(benchmark::State& state)
{
    NimbraProcessor processor;
    NimbraEditor editor(processor);
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto output = juce::Rectangle<float>(750, 546, 230, 114)
                            .transformedBy(editor.layoutTransform())
                            .getSmallestIntegerContainer();
    float level = 0.5f;
    for (auto _ : state)
    {
        level = level > 0.4f ? 0.2f : 0.6f; // meters that move every tick
        processor.peakLeft.store(level);
        processor.peakRight.store(level * 0.8f);
        processor.voicesInUse.store(level > 0.4f ? 9 : 12);
        editor.updateIndicators();
        juce::Graphics g(image);
        g.reduceClipRegion(output);
        editor.paintEntireComponent(g, true);
    }
    // CPU share of one core at 12 ticks a second: 1200 / ticks per second, in percent.
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The repaint a dial of the first two pages causes: the strip with both traces, at 1120 px.
void editorTraceStrip(benchmark::State& state)
{
    NimbraProcessor processor;
    NimbraEditor editor(processor);
    editor.showPage(static_cast<int>(state.range(0)));
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto strip = juce::Rectangle<float>(16, 293, 948, 49)
                           .transformedBy(editor.layoutTransform())
                           .getSmallestIntegerContainer()
                           .expanded(1);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(strip);
        editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(strip.getX(), strip.getY()));
    }
}

void editorLibraryFilter(benchmark::State& state)
{
    const auto storage =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("nimbra-bench-stars");
    LibraryPanel panel(storage);
    juce::Array<juce::File> files;
    for (int i = 0; i < 5000; ++i)
        files.add(storage.getSiblingFile("sounds").getChildFile("Glass study " + juce::String(i) + ".rq58"));
    panel.refresh(files);
    panel.search.setText("glass ice", false);
    for (auto _ : state)
    {
        panel.filter();
        benchmark::DoNotOptimize(panel.getNumRows());
    }
    state.counters["rows"] = static_cast<double>(panel.getNumRows());
}
} // namespace

BENCHMARK(editorFullPaint)->Arg(1120)->Arg(1764)->Unit(benchmark::kMillisecond);
BENCHMARK(editorTickWithChord)->Unit(benchmark::kMicrosecond);
BENCHMARK(editorTraceStrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(editorLibraryFilter)->Unit(benchmark::kMillisecond);

// The framework must be shut down before static destruction begins, so the runner gets a
// main of its own that brackets every benchmark with it (the library's default main is then
// not linked).
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
