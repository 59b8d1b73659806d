#pragma once

// The list of learned controllers, laid over the editor like the library: a row a mapping with its
// control, controller, channel (any, or only the one it was learned on), range and soft takeover,
// each editable and removable; "Save as default" for new instances, "Clear", and the switch that
// lets program changes pick factory sounds. Message thread only.

#include "MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nimbra::ui
{

class MappingList : public juce::Component, private juce::ChangeListener
{
public:
    explicit MappingList(MidiLearn& learn);
    ~MappingList() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // One mapping's controls.
    class Row : public juce::Component
    {
    public:
        Row(MappingList& owner, int index);
        void show(const Mapping& mapping);
        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::ComboBox channel;
        juce::Slider low, high;
        juce::ToggleButton takeover{"Takeover"};
        juce::TextButton remove{"Remove"};
        juce::String text;

    private:
        MappingList& list;
        int index;
    };

    const std::vector<std::unique_ptr<Row>>& rows() const { return shownRows; }
    juce::ToggleButton programChange{"Program change picks factory sound n"};
    juce::TextButton saveDefault{"Save as default"}, clear{"Clear"}, done{"Done"};
    juce::String status;
    std::function<void()> onClose;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void rebuild();
    void edit(int index, const std::function<void(Mapping&)>& change);

    MidiLearn& learn;
    juce::Viewport viewport;
    juce::Component holder;
    std::vector<std::unique_ptr<Row>> shownRows;
};

} // namespace nimbra::ui
