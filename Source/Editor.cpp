/*
 * Builds, lays out and paints the synthesizer's window, and carries the user's actions to the
 * processor that holds the sound. Controls are placed in a fixed design space, and one transform
 * maps that space to the real window for painting, child components and partial repaints alike. An
 * action changes the processor first; syncSound then reads name, index and serial back, so the
 * window never keeps a second truth about the sound. A 12 Hz timer compares the serial, parameters
 * and meters with what was last shown, which catches changes made elsewhere. Changing the page
 * sets visibility and runs resized by hand, because the dial layout depends on the page as well as
 * the size.
 */
#include "Editor.h"

#include "FactorySounds.h"
#include "Harmony.h"
#include "Processor.h"

#if NIMBRA_HAS_ARTWORK
#include <BinaryData.h>
#endif

#include <cmath>

namespace NimbraArt
{
juce::Image transit()
{
#if NIMBRA_HAS_ARTWORK
    // The image cache shares one decoded picture between windows, so opening a second editor need
    // not decode the artwork again.
    return juce::ImageCache::getFromMemory(NimbraBinary::Transit_png, NimbraBinary::Transit_pngSize);
#else
    // An invalid image is the agreed sign for "no artwork": renderBanner tests isValid and paints
    // a gradient sky instead.
    return {};
#endif
}
} // namespace NimbraArt

namespace
{
using Skin = NimbraEditor::Skin;
using nimbra::ui::DialPages;
using nimbra::ui::Palette;

// Regions of the design space that paint and repaint on their own.
namespace area
{
// The five regions stack without gaps: 52 + 184 + 45 + 262 + 117 = 660 units. paint skips a region
// that the clip misses, and repaintDesign invalidates only the region it is given, so whatever is
// drawn for a region has to stay inside its rectangle or stale pixels remain.
const juce::Rectangle<int> header{0, 0, 980, 52}, banner{0, 52, 980, 184}, tabBar{0, 236, 980, 45},
    page{0, 281, 980, 262}, bottom{0, 543, 980, 117};
// The banner's sound text, the keyboard row's key text and the output meters.
const juce::Rectangle<int> status{0, 52, 400, 184}, keyText{265, 547, 230, 34}, output{750, 546, 230, 114};
} // namespace area

// Where the window's own controls sit in the design space (the dials, the Flight pad's plot and
// the panels place their insides themselves).
namespace place
{
// The header's sound bar, left to right.
const juce::Rectangle<int> browse{177, 10, 89, 32}, previous{272, 10, 30, 32}, soundMenu{307, 10, 232, 32},
    next{544, 10, 30, 32}, star{579, 10, 33, 32}, soundA{632, 10, 31, 32}, soundB{666, 10, 31, 32},
    copy{701, 10, 54, 32}, open{761, 10, 56, 32}, save{822, 10, 66, 32}, about{893, 10, 76, 32};
// The library covers the banner, the tabs and the page.
const juce::Rectangle<int> library{0, 52, 980, 487};
// The Flight pad in the banner, its orbit slider along the pad's top edge.
const juce::Rectangle<int> flight{675, 67, 288, 154}, orbitCaption{784, 73, 42, 24},
    orbitSlider{828, 73, 125, 24};
// The sound actions at the right end of the tab bar.
const juce::Rectangle<int> inspire{704, 243, 86, 30}, evolve{797, 243, 86, 30}, undo{890, 243, 74, 30};
// The first tab; the others follow one pitch apart.
const juce::Rectangle<int> firstTab{9, 236, 114, 44};
// Tab i starts at 9 + 119 * i, which leaves 5 units between tabs 114 wide. The fifth ends at 599;
// a sixth would span 604 to 718 and run under the Inspire button at 704.
constexpr int tabPitch = 119;
// The Chords and Steps panels take the place of the dials.
const juce::Rectangle<int> panel{18, 284, 944, 248};
// The Space page's module pairs and the echo clock readout above the dials, the preset menus
// over the two groups.
const juce::Rectangle<int> modulePairs{164, 285, 250, 28}, echoReadout{435, 285, 516, 28};
// Indexed by the column number that rebuildEffects, applyPreset and syncEffects also use: 0 is the
// left module of the pair, 1 the right.
const std::array<juce::Rectangle<int>, 2> presets{{{252, 328, 216, 28}, {730, 328, 216, 28}}};
// The keyboard row: the keyboard's menus, the keyboard (its keys share its width) and the
// output level slider.
const juce::Rectangle<int> keyboardSize{508, 551, 113, 26}, keyboardOctave{629, 551, 109, 26},
    keyboard{20, 584, 718, 62}, master{758, 577, 204, 32};
} // namespace place

// Where the window paints its texts and marks in the design space.
namespace drawn
{
// The header: the emblem's centre and the maker's name after it.
constexpr float emblemX = 33.5f, emblemY = 26.0f;
const juce::Point<float> maker{61.0f, 16.0f};
// The banner: the model mark with its rule and dot, the word mark, the sound's family and its
// text (the description, or a status for a while).
const juce::Rectangle<float> modelMark{28.0f, 72.0f, 131.0f, 22.0f};
// The rule ends in the dot: the dot's box starts at 231.5, 80.5 and is 5 units wide, so its centre
// is 234, 83, which is the rule's right end and height. Move them together.
constexpr float markRuleY = 83.0f, markRuleLeft = 150.0f, markRuleRight = 234.0f;
const juce::Rectangle<float> markDot{231.5f, 80.5f, 5.0f, 5.0f};
const juce::Point<float> wordMark{29.0f, 106.0f}, family{28.0f, 157.0f};
const juce::Rectangle<int> soundText{28, 181, 359, 44};
// The keyboard row: its caption, the tonic and scale legend and the key in use.
const juce::Point<float> keyboardCaption{20.0f, 553.0f};
const juce::Rectangle<float> tonicDot{131.0f, 561.0f, 5.0f, 5.0f}, scaleDot{201.0f, 561.0f, 5.0f, 5.0f};
const juce::Rectangle<int> tonicLabel{138, 549, 53, 29}, scaleLabel{208, 549, 56, 29}, key{267, 549, 223, 29};
// The output section: its divider and caption, the voice count, and one meter row per channel
// of 36 segments.
const juce::Rectangle<float> outputRule{750.0f, 555.0f, 1.0f, 90.0f};
const juce::Point<float> outputCaption{765.0f, 553.0f};
const juce::Rectangle<int> voiceCount{839, 553, 120, 20};
const juce::Rectangle<float> leftLabel{765.0f, 612.0f, 12.0f, 12.0f},
    rightLabel{765.0f, 625.0f, 12.0f, 12.0f};
constexpr float leftMeterY = 618.0f, rightMeterY = 631.0f;
constexpr int meterSegments = 36, meterCopperFrom = 34;
// The last segment starts at 781 + 35 * 4.93 and ends near 957.5, inside the output region that is
// repainted when the level changes.
constexpr float meterLeft = 781.0f, meterPitch = 4.93f, segmentWidth = 3.9f, segmentHeight = 5.0f;
} // namespace drawn

// Screen readers announce a control by its title; the panels' boxes and sliders are known by
// their names (an untitled button already says its text, which carries its state).
void titleByName(juce::Component& parent)
{
    // Walks all descendants but leaves the parent itself alone. Only components that already exist
    // are reached, so the constructor calls this after the panels are built; a box added later
    // would keep its empty title. A title that is already set wins over the name.
    for (auto* child : parent.getChildren())
    {
        if (child->getTitle().isEmpty() && child->getName().isNotEmpty() &&
            dynamic_cast<juce::Button*>(child) == nullptr)
            child->setTitle(child->getName());
        titleByName(*child);
    }
}

// The product word as line glyphs, 34 units high, its top-left at the origin.
juce::Path wordmark()
{
    // The path holds open lines without any width, so it has to be stroked, not filled. x is the
    // left edge of the current letter and moves on by the letter's width plus a gap of 10: the O
    // is 30 wide, so the R starts at 40. The letters start at 0, 40, 72, 82, 115, 148 and 179, and
    // the L ends at 199.
    juce::Path p;
    float x = 0.0f;
    const float h = 34.0f;
    // O
    p.addEllipse(x, 0.0f, 30.0f, h);
    x += 40.0f;
    // R
    p.startNewSubPath(x, h);
    p.lineTo(x, 0.0f);
    p.lineTo(x + 12.0f, 0.0f);
    p.cubicTo(x + 24.0f, 0.0f, x + 24.0f, 17.0f, x + 12.0f, 17.0f);
    p.lineTo(x, 17.0f);
    p.startNewSubPath(x + 11.0f, 17.0f);
    p.lineTo(x + 22.0f, h);
    x += 32.0f;
    // I
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    x += 10.0f;
    // N
    p.startNewSubPath(x, h);
    p.lineTo(x, 0.0f);
    p.lineTo(x + 23.0f, h);
    p.lineTo(x + 23.0f, 0.0f);
    x += 33.0f;
    // D
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 9.0f, h);
    // With both control points at x + 28 the curve itself reaches only about x + 23, which is why
    // the pen moves on by 33 and not 38.
    p.cubicTo(x + 28.0f, h, x + 28.0f, 0.0f, x + 9.0f, 0.0f);
    p.closeSubPath();
    x += 33.0f;
    // E
    p.startNewSubPath(x + 21.0f, 0.0f);
    p.lineTo(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 21.0f, h);
    p.startNewSubPath(x, 17.0f);
    p.lineTo(x + 16.0f, 17.0f);
    x += 31.0f;
    // L
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 20.0f, h);
    return p;
}

