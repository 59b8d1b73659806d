// The library browser: filters by row count over fixture user files, favourites markers on
// disk, bad markers, mouse and keys through the window.

#include "EditorFixture.h"

#include "FactorySounds.h"
#include "FileFaults.h"

#include <filesystem>

namespace
{
// Hands out an empty folder on every call by deleting what was there. A second call with the same
// name therefore wipes what the first caller stored.
juce::File folder(const juce::String& name)
{
    auto f = testHome().getChildFile("library-fixtures").getChildFile(name);
    f.deleteRecursively();
    f.createDirectory();
    return f;
}

// Makes three user files that differ in name and extension. Their content is no sound, which does
// not matter here because the library only lists them.
juce::Array<juce::File> userFixtures()
{
    const auto dir = folder("sounds");
    juce::Array<juce::File> files;
    for (const char* name : {"Deep Blue.rq58", "Night Drive.rq58", "Old Mist.mnimbra"})
    {
        files.add(dir.getChildFile(name));
        files.getLast().replaceWithText("<x/>");
    }
    return files;
}

// Rows index into `visibleRows`, whose values in turn index into `allEntries`. The row found here
// holds only until the next filter, and -1 means the sound is not shown.
int rowOf(const LibraryPanel& panel, const juce::String& name)
{
    const auto& rows = panel.visibleRows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (panel.allEntries()[(size_t)rows[r]].name == name)
            return (int)r;
    return -1;
}

// Gives the position in the unfiltered list, which a filter does not shift. `toggle` takes this
// index, while `listBoxItemClicked` takes a row.
int entryOf(const LibraryPanel& panel, const juce::String& name)
{
    for (size_t i = 0; i < panel.allEntries().size(); ++i)
        if (panel.allEntries()[i].name == name)
            return (int)i;
    return -1;
}

// Builds a mouse event by hand for direct calls of `listBoxItemClicked`. Only `x` matters to the
// tests, as it tells the star column from the rest of the row. The press position equals the
// current one, so nothing looks like a drag.
juce::MouseEvent clickAt(juce::Component& on, float x, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            {x, 10.0f},
            juce::ModifierKeys(),
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &on,
            &on,
            now,
            {x, 10.0f},
            now,
            clicks,
            false};
}

// Picks the family by its text, so that tests need not know its place in the box. The notification
// is synchronous, and the rows are already filtered when this returns.
void selectFamily(LibraryPanel& panel, const juce::String& family)
{
    for (int i = 0; i < panel.families.getNumItems(); ++i)
        if (panel.families.getItemText(i) == family)
            panel.families.setSelectedItemIndex(i, juce::sendNotificationSync);
    ASSERT_EQ(panel.families.getText(), family);
}

// Every sound's key hashed as the favourites store names it: h = 101 h + code point, 64 bits.
juce::String markerName(const juce::String& key)
{
    // The sum is meant to wrap at 64 bits, which unsigned arithmetic guarantees. For the two
    // letters "Fa" it gives 101 * 70 + 97 = 7167, so the marker would be called "1bff.star".
    std::uint64_t h = 0;
    for (auto p = key.getCharPointer(); !p.isEmpty();)
        h = 101u * h + (std::uint64_t)p.getAndAdvance();
    char text[32];
    std::snprintf(text, sizeof(text), "%llx", (unsigned long long)h);
    return juce::String(text) + ".star";
}
} // namespace

