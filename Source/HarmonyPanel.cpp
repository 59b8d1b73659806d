/*
 * Connects the chord page's controls to the harmony parameters and draws a keyboard that shows the
 * scale and the sounding keys. Choice boxes and gap sliders write through parameter attachments;
 * the pad and progression boxes write through Harmony and then call refresh(), which compares
 * parameter values with a stored snapshot and updates the controls without notification, so a
 * display update can't turn into an edit. Pad presses become notes in a keyboard state shared with
 * the processor, tracked here so that each can be ended. Bank and tuning files arrive by dialog or
 * by drop and meet in bankDone() and tuningDone(). The keyboard polls in the same way and repaints
 * on a difference.
 */
#include "HarmonyPanel.h"

#include "Editor/Palette.h"

#include <cmath>
#include <optional>
#include <utility>

namespace
{

using nimbra::ui::FileDialog;
using nimbra::ui::Palette;

using Harmony = nimbra::Harmony;
using Bounds = juce::Rectangle<int>;

constexpr juce::uint32 panelFill = 0xff151f31;
constexpr juce::uint32 captionColour = 0xffc0cde1;
constexpr juce::uint32 statusColour = 0xff9ec4ff;
const char* const triggerHint = "Pad bank trigger keys: MIDI 48 to 60.";
const char* const timingHint = "Tone 1 starts immediately. Each gap follows the previous tone.";
const char* const bankFailure = "Could not read or write this bank.";

// The eight choice boxes in member order: playMode .. outsideScale.
const std::array<Bounds, 8> choiceBounds{{{12, 25, 137, 28},
                                          {156, 25, 65, 28},
                                          {228, 25, 205, 28},
                                          {440, 25, 225, 28},
                                          {672, 25, 110, 28},
                                          {12, 81, 136, 28},
                                          {789, 25, 141, 28},
                                          {155, 81, 112, 28}}};
// The second row starts at y 81 to leave room for its captions: paint() draws them from 60 to 80,
// below the first row, which ends at 25 + 28 = 53.
const Bounds progressionBounds{274, 81, 183, 28}, editPadBounds{464, 81, 77, 28},
    padDegreeBounds{548, 81, 74, 28}, padFormulaBounds{629, 81, 301, 28};

// Four sliders to a row, 231 pixels apart: index 5 lands at x = 12 + 231 * 1 = 243, y = 80. The
// rows cover the same area as the choice boxes, so just one of the two sets may be visible at a
// time.
Bounds gapBounds(int index)
{
    return index < 4 ? Bounds{12 + 231 * index, 24, 214, 29} : Bounds{12 + 231 * (index - 4), 80, 214, 29};
}

// A 115 pixel step with 109 pixel buttons leaves 6 between pads; pad 7 runs from x 817 to 926.
Bounds padBounds(int pad)
{
    return {12 + 115 * pad, 170, 109, 46};
}

// hasFileExtension takes a semicolon-separated list and ignores case, so "A.SCL" passes too.
bool isTuningFile(const juce::File& file)
{
    return file.hasFileExtension("scl;kbm");
}

// The one scale and at most one mapping among dropped files, or nothing when they are not that.
std::optional<std::pair<juce::File, juce::File>> tuningFiles(const juce::StringArray& paths)
{
    // An empty File marks a slot as unfilled, and is also how the caller learns that a scale or a
    // mapping was not given.
    juce::File scale, mapping;
    for (const auto& path : paths)
    {
        const juce::File file(path);
        // Anything but a scale is pointed at the mapping slot, so the kind has to be checked
        // before the slot is filled. A second file of one kind finds its slot taken: {a.scl,
        // b.kbm} gives a pair, {a.scl, b.scl} gives nothing.
        auto& slot = file.hasFileExtension("scl") ? scale : mapping;
        if (!isTuningFile(file) || slot != juce::File())
            return std::nullopt;
        slot = file;
    }
    // Without this, an empty list would return two empty files, which loadTuning takes as a
    // request for twelve equal steps.
    if (paths.isEmpty())
        return std::nullopt;
    return std::pair{scale, mapping};
}

bool isBankFile(const juce::File& file)
{
    return file.hasFileExtension(juce::String(Harmony::bankExtension) + ";" + Harmony::legacyBankExtension);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HarmonyPanel

HarmonyPanel::HarmonyPanel(const Context& parts) : context(parts)
{
    // One running index lays out the values as showPad() expects them: choices at 0 to 9, pad
    // degrees at 10 to 17, pad shapes at 18 to 25. A change of order here must be matched there.
    std::size_t i = 0;
    for (const char* id : Harmony::ids)
        watched[i++] = context.tree.getRawParameterValue(id);
    for (const bool shape : {false, true})
        for (int pad = 0; pad < Harmony::numPads; ++pad)
            watched[i++] = context.tree.getRawParameterValue(Harmony::padId(shape, pad));
    // Values are indices from 0, so -1 cannot match them and the first refresh() fills in every
    // label.
    snapshot.fill(-1);
    // The boxes need their items before showPad() and refresh() can select one by id.
    build();
    showPad(0);
    refresh();
}

// The pad notes live in a keyboard state that belongs to the processor, so without a note-off here
// a latched chord would sound on after the panel is gone.
HarmonyPanel::~HarmonyPanel()
{
    releasePads();
    endSliderDrags();
}

void HarmonyPanel::build()
{
    timingButton.setName("Chord timing");
    timingButton.setTooltip("Set the gap before each chord tone enters.");
    timingButton.onClick = [this] { showTiming(!timingPage); };
    addAndMakeVisible(timingButton);
    buildGaps();
    buildChoices();
    buildPadEditor();
    buildButtons();
    buildExpression();

    statusLabel.setFont(Palette::type(14.0f));
    statusLabel.setColour(juce::Label::textColourId, juce::Colour(statusColour));
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    // A minimum scale of 1 stops the label from squeezing its letters to fit; text that is too
    // long is cut short instead.
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setText(triggerHint, juce::dontSendNotification);
    addAndMakeVisible(statusLabel);

    for (int pad = 0; pad < Harmony::numPads; ++pad)
    {
        auto& button = padButtons[static_cast<std::size_t>(pad)];
        button.setName("Play pad " + juce::String(pad + 1));
        // This callback also fires for hover changes, so padStateChanged() has to pick out the
        // real presses and releases itself.
        button.onStateChange = [this, pad] { padStateChanged(pad); };
        // A click released before the next repaint makes the framework flash the button down
        // again, which would read as a second press and stop a pad just latched.
        button.setTriggeredOnMouseDown(true);
        addAndMakeVisible(button);
    }
}

// Order matters for each slider: the attachment installs its own range, text functions and
// double-click value, so the panel's versions must be set after it.
void HarmonyPanel::buildGaps()
{
    for (int i = 0; i < Harmony::numGaps; ++i)
    {
        // Tone 1 has no gap before it, so slider 0 belongs to tone 2. Parameter ids are built from
        // the tone, not from the slider index.
        const int tone = i + 2;
        auto& slider = gapSliders[static_cast<std::size_t>(i)];
        slider.setName("Gap before tone " + juce::String(tone));
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 74, 24);
        nimbra::ui::tabStop(slider);
        slider.setTooltip("Seconds after the preceding tone. Double-click for simultaneous entry.");
        gapAttachments[static_cast<std::size_t>(i)] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                context.tree, Harmony::gapId(tone), slider);
        nimbra::ui::learnable(slider, {Harmony::gapId(tone)});
        // The attachment installs the parameter's own text; the panel shows seconds to the ms.
        slider.textFromValueFunction = nullptr;
        slider.valueFromTextFunction = nullptr;
        // A gap of a quarter second reads "0.250 s".
        slider.setNumDecimalPlacesToDisplay(3);
        slider.setTextValueSuffix(" s");
        // Replaces the parameter's default, which the attachment had set as the double-click
        // value, with 0: the tone then enters together with the one before it.
        slider.setDoubleClickReturnValue(true, 0.0);
        // Records an open drag for endSliderDrags(). The attachment listens to the slider
        // separately, so using these callbacks does not disturb it.
        slider.onDragStart = [this, i] { gapDragging[static_cast<std::size_t>(i)] = true; };
        slider.onDragEnd = [this, i] { gapDragging[static_cast<std::size_t>(i)] = false; };
        // Added hidden, since the panel opens on the chord setup page; showTiming() reveals the
        // sliders.
        addChildComponent(slider);
    }
}