// Both ends count: keys 21 to 108 are 88 keys, 52 of them white.
int whiteKeysIn(int lowest, int highest)
{
    int count = 0;
    for (int key = lowest; key <= highest; ++key)
        if (!juce::MidiMessage::isMidiNoteBlack(key))
            ++count;
    // The result is a divisor in keyboardRange, so a range without a white key still counts as
    // one.
    return std::max(1, count);
}

// A slider destroyed in the middle of a drag never tells its attachment, which would leave the
// host's change gesture open: release every held slider while the attachments still listen.
void releaseHeldSliders(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        // The thumb number is -1 when nothing is held and 0 for an ordinary slider's only thumb,
        // so the test has to let 0 through.
        if (auto* slider = dynamic_cast<juce::Slider*>(child);
            slider != nullptr && slider->getThumbBeingDragged() >= 0)
        {
            const auto now = juce::Time::getCurrentTime();
            // A made-up release with no modifier keys and the slider as both the event's component
            // and its origin. It is handed straight to mouseUp, so the drag has ended by the time
            // this function returns and the destructor goes on.
            const juce::MouseEvent release(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, slider, slider, now, {}, now, 1, true);
            slider->mouseUp(release);
        }
        releaseHeldSliders(*child);
    }
}
} // namespace

// The processor creates its editor through this definition, so that its own code does not
// depend on the editor's.
juce::AudioProcessorEditor* NimbraProcessor::createEditor()
{
    // The caller takes ownership and deletes the editor. The editor works on this processor for
    // its whole life, so it has to be gone before the processor is.
    return new NimbraEditor(*this);
}

// The parts of the processor each panel sees.
HarmonyPanel::Context::Context(NimbraProcessor& p, const nimbra::ui::FileDialog& launcher)
    : tree(p.tree), harmony(p.harmony), pads(p.padState), soundFolder(NimbraProcessor::library()),
      dialogs(launcher), loadTuning(
                             [&p](const juce::File& scale, const juce::File& mapping)
                             {
                                 // Two empty files mean "back to the default tuning"; one file
                                 // alone is enough to load. The closing return spells out
                                 // std::string() because a lambda without a declared return type
                                 // needs every return to have the same type. The lambdas here hold
                                 // the processor by reference, so it has to outlive the panel.
                                 if (scale != juce::File() || mapping != juce::File())
                                     return p.loadTuning(scale, mapping);
                                 p.setTuning({});
                                 return std::string();
                             }),
      tuningName([&p] { return p.tuning().name(); }), expression([&p] { return p.mpe(); }),
      switchExpression([&p](bool on) { p.switchMpe(on); }),
      setTimbre([&p](nimbra::TimbreTarget target) { p.setTimbreTarget(target); })
{
}

PerformanceKeyboard::Context::Context(NimbraProcessor& p)
    : keys(p.keyboardState), tree(p.tree), sounding(p.soundingKeys)
{
}

SequencePanel::Context::Context(NimbraProcessor& p, const nimbra::ui::FileDialog& launcher)
    : tree(p.tree), sequence(p.sequence), dialogs(launcher)
{
}

