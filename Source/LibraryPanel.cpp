/*
 * Shows factory and user sounds as a searchable list, keeps favourites as small marker files, and
 * reports what the user does through callbacks. refresh() rebuilds entries, and filter() derives
 * visible from them: one index into entries for each row on screen. highlighted is an index into
 * entries too, while the list box speaks in rows of visible, so the two must not be mixed. After a
 * change to entries, a star or a search control, filter() has to run to bring rows, selection and
 * painted counts back in step. Loading a sound and closing the panel are left to onChoose and
 * onClose.
 */
#include "LibraryPanel.h"

#include "Editor/Palette.h"
#include "FactorySounds.h"
#include "Xml.h"

namespace
{
const juce::Colour gold{0xFFFFC887}, blue{0xFF9EC4FF}, silver{0xFFBAC7DC}, white{0xFFF6F5F2};
constexpr int rowHeight = 36;
// Clicks left of this x toggle the star, the others choose the row. The star is drawn around x =
// 20 and names start at 43, so move them together.
constexpr int starColumn = 40;
// A marker holds "1" or "0"; anything longer is not ours and is never read whole.
constexpr std::size_t maxMarkerBytes = 16;

juce::Font type(float height, bool bold = false)
{
    return nimbra::ui::Palette::type(height, bold);
}
} // namespace

// The panel gets the key first, so the arrows, Return and Escape work the list while the user is
// typing. Whatever it declines goes on to the text editor.
bool LibraryPanel::Field::keyPressed(const juce::KeyPress& key)
{
    return panel.keyPressed(key, this) || juce::TextEditor::keyPressed(key);
}

// The owner doubles as the list's model, so row counts, painting and clicks come back to the
// panel.
LibraryPanel::Results::Results(LibraryPanel& owner) : juce::ListBox("Results", &owner), panel(owner) {}

// Asking the panel first makes the arrows load sounds through step(); the list box by itself would
// just move the selection.
bool LibraryPanel::Results::keyPressed(const juce::KeyPress& key)
{
    return panel.keyPressed(key, this) || juce::ListBox::keyPressed(key);
}

juce::File LibraryPanel::defaultStorage()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane Audio/Orindel RQ58 II/Favourites");
}

// Hashing gives a valid file name for a key that may be a whole path. The star hangs on the key,
// so a user file that is moved or renamed loses it, as does a renamed factory sound.
juce::File LibraryPanel::markerFile(const juce::File& storage, const juce::String& key)
{
    return storage.getChildFile(juce::String::toHexString(key.hashCode64()) + ".star");
}

bool LibraryPanel::readStar(const juce::File& marker)
{
    const auto bytes = nimbra::readSmallFile(marker, maxMarkerBytes);
    // The marker must be exactly the one byte "1"; an unreadable file, a "0" or "1" with a line
    // break counts as not starred.
    return bytes && *bytes == juce::MemoryBlock("1", 1);
}

LibraryPanel::LibraryPanel(juce::File storageFolder) : storage(std::move(storageFolder))
{
    setName("Preset browser");
    setTitle("Preset browser");
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);
    // The panel listens to itself so that keys its focused child leaves unused, such as Escape on
    // a button, reach the two-argument keyPressed() on their way up.
    addKeyListener(this);

    search.setName("Find sounds");
    search.setTitle("Find sounds");
    search.setTextToShowWhenEmpty("Search names, families and descriptions", silver);
    search.setFont(type(16.0f));
    search.setIndents(10, 7);
    search.onTextChange = [this] { filter(); };
    search.setExplicitFocusOrder(1);

    families.setName("Family filter");
    families.setTitle("Family filter");
    families.setTooltip("Show one family of sounds.");
    families.onChange = [this] { filter(); };
    families.setExplicitFocusOrder(2);

    favourites.setClickingTogglesState(true);
    favourites.setTitle("Favourites only");
    favourites.setTooltip("Show only starred sounds.");
    favourites.onClick = [this] { filter(); };
    favourites.setExplicitFocusOrder(3);
    resetButton.setTitle("Reset the search");
    resetButton.onClick = [this] { reset(); };
    resetButton.setExplicitFocusOrder(4);
    doneButton.setTitle("Close the library");
    doneButton.onClick = [this] { done(); };
    doneButton.setExplicitFocusOrder(5);

    results.setTitle("Results");
    results.setRowHeight(rowHeight);
    // The transparent background lets the "No matches" text, which paint() draws beneath the list,
    // show through.
    results.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    results.setOutlineThickness(0);
    results.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, nimbra::ui::Palette::line);
    results.getViewport()->setScrollBarThickness(10);
    results.setExplicitFocusOrder(6);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&search, &families, &favourites,
                                                                      &resetButton, &doneButton, &results})
        addAndMakeVisible(c);
}

