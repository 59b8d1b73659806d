// Painting cost of the playing surfaces, in the software renderer a host window uses on Linux.
// Counters: paints per second, and "cpu_per_s_at_12Hz", the CPU time each second costs when the
// editor's 12 Hz indicator update repaints what the benchmark paints on every tick.
// Run: build/benchmarks/NimbraBenchmarks --benchmark_filter=Panel

#include "HarmonyPanel.h"
#include "Processor.h"
#include "SequencePanel.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr double indicatorRate = 12.0;

// Components, fonts and the message thread need the framework up.
void framework()
{
    static juce::ScopedJuceInitialiser_GUI initialiser;
}

void addCounters(benchmark::State& state)
{
    state.counters["paints_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_per_s_at_12Hz"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / indicatorRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void paintKeyboard(benchmark::State& state)
{
    framework();
    NimbraProcessor processor;
    PerformanceKeyboard keyboard(processor);
    keyboard.setAvailableRange(0, 127);
    keyboard.setBounds(0, 0, 718, 62);
    keyboard.setKeyWidth(718.0f / 75.0f); // 75 white keys in the full range
    processor.soundingKeys[0].store(0x0000'0000'0004'2410ull);
    keyboard.refresh();
    juce::Image image(juce::Image::ARGB, 718, 62, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        keyboard.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(100, 40));
    }
    addCounters(state);
}
BENCHMARK(paintKeyboard)->Name("PanelKeyboard128Keys")->Unit(benchmark::kMicrosecond);

// A Steps page at its editor size, with its cells and an image to paint them into.
struct StepsPage
{
    StepsPage()
    {
        panel.setBounds(0, 0, 944, 248);
        for (auto* child : panel.getChildren())
            if (auto* cell = dynamic_cast<SequencePanel::Cell*>(child))
                cells.push_back(cell);
    }
    void paint(std::size_t index, juce::Graphics& g) const
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(cells[index]->getPosition());
        cells[index]->paintEntireComponent(g, false);
    }

    bool ready = (framework(), true); // before the components
    NimbraProcessor processor;
    nimbra::ui::FileDialog dialogs;
    SequencePanel panel{{processor, dialogs}};
    std::vector<SequencePanel::Cell*> cells;
    juce::Image image{juce::Image::ARGB, 944, 248, true};
};

void paintCells(benchmark::State& state)
{
    StepsPage page;
    for (auto _ : state)
    {
        juce::Graphics g(page.image);
        for (std::size_t i = 0; i < page.cells.size(); ++i)
            page.paint(i, g);
        benchmark::DoNotOptimize(page.image.getPixelAt(30, 70));
    }
    addCounters(state);
}
BENCHMARK(paintCells)->Name("PanelSequence32Cells")->Unit(benchmark::kMicrosecond);

// One indicator tick of an open Steps page while a pattern plays: the playhead moves one
// step, refresh() compares all 32 cells, and the two cells that changed are painted.
void playingTick(benchmark::State& state)
{
    StepsPage page;
    std::size_t step = 0;
    for (auto _ : state)
    {
        const auto previous = step;
        step = (step + 1) % 16;
        page.processor.sequence.currentStep.store(static_cast<int>(step));
        page.panel.refresh();
        juce::Graphics g(page.image);
        page.paint(previous, g);
        page.paint(step, g);
        benchmark::DoNotOptimize(page.image.getPixelAt(30, 70));
    }
    addCounters(state);
}
BENCHMARK(playingTick)->Name("PanelStepsPlayingTick")->Unit(benchmark::kMicrosecond);

} // namespace
