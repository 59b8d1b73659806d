/*
 * Shows the pattern as a grid of step cells with boxes, sliders and buttons around it, and turns
 * mouse actions into parameter changes. The parameters hold the pattern: controls write to them
 * through attachments, gestures or the Sequence, and refresh() reads them back into the cells and
 * labels. select() moves the five step sliders and the capture target to another step. In edit
 * mode a timer calls applyCaptured(), which brings keys recorded on the audio thread into the
 * parameters. Gestures left open must be ended before an attachment is replaced or the panel is
 * destroyed.
 */
#include "SequencePanel.h"

#include "Editor/Palette.h"
#include "FactorySounds.h"

#include <utility>

namespace
{

using nimbra::ui::FileDialog;
using nimbra::ui::Palette;

using Sequence = nimbra::Sequence;
using Bounds = juce::Rectangle<int>;

// Indexes sliders, sliderNames, sliderAttachments and sliderDragging alike; the first four entries
// also index patternIds. From firstStepSlider on, the field is the index minus firstStepSlider, so
// gate, field 2, is slider 6.
enum SliderIndex
{
    tempoSlider = 0,
    lengthSlider,
    rootSlider,
    swingSlider,
    firstStepSlider // pitch, velocity, gate, repeats, octave
};

// Position of velocity in the field order pitch, velocity, gate, repeats, octave, as
// Sequence::id() takes it.
constexpr int velocityField = 1;
// A sound that needs longer than this many steps to rise brings up the hint in togglePlay().
constexpr double slowArrivalSteps = 4.0;
// The two values toggleRest() switches between. The tooltip set in refresh() spells out 96, so the
// two have to change together.
constexpr int restVelocity = 0, noteVelocity = 96;
const char* const fileFailure = "File could not be opened or saved";
const char* const dragFailure = "Could not start MIDI drag";

// Each slider's component name doubles as its caption.
constexpr std::array<const char*, 9> sliderNames{
    "Tempo", "Steps", "Root (MIDI)", "Swing", "Pitch (semitones)", "Velocity", "Gate", "Repeats", "Octave"};
// In the order of SliderIndex up to swingSlider; buildSliders() and endDrags() look ids up by
// slider index.
constexpr std::array<const char*, 4> patternIds{"seqTempo", "seqLength", "seqRoot", "seqSwing"};

const Bounds patternBounds{12, 21, 169, 25}, clockBounds{188, 21, 102, 25}, divisionBounds{297, 21, 108, 25},
    restBounds{795, 164, 132, 27};

// Pattern sliders share the top row with the boxes, step sliders sit below the cells. The last
// step slider starts at 12 + 154 * 4 = 628 and ends at 775, just left of the rest button at 795.
Bounds sliderBounds(int index)
{
    if (index < firstStepSlider)
        return {414 + 130 * index, 21, 125, 25};
    return {12 + 154 * (index - firstStepSlider), 164, 147, 28};
}

// Sixteen cells to a row with gaps of two pixels: step 17 is column 1 of row 1, at x 68 and y 97.
// There is height for two rows; a third would reach y 181 and run into the step sliders at 164.
Bounds cellBounds(int step)
{
    return {10 + 58 * (step % 16), 54 + 43 * (step / 16), 56, 41};
}

// Uses sharps and the numbering in which note 60 is C4.
juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

// JUCE takes several extensions separated by semicolons and ignores their case. The open dialog's
// filter in browse() lists the same two.
bool isPatternFile(const juce::File& file)
{
    return file.hasFileExtension(".rq58seq;.w86seq");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cell

SequencePanel::Cell::Cell() : juce::Button({})
{
    setTooltip("Drag up or down for velocity. Double-click for rest or note. Dots show repeated hits.");
}

// A cell destroyed in the middle of a drag would leave the host with a gesture that never ends.
// The velocity parameter therefore has to outlive the cell.
SequencePanel::Cell::~Cell()
{
    endEdit();
}

// The index counts from zero, the name from one. show() puts the name at the front of the
// accessibility title, so it has to be set first.
void SequencePanel::Cell::setStep(int newIndex, juce::RangedAudioParameter* velocity)
{
    index = newIndex;
    velocityParameter = velocity;
    setName("Step " + juce::String(index + 1));
}

// Returns whether anything changed. refresh() calls this for each cell on every timer tick, so an
// unchanged cell leaves before any text is built or a repaint is requested. The drag state is not
// compared here; the drag code asks for its own repaints.
bool SequencePanel::Cell::show(int velocity, int note, int repeats, bool isSelected, bool isPlaying,
                               bool isActive)
{
    if (velocity == shownVelocity && note == shownNote && repeats == shownRepeats && isSelected == selected &&
        isPlaying == playing && isActive == active)
        return false;
    shownVelocity = velocity;
    shownNote = note;
    shownRepeats = repeats;
    selected = isSelected;
    playing = isPlaying;
    active = isActive;
    auto title =
        getName() + ", " + (velocity > 0 ? noteName(note) + ", velocity " + juce::String(velocity) : "rest");
    if (!active)
        title << ", beyond the pattern length";
    setTitle(title);
    repaint();
    return true;
}

// May be called at any time and does nothing without an open drag. The flag is cleared before the
// gesture ends, so a call that comes back in from the host's reaction cannot end it twice.
void SequencePanel::Cell::endEdit()
{
    if (!dragging)
        return;
    dragging = false;
    if (velocityParameter != nullptr)
        velocityParameter->endChangeGesture();
    repaint();
}

void SequencePanel::Cell::mouseDown(const juce::MouseEvent& e)
{
    // Closes a gesture that an earlier press may have left open, before this press can begin
    // another.
    endEdit();
    juce::Button::mouseDown(e);
}

void SequencePanel::Cell::mouseUp(const juce::MouseEvent& e)
{
    // Has to come before the base class, which may fire onClick: select() can then change
    // parameters, and the drag's gesture should be over by that time.
    endEdit();
    juce::Button::mouseUp(e);
}

void SequencePanel::Cell::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

// Velocity follows the distance from the press, one unit per pixel, upwards being louder. From 96,
// dragging 20 pixels up gives 116, and 100 pixels down gives -4, which is limited to 0 and makes
// the step a rest.
void SequencePanel::Cell::mouseDrag(const juce::MouseEvent& e)
{
    juce::Button::mouseDrag(e);
    // The mouse can keep moving after the panel is hidden and endDrags() has closed the gesture;
    // the isShowing() test stops such a move from opening a new one.
    if (velocityParameter == nullptr || !isShowing() || !e.mods.isLeftButtonDown())
        return;
    const int distance = e.getDistanceFromDragStartY();
    if (!dragging)
    {
        // Below three pixels the press still counts as a click, so an unsteady hand does not alter
        // the velocity.
        if (std::abs(distance) < 3)
            return;
        // Comes before the start value is read and the gesture begins: selecting the step applies
        // captured keys, which may set this same velocity in a gesture of their own.
        if (onDragStart)
            onDragStart();
        startVelocity = juce::roundToInt(velocityParameter->convertFrom0to1(velocityParameter->getValue()));
        velocityParameter->beginChangeGesture();
        dragging = true;
        repaint();
    }
    const int velocity = juce::jlimit(0, 127, startVelocity - distance);
    const float normalised = velocityParameter->convertTo0to1(static_cast<float>(velocity));
    // Mouse moves that leave the value as it is, such as sideways ones or those past 0 or 127,
    // send nothing to the host.
    if (normalised != velocityParameter->getValue())
    {
        velocityParameter->setValueNotifyingHost(normalised);
        if (onDragChange)
            onDragChange();
    }
}

void SequencePanel::Cell::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto inner = getLocalBounds().toFloat().reduced(1.0f);
    // A step past the pattern length is drawn unlit even when it has a velocity; its note name
    // still shows, in the quiet colour.
    const bool on = active && shownVelocity > 0;
    const auto accent = juce::Colour(selected || playing ? amber : ice);

    auto base = juce::Colour(!active ? 0xFF131E2F : on ? 0xFF223552 : 0xFF0E1929);
    if (highlighted)
        base = base.brighter(0.11f);
    const auto second = on ? accent : juce::Colour(0xFF283C5A);
    // The tint grows slightly with velocity, from about 0.10 for the softest note to 0.19 at 127.
    // The playing step gets 0.38, so it stands out from any velocity.
    const float mix = playing ? 0.38f : on ? 0.1f + static_cast<float>(shownVelocity) * 0.00068f : 0.07f;
    g.setGradientFill(juce::ColourGradient(base.interpolatedWith(second, mix), 0.0f, inner.getY(), base, 0.0f,
                                           inner.getBottom(), false));
    g.fillRoundedRectangle(inner, 5.0f);

    const auto outline = inner.reduced(0.6f);
    if (selected)
        g.setColour(juce::Colour(amber));
    else
        g.setColour(juce::Colour(playing || hasKeyboardFocus(false) ? ice : rule));
    g.drawRoundedRectangle(outline, 5.0f, selected || hasKeyboardFocus(false) ? 1.4f : 1.0f);

    if (playing)
    {
        g.setColour(juce::Colour(amber));
        g.fillRoundedRectangle(inner.getX() + 6.0f, inner.getY() + 1.0f, inner.getWidth() - 12.0f, 3.0f,
                               1.5f);
    }

    g.setFont(Palette::type(13.0f));
    // Steps 1, 5, 9 and so on are numbered in amber to mark groups of four; the grey for inactive
    // steps takes precedence.
    g.setColour(juce::Colour(!active ? 0xFF7C8DA8 : index % 4 == 0 ? amber : quiet));
    g.drawText(juce::String(index + 1), 6, 2, 22, 14, juce::Justification::centredLeft, false);

    // One dot for each hit, laid out from the right edge towards the left. A single hit is the
    // normal case and gets none.
    if (on && shownRepeats >= 2)
    {
        g.setColour(juce::Colour(ice));
        constexpr float diameter = 2.7f;
        for (int dot = 0; dot < shownRepeats; ++dot)
        {
            const float centreX = inner.getRight() - 8.0f - 4.5f * static_cast<float>(dot);
            g.fillEllipse(centreX - diameter / 2.0f, 8.0f - diameter / 2.0f, diameter, diameter);
        }
    }

    g.setFont(Palette::type(16.0f, true));
    const auto label = juce::Rectangle<int>(3, 12, getWidth() - 6, 20);
    // During a drag the number being changed takes the place of the note name; endEdit() repaints
    // the cell to bring the name back.
    if (dragging)
    {
        g.setColour(juce::Colour(amber));
        g.drawText(juce::String(shownVelocity), label, juce::Justification::centred, true);
    }
    else
    {
        g.setColour(on ? juce::Colours::ivory : juce::Colour(quiet));
        g.drawText(shownVelocity > 0 ? noteName(shownNote) : juce::String("-"), label,
                   juce::Justification::centred, true);
    }

    if (on)
    {
        const juce::Rectangle<float> track(6.0f, inner.getBottom() - 6.0f, inner.getWidth() - 10.0f, 2.5f);
        g.setColour(juce::Colour(0xFF475977));
        g.fillRoundedRectangle(track, 1.0f);
        g.setColour(accent);
        // The bar fills in proportion to velocity: in a cell 56 pixels wide the track is 44, of
        // which 96 fills about 33.
        g.fillRoundedRectangle(track.withWidth(track.getWidth() * static_cast<float>(shownVelocity) / 127.0f),
                               1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// DragButton

void SequencePanel::DragButton::mouseDown(const juce::MouseEvent& e)
{
    // Each press may start one external drag, so the flag is reset here and not when a drag
    // finishes.
    started = false;
    juce::TextButton::mouseDown(e);
}

void SequencePanel::DragButton::mouseDrag(const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag(e);
    if (started || e.getDistanceFromDragStart() <= 4 || !e.mods.isLeftButtonDown())
        return;
    // Set before the callback, so that mouse events arriving while the external drag is under way
    // cannot start another.
    started = true;
    if (onStartDrag)
        onStartDrag();
}

// ---------------------------------------------------------------------------------------------
// SequencePanel

SequencePanel::SequencePanel(const Context& context)
    : tree(context.tree), sequence(context.sequence), dialogs(context.dialogs),
      clockValue(tree.getRawParameterValue("seqClock")), lengthValue(tree.getRawParameterValue("seqLength")),
      rootValue(tree.getRawParameterValue("seqRoot"))
{
    buildBoxes();
    buildSliders();
    buildCells();
    buildButtons();
    // Has to follow the build methods: it attaches the step sliders, reads the edit button's state
    // and updates the cells.
    select(0);
    refresh();
}

SequencePanel::~SequencePanel()
{
    // The order matters. With the timer stopped and open gestures ended, capture is switched off
    // before the waiting keys are applied, so the audio thread is not told to record further keys
    // that nobody here would collect.
    stopTimer();
    endDrags(true);
    sequence.captureStep.exchange(-1);
    sequence.applyCaptured();
}

void SequencePanel::buildBoxes()
{
    patternBox.setName("Pattern library");
    const auto& bank = nimbra::patterns();
    // Item ids are the bank index plus one, because a combo box uses 0 for "nothing selected".
    // This also fits match(): its -1 becomes 0.
    for (int i = 0; i < static_cast<int>(bank.size()); ++i)
        patternBox.addItem(bank[static_cast<std::size_t>(i)].name, i + 1);
    patternBox.onChange = [this]
    {
        // The "Custom" text has no item and therefore id 0, which must not load anything.
        if (const int id = patternBox.getSelectedId(); id > 0)
        {
            sequence.load(id - 1);
            statusText.clear();
            refresh();
            repaint();
        }
    };

    clockBox.setName("Sequence clock");
    clockBox.addItemList({"Off", "Internal", "Host"}, 1);
    // The items have to be in the box before the attachment exists, since the attachment selects
    // the current value as soon as it is built. The division box follows the same order.
    clockAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(tree, "seqClock", clockBox);
    divisionBox.setName("Step division");
    divisionBox.addItemList(Sequence::divisions(), 1);
    divisionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, "seqDivision", divisionBox);
    nimbra::ui::learnable(clockBox, {"seqClock"});
    nimbra::ui::learnable(divisionBox, {"seqDivision"});
    for (auto* box : {&patternBox, &clockBox, &divisionBox})
    {
        box->setTitle(box->getName());
        addAndMakeVisible(*box);
    }
}

void SequencePanel::buildSliders()
{
    for (int i = 0; i < static_cast<int>(sliders.size()); ++i)
    {
        auto& slider = sliders[static_cast<std::size_t>(i)];
        slider.setName(sliderNames[static_cast<std::size_t>(i)]);
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 46, 22);
        slider.setScrollWheelEnabled(false);
        nimbra::ui::tabStop(slider);
        // The second index is the gate slider, field 2 of the step.
        if (i == swingSlider || i == firstStepSlider + 2)
            slider.setTextValueSuffix("%");
        // Pattern sliders keep one parameter for good. Step sliders stay unattached here, because
        // select() binds them to whichever step is chosen.
        if (i < firstStepSlider)
            sliderAttachments[static_cast<std::size_t>(i)] =
                std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                    tree, patternIds[static_cast<std::size_t>(i)], slider);
        if (i < firstStepSlider)
            nimbra::ui::learnable(slider, {patternIds[static_cast<std::size_t>(i)]});
        // Records that the slider's attachment has a gesture open. If the attachment goes away in
        // mid-drag, select() or endDrags() uses the flag to end that gesture itself.
        slider.onDragStart = [this, i] { sliderDragging[static_cast<std::size_t>(i)] = true; };
        slider.onDragEnd = [this, i] { sliderDragging[static_cast<std::size_t>(i)] = false; };
        addAndMakeVisible(slider);
    }
    sliders[tempoSlider].setTooltip("Tempo of the internal clock.");
}

void SequencePanel::buildCells()
{
    for (int i = 0; i < nimbra::numSteps; ++i)
    {
        auto& cell = cells[static_cast<std::size_t>(i)];
        // A cell stays with its step, so it can hold the parameter directly, unlike the step
        // sliders, which move between steps.
        cell.setStep(i, tree.getParameter(Sequence::id(i, velocityField)));
        cell.onClick = [this, i] { select(i); };
        cell.onDragStart = [this, i] { select(i); };
        cell.onDragChange = [this] { refresh(); };
        cell.onDoubleClick = [this, i]
        {
            select(i);
            toggleRest();
        };
        addAndMakeVisible(cell);
    }
}

void SequencePanel::buildButtons()
{
    restButton.onClick = [this] { toggleRest(); };
    restButton.setTooltip("Make the selected step a rest, or give a rest a note.");
    playButton.setName("Pattern transport");
    playButton.onClick = [this] { togglePlay(); };
    editButton.setName("Edit mode");
    // The button has already flipped when onClick runs, so the handler passes on the new state.
    editButton.setClickingTogglesState(true);
    editButton.setTooltip("Play a key to set the pitch of the selected step.");
    editButton.onClick = [this] { setEditMode(editButton.getToggleState()); };
    dragButton.setTooltip("Drag the current trigger pattern onto a MIDI track.");
    dragButton.setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    dragButton.onStartDrag = [this] { startClipDrag(); };
    midiButton.setTooltip("Export the pattern trigger notes as a MIDI clip.");
    midiButton.onClick = [this] { browse(true, true); };
    openButton.setTooltip("Open a pattern file.");
    openButton.onClick = [this] { browse(false, false); };
    saveButton.setTooltip("Save the pattern as a file.");
    saveButton.onClick = [this] { browse(true, false); };
    // The cast gives the list a single element type; with a DragButton pointer among the others it
    // could not be deduced.
    for (juce::TextButton* button : {&restButton, &openButton, &saveButton, &midiButton,
                                     static_cast<juce::TextButton*>(&dragButton), &playButton, &editButton})
        addAndMakeVisible(*button);
}

// The choice parameter stores its index as a float; the result compares with Sequence::off,
// internal and host.
int SequencePanel::clock() const
{
    return static_cast<int>(clockValue->load());
}

// ---------------------------------------------------------------------------------------------
// Selection and display

void SequencePanel::select(int step)
{
    step = juce::jlimit(0, nimbra::numSteps - 1, step);
    // The missing attachment covers the first call from the constructor, which has to bind the
    // sliders even if the step number does not change.
    const bool changed = step != selected || sliderAttachments[firstStepSlider] == nullptr;
    const int previous = std::exchange(selected, step);
    // The capture target moves first and the waiting keys are applied after it. Slots belong to
    // steps, so a key caught just before the switch still lands on the step it was played for. A
    // target of -1 turns capture off.
    sequence.captureStep.exchange(editButton.getToggleState() ? step : -1);
    sequence.applyCaptured();
    if (changed)
        for (int field = 0; field < 5; ++field)
        {
            const auto index = static_cast<std::size_t>(firstStepSlider + field);
            // A drag on the old step's slider ends with its attachment.
            if (std::exchange(sliderDragging[index], false))
                if (auto* old = tree.getParameter(Sequence::id(previous, field)))
                    old->endChangeGesture();
            // The old attachment must be gone before the new one is built. Building one moves the
            // slider to the new step's value, and an old attachment still listening would write
            // that value into the previous step.
            sliderAttachments[index].reset();
            sliderAttachments[index] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                tree, Sequence::id(step, field), sliders[index]);
            nimbra::ui::learnable(sliders[index], {Sequence::id(step, field)});
        }
    refresh();
    repaint();
}