LibraryPanel::~LibraryPanel()
{
    removeKeyListener(this);
}

// Rebuilds everything and drops the highlight, because old indexes mean nothing in the new
// entries. A caller that wants a sound marked has to call highlight() again afterwards.
void LibraryPanel::refresh(const juce::Array<juce::File>& userFiles)
{
    const auto remembered = families.getText();
    entries.clear();
    highlighted = -1;
    juce::StringArray familyList{"All families"};

    int id = 1;
    for (const auto& sound : nimbra::bank())
    {
        Entry entry{id++, sound.name, sound.family, sound.description, {}, false};
        entry.starFile = markerFile(storage, "Factory/" + entry.name);
        entries.push_back(std::move(entry));
    }
    // User ids start at a fixed number, so the factory bank must stay shorter than firstUserId for
    // ids to remain unique.
    id = firstUserId;
    for (const auto& file : userFiles)
        entries.push_back({id++, file.getFileNameWithoutExtension(), "User sounds", file.getFileName(),
                           markerFile(storage, file.getFullPathName()), false});
    for (auto& entry : entries)
    {
        entry.starred = readStar(entry.starFile);
        familyList.addIfNotAlreadyThere(entry.family);
    }

    families.clear(juce::dontSendNotification);
    // Item ids are list positions plus one: "All families" is 1, which filter() relies on. A
    // remembered family that has gone falls back to it.
    families.addItemList(familyList, 1);
    const int index = familyList.indexOf(remembered);
    families.setSelectedId(index >= 0 ? index + 1 : 1, juce::dontSendNotification);
    filter();
}

// A sound has to contain each typed word, in whichever field, ignoring case. An empty search
// passes everything, since all_of is true for no words.
void LibraryPanel::filter()
{
    auto words = juce::StringArray::fromTokens(search.getText().trim(), " \t", "");
    words.removeEmptyStrings();
    const bool favouritesOnly = favourites.getToggleState();
    const bool allFamilies = families.getSelectedId() <= 1;
    const auto family = families.getText();

    visible.clear();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if ((favouritesOnly && !entry.starred) || (!allFamilies && entry.family != family))
            continue;
        // The spaces keep a word from matching across two fields, as the words themselves hold no
        // spaces.
        const auto text = entry.name + " " + entry.family + " " + entry.description;
        const bool matches =
            std::all_of(words.begin(), words.end(),
                        [&text](const juce::String& w) { return text.containsIgnoreCase(w); });
        if (matches)
            visible.push_back(static_cast<int>(i));
    }
    results.updateContent();
    results.deselectAllRows();
    results.setVerticalPosition(0.0);
    // The rows have shifted, so the highlighted entry is looked up again by id to select its new
    // row; 0 stands for none.
    highlight(highlighted >= 0 ? entries[static_cast<size_t>(highlighted)].id : 0);
    repaint();
}

// Marks the entry with this id, or none for 0 or an unknown id. It does not go through choose(),
// so marking loads nothing. An entry the filter hides stays highlighted without a selected row,
// and a hidden panel just records the index.
void LibraryPanel::highlight(int id)
{
    highlighted = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (id != 0 && entries[i].id == id)
            highlighted = static_cast<int>(i);
    if (!isVisible())
        return;
    results.deselectAllRows();
    const auto row = std::find(visible.begin(), visible.end(), highlighted);
    if (highlighted >= 0 && row != visible.end())
    {
        const int r = static_cast<int>(row - visible.begin());
        results.selectRow(r, false, true);
        results.scrollToEnsureRowIsOnscreen(r);
    }
    results.repaint();
}

