#pragma once

// The "Steps" page: the 32 steps of the pattern sequencer as a grid, the pattern-wide
// controls, the fields of the selected step, key capture, pattern files and MIDI clips.
// Message thread only; it shares the sequence's atomics and the parameter tree with the
// audio thread, and sees only the parts of the processor its Context names.

#include "Editor/Controls.h"
#include "Editor/FileDialog.h"
#include "Sequence.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class NimbraProcessor;

class SequencePanel : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    // One step of the grid. A vertical drag sets its velocity as a single host gesture.
    class Cell : public juce::Button
    {
    public:
        Cell();
        ~Cell() override;

        void setStep(int index, juce::RangedAudioParameter* velocity);

        // Stores what the cell shows; repaints and returns true only when something changed.
        bool show(int velocity, int note, int repeats, bool selected, bool playing, bool active);
        // Ends a velocity drag in progress and its host gesture.
        void endEdit();
        bool isDragging() const { return dragging; }

        std::function<void()> onDragStart, onDragChange, onDoubleClick;

        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;

    private:
        int index = 0;
        int shownVelocity = -1, shownNote = -1, shownRepeats = 1;
        juce::RangedAudioParameter* velocityParameter = nullptr;
        int startVelocity = 0;
        bool dragging = false, selected = false, playing = false, active = true;

        JUCE_DECLARE_NON_COPYABLE(Cell)
    };

    // "Drag MIDI": starts the clip drag once a left-button drag passes 4 pixels.
    class DragButton : public juce::TextButton
    {
    public:
        DragButton() : juce::TextButton("Drag MIDI") {}
        std::function<void()> onStartDrag;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;

    private:
        bool started = false;
    };

    static constexpr juce::uint32 amber = 0xFFFFC887, ice = 0xFF9EC4FF, ink = 0xFF151F31, quiet = 0xFFBDCDE3,
                                  rule = 0xFF37455E;

    // The pattern parameters, the sequencer they drive and the launcher of the pattern and
    // clip dialogs. Taken from the processor that owns them, where the editor defines it.
    struct Context
    {
        Context(NimbraProcessor& processor, const nimbra::ui::FileDialog& dialogs);
        juce::AudioProcessorValueTreeState& tree;
        nimbra::Sequence& sequence;
        const nimbra::ui::FileDialog& dialogs;
    };

    explicit SequencePanel(const Context& context);
    ~SequencePanel() override;

    void select(int step);
    int selectedStep() const { return selected; }
    // Brings the pattern box, play button, tempo slider, cells and rest button up to date.
    void refresh();
    void setEditMode(bool on);
    bool editMode() const { return editButton.getToggleState(); }
    void browse(bool save, bool midi);
    juce::String status() const { return statusText; }
    // Whether a note that takes `arrivalSeconds` to reach full level is hardly heard in a
    // pattern at `tempo` and the step division `division`: it takes longer than a few steps.
    static bool arrivesSlowly(double arrivalSeconds, double tempo, int division);
    // The status line when the pattern starts with such a sound.
    static juce::String slowArrivalHint();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    void timerCallback() override;
    void buildBoxes();
    void buildSliders();
    void buildCells();
    void buildButtons();
    void toggleRest();
    void togglePlay();
    void startClipDrag();
    void fileDone(const juce::File& file, bool ok);
    void endDrags(bool closing);
    int clock() const;

    DragButton dragButton;
    juce::AudioProcessorValueTreeState& tree;
    nimbra::Sequence& sequence;
    const nimbra::ui::FileDialog& dialogs;
    const std::atomic<float>* clockValue;
    const std::atomic<float>* lengthValue;
    const std::atomic<float>* rootValue;
    juce::ComboBox patternBox, clockBox, divisionBox;
    // tempo, length, root, swing, then the selected step's pitch, velocity, gate, repeats, octave
    std::array<nimbra::ui::MenuSlider, 9> sliders;
    std::array<bool, 9> sliderDragging{};
    std::array<Cell, nimbra::numSteps> cells;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 9> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> clockAttachment,
        divisionAttachment;
    juce::TextButton openButton{"Open"}, saveButton{"Save"}, restButton{"Rest"}, playButton{"Play pattern"},
        midiButton{"MIDI..."}, editButton{"Edit mode: Off"};
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String statusText;
    int selected = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SequencePanel)
};
