/*
 * Shows the learned MIDI mappings as a scrolling list of rows and writes edits back through
 * MidiLearn. No mapping is stored here: a control's callback copies the current set, changes the
 * copy and hands it to setMappings(), and a change message from MidiLearn leads to rebuild(),
 * which fills the controls again. They are filled without notification, so a refresh does not turn
 * into another edit. A row knows its mapping only by position, so the number of rows has to match
 * the number of mappings, which rebuild() sees to.
 */
#include "MappingList.h"

#include "Palette.h"

namespace nimbra::ui
{
namespace
{
constexpr int rowHeight = 34, footerHeight = 44, headerHeight = 40;

void rangeSlider(juce::Slider& slider, const juce::String& name)
{
    slider.setName(name);
    slider.setTitle(name);
    slider.setSliderStyle(juce::Slider::LinearBar);
    slider.setRange(0.0, 100.0, 1.0);
    slider.setTextValueSuffix(" %");
    slider.setTextBoxIsEditable(true);
    slider.setColour(juce::Slider::textBoxOutlineColourId,
                     juce::Colours::transparentBlack); // the bar draws its own
}
} // namespace

// The callbacks hold the row and its position, not a mapping, so each one works on the set that is
// current when it fires.
MappingList::Row::Row(MappingList& owner, int at) : list(owner), index(at)
{
    channel.setTitle("Channel");
    rangeSlider(low, "From");
    rangeSlider(high, "To");
    for (auto* control : std::initializer_list<juce::Component*>{&channel, &low, &high, &takeover, &remove})
        addAndMakeVisible(control);
    channel.onChange = [this]
    { list.edit(index, [this](Mapping& m) { m.onlyChannel = channel.getSelectedId() == 2; }); };
    // The slider counts in percent and the mapping from 0 to 1: 25 % is stored as 0.25.
    low.onValueChange = [this]
    { list.edit(index, [this](Mapping& m) { m.low = static_cast<float>(low.getValue() / 100.0); }); };
    high.onValueChange = [this]
    { list.edit(index, [this](Mapping& m) { m.high = static_cast<float>(high.getValue() / 100.0); }); };
    takeover.onClick = [this]
    { list.edit(index, [this](Mapping& m) { m.takeover = takeover.getToggleState(); }); };
    remove.onClick = [this]
    {
        // Closes the gap by moving each later mapping one place down: with four mappings and index
        // 1, items 2 and 3 move to places 1 and 2 and the count becomes 3.
        auto changed = list.learn.mappings();
        for (int i = index; i + 1 < changed.count; ++i)
            changed.items[static_cast<std::size_t>(i)] = changed.items[static_cast<std::size_t>(i + 1)];
        changed.count -= 1;
        list.learn.setMappings(changed);
    };
}

void MappingList::Row::show(const Mapping& mapping)
{
    // A fine mapping also names the controller 32 above, which carries the low seven bits of the
    // MIDI pair: controller 1 reads "CC 1 / 33 (14-bit)".
    text = list.learn.parameterName(mapping.parameter) + "   CC " + juce::String(mapping.controller) +
           (mapping.fine ? " / " + juce::String(mapping.controller + 32) + " (14-bit)" : juce::String());
    // The second item names the mapping's own channel, stored from 0 and shown from 1, so the
    // items are made anew on each call. The channel callback tells the two apart by ID, 2 meaning
    // this channel only.
    channel.clear(juce::dontSendNotification);
    channel.addItem("Any channel", 1);
    channel.addItem("Channel " + juce::String(mapping.channel + 1) + " only", 2);
    channel.setSelectedId(mapping.onlyChannel ? 2 : 1, juce::dontSendNotification);
    // Rounding keeps whole percents whole where a stored fraction such as 0.29 is not exact as a
    // float.
    low.setValue(std::round(mapping.low * 100.0f), juce::dontSendNotification);
    high.setValue(std::round(mapping.high * 100.0f), juce::dontSendNotification);
    takeover.setToggleState(mapping.takeover, juce::dontSendNotification);
    setTitle(text);
    repaint();
}

void MappingList::Row::paint(juce::Graphics& g)
{
    g.setColour(Palette::line);
    g.drawHorizontalLine(getHeight() - 1, 0.0f, static_cast<float>(getWidth()));
    g.setColour(Palette::ivory);
    g.setFont(Palette::type(14.0f));
    g.drawText(text, 8, 0, 300, getHeight(), juce::Justification::centredLeft, true);
}

void MappingList::Row::resized()
{
    // The text from paint() ends at x 308, so the controls start at 316. A 34 px row less 5 px
    // above and below leaves them 24 px high.
    auto area = getLocalBounds().reduced(0, 5).withTrimmedLeft(316);
    channel.setBounds(area.removeFromLeft(150));
    area.removeFromLeft(10);
    low.setBounds(area.removeFromLeft(80));
    area.removeFromLeft(6);
    high.setBounds(area.removeFromLeft(80));
    area.removeFromLeft(10);
    takeover.setBounds(area.removeFromLeft(100));
    remove.setBounds(area.removeFromRight(80));
}

MappingList::MappingList(MidiLearn& learned) : learn(learned)
{
    setTitle("MIDI controllers");
    setOpaque(true);
    setWantsKeyboardFocus(true);
    // The false keeps ownership here: holder is a member, so the viewport must not delete it.
    viewport.setViewedComponent(&holder, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    for (auto* control : std::initializer_list<juce::Component*>{&programChange, &saveDefault, &clear, &done})
        addAndMakeVisible(control);
    programChange.onClick = [this]
    {
        auto changed = learn.mappings();
        changed.programChange = programChange.getToggleState();
        learn.setMappings(changed);
    };
    saveDefault.onClick = [this]
    {
        status = learn.saveDefault() ? "Saved for new instances." : "Could not write the defaults file.";
        repaint();
    };
    clear.onClick = [this]
    {
        // Only the count goes to zero; the copy carries the program change switch over as it was.
        auto changed = learn.mappings();
        changed.count = 0;
        learn.setMappings(changed);
    };
    done.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    // The listener only hears of later changes, so the mappings that already exist need this first
    // rebuild().
    learn.addChangeListener(this);
    rebuild();
}

MappingList::~MappingList()
{
    // MidiLearn is held by reference and may outlive the list, so it must not keep a pointer to
    // it.
    learn.removeChangeListener(this);
}

// Applies one change to a copy and publishes the whole set. An index outside the current count is
// ignored, so a row whose mapping has gone changes nothing.
void MappingList::edit(int index, const std::function<void(Mapping&)>& change)
{
    auto changed = learn.mappings();
    if (index < 0 || index >= changed.count)
        return;
    change(changed.items[static_cast<std::size_t>(index)]);
    learn.setMappings(changed);
}

void MappingList::changeListenerCallback(juce::ChangeBroadcaster*)
{
    rebuild();
}

void MappingList::rebuild()
{
    const auto& list = learn.mappings();
    // Rows stay while their number does, so a control being dragged is never replaced under the mouse.
    if (static_cast<int>(shownRows.size()) != list.count)
    {
        shownRows.clear();
        for (int i = 0; i < list.count; ++i)
        {
            shownRows.push_back(std::make_unique<Row>(*this, i));
            holder.addAndMakeVisible(*shownRows.back());
        }
        // New rows have no bounds yet, and the height of the holder depends on their number.
        resized();
    }
    for (int i = 0; i < list.count; ++i)
        shownRows[static_cast<std::size_t>(i)]->show(list.items[static_cast<std::size_t>(i)]);
    programChange.setToggleState(list.programChange, juce::dontSendNotification);
    clear.setEnabled(list.count > 0);
    repaint();
}

void MappingList::paint(juce::Graphics& g)
{
    g.fillAll(Palette::ground);
    g.setColour(Palette::line);
    g.drawRect(getLocalBounds());
    g.setColour(Palette::ivory);
    g.setFont(Palette::type(18.0f, true));
    g.drawText("MIDI controllers", 16, 8, 300, 26, juce::Justification::centredLeft);
    g.setColour(Palette::muted);
    g.setFont(Palette::type(13.0f));
    const auto hint =
        shownRows.empty()
            ? juce::String("Nothing learned yet: right-click a control and choose Learn MIDI controller.")
            : juce::String("Control and controller, channel, range from / to, soft takeover");
    g.drawText(hint, 330, 8, getWidth() - 346, 26, juce::Justification::centredLeft, true);
    g.drawText(status, 16, getHeight() - footerHeight, 300, footerHeight, juce::Justification::centredLeft,
               true);
}

void MappingList::resized()
{
    auto area = getLocalBounds().reduced(12, 0);
    area.removeFromTop(headerHeight);
    auto footer = area.removeFromBottom(footerHeight).reduced(0, 8);
    viewport.setBounds(area);
    // Read after the viewport has its bounds, because the width follows from them. Five rows make
    // the holder 170 px high, and a lower viewport scrolls.
    const int width = viewport.getMaximumVisibleWidth();
    holder.setSize(width, rowHeight * static_cast<int>(shownRows.size()));
    for (std::size_t i = 0; i < shownRows.size(); ++i)
        shownRows[i]->setBounds(0, rowHeight * static_cast<int>(i), width, rowHeight);
    done.setBounds(footer.removeFromRight(80));
    footer.removeFromRight(8);
    clear.setBounds(footer.removeFromRight(80));
    footer.removeFromRight(8);
    saveDefault.setBounds(footer.removeFromRight(130));
    footer.removeFromRight(16);
    programChange.setBounds(footer.removeFromRight(290));
}

bool MappingList::keyPressed(const juce::KeyPress& key)
{
    // Other keys are left to the parent components. Escape counts as handled even when onClose is
    // not set.
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

} // namespace nimbra::ui