// Builds the controls once, fills them from the processor, and only then sizes the window, because
// setSize runs resized, which places every child and transforms it. The closing showPage settles
// which page's parts are visible.
NimbraEditor::NimbraEditor(NimbraProcessor& owner)
    : AudioProcessorEditor(owner), processor(owner), flight(owner.tree, owner.engine.orbitDisplay),
      artwork(NimbraArt::transit()), library(LibraryPanel::defaultStorage()), dials(owner.tree),
      about(Skin::aqua, "Space Ambient Synthesizer")
{
    setTitle("Orindel RQ58 II");

    addAndMakeVisible(flight);
    // addChildComponent leaves a component hidden until something shows it. The library waits for
    // showLibrary; the Space page's boxes and readout, added the same way below, wait for
    // showPage.
    addChildComponent(library);
    library.onChoose = [this](int id) { selectSound(id); };
    library.onClose = [this] { showLibrary(false); };
    library.onStarChanged = [this]
    { starButton.setToggleState(library.starred(), juce::dontSendNotification); };

    setUpHeader();
    dials.addTo(*this);
    dials.onTracedValueChange = [this]
    {
        // The trace strip is only worth repainting on the two pages that show it, and not while
        // the library lies over the page.
        if ((page == Page::layers || page == Page::motion) && !library.isVisible())
            repaintDesign(DialPages::traceStrip);
    };

    for (int i = 0; i < numPages; ++i)
    {
        auto& tab = tabs[static_cast<size_t>(i)];
        const juce::String name = nimbra::ui::pageNames[static_cast<size_t>(i)];
        tab.setButtonText(name);
        tab.setComponentID("tab" + juce::String(i));
        tab.setTitle(name + " page");
        tab.setRadioGroupId(1);
        // i is captured by value, since the loop variable is gone when the tab is clicked.
        // showPage then sets the toggle states without notification, so it does not trigger the
        // tabs again.
        tab.onClick = [this, i] { showPage(i); };
        addAndMakeVisible(tab);
    }

    addAndMakeVisible(harmonyPanel);
    addAndMakeVisible(sequencePanel);
    titleByName(harmonyPanel);
    titleByName(sequencePanel);
    setUpKeyboard();

    modulePairSelector.setName("Space modules");
    modulePairSelector.setTitle("Space modules");
    modulePairSelector.setTooltip("Choose the two effect modules the Space page shows.");
    // Item ids start at 1 because a combo box uses 0 for "nothing selected". The order of the
    // entries is the order of the effect pairs: id 1 becomes effectPage 0, id 3 becomes 2.
    modulePairSelector.addItemList({"Echo / Diffuse space", "Reverb / Chorus", "Saturation / Flanger"}, 1);
    modulePairSelector.setSelectedId(1, juce::dontSendNotification);
    modulePairSelector.onChange = [this]
    {
        // With nothing selected the id is 0, which would give -1; the limit turns that into the
        // first pair. The preset boxes are rebuilt before showPage so that they already list the
        // new modules when the page is synced.
        effectPage = juce::jlimit(0, DialPages::numEffectPairs - 1, modulePairSelector.getSelectedId() - 1);
        rebuildEffects();
        showPage(Page::space);
    };
    addChildComponent(modulePairSelector);
    for (int c = 0; c < 2; ++c)
    {
        auto& selector = presetSelectors[static_cast<size_t>(c)];
        selector.setTextWhenNothingSelected("Custom");
        selector.onChange = [this, c] { applyPreset(c); };
        selector.onPickedAgain = [this, c] { applyPreset(c); };
        addChildComponent(selector);
    }
    echoClockReadout.setFont(Skin::type(13.0f));
    echoClockReadout.setJustificationType(juce::Justification::centredRight);
    echoClockReadout.setColour(juce::Label::textColourId, Skin::muted);
    // Lets clicks fall through the readout to whatever lies beneath it.
    echoClockReadout.setInterceptsMouseClicks(false, false);
    addChildComponent(echoClockReadout);
    rebuildEffects();

    addChildComponent(about);
    addAndMakeVisible(about.button());

    // The menu comes first: syncSound looks the current sound up among the user files that
    // rebuildMenu gathers.
    rebuildMenu();
    syncSound();

    // Read before the limits are set: applying them resizes the window, which stores its width.
    const int width = juce::jlimit(minWidth, maxWidth, processor.editorWidth.load());
    setResizable(true, true);
    setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(designWidth) /
                                          static_cast<double>(designHeight));
    // The height follows from the width in the design's own proportions, so layoutTransform has
    // practically no margin to share out.
    setSize(width, juce::roundToInt(width * static_cast<double>(designHeight) / designWidth));
    // After every child is added, so the panels' sliders rebuild their text boxes in the skin.
    setLookAndFeel(&skin);
    // The explicit numbers have to be set after all the dials and panels exist, since the list
    // takes their addresses.
    setFocusOrder();
    showPage(Page::layers);
    startTimerHz(12);
}

NimbraEditor::~NimbraEditor()
{
    // The order matters: held sliders are released while their attachments still exist, the timer
    // stops so that no tick reaches a half-destroyed window, and the pointer to the skin is
    // dropped before the members go, because a look-and-feel must not be destroyed while a
    // component uses it.
    releaseHeldSliders(*this);
    stopTimer();
    setLookAndFeel(nullptr);
}

void NimbraEditor::setUpHeader()
{
    browseButton.setComponentID("search");
    browseButton.setTitle("Browse the sound library");
    browseButton.setTooltip("Search the factory and user sounds.");
    browseButton.onClick = [this] { showLibrary(!library.isVisible()); };

    previousButton.setTooltip("Previous factory sound");
    previousButton.setName("Previous sound");
    previousButton.setTitle("Previous sound");
    previousButton.onClick = [this] { previousSound(); };
    nextButton.setTooltip("Next factory sound");
    nextButton.setName("Next sound");
    nextButton.setTitle("Next sound");
    nextButton.onClick = [this] { nextSound(); };

    soundMenu.setName("Sound library");
    soundMenu.setTitle("Sound library");
    soundMenu.setTooltip("Browse factory families and saved user sounds.");
    soundMenu.onChange = [this] { selectSound(soundMenu.getSelectedId()); };

    starButton.setComponentID("star");
    starButton.setTitle("Favourite");
    starButton.setTooltip("Add or remove this sound from Favourites.");
    starButton.onClick = [this] { library.toggleStar(); };

    aButton.setTooltip("Compare sound A. The pattern, chords and output stay live.");
    aButton.setTitle("Sound A");
    // Shows slot A as active without a notification; otherwise compare would run while the window
    // is still being built.
    aButton.setToggleState(true, juce::dontSendNotification);
    aButton.onClick = [this] { compare(0); };
    bButton.setTooltip("Compare sound B. Your first switch copies the current sound.");
    bButton.setTitle("Sound B");
    bButton.onClick = [this] { compare(1); };
    copyButton.setTooltip("Replace the other comparison slot with the current sound.");
    copyButton.setTitle("Copy to the other comparison slot");
    copyButton.onClick = [this] { copySlot(); };

    openButton.setTooltip("Open a sound file (.rq58 or .mnimbra).");
    openButton.setTitle("Open sound file");
    openButton.onClick = [this] { browse(false); };
    saveButton.setTooltip("Save the current sound as a .rq58 file.");
    saveButton.setTitle("Save sound as");
    saveButton.onClick = [this] { browse(true); };

    inspireButton.setTooltip("Discover another factory sound. Undo recalls the previous patch.");
    inspireButton.setTitle("Inspire");
    inspireButton.onClick = [this] { inspire(); };
    evolveButton.setTooltip("Create a related variation in colour, motion and space.");
    evolveButton.setTitle("Evolve");
    evolveButton.onClick = [this] { evolve(); };
    undoButton.setTooltip("Restore the sound before the last Inspire or Evolve.");
    undoButton.setTitle("Undo");
    undoButton.onClick = [this] { undo(); };

    // The controls have different types, so the list is written out as Component pointers for the
    // loop to have one type to work with.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &browseButton, &previousButton, &soundMenu, &nextButton, &starButton, &aButton, &bButton,
             &copyButton, &openButton, &saveButton, &inspireButton, &evolveButton, &undoButton})
        addAndMakeVisible(c);
}

