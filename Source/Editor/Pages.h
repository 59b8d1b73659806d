#pragma once

// The editor's five pages and the dials of its three sound pages: which sound parameter each
// dial position shows, where the dials sit, and the group panels and traces drawn behind
// them. The dials are children of the editor window (this class owns them and places them
// in the window's design space), so the window's focus order and accessibility see them as
// its own controls. Message thread only.

#include "Controls.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace nimbra::ui
{

// In tab order; a page's number is its tab's (component ID "tab" + number).
enum class Page
{
    layers,
    motion,
    space,
    chords,
    steps
};

constexpr int numPages = 5;
inline constexpr std::array<const char*, numPages> pageNames{"Layers", "Motion", "Space", "Chords", "Steps"};

constexpr int numberOf(Page page)
{
    return static_cast<int>(page);
}

// The page of a tab number, clamped to the five pages.
constexpr Page pageOf(int number)
{
    return static_cast<Page>(number < 0 ? 0 : number >= numPages ? numPages - 1 : number);
}

// The pages that show eight sound dials in two groups of four.
constexpr bool showsDials(Page page)
{
    return page == Page::layers || page == Page::motion || page == Page::space;
}

class DialPages
{
public:
    static constexpr int dialsPerPage = 8;
    static constexpr int numEffectPairs = 3;
    // The echo clock control comes after the sound dials wherever they are counted.
    static constexpr int clockIndex = static_cast<int>(numSounds);
    // Traces are this many points (pixels) wide.
    static constexpr int traceWidth = 171;
    // The design-space strip that holds the four traces of the Layers and Motion pages.
    static inline const juce::Rectangle<int> traceStrip{16, 293, 948, 49};

    // Builds the 42 sound dials and the echo clock control, attached to `tree`.
    explicit DialPages(juce::AudioProcessorValueTreeState& tree);
    // Adds every dial and its caption (`master` has none) to the window, in row order.
    void addTo(juce::Component& window);

    Dial& dial(std::size_t row) { return dials[row]; }
    Dial& clock() { return clockDial; }

    // The sound row that dial position 0..7 of a sound page shows; `effectPair` selects the
    // Space page's pair of effect modules.
    static std::size_t dialAt(Page page, int effectPair, int position);
    // The effect module of the Space page's dial group 0 (left) or 1 (right) on `effectPair`.
    static Effect moduleIn(int effectPair, int group);
    // Whether the pair shows the echo, beside which the echo clock control sits.
    static bool showsEcho(int effectPair) { return moduleIn(effectPair, 0) == Effect::echo; }

    // Shows the dials of `page` (none on Chords and Steps), `master` and `orbitDepth` always,
    // and the echo clock control on the Space page's echo pair.
    void show(Page page, int effectPair);
    // Places the dials of `page` and the echo clock control in the window's design space.
    void layout(Page page, int effectPair);
    // The group panels behind the dials, their titles, and the Layers and Motion traces.
    void paint(juce::Graphics& g, Page page, int effectPair, const Vector& values) const;
    // The dial sliders of the sound pages in reading order: each position across the pages,
    // the echo clock after the second.
    std::vector<juce::Component*> focusOrder();

    // Point i (0..170) of trace `which` (0, 1) of the Layers or Motion page, from -0.9 to 0.9
    // around its baseline.
    static float traceValue(Page page, int which, const Vector& vector, int i);
    static void drawTrace(juce::Graphics& g, Page page, int which, int x, const Vector& vector);

    // Called when a value that a trace draws changed.
    std::function<void()> onTracedValueChange;

private:
    void setUp(int index, juce::AudioProcessorValueTreeState& tree);

    std::array<Dial, numSounds> dials;
    Dial clockDial;
};

} // namespace nimbra::ui