void LibraryPanel::focusQuery()
{
    // JUCE expects a component to be on screen before it grabs the keyboard focus.
    if (!isShowing())
        return;
    search.grabKeyboardFocus();
    // With the old query selected, the next typed letter replaces it.
    search.selectAll();
}

bool LibraryPanel::starred() const
{
    return highlighted >= 0 && entries[static_cast<size_t>(highlighted)].starred;
}

// Takes an index into entries, not a row. The star flips in memory after the marker is written, so
// a failed write leaves both as they were and puts a message in status.
void LibraryPanel::toggle(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= static_cast<int>(entries.size()))
        return;
    status.clear();
    auto& entry = entries[static_cast<size_t>(entryIndex)];
    // Like every file of ours: whole or not at all, the old marker kept when the write fails.
    const bool saved =
        nimbra::writeThroughTemporary(entry.starFile, juce::MemoryBlock(entry.starred ? "0" : "1", 1));
    if (saved)
        entry.starred = !entry.starred;
    else
        status = "Could not save favourites.";
    // Under "Favourites only" a sound that just lost its star has to leave the list. filter()
    // rebuilds visible alone, so the entry reference stays valid.
    filter();
    if (onStarChanged)
        onStarChanged();
}

// Gives nullptr for a row outside the list, which JUCE may ask to have painted. The pointer lasts
// until refresh() rebuilds entries.
const LibraryPanel::Entry* LibraryPanel::entryAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(visible.size()))
        return nullptr;
    return &entries[static_cast<size_t>(visible[static_cast<size_t>(row)])];
}

// Passes the id on and leaves highlighted alone; it changes when highlight() is called.
void LibraryPanel::choose(int row)
{
    if (const auto* entry = entryAt(row); entry != nullptr && onChoose)
        onChoose(entry->id);
}

void LibraryPanel::reset()
{
    search.clear();
    // The silent changes here and below keep the controls' own callbacks out, leaving the
    // filtering to the call at the end.
    favourites.setToggleState(false, juce::dontSendNotification);
    families.setSelectedId(1, juce::dontSendNotification);
    status.clear();
    filter();
    focusQuery();
}

void LibraryPanel::done()
{
    if (onClose)
        onClose();
}

// With nothing selected, either direction starts at the first row. At the ends the row stays put
// and is chosen again: row 0 with -1 clamps to 0. visible must not be empty, or the upper limit
// would be -1; keyPressed() sees to that.
void LibraryPanel::step(int direction)
{
    const int selected = results.getSelectedRow();
    const int row =
        selected < 0 ? 0 : juce::jlimit(0, static_cast<int>(visible.size()) - 1, selected + direction);
    results.selectRow(row);
    choose(row);
}

bool LibraryPanel::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // Escape comes before the empty test so that it still closes the panel when nothing matches.
    if (key == juce::KeyPress::escapeKey)
    {
        done();
        return true;
    }
    if (visible.empty())
        return false;
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        step(key == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        // A selected row is not chosen again; without a selection, Return takes the first match.
        if (results.getSelectedRow() < 0)
            choose(0);
        done();
        return true;
    }
    return false;
}

int LibraryPanel::getNumRows()
{
    return static_cast<int>(visible.size());
}

void LibraryPanel::star(juce::Graphics& g, juce::Point<float> centre, bool on)
{
    juce::Path p;
    p.addStar(centre, 5, 4.2f, 9.2f);
    if (on)
    {
        g.setColour(gold);
        g.fillPath(p);
    }
    else
    {
        g.setColour(silver);
        g.strokePath(p, juce::PathStrokeType(1.3f, juce::PathStrokeType::curved));
    }
}

void LibraryPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* entry = entryAt(row);
    if (entry == nullptr)
        return;
    // The highlighted sound outranks the keyboard selection in colour, and both outrank the row
    // stripes.
    const bool current = visible[static_cast<size_t>(row)] == highlighted;
    g.fillAll(juce::Colour(current ? 0xFF30384B : selected ? 0xFF202D48 : row % 2 ? 0xFF151E30 : 0xFF111A2B));
    star(g, {20.0f, static_cast<float>(height) / 2.0f}, entry->starred);
    g.setFont(type(16.0f, true));
    g.setColour(current ? gold : white);
    g.drawText(entry->name, 43, 0, 213, height, juce::Justification::centredLeft, true);
    g.setFont(type(14.0f));
    g.setColour(blue);
    g.drawText(entry->family, 264, 0, 138, height, juce::Justification::centredLeft, true);
    g.setColour(silver);
    // The text ends 6 pixels before the right edge: 410 + width - 416. The maximum stops a narrow
    // list from giving a negative width.
    g.drawText(entry->description, 410, 0, std::max(0, width - 416), height, juce::Justification::centredLeft,
               true);
}