void NimbraEditor::setUpKeyboard()
{
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xFFB5C3C0));
    keyboard.setTitle("Performance keyboard");
    addAndMakeVisible(keyboard);

    // Each menu is paired with the parameter that drives it, so name, title and choices come from
    // the same table as the parameter and cannot drift from it.
    const std::array<std::pair<juce::ComboBox*, int>, 2> menus{
        {{&keyboardSizeMenu, nimbra::Harmony::keyboardKeys},
         {&keyboardOctaveMenu, nimbra::Harmony::keyboardOctave}}};
    for (const auto& [menu, kind] : menus)
    {
        const juce::String name = nimbra::Harmony::names[static_cast<size_t>(kind)];
        menu->setName(name);
        menu->setTitle(name);
        menu->addItemList(nimbra::Harmony::choices(kind), 1);
        addAndMakeVisible(*menu);
    }
    keyboardSizeMenu.setTooltip("Number of keys on the performance keyboard.");
    keyboardOctaveMenu.setTooltip("Octave of the performance keyboard.");
    // The attachments are made after the items are added: an attachment selects the parameter's
    // current choice at once, and in an empty box there would be nothing to select.
    keyboardSizeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.tree, nimbra::Harmony::ids[nimbra::Harmony::keyboardKeys], keyboardSizeMenu);
    keyboardOctaveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.tree, nimbra::Harmony::ids[nimbra::Harmony::keyboardOctave], keyboardOctaveMenu);
    // Set after the attachments, so their first update does not call keyboardRange early. Later
    // the attachments, which listen to the box, run before onChange, so the parameter already has
    // the new value when keyboardRange reads it.
    keyboardSizeMenu.onChange = [this] { keyboardRange(); };
    keyboardOctaveMenu.onChange = [this] { keyboardRange(); };
}

void NimbraEditor::setFocusOrder()
{
    // Reading order: header, pad, tabs and sound actions, page dials, keyboard row, output.
    std::vector<juce::Component*> order{&browseButton,
                                        &previousButton,
                                        &soundMenu,
                                        &nextButton,
                                        &starButton,
                                        &aButton,
                                        &bButton,
                                        &copyButton,
                                        &openButton,
                                        &saveButton,
                                        &about.button(),
                                        &flight,
                                        &dials.dial(nimbra::row::orbitDepth).slider};
    for (auto& tab : tabs)
        order.push_back(&tab);
    for (auto* c : std::initializer_list<juce::Component*>{
             &inspireButton, &evolveButton, &undoButton, &modulePairSelector, &presetSelectors[0],
             &presetSelectors[1], &harmonyPanel, &sequencePanel})
        order.push_back(c);
    // Dials by position: the left group's four, then the right group's; the clock sits between.
    for (auto* dial : dials.focusOrder())
        order.push_back(dial);
    for (auto* c : std::initializer_list<juce::Component*>{&keyboardSizeMenu, &keyboardOctaveMenu, &keyboard,
                                                           &dials.dial(nimbra::row::master).slider})
        order.push_back(c);
    // Counting starts at 1 because 0 means "no explicit order". For the same reason the test for 0
    // lets a component that appears twice keep its first place, and the counter moves only when a
    // number is given out, so the sequence has no gaps.
    int next = 1;
    for (auto* c : order)
        if (c->getExplicitFocusOrder() == 0)
            c->setExplicitFocusOrder(next++);
}

// Takes the smaller of the two ratios so that the whole design fits, and centres what is left
// over. For a design of 980 by 660 in a window of 1470 by 1000 the ratios are 1.5 and about 1.515:
// the scale is 1.5, the picture is 990 high, and 5 pixels stay free above and below.
juce::AffineTransform NimbraEditor::layoutTransform() const
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const float s = std::min(w / static_cast<float>(designWidth), h / static_cast<float>(designHeight));
    return juce::AffineTransform::scale(s).translated((w - static_cast<float>(designWidth) * s) / 2.0f,
                                                      (h - static_cast<float>(designHeight) * s) / 2.0f);
}

// Rounds outwards and adds a pixel on each side, so that antialiased edges are repainted too. At
// scale 1.5 without margins, x from 397.5 to 742.5 becomes 397 to 743 and then 396 to 744.
juce::Rectangle<int> NimbraEditor::toWindow(juce::Rectangle<float> region) const
{
    return region.transformedBy(layoutTransform()).getSmallestIntegerContainer().expanded(1);
}

void NimbraEditor::repaintDesign(juce::Rectangle<int> region)
{
    repaint(toWindow(region.toFloat()));
}

void NimbraEditor::resized()
{
    // Keeps the width in the processor, where the next editor reads it. Widths below the minimum
    // are ignored, so a window that has no proper size yet cannot overwrite the stored one.
    if (getWidth() > minWidth - 1)
        processor.editorWidth.store(getWidth());
    browseButton.setBounds(place::browse);
    previousButton.setBounds(place::previous);
    soundMenu.setBounds(place::soundMenu);
    nextButton.setBounds(place::next);
    starButton.setBounds(place::star);
    aButton.setBounds(place::soundA);
    bButton.setBounds(place::soundB);
    copyButton.setBounds(place::copy);
    openButton.setBounds(place::open);
    saveButton.setBounds(place::save);
    about.button().setBounds(place::about);
    // Like the other bounds set here, these are design units and not window pixels; the transform
    // set further down does the scaling.
    about.setBounds(0, 0, designWidth, designHeight);
    library.setBounds(place::library);
    flight.setBounds(place::flight);
    dials.dial(nimbra::row::orbitDepth).label.setBounds(place::orbitCaption);
    dials.dial(nimbra::row::orbitDepth).slider.setBounds(place::orbitSlider);
    inspireButton.setBounds(place::inspire);
    evolveButton.setBounds(place::evolve);
    undoButton.setBounds(place::undo);
    for (int i = 0; i < numPages; ++i)
        tabs[static_cast<size_t>(i)].setBounds(place::firstTab.translated(place::tabPitch * i, 0));
    harmonyPanel.setBounds(place::panel);
    sequencePanel.setBounds(place::panel);
    for (size_t c = 0; c < presetSelectors.size(); ++c)
        presetSelectors[c].setBounds(place::presets[c]);
    modulePairSelector.setBounds(place::modulePairs);
    echoClockReadout.setBounds(place::echoReadout);
    keyboardSizeMenu.setBounds(place::keyboardSize);
    keyboardOctaveMenu.setBounds(place::keyboardOctave);
    keyboard.setBounds(place::keyboard);
    dials.dial(nimbra::row::master).slider.setBounds(place::master);
    dials.layout(page, effectPage);

    // Only direct children get the transform, since whatever they contain inherits it. The resize
    // corner and the tooltip window are left out because they are placed in window pixels and
    // would otherwise be scaled and moved a second time.
    const auto transform = layoutTransform();
    for (auto* child : getChildren())
        if (child != resizableCorner.get() && child != &tooltips)
            child->setTransform(transform);
    // At width 0 there is no banner worth rendering.
    if (getWidth() > 0)
        updateBanner();
    // The key width follows the range, not the window: force it to be recomputed.
    shownKeys = -1;
    keyboardRange();
}

void NimbraEditor::setScaleFactor(float newScale)
{
    // The base class applies the new scale first, as updateBanner measures the scale that is in
    // force when it is called.
    AudioProcessorEditor::setScaleFactor(newScale);
    // The banner follows the physical pixels, so it is redrawn for the new scale.
    updateBanner();
    repaint();
}

void NimbraEditor::showPage(int number)
{
    showPage(nimbra::ui::pageOf(number));
}