// Compares row counts with counts taken from the sound bank itself, so the test still holds when
// sounds are added.
TEST(Library, SearchWordsFamilyAndUserFilesFilterTheRows)
{
    LibraryPanel panel(folder("stars"));
    const auto files = userFixtures();
    panel.refresh(files);
    ASSERT_EQ(panel.allEntries().size(), nimbra::bank().size() + 3);
    EXPECT_EQ(panel.getNumRows(), (int)nimbra::bank().size() + 3);

    // Setting the text without a notification does not filter, hence the explicit call after it.
    // The outer spaces must be ignored, and the two words may stand in either order.
    panel.search.setText("  glass ice ", false);
    panel.filter();
    int expected = 0, iceAndGlass = 0;
    for (const auto& sound : nimbra::bank())
    {
        const auto text = juce::String(sound.name) + " " + sound.family + " " + sound.description;
        // A sound matches when both words occur somewhere in its name, family or description,
        // whatever their case. One word may come from the name and the other from the description.
        expected += text.containsIgnoreCase("glass") && text.containsIgnoreCase("ice") ? 1 : 0;
        iceAndGlass += juce::String(sound.family) == "Ice & glass" ? 1 : 0;
    }
    // Without at least one sound in this family the countdown below would prove nothing.
    ASSERT_GT(iceAndGlass, 0);
    EXPECT_EQ(panel.getNumRows(), expected);
    // Takes one off for each shown sound of the family, so zero at the end means that none was
    // filtered out.
    for (int i : panel.visibleRows())
        if (panel.allEntries()[(size_t)i].family == "Ice & glass")
            --iceAndGlass;
    EXPECT_EQ(iceAndGlass, 0) << "every sound of Ice & glass is shown";

    panel.search.setText("rq58", false);
    panel.filter();
    // Two of the three user files end in .rq58, and no factory sound may match the word.
    EXPECT_EQ(panel.getNumRows(), 2);
    panel.search.setText("", false);
    panel.filter();
    selectFamily(panel, "User sounds");
    EXPECT_EQ(panel.getNumRows(), 3);
    // The box holds the entry for all families, one entry per factory family and the one for user
    // sounds.
    EXPECT_EQ(panel.families.getNumItems(), 1 + (int)nimbra::families().size() + 1);

    // A refresh keeps the family; a family that is gone falls back to all families.
    selectFamily(panel, "Nebulae");
    const int nebulae = panel.getNumRows();
    panel.refresh(files);
    EXPECT_EQ(panel.families.getText(), "Nebulae");
    EXPECT_EQ(panel.getNumRows(), nebulae);
    selectFamily(panel, "User sounds");
    // Refreshing with no files removes the user sounds and with them the family that is selected.
    panel.refresh({});
    EXPECT_EQ(panel.families.getText(), "All families");
    EXPECT_EQ(panel.getNumRows(), (int)nimbra::bank().size());

    panel.search.setText("no such sound anywhere", false);
    panel.filter();
    EXPECT_EQ(panel.getNumRows(), 0);
    // `reset` has to clear the search as well, because the text above hides every row.
    panel.reset();
    EXPECT_EQ(panel.getNumRows(), (int)nimbra::bank().size());
}

// Follows one star from a click to its file, from there into a second panel and back off again.
// The two panels share nothing but the folder.
TEST(Library, StarColumnWritesTheMarkerAFreshPanelReadsIt)
{
    const auto stars = folder("stars");
    stars.deleteRecursively(); // the first star creates the folder
    LibraryPanel panel(stars);
    panel.refresh({});
    int changed = 0;
    panel.onStarChanged = [&changed] { ++changed; };
    int chosen = 0;
    panel.onChoose = [&chosen](int id) { chosen = id; };

    const int row = rowOf(panel, "Heliopause");
    ASSERT_GE(row, 0);
    // 12 pixels from the left lies in the star column, while the 40 used at the end lies past it.
    panel.listBoxItemClicked(row, clickAt(panel, 12.0f));
    EXPECT_EQ(chosen, 0) << "the star column does not load the sound";
    // The expected file name is worked out here and not taken from `markerFile`, so a change of
    // the naming rule, which would orphan existing stars, makes the test fail.
    const auto marker = stars.getChildFile(markerName("Factory/Heliopause"));
    ASSERT_TRUE(marker.existsAsFile());
    EXPECT_EQ(marker.loadFileAsString(), "1");
    EXPECT_EQ(changed, 1);

    LibraryPanel fresh(stars);
    fresh.refresh({});
    EXPECT_TRUE(fresh.allEntries()[(size_t)entryOf(fresh, "Heliopause")].starred);
    fresh.favourites.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(fresh.getNumRows(), 1);

    // Taking a star away writes "0" into the marker and keeps the file. With the favourites switch
    // on, the rows must be filtered again at once.
    fresh.toggle(entryOf(fresh, "Heliopause"));
    EXPECT_TRUE(marker.existsAsFile());
    EXPECT_EQ(marker.loadFileAsString(), "0");
    EXPECT_EQ(fresh.getNumRows(), 0) << "the favourites switch hides it";

    // A click past the star column chooses the sound and leaves the star alone.
    panel.listBoxItemClicked(row, clickAt(panel, 40.0f));
    EXPECT_EQ(chosen, (int)panel.allEntries()[(size_t)entryOf(panel, "Heliopause")].id);
}