void LibraryPanel::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    const auto* entry = entryAt(row);
    if (entry == nullptr)
        return;
    // toggle() wants an index into entries and choose() a row, hence the different arguments.
    if (event.x < starColumn)
        toggle(visible[static_cast<size_t>(row)]);
    else
        choose(row);
}

// The first click has already chosen the sound, so this just closes. The star column is left out,
// so two quick clicks on a star do not close the panel.
void LibraryPanel::listBoxItemDoubleClicked(int row, const juce::MouseEvent& event)
{
    if (entryAt(row) != nullptr && event.x >= starColumn)
        done();
}

// Screen readers get this text; the star is just a drawing, so its state is put into words.
juce::String LibraryPanel::getNameForRow(int row)
{
    const auto* entry = entryAt(row);
    if (entry == nullptr)
        return {};
    return entry->name + ", " + entry->family + (entry->starred ? ", favourite" : "");
}

juce::String LibraryPanel::getTooltipForRow(int row)
{
    const auto* entry = entryAt(row);
    if (entry == nullptr)
        return {};
    return entry->name + " (" + entry->family + "): " + entry->description +
           "\nClick the star to add or remove it from Favourites.";
}

void LibraryPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF0C1220));
    g.setColour(gold);
    g.setFont(type(19.0f, true));
    g.drawText("Sound library", 22, 8, 151, 44, juce::Justification::centredLeft, true);
    if (visible.empty())
    {
        g.setColour(silver);
        g.setFont(type(14.0f));
        g.drawText("No matches. Reset to see the entire library.", 0, 110, getWidth(), 90,
                   juce::Justification::centred, true);
    }
    g.setFont(type(14.0f));
    g.setColour(blue);
    g.drawText("Search by name, family or description. Use the up and down arrows to try a sound.", 24, 422,
               860, 28, juce::Justification::centredLeft, true);
    g.setColour(silver);
    // A failure message replaces the hint until the next toggle() or reset() clears it.
    g.drawText(status.isNotEmpty() ? status
                                   : "Click to load     /     Double-click to return     /     Esc to close",
               24, 447, 660, 28, juce::Justification::centredLeft, true);
    g.setColour(blue);
    g.drawText(juce::String(static_cast<int>(visible.size())) + " of " +
                   juce::String(static_cast<int>(entries.size())) + " sounds",
               695, 447, 261, 28, juce::Justification::centredRight, true);
}

void LibraryPanel::paintOverChildren(juce::Graphics& g)
{
    // The list shows its keyboard focus; the rows alone would not.
    if (results.hasKeyboardFocus(true))
    {
        g.setColour(nimbra::ui::Palette::aqua.withAlpha(0.8f));
        // The ring lies 1.5 pixels outside the list's bounds, so the panel has to draw it, not the
        // list.
        g.drawRoundedRectangle(results.getBounds().toFloat().expanded(1.5f), 4.0f, 1.0f);
    }
}

// The focus ring belongs to the panel's painting, so the panel must repaint when focus moves
// between children.
void LibraryPanel::focusOfChildComponentChanged(FocusChangeType)
{
    repaint();
}

// Fixed positions that the text in paint() depends on: the list ends at 60 + 360 = 420 and the
// hint starts at 422. At 36 pixels a row, the list shows ten whole rows.
void LibraryPanel::resized()
{
    search.setBounds(164, 14, 310, 32);
    families.setBounds(485, 14, 170, 32);
    favourites.setBounds(666, 14, 112, 32);
    resetButton.setBounds(787, 14, 76, 32);
    doneButton.setBounds(880, 14, 78, 32);
    results.setBounds(20, 60, 940, 360);
}