// Safe to repeat at timer rate: the combo box is changed without notifications, so showing a match
// does not load the pattern again through onChange.
void SequencePanel::refresh()
{
    const int match = sequence.match();
    if (patternBox.getSelectedId() != match + 1)
        patternBox.setSelectedId(match + 1, juce::dontSendNotification);
    if (match < 0 && patternBox.getText() != "Custom")
        patternBox.setText("Custom", juce::dontSendNotification);

    const int clockNow = clock();
    // The hint about slow sounds matters only while the pattern runs, so stopping it, by whatever
    // route, removes the hint. Other messages stay.
    if (clockNow == Sequence::off && statusText == slowArrivalHint())
    {
        statusText.clear();
        repaint();
    }
    playButton.setButtonText(clockNow != Sequence::off ? "Stop pattern" : "Play pattern");
    sliders[tempoSlider].setEnabled(clockNow != Sequence::host);

    const int length = static_cast<int>(lengthValue->load());
    const int root = static_cast<int>(rootValue->load());
    const int playing = sequence.currentStep.load();
    for (int i = 0; i < nimbra::numSteps; ++i)
    {
        const auto step = sequence.getStep(i);
        // Pitch is relative to the root: pitch 7, root 60 and octave -1 give 55. The parts can add
        // up to more than MIDI allows, so the sum is limited for display.
        const int note = juce::jlimit(0, 127, step.pitch + root + 12 * step.octave);
        cells[static_cast<std::size_t>(i)].show(step.velocity, note, step.repeats, i == selected,
                                                i == playing, i < length);
    }

    const bool rest = sequence.getStep(selected).velocity == 0;
    restButton.setButtonText(rest ? "Enable" : "Rest");
    restButton.setTooltip(rest ? "Give this rest step a note (velocity 96)."
                               : "Make the selected step a rest.");
}