void NimbraEditor::showPage(Page newPage)
{
    // Has to run while page still holds the old page: the pads are released when Chords is being
    // left, not when the same page is shown again.
    if (page == Page::chords && newPage != Page::chords)
        harmonyPanel.releasePads();
    page = newPage;
    const bool space = page == Page::space;
    // While the library is open the Steps panel stays hidden. Closing the library calls showPage
    // with the current page, which brings the panel back.
    sequencePanel.setVisible(page == Page::steps && !library.isVisible());
    harmonyPanel.setVisible(page == Page::chords);
    modulePairSelector.setVisible(space);
    for (auto& selector : presetSelectors)
        selector.setVisible(space);
    echoClockReadout.setVisible(space && DialPages::showsEcho(effectPage));
    if (space)
        syncEffects();
    for (int i = 0; i < numPages; ++i)
        tabs[static_cast<size_t>(i)].setToggleState(i == nimbra::ui::numberOf(page),
                                                    juce::dontSendNotification);
    dials.show(page, effectPage);
    // Called directly because the window's size has not changed, so the framework would not call
    // it, yet the dials have to be laid out for the new page.
    resized();
    repaint();
}

void NimbraEditor::rebuildEffects()
{
    for (int c = 0; c < 2; ++c)
    {
        const auto& module = nimbra::moduleOf(DialPages::moduleIn(effectPage, c));
        const juce::String name = module.name;
        auto& selector = presetSelectors[static_cast<size_t>(c)];
        // Without a notification; otherwise emptying the box would count as a choice and reach
        // applyPreset. The ids added below are the preset's index plus 1, which applyPreset
        // subtracts again.
        selector.clear(juce::dontSendNotification);
        selector.setName(name + " presets");
        selector.setTitle(name + " presets");
        selector.setTooltip("Choose a preset for " + name);
        for (int k = 0; k < static_cast<int>(module.presets.size()); ++k)
            selector.addItem(module.presets[static_cast<size_t>(k)].name, k + 1);
    }
    syncEffects();
}

void NimbraEditor::applyPreset(int column)
{
    // "Custom" has id 0 and arrives here as -1, so it changes nothing. The upper bound is fixed at
    // eight presets and has to grow with any module that gets more.
    const int preset = presetSelectors[static_cast<size_t>(column)].getSelectedId() - 1;
    if (preset < 0 || preset >= 8)
        return;
    processor.applyEffect(DialPages::moduleIn(effectPage, column), preset);
    syncEffects();
}

void NimbraEditor::syncEffects()
{
    for (int c = 0; c < 2; ++c)
    {
        // "Custom" as the box's text rather than its empty state, so screen readers say it too.
        auto& selector = presetSelectors[static_cast<size_t>(c)];
        // recogniseEffect gives the item id of the preset that matches the current settings, or 0
        // for none. The timer repeats this on the Space page, so moving a dial away from a preset
        // turns the box to "Custom" by itself.
        if (const int id = processor.recogniseEffect(DialPages::moduleIn(effectPage, c)); id != 0)
            selector.setSelectedId(id, juce::dontSendNotification);
        else if (selector.getText() != "Custom") // the framework's box repaints on every setText
            selector.setText("Custom", juce::dontSendNotification);
    }
    if (!DialPages::showsEcho(effectPage))
        return;
    // The parameter's value is used as an index into the echo clock's table, so it is limited to
    // the table's range first.
    const int division = juce::jlimit(0, static_cast<int>(nimbra::echoClock::times.size()) - 1,
                                      static_cast<int>(rawValue(nimbra::echoClock::id)));
    // Division 0 is the free-running echo: the time dial works and the readout is blank. With any
    // other division the tempo sets the time, so the dial is disabled.
    dials.dial(nimbra::row::echoTime).slider.setEnabled(division == 0);
    if (division == 0)
    {
        echoClockReadout.setText({}, juce::dontSendNotification);
        return;
    }
    // The host's tempo reaches here unchecked; the readout stays a number whatever it is.
    const double tempo = processor.tempo.load();
    const double bpm = std::isfinite(tempo) ? tempo : 0.0;
    const double ms = nimbra::echoClock::clockedMs(division, bpm);
    // The right side is shown at three quarters of the left: 400 ms on the left reads 300 ms on
    // the right.
    echoClockReadout.setText(juce::String(bpm, 1) + " BPM    L " + juce::String(ms, 1) + " ms    R " +
                                 juce::String(0.75 * ms, 1) + " ms",
                             juce::dontSendNotification);
}

// Fills the box with ids that selectSound decodes: a factory sound's bank index plus 1, or
// firstUserId plus the position in userFiles. Clearing the box loses its selection, so every
// caller follows up with syncSound.
void NimbraEditor::rebuildMenu()
{
    soundMenu.clear(juce::dontSendNotification);
    const auto& sounds = nimbra::bank();
    for (const auto& family : nimbra::families())
    {
        juce::PopupMenu sub;
        for (size_t i = family.first; i < family.first + family.count; ++i)
            sub.addItem(static_cast<int>(i) + 1, sounds[i].name);
        soundMenu.getRootMenu()->addSubMenu(family.name, sub);
    }
    // The menu, the library and selectSound all have to use this same list, because a user sound's
    // id is only a position in it.
    userFiles = NimbraProcessor::userSounds();
    library.refresh(userFiles);
    if (!userFiles.isEmpty())
    {
        juce::PopupMenu sub;
        for (int i = 0; i < userFiles.size(); ++i)
            sub.addItem(LibraryPanel::firstUserId + i, userFiles[i].getFileNameWithoutExtension());
        soundMenu.getRootMenu()->addSubMenu("User sounds", sub);
    }
}

// Shows a message in place of the description for a number of timer ticks: at 12 a second, 42
// ticks are 3.5 seconds. The count runs only while the window is showing. With 0 ticks the
// description is back at once.
void NimbraEditor::say(const juce::String& text, int ticks)
{
    status = text;
    statusTicks = ticks;
    repaintDesign(area::status);
}

// Takes an id from the menu, the library or the step buttons. An id that fits neither range, such
// as 0, loads nothing, and the closing syncSound sets the menu back to the sound that is really in
// use.
void NimbraEditor::selectSound(int id)
{
    statusTicks = 0;
    status.clear();
    const int count = static_cast<int>(nimbra::bank().size());
    if (id >= 1 && id <= count)
        processor.factory(id - 1);
    else if (id >= LibraryPanel::firstUserId && id - LibraryPanel::firstUserId < userFiles.size())
    {
        if (!processor.readPatch(userFiles[id - LibraryPanel::firstUserId]))
        {
            say("Could not open this sound.", 40);
            // The message is drawn on the banner, which the library covers, so the library closes
            // to let it be seen.
            if (library.isVisible())
                showLibrary(false);
        }
    }
    syncSound();
}

