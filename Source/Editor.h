#pragma once

// NimbraEditor: the plug-in window. Everything is laid out in one 980 x 660 design space
// and scaled uniformly to the window (layoutTransform). The editor reads the processor only
// through the parameter tree, readValues() and the published atomics, polled by a 12 Hz
// timer; the audio thread never waits on it. Message thread only.

#include "Editor/About.h"
#include "Editor/Controls.h"
#include "Editor/FileDialog.h"
#include "Editor/Flight.h"
#include "Editor/Learn.h"
#include "Editor/Pages.h"
#include "Editor/Skin.h"
#include "HarmonyPanel.h"
#include "LibraryPanel.h"
#include "Parameters.h"
#include "Processor.h"
#include "SequencePanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <memory>

class NimbraProcessor;
struct EditorProbe; // tests reach the controls and the shown state

namespace NimbraArt
{
// The banner picture Transit.png compiled into the plug-in; a null image when the build has
// none or it does not decode.
juce::Image transit();
} // namespace NimbraArt

class NimbraEditor : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     private juce::Timer
{
public:
    using Skin = nimbra::ui::Skin;
    using Flight = nimbra::ui::Flight;
    using FileDialog = nimbra::ui::FileDialog;
    using Dial = nimbra::ui::Dial;
    using Page = nimbra::ui::Page;

    static constexpr int designWidth = 980, designHeight = 660;
    static constexpr int minWidth = 840, minHeight = 566, maxWidth = 1764, maxHeight = 1188;
    static constexpr int numPages = nimbra::ui::numPages;
    static constexpr int clockIndex = nimbra::ui::DialPages::clockIndex;
    // The banner is never rendered wider than this, whatever size a host forces.
    static constexpr int maxBannerWidth = 4096;

    explicit NimbraEditor(NimbraProcessor& owner);
    ~NimbraEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor(float newScale) override;

    // Page by tab number (0 to 4, clamped), as the tabs call it.
    void showPage(int number);
    void showPage(Page newPage);
    void showLibrary(bool show);
    void selectSound(int id);
    void syncSound();
    void browse(bool save);
    void rebuildMenu();
    void compare(int slot);
    void copySlot();
    void inspire();
    void evolve();
    void undo();
    void previousSound();
    void nextSound();
    void keyboardRange();
    juce::AffineTransform layoutTransform() const;
    void updateIndicators();
    void updateBanner();
    void rebuildEffects();
    void syncEffects();
    // Applies the preset a column's selector shows to its module's parameters.
    void applyPreset(int column);
    // Opens a sound file as "Open" does; false (with the status text) when it was refused.
    bool openFile(const juce::File& file);
    // Saves the sound as "Save as" does, always with the ".rq58" extension.
    bool saveFile(const juce::File& file);

    // The artwork drawn to fill a banner of this width, or a palette gradient without one.
    static juce::Image renderBanner(const juce::Image& artwork, int width);

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    friend struct ::EditorProbe;

    void timerCallback() override;
    void setUpKeyboard();
    void setUpHeader();
    void setFocusOrder();
    void say(const juce::String& text, int ticks);
    void repaintDesign(juce::Rectangle<int> region);
    juce::Rectangle<int> toWindow(juce::Rectangle<float> region) const;
    int physicalBannerWidth() const;
    void paintHeader(juce::Graphics& g);
    void paintBanner(juce::Graphics& g);
    void paintBottom(juce::Graphics& g);
    void paintMeter(juce::Graphics& g, float level, float y);
    juce::String keyText() const;
    float rawValue(const char* id) const;

    Skin skin;
    NimbraProcessor& processor;
    Flight flight;
    juce::Image artwork, banner;
    LibraryPanel library;
    juce::TextButton browseButton{"Browse"}, starButton{"Favourite"};
    juce::TextButton aButton{"A"}, bButton{"B"}, copyButton{"A > B"};
    std::array<juce::MemoryBlock, 2> compareSlots;
    int compareSlot = 0;
    nimbra::ui::DialPages dials;
    juce::Label echoClockReadout;
    juce::ComboBox soundMenu;
    juce::TextButton previousButton{"<"}, nextButton{">"}, openButton{"Open"}, saveButton{"Save as"},
        inspireButton{"Inspire"}, evolveButton{"Evolve"}, undoButton{"Undo"};
    juce::MemoryBlock undoState;
    int undoSerial = -1;
    std::array<juce::TextButton, numPages> tabs;
    corvane::InstrumentAbout about;
    // Before the panels, which open their dialogs through it.
    FileDialog fileDialog;
    PerformanceKeyboard keyboard{processor};
    HarmonyPanel harmonyPanel{{processor, fileDialog}};
    SequencePanel sequencePanel{{processor, fileDialog}};
    juce::ComboBox modulePairSelector;
    juce::ComboBox keyboardSizeMenu, keyboardOctaveMenu;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keyboardSizeAttachment,
        keyboardOctaveAttachment;
    std::array<nimbra::ui::PresetBox, 2> presetSelectors;
    int shownKeys = -1, shownOctave = -1;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Array<juce::File> userFiles;
    juce::TooltipWindow tooltips{this, 600};
    juce::String description, status;
    int statusTicks = 0;
    int lastSerial = -1;
    int voices = 0;
    float levelLeft = 0.0f, levelRight = 0.0f;
    Page page = Page::layers;
    int effectPage = 0;
    float shownTonic = -1.0f, shownScale = -1.0f;
    // Last: it listens to every control above.
    nimbra::ui::LearnMenu learnMenu{processor.learn, *this,
                                    [this](const juce::String& text) { say(text, 48); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NimbraEditor)
};