// Items go in before the attachment is made, because the attachment selects the parameter's
// current item at once and an empty box would have nothing to select. Ids start at 1 since a
// ComboBox uses 0 for "nothing selected".
void HarmonyPanel::buildChoices()
{
    for (int i = 0; i < 8; ++i)
    {
        auto& box = choiceBoxes[static_cast<std::size_t>(i)];
        box.setName(Harmony::names[static_cast<std::size_t>(i)]);
        box.setTitle(box.getName());
        box.addItemList(Harmony::choices(i), 1);
        choiceAttachments[static_cast<std::size_t>(i)] =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
                context.tree, Harmony::ids[static_cast<std::size_t>(i)], box);
        nimbra::ui::learnable(box, {Harmony::ids[static_cast<std::size_t>(i)]});
        addAndMakeVisible(box);
    }
}

// These four boxes have no attachment. Their callbacks convert the 1-based item id to a 0-based
// value, and code that updates them must pass dontSendNotification or it would write the value
// straight back as an edit.
void HarmonyPanel::buildPadEditor()
{
    progressionBox.setName("Chord bank");
    for (int i = 0; i < static_cast<int>(Harmony::progressions.size()); ++i)
        progressionBox.addItem(Harmony::progressions[static_cast<std::size_t>(i)].name, i + 1);
    progressionBox.onChange = [this]
    {
        // The id is 0 while the box shows "Custom bank", which is a text and not an item.
        if (const int id = progressionBox.getSelectedId(); id > 0)
        {
            context.harmony.loadProgression(id - 1);
            refresh();
        }
    };

    editPadBox.setName("Edit pad");
    for (int pad = 1; pad <= Harmony::numPads; ++pad)
        editPadBox.addItem("Pad " + juce::String(pad), pad);
    editPadBox.onChange = [this] { selectEditPad(editPadBox.getSelectedId()); };

    padDegreeBox.setName("Pad degree");
    for (int degree = 1; degree <= 12; ++degree)
        padDegreeBox.addItem(juce::String(degree), degree);
    padDegreeBox.onChange = [this]
    {
        if (padDegreeBox.getSelectedId() < 1)
            return;
        // Degree ids 1 to 12 are stored as 0 to 11; false selects the pad's degree, true its
        // shape.
        context.harmony.setPad(false, selectedPad, padDegreeBox.getSelectedId() - 1);
        refresh();
    };

    // Value 0 means "From scale" and the chord shapes follow it. The third shape in the list gets
    // id 4 and is stored as 3, so the stored value is one more than the shape's index in the list.
    padFormulaBox.setName("Pad formula");
    padFormulaBox.addItem("From scale", 1);
    padFormulaBox.addItemList(Harmony::choices(Harmony::chordShape), 2);
    padFormulaBox.onChange = [this]
    {
        if (padFormulaBox.getSelectedId() < 1)
            return;
        context.harmony.setPad(true, selectedPad, padFormulaBox.getSelectedId() - 1);
        refresh();
    };

    for (auto* box : {&progressionBox, &editPadBox, &padDegreeBox, &padFormulaBox})
    {
        box->setTitle(box->getName());
        addAndMakeVisible(*box);
    }
}