// Only a plain file holding exactly "1" counts as a star. Each case puts something else in the
// marker's place and opens a new panel on it.
TEST(Library, BadMarkersAreNotStarredAndUnwritableStoresKeepTheStar)
{
    const auto stars = folder("stars");
    const std::array<std::pair<const char*, std::function<void(const juce::File&)>>, 6> bad{{
        {"a newline", [](const juce::File& f) { f.replaceWithText("1\n"); }},
        {"garbage", [](const juce::File& f) { f.replaceWithText("yes please"); }},
        {"a folder", [](const juce::File& f) { f.createDirectory(); }},
        // Opening the library must neither wait for a writer nor read for ever.
        {"a named pipe", [](const juce::File& f) { nimbra::test::makeFifo(f); }},
        {"a link to /dev/zero", [](const juce::File& f) { nimbra::test::makeLink("/dev/zero", f); }},
        {"gigabytes",
         [](const juce::File& f)
         {
             f.replaceWithText("1");
             // The file begins with the right character but claims 3 * 2^30 bytes, about 3.2 GB,
             // without using that much disk. Checking the first character alone would not be
             // enough.
             std::filesystem::resize_file(f.getFullPathName().toStdString(), 3ull << 30); // sparse
         }},
    }};
    for (const auto& [what, make] : bad)
    {
        const auto marker = LibraryPanel::markerFile(stars, "Factory/Heliopause");
        // The marker is removed before and after each case, so that no case meets what another one
        // left behind.
        marker.deleteRecursively();
        make(marker);
        LibraryPanel panel(stars);
        panel.refresh({});
        const int entry = entryOf(panel, "Heliopause");
        EXPECT_FALSE(panel.allEntries()[(size_t)entry].starred) << what;
        // A folder in the marker's place also blocks writing, so this case checks in addition that
        // a failed toggle shows the message and leaves the star off.
        if (std::string(what) == "a folder")
        {
            panel.toggle(entry);
            EXPECT_EQ(panel.statusText(), "Could not save favourites.");
            EXPECT_FALSE(panel.allEntries()[(size_t)entry].starred);
        }
        marker.deleteRecursively();
    }

    // A store that cannot be created (a file stands where its folder should be).
    const auto blocked = folder("blocked").getChildFile("Favourites");
    blocked.replaceWithText("not a folder");
    LibraryPanel panel(blocked);
    panel.refresh({});
    const int entry = entryOf(panel, "Heliopause");
    panel.toggle(entry);
    EXPECT_EQ(panel.statusText(), "Could not save favourites.");
    EXPECT_FALSE(panel.allEntries()[(size_t)entry].starred);
    // The next toggle clears the message again once the store works.
    blocked.deleteFile();
    // With the blocking file gone, this toggle has to create the folder and then the marker.
    panel.toggle(entry);
    EXPECT_TRUE(panel.statusText().isEmpty());
    EXPECT_TRUE(panel.allEntries()[(size_t)entry].starred);
}

