#pragma once

// Learning MIDI controllers from the editor: a right click (or the context-menu key, or Shift+F10)
// on any control marked learnable offers "Learn MIDI controller" or "Forget CC n" for each
// parameter it edits. While a control waits for its controller a badge covers it; Escape or another
// right click cancels. Message thread only.

#include "MappingList.h"
#include "MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nimbra::ui
{

class LearnMenu : public juce::MouseListener,
                  public juce::KeyListener,
                  private juce::ChangeListener,
                  private juce::ComponentListener
{
public:
    using Say = std::function<void(const juce::String&)>;

    // Listens to every control below `root`; `say` shows a short message in the status line.
    LearnMenu(MidiLearn& learn, juce::Component& root, Say say);
    ~LearnMenu() override;

    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

    // The learnable control at or above `component`, or null.
    static juce::Component* learnableAt(juce::Component* component);
    // The menu `control` offers: item n + 1 learns or forgets its n-th parameter.
    juce::PopupMenu menuFor(const juce::Component& control) const;
    void choose(juce::Component& control, int item);
    // The control waiting for its controller, or null.
    juce::Component* waiting() const { return waitingControl.getComponent(); }
    static juce::String refusalText(int number);
    // The item every menu ends with, which opens the list of learned controllers.
    static constexpr int listItem = 100;
    void showList(bool show);
    MappingList& list() { return mappingList; }

private:
    class Badge : public juce::Component
    {
    public:
        Badge();
        void paint(juce::Graphics& g) override;
    };

    void open(juce::Component& control);
    void cancel();
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void componentMovedOrResized(juce::Component&, bool, bool) override;

    MidiLearn& learn;
    juce::Component& root;
    Say say;
    Badge badge;
    MappingList mappingList{learn};
    juce::Component::SafePointer<juce::Component> waitingControl;
    int shownRefusals = 0;
};

} // namespace nimbra::ui