void HarmonyPanel::buildButtons()
{
    openButton.onClick = [this] { fileBank(false); };
    saveButton.onClick = [this] { fileBank(true); };
    releaseButton.onClick = [this] { releasePads(); };
    latchButton.setClickingTogglesState(true);
    latchButton.setTooltip("Pads keep sounding after release. Press a sounding pad again to stop it.");
    // A latched pad whose button is already up has no release event left to stop it, so switching
    // the latch off has to end the sounding pads here.
    latchButton.onClick = [this]
    {
        if (!latchButton.getToggleState())
            releasePads();
    };
    openButton.setTooltip("Open a chord bank file.");
    saveButton.setTooltip("Save the pads, gaps and harmony settings as a chord bank file.");
    releaseButton.setTooltip("Stop every sounding pad.");
    tuningButton.setTooltip("Open a Scala scale (.scl) or keyboard mapping (.kbm); or drop the files here. "
                            "Chords and keys stay on key numbers and sound in the tuning.");
    equalButton.setTooltip("Back to twelve equal steps.");
    tuningButton.setName("Tuning");
    tuningButton.onClick = [this] { openTuning(); };
    // Two empty files ask the loader for twelve equal steps, so the reset takes the same path as a
    // loaded tuning, label and status included.
    equalButton.onClick = [this] { tuningDone({}, {}); };
    // Asks for the current name, because a tuning loaded earlier can still be in force when a new
    // panel is built.
    tuningButton.setButtonText("Tuning: " + juce::String(context.tuningName()));
    for (auto* button : {&openButton, &saveButton, &latchButton, &releaseButton, &tuningButton, &equalButton})
        addAndMakeVisible(*button);
}