void SequencePanel::toggleRest()
{
    // A waiting key may carry its own velocity; applying it first makes the switch work from the
    // real state of the step and keeps the key from undoing it afterwards.
    sequence.applyCaptured();
    const int velocity = sequence.getStep(selected).velocity;
    // A rest is simply velocity 0 and the old value is not remembered: a step at 40 comes back at
    // 96.
    sequence.set(Sequence::id(selected, velocityField),
                 static_cast<float>(velocity > 0 ? restVelocity : noteVelocity));
    refresh();
}

// Stops the pattern under either clock, but starting it selects the internal one. The hint can
// therefore be judged by the internal tempo.
void SequencePanel::togglePlay()
{
    const bool starting = clock() == Sequence::off;
    sequence.set("seqClock", static_cast<float>(starting ? Sequence::internal : Sequence::off));
    const auto value = [this](const char* id) { return tree.getRawParameterValue(id)->load(); };
    if (starting && arrivesSlowly(value("rise"), value("seqTempo"), static_cast<int>(value("seqDivision"))))
    {
        statusText = slowArrivalHint();
        repaint();
    }
    refresh();
}

juce::String SequencePanel::slowArrivalHint()
{
    return juce::String("This sound arrives slowly for patterns: try \"") + nimbra::patternReadyFamily +
           "\".";
}

