#pragma once

// The "Chords" page and the on-screen keyboard. Message-thread components: pad notes reach
// the audio thread through the processor's thread-safe keyboard states, everything else
// through the parameter tree. Each sees only the parts of the processor its Context names.

#include "Editor/Controls.h"
#include "Editor/FileDialog.h"
#include "Harmony.h"
#include "Mpe.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class NimbraProcessor;

// Edits the harmony parameters, plays and latches the eight pads, loads progressions and
// chord-bank files, and sets the tone gaps on its "timing" page.
class HarmonyPanel : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    // The harmony parameters, the mapper's progressions and banks, the pads' keyboard state,
    // the sound folder, beside which the bank dialogs open, and the launcher that opens them.
    // Taken from the processor that owns them, where the editor defines it.
    struct Context
    {
        Context(NimbraProcessor& processor, const nimbra::ui::FileDialog& dialogs);
        juce::AudioProcessorValueTreeState& tree;
        nimbra::Harmony& harmony;
        juce::MidiKeyboardState& pads;
        juce::File soundFolder;
        const nimbra::ui::FileDialog& dialogs;
        // Loads a scale and a mapping (either may be File(); both: twelve equal steps) and
        // returns the one-line reason for a refusal, else nothing; the tuning's name.
        std::function<std::string(const juce::File&, const juce::File&)> loadTuning;
        std::function<std::string()> tuningName;
        // Per-note expression: the settings, the switch and where a note's timbre acts.
        std::function<nimbra::MpeSettings()> expression;
        std::function<void(bool)> switchExpression;
        std::function<void(nimbra::TimbreTarget)> setTimbre;
    };

    explicit HarmonyPanel(const Context& context);
    ~HarmonyPanel() override;

    // Cheap when nothing changed: compares a 26-value snapshot of the harmony settings and the
    // expression settings.
    void refresh();
    void showTiming(bool timing);
    bool showsTiming() const { return timingPage; }
    // Stops every pad note this panel started; the editor calls it on page changes.
    void releasePads();
    void fileBank(bool save);
    juce::String status() const { return statusLabel.getText(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    static constexpr float padVelocity = 0.78f;
    static constexpr int padChannel = 1;

private:
    using Snapshot = std::array<int, nimbra::Harmony::numChoices + 2 * nimbra::Harmony::numPads>;

    void build();
    void buildGaps();
    void buildChoices();
    void buildPadEditor();
    void buildButtons();
    void buildExpression();
    void showExpression(const nimbra::MpeSettings& settings);
    void padStateChanged(int pad);
    void showPad(int pad);
    void selectEditPad(int id);
    void bankDone(const juce::File& file, bool ok);
    void openTuning();
    // A scale, a mapping or both; shows the scale's name or why the files were refused.
    void tuningDone(const juce::File& scale, const juce::File& mapping);
    Snapshot takeSnapshot() const;
    void endSliderDrags();

    Context context;
    // The snapshot's parameters: the ten choices, then the pad degrees and the pad shapes.
    std::array<const std::atomic<float>*, std::tuple_size<Snapshot>::value> watched{};
    juce::TextButton timingButton{"Timing >"};
    std::array<nimbra::ui::MenuSlider, nimbra::Harmony::numGaps> gapSliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>,
               nimbra::Harmony::numGaps>
        gapAttachments;
    std::array<bool, nimbra::Harmony::numGaps> gapDragging{};
    std::array<juce::ComboBox, 8> choiceBoxes;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>, 8> choiceAttachments;
    juce::ComboBox progressionBox, editPadBox, padDegreeBox, padFormulaBox;
    juce::TextButton expressionButton{"MPE"};
    juce::ComboBox timbreBox;
    nimbra::MpeSettings shownExpression;
    juce::TextButton openButton{"Open bank"}, saveButton{"Save bank"}, latchButton{"Latch"},
        releaseButton{"Release pads"}, tuningButton{"Tuning: 12-TET"}, equalButton{"12-TET"};
    std::array<juce::TextButton, nimbra::Harmony::numPads> padButtons;
    std::array<bool, nimbra::Harmony::numPads> padHeld{};
    std::array<bool, nimbra::Harmony::numPads> padSounding{};
    Snapshot snapshot{};
    juce::Label statusLabel;
    int selectedPad = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    bool timingPage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HarmonyPanel)
};

// The performance keyboard: the framework's keyboard drawn with the harmony context (scale
// strips, tonic in amber) and the keys the engine sounds, chord tones included.
class PerformanceKeyboard : public juce::MidiKeyboardComponent
{
public:
    // The keyboard state it plays into, the tree's tonic and scale, and the keys the engine
    // sounds. Taken from the processor that owns them, where the editor defines it.
    struct Context
    {
        Context(NimbraProcessor& processor); // implicit: a panel is built from its processor
        juce::MidiKeyboardState& keys;
        juce::AudioProcessorValueTreeState& tree;
        const std::array<std::atomic<std::uint64_t>, 2>& sounding;
    };

    explicit PerformanceKeyboard(const Context& context);
    ~PerformanceKeyboard() override;

    // Repaints only when the tonic, the scale or the sounding keys changed.
    void refresh();
    juce::Colour scaleColour(int note) const;

    void drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;

    static constexpr juce::uint32 amber = 0xffffc887, blue = 0xff9ec4ff;

private:
    bool pressed(int note, bool isDown) const;
    void drawMarks(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isPressed) const;

    Context context;
    const std::atomic<float>* tonicValue;
    const std::atomic<float>* scaleValue;
    int tonic = -1;
    int scale = -1;
    std::uint16_t scaleMask = 0;
    std::array<std::uint64_t, 2> sounding{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PerformanceKeyboard)
};