void HarmonyPanel::buildExpression()
{
    expressionButton.setName("Per-note expression");
    expressionButton.setClickingTogglesState(true);
    expressionButton.setTooltip(
        "Per-note expression (MPE): each note of an expressive controller bends, presses "
        "and shapes its timbre alone. Channel 1 is the master, 2 to 16 carry the notes, "
        "unless the controller sets its own zone.");
    // Reads the settings back after the switch, so the button shows the state that resulted rather
    // than the one that was clicked.
    expressionButton.onClick = [this]
    {
        context.switchExpression(expressionButton.getToggleState());
        showExpression(context.expression());
    };
    timbreBox.setName("Timbre target");
    timbreBox.setTitle(timbreBox.getName());
    timbreBox.setTooltip(
        "Where a note's timbre (controller 74) acts: the low-pass cutoff, three octaves either "
        "way, or the spectrum, half of it either way.");
    for (std::size_t i = 0; i < nimbra::timbreTargets.size(); ++i)
        timbreBox.addItem(juce::String("Timbre: ") + nimbra::timbreTargets[i].name, static_cast<int>(i) + 1);
    // Ids are the target's index plus 1. With nothing selected no target is set, and
    // showExpression() puts the current one back in the box.
    timbreBox.onChange = [this]
    {
        if (timbreBox.getSelectedId() >= 1)
            context.setTimbre(static_cast<nimbra::TimbreTarget>(timbreBox.getSelectedId() - 1));
        showExpression(context.expression());
    };
    showExpression(context.expression());
    addAndMakeVisible(expressionButton);
    addAndMakeVisible(timbreBox);
}

// Keeping the shown settings lets refresh() notice a change made elsewhere. The timbre box is
// disabled while expression is off, but still shows its target.
void HarmonyPanel::showExpression(const nimbra::MpeSettings& settings)
{
    shownExpression = settings;
    expressionButton.setToggleState(settings.on, juce::dontSendNotification);
    timbreBox.setSelectedId(static_cast<int>(settings.timbre) + 1, juce::dontSendNotification);
    timbreBox.setEnabled(settings.on);
}

// ---------------------------------------------------------------------------------------------
// Pads

void HarmonyPanel::padStateChanged(int pad)
{
    // Turns button changes into notes, with the pad index itself as the note number. A press
    // starts the chord, or stops it if the latch is on and it already sounds; a release stops it
    // unless the latch is on.
    const auto index = static_cast<std::size_t>(pad);
    auto& button = padButtons[index];
    const bool down = button.isDown();
    // Acts only when the down state flips. A hover change arrives with the same down state and
    // must not restart the chord.
    if (down == padHeld[index])
        return;
    padHeld[index] = down;

    const bool latch = latchButton.getToggleState();
    auto& state = context.pads;
    if (down)
    {
        // Playing a pad also selects it in the pad editor, even when the press stops a latched
        // chord.
        showPad(pad);
        if (latch && padSounding[index])
        {
            state.noteOff(padChannel, pad, 0.0f);
            padSounding[index] = false;
        }
        else
        {
            // A second note-on for a sounding pad would leave one of its chords without a note-off.
            if (padSounding[index])
                state.noteOff(padChannel, pad, 0.0f);
            state.noteOn(padChannel, pad, padVelocity);
            padSounding[index] = true;
        }
    }
    else if (!latch && padSounding[index])
    {
        state.noteOff(padChannel, pad, 0.0f);
        padSounding[index] = false;
    }
    // The lit state follows the sound and not the mouse, so a latched pad stays lit after release.
    button.setToggleState(padSounding[index], juce::dontSendNotification);
}

// Leaves padHeld alone: if a pad is still held by the mouse, its later release finds padSounding
// false and sends no second note-off.
void HarmonyPanel::releasePads()
{
    for (int pad = 0; pad < Harmony::numPads; ++pad)
    {
        const auto index = static_cast<std::size_t>(pad);
        if (padSounding[index])
            context.pads.noteOff(padChannel, pad, 0.0f);
        padSounding[index] = false;
        padButtons[index].setToggleState(false, juce::dontSendNotification);
    }
}

// ---------------------------------------------------------------------------------------------
// Pad editor and display

void HarmonyPanel::showPad(int pad)
{
    // Clamping keeps the index into watched valid; an id of 0 from selectEditPad() arrives as -1
    // and becomes pad 0.
    selectedPad = juce::jlimit(0, Harmony::numPads - 1, pad);
    // For pad 2 the degree is at 10 + 2 = 12 and the shape numPads further on, at 20.
    const auto at = static_cast<std::size_t>(Harmony::numChoices + selectedPad);
    const int degree = static_cast<int>(watched[at]->load());
    const int shape = static_cast<int>(watched[at + Harmony::numPads]->load());
    editPadBox.setSelectedId(selectedPad + 1, juce::dontSendNotification);
    padDegreeBox.setSelectedId(degree + 1, juce::dontSendNotification);
    padFormulaBox.setSelectedId(shape + 1, juce::dontSendNotification);
}

