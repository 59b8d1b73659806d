#pragma once

// NimbraEditor: the plug-in window. Everything is laid out in one 980 x 660 design space
// and scaled uniformly to the window (layoutTransform). The editor reads the processor only
// through the parameter tree, readValues() and the published atomics, polled by a 12 Hz
// timer; the audio thread never waits on it. Message thread only.

#include "HarmonyPanel.h"
#include "LibraryPanel.h"
#include "Parameters.h"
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

namespace corvane
{

// The About card over a dimmed editor. It covers its own editor and keeps mouse and keyboard
// focus inside while open, without the framework's process-wide modal state, so other
// instances' editors stay usable.
class InstrumentAbout : public juce::Component
{
public:
    class GlassButton : public juce::TextButton
    {
    public:
        GlassButton(const juce::String& label, juce::Colour accent);
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Colour accent;
    };

    InstrumentAbout(juce::Colour accent, juce::String description);

    void open();
    void close();
    juce::Rectangle<int> card() const;
    // The "ABOUT" button: owned here, placed by the editor.
    GlassButton& button() { return aboutButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    static constexpr int cardWidth = 430, cardHeight = 275;

private:
    friend struct ::EditorProbe;

    juce::Colour accent;
    juce::String description;
    GlassButton aboutButton, closeButton;
    juce::HyperlinkButton site, support;
};

} // namespace corvane

class NimbraEditor : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     private juce::Timer
{
public:
    class Skin : public juce::LookAndFeel_V4
    {
    public:
        static inline const juce::Colour ground{0xFF090E19}, panel{0xFF121B2B}, line{0xFF32415B},
            ivory{0xFFF7F6F1}, muted{0xFFB5C1D6}, copper{0xFFFFC887}, aqua{0xFF9EC4FF};

        // The editor's one family: "Segoe UI" where installed, otherwise a sans-serif of
        // similar widths, so no text is clipped on systems without it.
        static juce::Font type(float height, bool bold = false);
        static juce::String family();