// Compares the rise time with four steps in seconds. With steps of a quarter of a beat at tempo
// 120 the limit is 4 * 0.25 * 60 / 120 = 0.5 s. The division is limited to the table, while the
// tempo must be above zero.
bool SequencePanel::arrivesSlowly(double arrivalSeconds, double tempo, int division)
{
    const auto quarters = Sequence::lengths[static_cast<std::size_t>(
        juce::jlimit(0, static_cast<int>(Sequence::lengths.size()) - 1, division))];
    return arrivalSeconds > slowArrivalSteps * quarters * 60.0 / tempo;
}

// Called by the button and by visibilityChanged(), so it also sets the button's state, without a
// notification that would call it again. Keys caught so far are applied here because the timer may
// be about to stop.
void SequencePanel::setEditMode(bool on)
{
    sequence.captureStep.exchange(on ? selected : -1);
    sequence.applyCaptured();
    editButton.setToggleState(on, juce::dontSendNotification);
    editButton.setButtonText(on ? "Edit mode: On" : "Edit mode: Off");
    // Forty calls a second bring a played key into its step within roughly 25 ms.
    if (on)
        startTimerHz(40);
    else
        stopTimer();
    statusText.clear();
    repaint();
}

void SequencePanel::timerCallback()
{
    sequence.applyCaptured();
    refresh();
}

