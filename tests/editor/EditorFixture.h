#pragma once

// Shared set-up of the editor tests: a processor with its editor on the (virtual) desktop,
// renders to images, and the probe that reaches the editor's controls.

#include "Editor.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <memory>

struct EditorProbe
{
    static LibraryPanel& library(NimbraEditor& e) { return e.library; }
    static corvane::InstrumentAbout& about(NimbraEditor& e) { return e.about; }
    static juce::Button& aboutClose(corvane::InstrumentAbout& a) { return a.closeButton; }
    static juce::ComboBox& soundMenu(NimbraEditor& e) { return e.soundMenu; }
    static juce::MidiKeyboardComponent& keyboard(NimbraEditor& e) { return e.keyboard; }
    static juce::ComboBox& modulePairs(NimbraEditor& e) { return e.modulePairSelector; }
    static juce::TextButton& tab(NimbraEditor& e, int i) { return e.tabs[(size_t)i]; }
    static NimbraEditor::Dial& dial(NimbraEditor& e, int i) { return e.dials.dial(static_cast<size_t>(i)); }
    static NimbraEditor::Dial& clock(NimbraEditor& e) { return e.dials.clock(); }
    static juce::TextButton& button(NimbraEditor& e, const juce::String& text);
    static const juce::String& status(NimbraEditor& e) { return e.status; }
    static int statusTicks(NimbraEditor& e) { return e.statusTicks; }
    static int page(NimbraEditor& e) { return nimbra::ui::numberOf(e.page); }
    static const juce::Image& banner(NimbraEditor& e) { return e.banner; }
    static const juce::Array<juce::File>& userFiles(NimbraEditor& e) { return e.userFiles; }
    static juce::Label& readout(NimbraEditor& e) { return e.echoClockReadout; }
    static NimbraEditor::Flight& flight(NimbraEditor& e) { return e.flight; }
    static HarmonyPanel& harmony(NimbraEditor& e) { return e.harmonyPanel; }
    static SequencePanel& sequence(NimbraEditor& e) { return e.sequencePanel; }
    static PerformanceKeyboard& performanceKeyboard(NimbraEditor& e) { return e.keyboard; }
    static juce::Component& presets(NimbraEditor& e, int column) { return e.presetSelectors[(size_t)column]; }
    static NimbraEditor::Skin& skin(NimbraEditor& e) { return e.skin; }
    static NimbraEditor::FileDialog& fileDialog(NimbraEditor& e) { return e.fileDialog; }
    static nimbra::ui::LearnMenu& learnMenu(NimbraEditor& e) { return e.learnMenu; }
};

// The temporary home every editor test runs in (set before the framework starts).
juce::File testHome();
// Removes and recreates the application-data folders below the test home.
void clearUserFolders();

struct EditorHarness
{
    explicit EditorHarness(bool onDesktop = true);
    ~EditorHarness();

    juce::Image render(float scale = 1.0f);
    void resize(int width, int height);

    NimbraProcessor processor;
    std::unique_ptr<NimbraEditor> editor;
};

// Every visible child of `parent`, recursively, as window rectangles.
std::vector<juce::Component*> visibleControls(juce::Component& parent);
juce::Rectangle<float> windowBounds(juce::Component& editor, juce::Component& child);
// Runs the message loop for a while (the build permits no modal loops, so the framework's own
// dispatch loop is not available): window events, async messages, paints.
void pumpMessages(int milliseconds);
juce::Colour pixelAt(const juce::Image& image, float x, float y);
