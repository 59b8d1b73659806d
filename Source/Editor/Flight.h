#pragma once

// The "Flight path" pad: X is spectrum, Y is drift, and with an orbit depth the path the
// engine's orbit travels around that point, with a marker at the orbit's current phase.
// Dragging sets both parameters as one host gesture each; the arrow keys nudge them in
// one-percent steps. Message thread only; the orbit phase is the engine's atomic.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace nimbra::ui
{

class Flight : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The pad edits `spectrum` and `drift` of the tree and shows the orbit of `orbitDepth`
    // at the phase the engine publishes.
    Flight(juce::AudioProcessorValueTreeState& tree, const std::atomic<float>& orbitPhase);
    ~Flight() override;

    // Repaints only when the point, the depth or the shown orbit phase changed.
    void refresh();
    // The plot, in local coordinates; values map into it with up as more drift.
    juce::Rectangle<float> plot() const;
    juce::Point<float> toPlot(float x, float y) const;
    // The closed path of the orbit around (x, y) at depth d (0..1), in plot coordinates.
    juce::Path orbitPath(float x, float y, float d) const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    static constexpr int orbitPoints = 96;
    // The plot's inset from the pad's edges: the title strip above, the value labels below.
    static constexpr float plotLeft = 15.0f, plotTop = 36.0f;
    static constexpr int plotMarginX = 30, plotMarginY = 66;
    // Presses in the title strip or the label strip start no drag.
    static constexpr float titleStrip = 30.0f, labelStrip = 24.0f;

private:
    void nudge(juce::RangedAudioParameter* parameter, float step);
    void paintGrid(juce::Graphics& g, juce::Rectangle<float> r) const;
    void paintOrbit(juce::Graphics& g, float x, float y) const;
    void paintHandle(juce::Graphics& g, float x, float y) const;
    void paintLabels(juce::Graphics& g, float x, float y) const;

    const std::atomic<float>& orbitPhase;
    juce::RangedAudioParameter* spectrumParameter;
    juce::RangedAudioParameter* driftParameter;
    float shownX = -1.0f, shownY = -1.0f, shownDepth = -1.0f, shownPhase = 0.0f;
    const std::atomic<float>* depthValue;
    bool dragging = false;
};

} // namespace nimbra::ui