void HarmonyPanel::selectEditPad(int id)
{
    showPad(id - 1);
}

// Each value is loaded separately, so a change during the loop can leave a mixed snapshot; the
// next refresh() sees the difference and catches up.
HarmonyPanel::Snapshot HarmonyPanel::takeSnapshot() const
{
    Snapshot values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(watched[i]->load());
    return values;
}

void HarmonyPanel::refresh()
{
    // Checked before the early return below, since the expression settings are not part of the
    // snapshot.
    if (const auto expression = context.expression(); expression != shownExpression)
        showExpression(expression);
    const Snapshot current = takeSnapshot();
    if (current == snapshot)
        return;
    // Stored before the controls are updated, so that a further call with the same values returns
    // early.
    snapshot = current;

    for (int pad = 0; pad < Harmony::numPads; ++pad)
    {
        auto& button = padButtons[static_cast<std::size_t>(pad)];
        const auto chord = context.harmony.padName(pad);
        button.setButtonText(juce::String(pad + 1) + "   " + chord);
        button.setTitle("Pad " + juce::String(pad + 1) + ": " + chord);
        button.setTooltip("Play pad " + juce::String(pad + 1) + ": " + chord);
    }

    // A negative result means the pads match no stored progression. It becomes id 0, which clears
    // the box, so the "Custom bank" text has to be set after the selection.
    const int progression = context.harmony.currentProgression();
    progressionBox.setSelectedId(progression + 1, juce::dontSendNotification);
    if (progression < 0)
        progressionBox.setText("Custom bank", juce::dontSendNotification);

    // Reloads the editor boxes too, since the change may have come from the host or a bank file
    // and not from these boxes.
    showPad(selectedPad);
}

// The two pages share one area, so each control group is switched by visibility. The pads and
// buttons below stay on both. Changing page also replaces the last bank or tuning message with
// that page's hint.
void HarmonyPanel::showTiming(bool timing)
{
    timingPage = timing;
    for (auto& box : choiceBoxes)
        box.setVisible(!timing);
    for (auto* box : {&progressionBox, &editPadBox, &padDegreeBox, &padFormulaBox})
        box->setVisible(!timing);
    for (auto& slider : gapSliders)
        slider.setVisible(timing);
    timingButton.setButtonText(timing ? "< Chord setup" : "Timing >");
    statusLabel.setText(timing ? timingHint : triggerHint, juce::dontSendNotification);
    // The captions are painted by the panel and are not components, so the visibility changes
    // alone would not replace them.
    repaint();
}

// Closes any change gesture left open by a drag. std::exchange clears the flag as it reads it, so
// each gesture is ended once, and a slider that is not being dragged is left alone.
void HarmonyPanel::endSliderDrags()
{
    // A slider torn down mid-drag never reports the end of its gesture to the host.
    for (int i = 0; i < Harmony::numGaps; ++i)
        if (std::exchange(gapDragging[static_cast<std::size_t>(i)], false))
        {
            // Detached first, so that a late drag end from the slider can't close the same gesture
            // again.
            gapAttachments[static_cast<std::size_t>(i)].reset();
            if (auto* parameter = context.tree.getParameter(Harmony::gapId(i + 2)))
                parameter->endChangeGesture();
        }
}

// ---------------------------------------------------------------------------------------------
// Chord-bank files

void HarmonyPanel::fileBank(bool save)
{
    const auto folder = Harmony::bankFolder(context.soundFolder);
    // Does nothing if the folder exists; otherwise the dialog would be given a location that isn't
    // there.
    folder.createDirectory();

    // Saving proposes a file name not yet in use, so accepting the suggestion does not overwrite
    // an earlier bank. Opening starts at the folder and also lists the older extension.
    const FileDialog::Request request =
        save ? FileDialog::Request{"Save chord bank",
                                   folder.getNonexistentChildFile("Orindel bank", Harmony::bankExtension),
                                   "*.rq58bank", true}
             : FileDialog::Request{"Open chord bank", folder, "*.rq58bank;*.w86bank", false};
    // The answer may arrive after the panel has been destroyed, so the callback holds a
    // SafePointer, which turns null in that case, and not a bare this.
    context.dialogs.ask(
        chooser, request,
        [safe = juce::Component::SafePointer<HarmonyPanel>(this), save](const juce::File& chosen)
        {
            if (safe == nullptr || chosen == juce::File())
                return;
            auto& harmony = safe->context.harmony;
            // Replaces whatever extension was typed: "Warm" and "Warm.txt" both become
            // "Warm.rq58bank". A file being opened keeps its name.
            const auto file = save ? chosen.withFileExtension("rq58bank") : chosen;
            safe->bankDone(file, save ? harmony.writeBank(file) : harmony.readBank(file));
        });
}