void SequencePanel::endDrags(bool closing)
{
    for (auto& cell : cells)
        cell.endEdit();
    // A hidden slider still gets its mouse-up and ends its own gesture; one torn down mid-drag
    // never does.
    if (!closing)
        return;
    for (std::size_t i = 0; i < sliders.size(); ++i)
        if (std::exchange(sliderDragging[i], false))
        {
            const auto id = i < firstStepSlider
                                ? juce::String(patternIds[i])
                                : Sequence::id(selected, static_cast<int>(i) - firstStepSlider);
            // Dropping the attachment first leaves a single place that ends the gesture, the call
            // below.
            sliderAttachments[i].reset();
            if (auto* parameter = tree.getParameter(id))
                parameter->endChangeGesture();
        }
}

// Leaving edit mode with the panel hidden prevents keys from rewriting a step that nobody sees.
void SequencePanel::visibilityChanged()
{
    if (isVisible())
        return;
    endDrags(false);
    if (editMode())
        setEditMode(false);
}

// ---------------------------------------------------------------------------------------------
// Files and MIDI clips

void SequencePanel::startClipDrag()
{
    // Keys not yet applied belong to the pattern the user sees being played in, so the clip has to
    // include them.
    sequence.applyCaptured();
    const auto path = sequence.makeDragClip(Sequence::clipFolder());
    // An empty path and a refused drag both lead to the failure message. The false argument tells
    // the target that it may copy the file but not move it, so the clip stays in its folder.
    if (path.isNotEmpty() &&
        juce::DragAndDropContainer::performExternalDragDropOfFiles({path}, false, &dragButton, nullptr))
        return;
    statusText = dragFailure;
    repaint();
}