// Brings everything that shows the current sound in line with the processor. It changes no sound
// and leaves a running status message alone, so callers may call it after say.
void NimbraEditor::syncSound()
{
    const int index = processor.factoryIndex.load();
    const auto name = processor.soundName();
    // Sent without a notification, because the menu's onChange would load the sound again. The
    // text is set afterwards, so a sound outside the bank still shows its name.
    soundMenu.setSelectedId(index >= 0 ? index + 1 : 0, juce::dontSendNotification);
    soundMenu.setText(name, juce::dontSendNotification);
    const auto& sounds = nimbra::bank();
    const bool factorySound = index >= 0 && index < static_cast<int>(sounds.size());
    description = factorySound ? juce::String(sounds[static_cast<size_t>(index)].description)
                               : juce::String("User sound");

    // A user sound is known only by its name, so it is looked up by file name without the
    // extension. The first match wins, and with no match the id stays 0.
    int id = factorySound ? index + 1 : 0;
    if (!factorySound)
        for (int i = 0; i < userFiles.size(); ++i)
            if (userFiles[i].getFileNameWithoutExtension() == name)
            {
                id = LibraryPanel::firstUserId + i;
                break;
            }
    library.highlight(id);
    starButton.setEnabled(library.hasHighlight());
    starButton.setToggleState(library.starred(), juce::dontSendNotification);

    // A name the box shortens is still readable in full from the tooltip.
    const juce::String hint = "Browse factory families and saved user sounds.";
    // At the box's 232 units, a name wider than 202 is added to the tooltip.
    const bool shortened = skin.getComboBoxFont(soundMenu).getStringWidthFloat(name) >
                           static_cast<float>(soundMenu.getWidth()) - 30;
    soundMenu.setTooltip(shortened ? name + "\n" + hint : hint);

    // Remembering the serial stops the next timer tick from syncing again. Undo stays enabled only
    // while the sound is still the one that the last Inspire or Evolve left behind; once the
    // serial moves on, the button goes grey.
    lastSerial = processor.soundSerial.load();
    undoButton.setEnabled(lastSerial == undoSerial && !undoState.isEmpty());
    repaint();
}

void NimbraEditor::showLibrary(bool show)
{
    if (show)
    {
        harmonyPanel.releasePads();
        if (page == Page::steps)
            sequencePanel.setVisible(false);
        // Rebuilt on each opening, so sound files added to the folder in the meantime appear.
        rebuildMenu();
        library.setVisible(true);
        library.toFront(false);
        syncSound();
        // Comes after setVisible, since a hidden component cannot take the keyboard focus.
        library.focusQuery();
    }
    else
    {
        library.setVisible(false);
        // The page stays the same; the call puts back what was hidden for the library.
        showPage(page);
        // A component that is not on screen must not ask for the focus.
        if (browseButton.isShowing())
            browseButton.grabKeyboardFocus();
    }
    browseButton.setToggleState(show, juce::dontSendNotification);
    repaint();
}

void NimbraEditor::browse(bool save)
{
    const auto folder = NimbraProcessor::library();
    // Makes sure the folder exists before the dialog starts in it; an existing folder is left as
    // it is.
    folder.createDirectory();
    // A sound's name may hold characters that a file name cannot: "Deep/Space" is offered as
    // "DeepSpace.rq58".
    const FileDialog::Request request =
        save ? FileDialog::Request{"Save Orindel RQ58 II sound",
                                   folder.getChildFile(
                                       juce::File::createLegalFileName(processor.soundName()) + ".rq58"),
                                   "*.rq58", true}
             : FileDialog::Request{"Open Orindel RQ58 II sound", folder, "*.rq58;*.mnimbra", false};
    fileDialog.ask(chooser, request,
                   [safe = juce::Component::SafePointer<NimbraEditor>(this), save](const juce::File& file)
                   {
                       // The editor may have closed while the dialog was open.
                       if (safe == nullptr || file == juce::File())
                           return;
                       if (save)
                           safe->saveFile(file);
                       else
                           safe->openFile(file);
                   });
}

bool NimbraEditor::openFile(const juce::File& file)
{
    const bool opened = processor.readPatch(file);
    say(opened ? "Sound opened." : "Could not read or write this sound.", 42);
    // The menu is rebuilt before the sync, so a file that has just come into the folder is already
    // listed when syncSound looks for it.
    rebuildMenu();
    syncSound();
    return opened;
}

bool NimbraEditor::saveFile(const juce::File& file)
{
    // The extension is set whatever was typed: "Dawn" and "Dawn.txt" are both written as
    // "Dawn.rq58".
    const bool saved = processor.writePatch(file.withFileExtension("rq58"));
    say(saved ? "Sound saved." : "Could not read or write this sound.", 42);
    rebuildMenu();
    syncSound();
    return saved;
}

bool NimbraEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The Chords and Steps pages take their own bank and pattern files and refuse the rest.
    if ((page == Page::chords || page == Page::steps) && !library.isVisible())
        return false;
    // Exactly one file, with either extension; the test takes a list separated by semicolons and
    // ignores upper and lower case.
    return files.size() == 1 && juce::File(files[0]).hasFileExtension("rq58;mnimbra");
}

void NimbraEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag(files))
        openFile(juce::File(files[0]));
}

void NimbraEditor::compare(int slot)
{
    if (slot == compareSlot || slot < 0 || slot > 1)
        return;
    // The slot being left is stored before the other is restored, or its latest edits would be
    // lost. On the first switch to B that slot is empty, so nothing is restored and the current
    // sound carries on as B.
    processor.getStateInformation(compareSlots[static_cast<size_t>(compareSlot)]);
    if (!compareSlots[static_cast<size_t>(slot)].isEmpty())
        processor.restoreSound(compareSlots[static_cast<size_t>(slot)]);
    compareSlot = slot;
    aButton.setToggleState(slot == 0, juce::dontSendNotification);
    bButton.setToggleState(slot == 1, juce::dontSendNotification);
    copyButton.setButtonText(slot == 0 ? "A > B" : "B > A");
    // Drops a message such as "Sound A copied to B.", which would be out of date after the switch.
    say({}, 0);
    syncSound();
}

void NimbraEditor::copySlot()
{
    // 1 - compareSlot is the other slot: 0 gives 1, and 1 gives 0. The sound in use does not
    // change; the copy is heard at the next switch.
    processor.getStateInformation(compareSlots[static_cast<size_t>(1 - compareSlot)]);
    say(compareSlot == 0 ? "Sound A copied to B." : "Sound B copied to A.", 22);
}

void NimbraEditor::inspire()
{
    // The state is taken before the change and the serial after it. Together they say "this state
    // leads back from that sound". There is one level only: the next Inspire or Evolve overwrites
    // both.
    processor.getStateInformation(undoState);
    processor.inspire();
    undoSerial = processor.soundSerial.load();
    syncSound();
}

void NimbraEditor::evolve()
{
    processor.getStateInformation(undoState);
    processor.evolve();
    undoSerial = processor.soundSerial.load();
    syncSound();
}

void NimbraEditor::undo()
{
    // Tested again here although the button is greyed by the same rule, because the sound may have
    // changed since the last timer tick.
    if (processor.soundSerial.load() == undoSerial && !undoState.isEmpty())
        processor.restoreSound(undoState);
    syncSound();
}

void NimbraEditor::previousSound()
{
    const int count = static_cast<int>(nimbra::bank().size());
    // Adding count - 1 steps back without going negative. With 100 sounds, index 5 gives id 5,
    // which is index 4, and index 0 wraps to id 100, the last. A user sound has a negative index,
    // counts as 0 and so also goes to the last.
    selectSound((std::max(processor.factoryIndex.load(), 0) + count - 1) % count + 1);
}

void NimbraEditor::nextSound()
{
    const int count = static_cast<int>(nimbra::bank().size());
    // An index of -1 leads to id 1, the first sound, and the last sound wraps round to it too.
    selectSound((processor.factoryIndex.load() + 1) % count + 1);
}