// Common end of saving, opening and dropping a bank. refresh() does not touch the status label, so
// the message stays; after a save it normally finds nothing changed.
void HarmonyPanel::bankDone(const juce::File& file, bool ok)
{
    statusLabel.setText(ok ? file.getFileName() : juce::String(bankFailure), juce::dontSendNotification);
    refresh();
}

// The dialog yields one file, so one half of the resulting pair is empty. A cancelled dialog gives
// an empty path, which has no tuning extension, and is ignored as well.
void HarmonyPanel::openTuning()
{
    const FileDialog::Request request{"Open scale or keyboard mapping", juce::File(), "*.scl;*.kbm", false};
    context.dialogs.ask(chooser, request,
                        [safe = juce::Component::SafePointer<HarmonyPanel>(this)](const juce::File& chosen)
                        {
                            // Through tuningFiles, so a file of another kind typed into the dialog is ignored
                            // rather than taken for a bank.
                            const auto files = tuningFiles({chosen.getFullPathName()});
                            if (safe != nullptr && files)
                                safe->tuningDone(files->first, files->second);
                        });
}

// The name is read again after the attempt, whatever its outcome, so the button shows the tuning
// the processor reports. A refusal goes to the status label in place of the name.
void HarmonyPanel::tuningDone(const juce::File& scale, const juce::File& mapping)
{
    const auto refusal = context.loadTuning(scale, mapping);
    const auto name = juce::String(context.tuningName());
    tuningButton.setButtonText("Tuning: " + name);
    statusLabel.setText(refusal.empty() ? name : juce::String(refusal), juce::dontSendNotification);
}

// Accepts a single bank, or one scale and one mapping at most. A bank dropped together with a
// tuning file is turned away as a whole.
bool HarmonyPanel::isInterestedInFileDrag(const juce::StringArray& files)
{
    return (files.size() == 1 && isBankFile(juce::File(files[0]))) || tuningFiles(files).has_value();
}

void HarmonyPanel::filesDropped(const juce::StringArray& files, int, int)
{
    if (const auto tuning = tuningFiles(files))
        return tuningDone(tuning->first, tuning->second);
    // With tuning files already handled, passing this test means exactly one bank file, which
    // makes files[0] below valid.
    if (!isInterestedInFileDrag(files))
        return;
    const juce::File file(files[0]);
    bankDone(file, context.harmony.readBank(file));
}

// ---------------------------------------------------------------------------------------------
// Painting and layout

void HarmonyPanel::resized()
{
    // Positions are fixed pixels and do not depend on the panel's size. Controls of the hidden
    // page are placed too, so showTiming() needs no new layout.
    for (std::size_t i = 0; i < choiceBoxes.size(); ++i)
        choiceBoxes[i].setBounds(choiceBounds[i]);
    progressionBox.setBounds(progressionBounds);
    editPadBox.setBounds(editPadBounds);
    padDegreeBox.setBounds(padDegreeBounds);
    padFormulaBox.setBounds(padFormulaBounds);
    openButton.setBounds(12, 125, 86, 28);
    saveButton.setBounds(104, 125, 86, 28);
    latchButton.setBounds(206, 125, 65, 28);
    releaseButton.setBounds(277, 125, 106, 28);
    statusLabel.setBounds(397, 123, 413, 31);
    timingButton.setBounds(815, 125, 110, 28);
    tuningButton.setBounds(12, 221, 371, 25);
    equalButton.setBounds(389, 221, 68, 25);
    expressionButton.setBounds(469, 221, 58, 25);
    timbreBox.setBounds(533, 221, 176, 25);
    for (int i = 0; i < Harmony::numGaps; ++i)
        gapSliders[static_cast<std::size_t>(i)].setBounds(gapBounds(i));
    for (int pad = 0; pad < Harmony::numPads; ++pad)
        padButtons[static_cast<std::size_t>(pad)].setBounds(padBounds(pad));
}