// Three uses of two flags: save with midi exports a clip, save alone writes a pattern file, and
// neither opens one.
void SequencePanel::browse(bool save, bool midi)
{
    const auto folder = Sequence::patternFolder();
    folder.createDirectory();
    const juce::String title = midi ? "Export MIDI pattern" : save ? "Save sequence" : "Open sequence";
    const juce::String extension = midi ? ".mid" : ".rq58seq";

    // When saving, the suggested name is one that is not yet taken in the folder.
    const FileDialog::Request request =
        save ? FileDialog::Request{title, folder.getNonexistentChildFile("Orindel pattern", extension),
                                   "*" + extension, true}
             : FileDialog::Request{title, folder, "*.rq58seq;*.w86seq", false};
    dialogs.ask(
        chooser, request,
        [safe = juce::Component::SafePointer<SequencePanel>(this), save, midi,
         extension](const juce::File& chosen)
        {
            // The answer may come after the panel has been destroyed, in which case the safe
            // pointer is null and must not be used. An empty file means the dialog was cancelled.
            if (safe == nullptr || chosen == juce::File())
                return;
            auto& pattern = safe->sequence;
            // Saved files get the proper extension whatever was typed: "Song.txt" becomes
            // "Song.mid" in an export.
            const auto file = save ? chosen.withFileExtension(extension) : chosen;
            pattern.applyCaptured();
            const bool ok = midi ? pattern.exportMidi(file) : save ? pattern.write(file) : pattern.read(file);
            safe->fileDone(file, ok);
        });
}