float NimbraEditor::rawValue(const char* id) const
{
    // The raw value is in the parameter's own range, not 0 to 1, so for a choice it is the chosen
    // index. An id the tree does not know gives null, read here as 0.
    const auto* value = processor.tree.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

// Turns the two keyboard parameters into a key range and a key width. It runs on every timer tick
// so that host automation is followed, and returns early when nothing changed; resized sets
// shownKeys to -1, which no key count matches, to get past that.
void NimbraEditor::keyboardRange()
{
    const auto& counts = nimbra::Harmony::keyCounts;
    const int keys = counts[static_cast<size_t>(
        juce::jlimit(0, static_cast<int>(counts.size()) - 1, static_cast<int>(rawValue("keyboardKeys"))))];
    const int octave = juce::jlimit(0, 4, static_cast<int>(rawValue("keyboardOctave")));
    // 128 keys are the whole MIDI range, so there is no room left to shift by octaves.
    keyboardOctaveMenu.setEnabled(keys != 128);
    if (keys == shownKeys && octave == shownOctave)
        return;
    shownKeys = keys;
    shownOctave = octave;
    // The exact sizes are tested before the ranges, since 76, 88 and 128 would all pass keys > 60
    // and start at 24.
    const int base = keys == 76    ? 28
                     : keys == 88  ? 21
                     : keys == 128 ? 0
                     : keys > 60   ? 24
                     : keys < 38   ? 48
                                   : 36;
    // Octave 2 is the neutral setting, as 12 * 2 - 24 is 0. The limit keeps the top key at 127 or
    // below: 88 keys start at 21, and at octave 4 they would start at 45 but are held at 40, which
    // gives 40 to 127.
    const int lowest = juce::jlimit(0, 128 - keys, base + 12 * octave - 24);
    keyboard.setAvailableRange(lowest, lowest + keys - 1);
    keyboard.setLowestVisibleKey(lowest);
    // Only white keys take up width, so they share it: 52 white keys on 718 units are about 13.8
    // each.
    keyboard.setKeyWidth(static_cast<float>(place::keyboard.getWidth()) /
                         static_cast<float>(whiteKeysIn(lowest, lowest + keys - 1)));
}

void NimbraEditor::timerCallback()
{
    if (isShowing())
        updateIndicators();
}

void NimbraEditor::updateIndicators()
{
    if (processor.soundSerial.load() != lastSerial)
        syncSound();
    if (page == Page::space && !library.isVisible())
        syncEffects();
    if (!library.isVisible())
        flight.refresh();
    // Refreshed on every page, unlike the Steps panel, which is refreshed only while it is in
    // view.
    harmonyPanel.refresh();
    if (page == Page::steps && !library.isVisible())
        sequencePanel.refresh();
    keyboard.refresh();
    const float tonic = rawValue("tonic"), scale = rawValue("scale");
    if (tonic != shownTonic || scale != shownScale)
    {
        shownTonic = tonic;
        shownScale = scale;
        repaintDesign(area::keyText);
    }
    keyboardRange();

    const int nowVoices = processor.voicesInUse.load();
    const auto decay = [](float shown, float peak)
    {
        // A rise shows at once, while a fall keeps 76 % per tick: 1.0 goes to 0.76 and then about
        // 0.58, which is roughly 29 dB a second.
        const float level = std::max(peak, shown * 0.76f);
        return level <= 1.0e-4f ? 0.0f : level;
    };
    // exchange reads the peak and resets it in one step, so a peak written by the audio side at
    // that moment is not lost between a read and a separate reset.
    const float left = decay(levelLeft, processor.peakLeft.exchange(0.0f));
    const float right = decay(levelRight, processor.peakRight.exchange(0.0f));
    // A change of 0.0001 or less is not taken up, which saves repaints. In a decay, steps get that
    // small only below about 0.0004, under the meter's floor of -60 dB (0.001), where no segment
    // is lit.
    if (nowVoices != voices || std::abs(left - levelLeft) > 1.0e-4f || std::abs(right - levelRight) > 1.0e-4f)
    {
        voices = nowVoices;
        levelLeft = left;
        levelRight = right;
        repaintDesign(area::output);
    }
    // The repaint happens on the tick that reaches 0, when paintBanner goes back to the
    // description.
    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaintDesign(area::status);
    }
}

int NimbraEditor::physicalBannerWidth() const
{
    // The host's scale and the display's both count, so the banner stays sharp at 200 %.
    const double scale = juce::Component::getApproximateScaleFactorForComponent(this);
    // A window 980 wide at a scale of 2 asks for 1960 pixels, unless the upper limit holds it
    // lower.
    return juce::jlimit(1, maxBannerWidth, juce::roundToInt(getWidth() * scale));
}