void HarmonyPanel::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(panelFill));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 7.0f);

    g.setFont(Palette::type(14.0f));
    g.setColour(juce::Colour(captionColour));
    // Places the text 21 pixels above its control with a height of 20, leaving one pixel between:
    // a box at y 25 gets its caption from 4 to 24.
    auto caption = [&g](const juce::String& text, Bounds control)
    {
        g.drawText(text, control.getX(), control.getY() - 21, control.getWidth(), 20,
                   juce::Justification::centredLeft, true);
    };

    if (timingPage)
    {
        for (int i = 0; i < Harmony::numGaps; ++i)
            caption("Tone " + juce::String(i + 1) + " to " + juce::String(i + 2), gapBounds(i));
        // The setup captions below would otherwise be drawn among the sliders.
        return;
    }
    // Paired by index with choiceBounds, so both lists must keep the same order.
    static constexpr std::array<const char*, 8> choiceCaptions{"Play mode",     "Tonic",        "Scale",
                                                               "Chord formula", "Chord tones",  "Voicing",
                                                               "Inversion",     "Outside scale"};
    for (std::size_t i = 0; i < choiceCaptions.size(); ++i)
        caption(choiceCaptions[i], choiceBounds[i]);
    caption("Progression bank", progressionBounds);
    caption("Edit pad", editPadBounds);
    caption("Degree", padDegreeBounds);
    caption("Pad formula", padFormulaBounds);
}

// ---------------------------------------------------------------------------------------------
// PerformanceKeyboard

PerformanceKeyboard::PerformanceKeyboard(const Context& parts)
    : juce::MidiKeyboardComponent(parts.keys, horizontalKeyboard), context(parts),
      tonicValue(parts.tree.getRawParameterValue(Harmony::ids[Harmony::tonic])),
      scaleValue(parts.tree.getRawParameterValue(Harmony::ids[Harmony::scale]))
{
    setName("Performance keyboard");
    setScrollButtonsVisible(false);
    // Names note 60 C4, matching the octave number that drawWhiteNote() passes when it draws its
    // own labels.
    setOctaveForMiddleC(4);
    // With true, the velocity depends on how far down the key the mouse strikes, and 0.76 is the
    // most it can reach.
    setVelocity(0.76f, true);
    // tonic and scale start at -1, so this first call can't return early and loads the scale mask
    // before anything is drawn.
    refresh();
}

PerformanceKeyboard::~PerformanceKeyboard()
{
    // The framework's keyboard forgets keys held by the mouse or the computer keyboard when it
    // is destroyed; losing focus releases them, so closing the editor leaves no note hanging.
    focusLost(juce::Component::focusChangedDirectly);
}

void PerformanceKeyboard::refresh()
{
    const int newTonic = static_cast<int>(tonicValue->load());
    const int newScale = static_cast<int>(scaleValue->load());
    // One bit per key: note 72 is bit 8 of word 1. Relaxed loads are enough because the bits are
    // only drawn; the two words may come from slightly different moments, which a later refresh
    // corrects.
    const std::array<std::uint64_t, 2> newSounding{context.sounding[0].load(std::memory_order_relaxed),
                                                   context.sounding[1].load(std::memory_order_relaxed)};
    if (newTonic == tonic && newScale == scale && newSounding == sounding)
        return;
    if (newScale != scale)
    {
        const auto& scales = discovery::scales();
        // Bit d of the mask stands for the key d semitones above the tonic. The index is clamped
        // so that an out-of-range value still picks an existing scale.
        scaleMask =
            scales[static_cast<std::size_t>(juce::jlimit(0, static_cast<int>(scales.size()) - 1, newScale))]
                .mask();
    }
    tonic = newTonic;
    scale = newScale;
    sounding = newSounding;
    repaint();
}

juce::Colour PerformanceKeyboard::scaleColour(int note) const
{
    // The remainder is negative in C++ for notes below the tonic, hence the second step: note 0
    // with tonic 7 gives -7, then 5.
    const int degree = ((note - tonic) % 12 + 12) % 12;
    if ((scaleMask >> degree) & 1u)
        return juce::Colour(degree == 0 ? amber : blue);
    // Transparent means "outside the scale"; the drawing code tests for it to leave out the strip
    // and the tint.
    return juce::Colours::transparentBlack;
}

// Combines keys held in the keyboard's own state with those the engine sounds, so chord tones
// nobody pressed light up as well.
bool PerformanceKeyboard::pressed(int note, bool isDown) const
{
    if (isDown)
        return true;
    // Two 64-bit words cover notes 0 to 127; note 128 would index a third word.
    if (note < 0 || note > 127)
        return false;
    return ((sounding[static_cast<std::size_t>(note / 64)] >> (note % 64)) & 1u) != 0;
}

