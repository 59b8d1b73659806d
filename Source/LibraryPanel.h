#pragma once

// The sound browser laid over the editor's pages: every factory sound and user sound file
// in one list, filtered by a search, a family and the favourites switch, with one star per
// sound kept as a small marker file. It never loads a sound itself: onChoose reports the
// chosen identifier (bank index + 1, or 1001 + user file position) to the editor.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LibraryPanel : public juce::Component, public juce::ListBoxModel, public juce::KeyListener
{
public:
    struct Entry
    {
        int id = 0;
        juce::String name, family, description;
        juce::File starFile;
        bool starred = false;
    };

    static constexpr int firstUserId = 1001;

    static juce::File defaultStorage();
    // The marker file of a sound key ("Factory/" + name, or a user file's full path).
    static juce::File markerFile(const juce::File& storage, const juce::String& key);
    static bool readStar(const juce::File& marker);

    explicit LibraryPanel(juce::File storage);
    ~LibraryPanel() override;

    void refresh(const juce::Array<juce::File>& userFiles);
    void filter();
    void highlight(int id);
    void focusQuery();
    bool starred() const;
    bool hasHighlight() const { return highlighted >= 0; }
    void toggleStar() { toggle(highlighted); }
    void toggle(int entryIndex);
    void choose(int row);
    void reset();
    void done();

    static void star(juce::Graphics& g, juce::Point<float> centre, bool on);

    const std::vector<Entry>& allEntries() const { return entries; }
    const std::vector<int>& visibleRows() const { return visible; }
    const juce::String& statusText() const { return status; }

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    juce::String getNameForRow(int row) override;
    juce::String getTooltipForRow(int row) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void resized() override;

    // The search field and the list ask the panel first, before their own key handling
    // takes the arrows, Return and Escape.
    class Field : public juce::TextEditor
    {
    public:
        explicit Field(LibraryPanel& owner) : panel(owner) {}
        bool keyPressed(const juce::KeyPress& key) override;

    private:
        LibraryPanel& panel;
    };

    class Results : public juce::ListBox
    {
    public:
        explicit Results(LibraryPanel& owner);
        bool keyPressed(const juce::KeyPress& key) override;

    private:
        LibraryPanel& panel;
    };

    std::function<void(int)> onChoose;
    std::function<void()> onClose;
    std::function<void()> onStarChanged;

    Field search{*this};
    juce::ComboBox families;
    juce::TextButton favourites{"Favourites"}, resetButton{"Reset"}, doneButton{"Done"};
    Results results{*this};

private:
    const Entry* entryAt(int row) const;
    void step(int direction);

    juce::File storage;
    std::vector<Entry> entries;
    std::vector<int> visible;
    int highlighted = -1;
    juce::String status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryPanel)
};