        Skin();
        // The font as given; for a text with musical accidentals that the family lacks, the
        // same family and size with the accidentals drawn in.
        static juce::Font forText(const juce::String& text, juce::Font font);
        juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
        juce::Font getLabelFont(juce::Label& label) override;
        juce::Font getComboBoxFont(juce::ComboBox& box) override;
        juce::Label* createSliderTextBox(juce::Slider& slider) override;
        void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
        void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                 juce::Label& label) override;
        void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                          int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
        void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                  bool highlighted, bool down) override;
        void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                            bool down) override;
        void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                              juce::Slider& slider) override;
        void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                              float startAngle, float endAngle, juce::Slider& slider) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                       int& idealWidth, int& idealHeight) override;
        void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                               bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                               const juce::String& text, const juce::String& shortcutKeyText,
                               const juce::Drawable* icon, const juce::Colour* textColour) override;

        static juce::Path icon(const juce::String& componentId);

    private:
        // The menu item being measured or drawn: the framework asks for the menu font without
        // its text, and a text with accidentals needs them drawn in.
        juce::String menuItemText;
    };

    // Makes a named slider of a panel one Tab stop, announced by its name and value: the
    // arrow keys step it, and its value box is not a stop of its own (the mouse edits it).
    static void tabStop(juce::Slider& slider);

    // The file dialogs of the editor and its panels, opened asynchronously. The answer (the
    // chosen file, none when cancelled) may come after the asking component has closed, so
    // askers reach themselves through a safe pointer. A test sets `intercept` to take the
    // request and hold the answer instead of opening a dialog.
    struct FileDialog
    {
        struct Request
        {
            juce::String title;
            juce::File start;
            juce::String patterns;
            bool save = false; // a save dialog that warns before overwriting, else an open dialog
        };
        using Answer = std::function<void(const juce::File&)>;

        // Replaces `chooser` by a dialog for the request and launches it.
        static void ask(std::unique_ptr<juce::FileChooser>& chooser, const Request& request, Answer answer);

        static inline std::function<void(const Request&, Answer)> intercept;
    };

    // A preset menu of one effect module. The framework's box stays silent when the item it
    // already shows is picked again; that pick calls onPickedAgain. Picks and arrow keys notify
    // at once, as the refresh tick would otherwise overwrite a change still waiting.
    class PresetBox : public juce::ComboBox
    {
    public:
        void showPopup() override;
        bool keyPressed(const juce::KeyPress& key) override;

        std::function<void()> onPickedAgain;
    };

    // The "Flight path" pad: X is spectrum, Y is drift, and with an orbit depth the path the
    // engine's orbit travels around that point, with a marker at the orbit's current phase.
    class Flight : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit Flight(NimbraProcessor& processor);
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

    private:
        void nudge(juce::RangedAudioParameter* parameter, float step);
        void paintGrid(juce::Graphics& g, juce::Rectangle<float> r) const;
        void paintOrbit(juce::Graphics& g, float x, float y) const;
        void paintHandle(juce::Graphics& g, float x, float y) const;
        void paintLabels(juce::Graphics& g, float x, float y) const;

        NimbraProcessor& processor;
        juce::RangedAudioParameter* spectrumParameter;
        juce::RangedAudioParameter* driftParameter;
        float shownX = -1.0f, shownY = -1.0f, shownDepth = -1.0f, shownPhase = 0.0f;
        const std::atomic<float>* depthValue;
        bool dragging = false;
    };

    // A slider that steps its parameter by 1 % of the range per arrow key, each step one host
    // gesture, and shows its keyboard focus.
    class Knob : public juce::Slider
    {
    public:
        Knob();
        bool keyPressed(const juce::KeyPress& key) override;
        void focusGained(FocusChangeType cause) override;
        void focusLost(FocusChangeType cause) override;

        juce::RangedAudioParameter* parameter = nullptr;
        bool steppedByChoice = false;
    };

    struct Dial
    {
        Knob slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    static constexpr int designWidth = 980, designHeight = 660;
    static constexpr int traceWidth = 171;
    static constexpr int minWidth = 840, minHeight = 566, maxWidth = 1764, maxHeight = 1188;
    static constexpr int numPages = 5;
    static constexpr int clockIndex = 42;
    // The banner is never rendered wider than this, whatever size a host forces.
    static constexpr int maxBannerWidth = 4096;

    explicit NimbraEditor(NimbraProcessor& owner);
    ~NimbraEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor(float newScale) override;

    void showPage(int newPage);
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
    int dialAt(int position) const;
    void rebuildEffects();
    void syncEffects();
    // Applies the preset a column's selector shows to its module's parameters.
    void applyPreset(int column);
    void drawTrace(juce::Graphics& g, int which, int x);
    // Point i (0..170) of a trace, from -0.9 to 0.9 around its baseline.
    static float traceValue(int page, int which, const nimbra::Vector& vector, int i);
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
    void setUpDial(int index);
    void setUpKeyboard();
    void setUpHeader();
    void layoutDials();
    void setFocusOrder();
    void say(const juce::String& text, int ticks);
    void repaintDesign(juce::Rectangle<int> area);
    juce::Rectangle<int> toWindow(juce::Rectangle<float> area) const;
    int physicalBannerWidth() const;
    void paintHeader(juce::Graphics& g);
    void paintBanner(juce::Graphics& g);
    void paintPage(juce::Graphics& g);
    void paintBottom(juce::Graphics& g);
    void paintMeter(juce::Graphics& g, float level, float y);
    juce::String keyText() const;
    float rawValue(const char* id) const;

    Skin skin;
    NimbraProcessor& processor;
    Flight flight{processor};
    juce::Image artwork, banner;
    LibraryPanel library;
    juce::TextButton browseButton{"Browse"}, starButton{"Favourite"};
    juce::TextButton aButton{"A"}, bButton{"B"}, copyButton{"A > B"};
    std::array<juce::MemoryBlock, 2> compareSlots;
    int compareSlot = 0;
    std::array<Dial, nimbra::numSounds> dials;
    Dial clockDial;
    juce::Label echoClockReadout;
    juce::ComboBox soundMenu;
    juce::TextButton previousButton{"<"}, nextButton{">"}, openButton{"Open"}, saveButton{"Save as"},
        inspireButton{"Inspire"}, evolveButton{"Evolve"}, undoButton{"Undo"};
    juce::MemoryBlock undoState;
    int undoSerial = -1;
    std::array<juce::TextButton, numPages> tabs;
    corvane::InstrumentAbout about;
    PerformanceKeyboard keyboard{processor};
    HarmonyPanel harmonyPanel{processor};
    SequencePanel sequencePanel{processor};
    juce::ComboBox modulePairSelector;
    juce::ComboBox keyboardSizeMenu, keyboardOctaveMenu;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keyboardSizeAttachment,
        keyboardOctaveAttachment;
    std::array<PresetBox, 2> presetSelectors;
    int shownKeys = -1, shownOctave = -1;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Array<juce::File> userFiles;
    juce::TooltipWindow tooltips{this, 600};
    juce::String description, status;
    int statusTicks = 0;
    int lastSerial = -1;
    int voices = 0;
    float levelLeft = 0.0f, levelRight = 0.0f;
    int page = 0;
    int effectPage = 0;
    float shownTonic = -1.0f, shownScale = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NimbraEditor)
};