void PerformanceKeyboard::drawMarks(int note, juce::Graphics& g, juce::Rectangle<float> area,
                                    bool isPressed) const
{
    const auto strip = scaleColour(note);
    if (!strip.isTransparent())
    {
        // A strip along the bottom edge, at most 3 pixels high and inset by one pixel at each
        // side, so that neighbouring keys' strips don't touch.
        const float height = juce::jmin(3.0f, area.getHeight());
        g.setColour(strip);
        g.fillRect(area.getX() + 1.0f, area.getBottom() - height, juce::jmax(0.0f, area.getWidth() - 2.0f),
                   height);
    }
    if (isPressed)
    {
        // The dot's radius is 16% of the key width, held between 1 and 3.2: a key 10 wide gets
        // 1.6, one 20 or wider gets 3.2.
        const float r = juce::jlimit(1.0f, 3.2f, 0.16f * area.getWidth());
        g.setColour(juce::Colour(0xff39281b));
        g.fillEllipse(area.getCentreX() - r, area.getY() + 0.72f * area.getHeight() - r, 2.0f * r, 2.0f * r);
    }
}

void PerformanceKeyboard::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                        bool isOver, juce::Colour, juce::Colour)
{
    const bool isPressed = pressed(note, isDown);
    const auto scaleTint = scaleColour(note);
    // Pressed wins over hover, and hover over the scale tint. The strengths below follow the same
    // order, and a key with no tint keeps its base colours through an amount of 0.
    const auto tint = isPressed ? juce::Colour(amber) : isOver ? juce::Colour(blue) : scaleTint;
    const float amount = tint.isTransparent() ? 0.0f : isPressed ? 0.94f : isOver ? 0.58f : 0.26f;
    auto mixed = [&tint, amount](juce::uint32 argb)
    { return juce::Colour(argb).interpolatedWith(tint.withAlpha(1.0f), amount); };

    juce::ColourGradient fill(mixed(0xff949cad), area.getX(), area.getY(), mixed(0xffdadfe9), area.getX(),
                              area.getBottom(), false);
    fill.addColour(0.28, mixed(0xffe6ebf3));
    fill.addColour(0.89, mixed(0xfff9f8f6));
    g.setGradientFill(fill);
    g.fillRect(area);

    g.setColour(juce::Colour(0xff30384a));
    g.fillRect(area.getX(), area.getY(), 1.0f, area.getHeight());

    // Labels the C keys, and only where they are wide enough for the text. Trimming 5 pixels from
    // the bottom keeps the name clear of the scale strip.
    if (note % 12 == 0 && area.getWidth() > 15.0f)
    {
        g.setColour(juce::Colour(0xff30384a));
        g.setFont(Palette::type(12.0f));
        g.drawText(juce::MidiMessage::getMidiNoteName(note, true, true, 4), area.withTrimmedBottom(5.0f),
                   juce::Justification::centredBottom, true);
    }
    // Drawn last, so the strip and the dot lie on top of the key's fill.
    drawMarks(note, g, area, isPressed);
}

void PerformanceKeyboard::drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                        bool isOver, juce::Colour)
{
    const bool isPressed = pressed(note, isDown);
    g.setColour(juce::Colour(0x4304070e));
    // Moved one pixel left and made two wider, the shadow shows one pixel at either side and two
    // below the key.
    g.fillRoundedRectangle(area.translated(-1.0f, 2.0f).withWidth(area.getWidth() + 2.0f), 1.8f);
    g.setColour(juce::Colour(0xff070b12));
    g.fillRoundedRectangle(area, 1.8f);

    // The face stops short of the key's lower edge, leaving a 5 pixel lip that shrinks to 2 when
    // pressed, so the key seems to sink. The limit at 0 guards against very short keys.
    const float faceHeight = juce::jmax(0.0f, area.getHeight() - (isPressed ? 2.0f : 5.0f));
    const juce::Rectangle<float> face(area.getX() + 1.4f, area.getY(),
                                      juce::jmax(0.0f, area.getWidth() - 2.8f), faceHeight);
    // The scale does not tint a black key's face; its membership shows only in the strip from
    // drawMarks().
    const auto bottom = isPressed ? juce::Colour(amber)
                        : isOver  ? juce::Colour(blue)
                                  : juce::Colour(0xff3d485c);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff121927), face.getX(), face.getY(), bottom,
                                           face.getX(), face.getBottom(), false));
    g.fillRoundedRectangle(face, 1.4f);
    // On a face less than a pixel high the highlight line would start above the key.
    if (face.getHeight() >= 1.0f)
    {
        g.setColour(juce::Colour(0x709aa6c0));
        g.fillRect(face.getX(), face.getBottom() - 1.0f, face.getWidth(), 1.0f);
    }
    drawMarks(note, g, area, isPressed);
}