// Refreshes after a failure too, because captured keys were applied before the attempt and may
// have changed the cells.
void SequencePanel::fileDone(const juce::File& file, bool ok)
{
    statusText = ok ? file.getFileName() : juce::String(fileFailure);
    refresh();
    repaint();
}

// Accepts exactly one pattern file; several files at once or a MIDI file are turned away.
bool SequencePanel::isInterestedInFileDrag(const juce::StringArray& files)
{
    return files.size() == 1 && isPatternFile(juce::File(files[0]));
}

void SequencePanel::filesDropped(const juce::StringArray& files, int, int)
{
    if (!isInterestedInFileDrag(files))
        return;
    const juce::File file(files[0]);
    sequence.applyCaptured();
    fileDone(file, sequence.read(file));
}

// ---------------------------------------------------------------------------------------------
// Painting and layout

void SequencePanel::resized()
{
    // Positions are fixed and ignore the panel's size. paint() places the captions from the same
    // rectangles, so a control moved there takes its caption along.
    patternBox.setBounds(patternBounds);
    clockBox.setBounds(clockBounds);
    divisionBox.setBounds(divisionBounds);
    for (int i = 0; i < static_cast<int>(sliders.size()); ++i)
        sliders[static_cast<std::size_t>(i)].setBounds(sliderBounds(i));
    for (int i = 0; i < nimbra::numSteps; ++i)
        cells[static_cast<std::size_t>(i)].setBounds(cellBounds(i));
    restButton.setBounds(restBounds);
    openButton.setBounds(12, 204, 61, 28);
    saveButton.setBounds(78, 204, 61, 28);
    midiButton.setBounds(144, 204, 71, 28);
    dragButton.setBounds(220, 204, 93, 28);
    playButton.setBounds(320, 204, 107, 28);
    editButton.setBounds(434, 204, 120, 28);
}

void SequencePanel::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(ink));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 7.0f);

    g.setColour(juce::Colour(quiet));
    g.setFont(juce::Font(14.0f));
    // Captions stand just above their control: one at y 21 has its text from 2 to 20.
    auto caption = [&g](const juce::String& text, Bounds control)
    {
        g.drawText(text, control.getX(), control.getY() - 19, control.getWidth(), 18,
                   juce::Justification::centredLeft, true);
    };
    caption("Pattern bank", patternBounds);
    caption("Clock", clockBounds);
    caption("Division", divisionBounds);
    for (int i = 0; i < static_cast<int>(sliders.size()); ++i)
        caption(sliderNames[static_cast<std::size_t>(i)], sliderBounds(i));
    caption("Step " + juce::String(selected + 1), restBounds);

    // A status message comes first, then the prompt for edit mode, then the general hint. The text
    // starts at 569, right of the edit button, which ends at 554.
    juce::String help = statusText;
    if (help.isEmpty())
        help = editMode() ? "Play a key for step " + juce::String(selected + 1)
                          : juce::String("Drag vertically for velocity. Double-click for rest or note.");
    g.setColour(juce::Colour(ice));
    g.drawText(help, 569, 205, 360, 27, juce::Justification::centredLeft, true);
}