juce::Image NimbraEditor::renderBanner(const juce::Image& art, int width)
{
    width = juce::jlimit(1, maxBannerWidth, width);
    // The height keeps the banner's proportions: 1960 pixels for 980 units give 368 for its 184.
    // It is at least 1, since an image needs some height.
    const int height =
        std::max(1, juce::roundToInt(area::banner.getHeight() * static_cast<double>(width) / designWidth));
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    const auto area = image.getBounds().toFloat();
    if (art.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // Keeps the artwork's proportions and fills the banner completely; what sticks out is cut
        // off evenly on both sides.
        g.drawImage(art, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        juce::ColourGradient sky(Skin::panel, 0.0f, 0.0f, Skin::ground, area.getRight(), area.getBottom(),
                                 false);
        sky.addColour(0.6, Skin::aqua.withAlpha(0.18f).overlaidWith(Skin::ground));
        g.setGradientFill(sky);
        g.fillAll();
    }
    // Darkens the left of the picture so that the light text stands out from it. The shade is
    // about 90 % opaque at the left edge, 65 % at three quarters of its width, and gone at 46.5 %
    // of the banner, about 456 of 980 units; the sound text ends at 387.
    juce::ColourGradient shade(juce::Colour(0xE5090F1B), 0.0f, 0.0f, juce::Colour(0x00080D1A),
                               0.465f * static_cast<float>(width), 0.0f, false);
    shade.addColour(0.74, juce::Colour(0xA5070D19));
    g.setGradientFill(shade);
    g.fillRect(area.withWidth(0.465f * static_cast<float>(width)));
    return image;
}

void NimbraEditor::updateBanner()
{
    // The rendered image is kept until its pixel width changes. resized runs on every page change
    // too, and this check keeps that from scaling the artwork each time.
    const int width = physicalBannerWidth();
    if (banner.isValid() && banner.getWidth() == width)
        return;
    banner = renderBanner(artwork, width);
}

juce::String NimbraEditor::keyText() const
{
    const auto tonics = nimbra::Harmony::choices(nimbra::Harmony::tonic);
    const auto scales = nimbra::Harmony::choices(nimbra::Harmony::scale);
    const int t = juce::jlimit(0, tonics.size() - 1, static_cast<int>(rawValue("tonic")));
    const int s = juce::jlimit(0, scales.size() - 1, static_cast<int>(rawValue("scale")));
    return tonics[t] + "  " + scales[s];
}

void NimbraEditor::paint(juce::Graphics& g)
{
    // Filled before the transform is added, so that margins around the scaled design are covered
    // as well.
    g.fillAll(Skin::ground);
    g.addTransform(layoutTransform());
    // Read after the transform, so the clip is in design units and can be compared with the
    // regions directly.
    const auto clip = g.getClipBounds();
    if (clip.intersects(area::header))
        paintHeader(g);
    if (!library.isVisible() && clip.intersects(area::banner))
        paintBanner(g);
    if (clip.intersects(area::tabBar))
    {
        g.setColour(Skin::panel);
        g.fillRect(area::tabBar.withHeight(place::firstTab.getHeight()));
        g.setColour(Skin::line);
        g.fillRect(area::tabBar.withTop(area::tabBar.getBottom() - 1));
    }
    if (nimbra::ui::showsDials(page) && clip.intersects(area::page))
        dials.paint(g, page, effectPage, processor.readValues());
    if (clip.intersects(area::bottom))
        paintBottom(g);
}

void NimbraEditor::paintHeader(juce::Graphics& g)
{
    using drawn::emblemX, drawn::emblemY;
    g.setColour(Skin::panel);
    g.fillRect(area::header);
    // A planet in a tilted orbit with its moon.
    g.setColour(Skin::copper);
    g.drawEllipse(emblemX - 11.5f, emblemY - 11.0f, 23.0f, 22.0f, 1.6f);
    juce::Path orbit;
    orbit.addEllipse(emblemX - 17.5f, emblemY - 3.5f, 35.0f, 7.0f);
    // The tilt is about 24 degrees; with y running downwards a negative angle lifts the right end,
    // which is where the moon is drawn.
    orbit.applyTransform(juce::AffineTransform::rotation(-0.42f, emblemX, emblemY));
    g.strokePath(orbit, Palette::stroke(1.1f));
    g.fillEllipse(emblemX + 12.5f, emblemY - 10.0f, 4.0f, 4.0f);
    Palette::caption(g, "CORVANE AUDIO", drawn::maker.x, drawn::maker.y, Skin::ivory);
}

void NimbraEditor::paintBanner(juce::Graphics& g)
{
    if (banner.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(banner, area::banner.toFloat());
    }
    // A hairline along the banner's top and bottom edges.
    const auto edge = area::banner.toFloat().withHeight(1.0f);
    g.setColour(juce::Colour(0x664A6289));
    g.fillRect(edge);
    g.fillRect(edge.withY(static_cast<float>(area::banner.getBottom() - 1)));

    auto mark = Skin::type(14.0f, true);
    mark.setExtraKerningFactor(0.24f);
    g.setFont(mark);
    g.setColour(Skin::copper);
    g.drawText("RQ58   /   II", drawn::modelMark, juce::Justification::centredLeft, true);
    g.setColour(Skin::copper.withAlpha(0.5f));
    g.drawLine(drawn::markRuleLeft, drawn::markRuleY, drawn::markRuleRight, drawn::markRuleY, 1.0f);
    g.setColour(Skin::copper);
    g.fillEllipse(drawn::markDot);

    const float x = drawn::wordMark.x, y = drawn::wordMark.y;
    auto word = wordmark();
    word.applyTransform(juce::AffineTransform::translation(x, y));
    g.setColour(Skin::ivory);
    g.strokePath(word, Palette::stroke(3.35f));
    g.setColour(Skin::copper);
    g.fillEllipse(x + 218.0f + 4.0f, y + 30.0f, 5.0f, 5.0f);
    // The point 25.6, 5.0 lies on the O's outline: the ellipse has its centre at 15, 17 and radii
    // 15 and 17, and the squares of 10.6 / 15 and 12 / 17 add up to almost exactly 1.
    g.fillEllipse(x + 25.6f - 2.5f, y + 5.0f - 2.5f, 5.0f, 5.0f); // a moon on the O

    const int index = processor.factoryIndex.load();
    const auto& sounds = nimbra::bank();
    const bool factorySound = index >= 0 && index < static_cast<int>(sounds.size());
    Palette::caption(g,
                     factorySound ? juce::String(sounds[static_cast<size_t>(index)].family).toUpperCase()
                                  : juce::String("USER SOUND"),
                     drawn::family.x, drawn::family.y, Skin::copper);
    g.setColour(Skin::ivory);
    g.setFont(Skin::type(16.5f));
    // At most two lines, and a minimum scale of 1.0 means that long text is cut short and never
    // squeezed.
    g.drawFittedText(statusTicks > 0 ? status : description, drawn::soundText, juce::Justification::topLeft,
                     2, 1.0f);
}

void NimbraEditor::paintBottom(juce::Graphics& g)
{
    g.setColour(Skin::panel);
    g.fillRect(area::bottom);
    g.setColour(Skin::line);
    g.fillRect(area::bottom.withHeight(1));
    Palette::caption(g, "KEYBOARD", drawn::keyboardCaption.x, drawn::keyboardCaption.y, Skin::ivory);
    g.setFont(Skin::type(14.0f));
    g.setColour(Skin::copper);
    g.fillEllipse(drawn::tonicDot);
    g.setColour(Skin::muted);
    g.drawText("Tonic", drawn::tonicLabel, juce::Justification::centredLeft, true);
    g.setColour(Skin::aqua);
    g.fillEllipse(drawn::scaleDot);
    g.setColour(Skin::muted);
    g.drawText("Scale", drawn::scaleLabel, juce::Justification::centredLeft, true);
    g.setColour(Skin::aqua);
    const auto key = keyText();
    g.setFont(Skin::forText(key, Skin::type(15.0f, true)));
    g.drawText(key, drawn::key, juce::Justification::centredRight, true);

    g.setColour(Skin::line);
    g.fillRect(drawn::outputRule);
    Palette::caption(g, "OUTPUT", drawn::outputCaption.x, drawn::outputCaption.y, Skin::ivory);
    g.setColour(Skin::muted);
    g.setFont(Skin::type(14.0f));
    g.drawText(juce::String(voices) + " / 24 voices", drawn::voiceCount, juce::Justification::centredRight,
               true);
    g.setFont(Skin::type(12.0f, true));
    g.drawText("L", drawn::leftLabel, juce::Justification::centredLeft, false);
    g.drawText("R", drawn::rightLabel, juce::Justification::centredLeft, false);
    paintMeter(g, levelLeft, drawn::leftMeterY);
    paintMeter(g, levelRight, drawn::rightMeterY);
}

void NimbraEditor::paintMeter(juce::Graphics& g, float level, float y)
{
    // Maps -60 to 0 dB onto 0 to 36 segments, and segment j lights when the result is above j.
    // Level 1.0 gives 36 and lights the whole row; 0.5 is about -6 dB, gives 32.4 and lights 33
    // segments, all aqua. Levels above 1.0 look the same as 1.0, because the loop ends at the last
    // segment.
    const float v = level <= 0.0f ? 0.0f : (std::max(20.0f * std::log10(level), -60.0f) + 60.0f) * 0.6f;
    using namespace drawn;
    for (int j = 0; j < meterSegments; ++j)
    {
        g.setColour(v > static_cast<float>(j) ? (j < meterCopperFrom ? Skin::aqua : Skin::copper)
                                              : juce::Colour(0xFF344158));
        g.fillRoundedRectangle(meterLeft + meterPitch * static_cast<float>(j), y, segmentWidth, segmentHeight,
                               0.75f);
    }
}