// A store that cannot take a marker: every star stays as it was, the old marker whole, the
// message shown, no temporary copy left. A real full and read-only file system where the tests
// may mount one; a write limit that fails the write as a full disk does everywhere.
TEST(Library, FullOrReadOnlyStoreKeepsEveryStarAndSaysSo)
{
    const auto stars = folder("full stars");
    // The small file system is mounted on the folder where the machine allows it. Otherwise
    // `mounted` is false and only the write limit is tried.
    const nimbra::test::SmallFileSystem disk(stars);
    LibraryPanel panel(stars);
    panel.refresh({});
    // Two sounds cover the two ways to write: the starred one has a marker to replace, the plain
    // one needs a new file.
    const int starred = entryOf(panel, "Heliopause"), plain = entryOf(panel, "Amber Wake");
    const auto starredMarker = LibraryPanel::markerFile(stars, "Factory/Heliopause");
    const auto plainMarker = LibraryPanel::markerFile(stars, "Factory/Amber Wake");
    panel.toggle(starred);
    ASSERT_EQ(starredMarker.loadFileAsString(), "1");

    // Tries to take one star away and to set the other. Both attempts must fail and leave
    // everything as it was, and so the same check can run again for the next fault.
    const auto toggleBoth = [&](const char* fault)
    {
        for (const int entry : {starred, plain})
        {
            panel.toggle(entry);
            EXPECT_EQ(panel.statusText(), "Could not save favourites.") << fault;
        }
        EXPECT_TRUE(panel.allEntries()[(size_t)starred].starred) << fault;
        EXPECT_FALSE(panel.allEntries()[(size_t)plain].starred) << fault;
        EXPECT_EQ(starredMarker.loadFileAsString(), "1") << fault;
        EXPECT_FALSE(plainMarker.exists()) << fault;
    };
    {
        // The limit lasts for this scope only, so the checks after it can write normally.
        const nimbra::test::FileSizeLimit full(0);
        toggleBoth("a write limit");
    }
    if (disk.mounted())
    {
        // The disk is filled while it can still be written, so the switch to read-only has to come
        // second.
        disk.fill();
        toggleBoth("a full file system");
        ASSERT_TRUE(disk.makeReadOnly());
        toggleBoth("a read-only file system");
    }
    // One child means the starred marker alone, with no temporary copy beside it.
    EXPECT_EQ(stars.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    LibraryPanel fresh(stars);
    fresh.refresh({});
    EXPECT_TRUE(fresh.allEntries()[(size_t)starred].starred);
}

TEST(Library, ArrowsReturnAndEscapeThroughTheWindow)
{
    LibraryPanel panel(folder("stars"));
    panel.setBounds(0, 0, 980, 487);
    // The panel needs a window of its own here: without one it has no peer to take keys and cannot
    // hold the keyboard focus.
    panel.addToDesktop(0);
    panel.setVisible(true);
    panel.refresh({});
    std::vector<int> chosen;
    int closed = 0;
    panel.onChoose = [&chosen](int id) { chosen.push_back(id); };
    panel.onClose = [&closed] { ++closed; };
    panel.focusQuery();
    ASSERT_TRUE(panel.search.hasKeyboardFocus(false));
    auto* peer = panel.getPeer();

    // Down with no selection applies the first visible sound, then the next.
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    // Stops the test if a key press was lost, since the next lines read both ids. These count from
    // 1 in the order of the bank.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], 1);
    EXPECT_EQ(chosen[1], 2);
    // Down on the last row applies the last row again.
    panel.search.setText("Heliopause", false);
    panel.filter();
    ASSERT_EQ(panel.getNumRows(), 1);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    // Both presses report the same id, so the single row is applied again and the selection does
    // not run off the end.
    EXPECT_EQ(chosen[2], chosen[3]);
    EXPECT_EQ(closed, 0);

    // Return with no selection applies the first visible sound and closes.
    panel.search.setText("", false);
    panel.filter();
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(chosen.back(), 1);
    EXPECT_EQ(closed, 1);

    // With no rows only Escape acts; it closes from the list as well as from the field.
    panel.search.setText("nothing at all matches", false);
    panel.filter();
    // Remembers how many sounds were chosen so far. Down and Return must add none while the list
    // is empty, and Return must not close the panel either.
    const auto count = chosen.size();
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(chosen.size(), count);
    EXPECT_EQ(closed, 1);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(closed, 2);
    panel.results.grabKeyboardFocus();
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(closed, 3);
    panel.removeFromDesktop();
}

// `factory` counts from 0 and the sound menu's ids from 1, so sound 9 is row 9 in the unfiltered
// library and id 10 in the menu.
TEST(Library, EditorAppliesRowsHighlightsAndClosesFromTheKeyboard)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    auto& library = EditorProbe::library(editor);
    h.processor.factory(3);
    editor.showLibrary(true);
    ASSERT_TRUE(library.isVisible());
    EXPECT_TRUE(library.search.hasKeyboardFocus(false));
    EXPECT_EQ(library.results.getSelectedRow(), 3) << "the current sound is highlighted";

    auto* peer = editor.getPeer();
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(h.processor.factoryIndex.load(), 4);
    EXPECT_EQ(library.results.getSelectedRow(), 4);
    // A change from the host reaches the menu and the highlight within one tick.
    h.processor.factory(9);
    // Runs the editor's periodic update by hand, so the test need not wait for a timer.
    editor.updateIndicators();
    EXPECT_EQ(EditorProbe::soundMenu(editor).getSelectedId(), 10);
    EXPECT_EQ(library.results.getSelectedRow(), 9);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(library.isVisible());
    // Closing hands the focus back to the search button, so keyboard users go on from there.
    EXPECT_TRUE(EditorProbe::button(editor, "search").hasKeyboardFocus(false));

    // Rows carry accessible names.
    editor.showLibrary(true);
    EXPECT_TRUE(library.getNameForRow(0).startsWith(nimbra::bank()[0].name));
    editor.showLibrary(false);
}

TEST(Library, FailedUserSoundClosesTheLibraryWithItsMessage)
{
    clearUserFolders();
    NimbraProcessor::library().createDirectory();
    // The file is written before the library is shown, so the scan finds it. It is listed like any
    // other file, and the fault appears only when it is opened.
    NimbraProcessor::library().getChildFile("Broken.rq58").replaceWithText("not a sound");
    EditorHarness h;
    auto& editor = *h.editor;
    editor.showLibrary(true);
    ASSERT_EQ(EditorProbe::userFiles(editor).size(), 1);
    const auto before = h.processor.readValues();
    editor.selectSound(LibraryPanel::firstUserId);
    EXPECT_EQ(EditorProbe::status(editor), "Could not open this sound.");
    EXPECT_EQ(EditorProbe::statusTicks(editor), 40);
    EXPECT_FALSE(EditorProbe::library(editor).isVisible());
    // A sound that fails to open must not have changed any parameter on the way.
    EXPECT_EQ(h.processor.readValues(), before);
}
