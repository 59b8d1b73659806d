// The sound-parameter table's dial places against the editor as shown: on every page and
// module pair, the visible dials from left to right are the table's rows at positions 0..7,
// and the left group of four is drawn in copper.

#include "EditorFixture.h"

#include <algorithm>

namespace
{
// One view of the editor and the table place it is checked against. `pair` counts from 0 and
// varies only on page 2; the other pages use 0.
struct Page
{
    const char* name;
    int page;
    int pair;
    nimbra::Place place;
};

constexpr std::array<Page, 5> pages{{{"layers", 0, 0, nimbra::Place::layers},
                                     {"motion", 1, 0, nimbra::Place::motion},
                                     {"space echo", 2, 0, nimbra::Place::space},
                                     {"space reverb", 2, 1, nimbra::Place::space},
                                     {"space saturation", 2, 2, nimbra::Place::space}}};
} // namespace

TEST(DialTable, EveryPageShowsTheTableRowsInTheirPlaces)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    for (const auto& page : pages)
    {
        // Selector ids start at 1 because a ComboBox keeps 0 for "nothing selected", so pair 2 is
        // chosen with id 3.
        EditorProbe::modulePairs(editor).setSelectedId(page.pair + 1, juce::sendNotificationSync);
        editor.showPage(page.page);
        std::vector<std::size_t> shown;
        // Master and orbit depth are left out, so the count of eight below covers only the dials
        // that have a position on the page.
        for (std::size_t i = 0; i < nimbra::numSounds; ++i)
            if (i != nimbra::row::master && i != nimbra::row::orbitDepth &&
                EditorProbe::dial(editor, static_cast<int>(i)).slider.isVisible())
                shown.push_back(i);
        // Stops the test here because the loop below reads shown[0] to shown[7].
        ASSERT_EQ(shown.size(), 8u) << page.name;
        // The rows were collected in table order; sorting by x gives the order seen on screen, so
        // index and position agree.
        std::sort(shown.begin(), shown.end(),
                  [&](std::size_t a, std::size_t b)
                  {
                      return EditorProbe::dial(editor, static_cast<int>(a)).slider.getX() <
                             EditorProbe::dial(editor, static_cast<int>(b)).slider.getX();
                  });
        for (int position = 0; position < 8; ++position)
        {
            const std::size_t row = shown[static_cast<std::size_t>(position)];
            EXPECT_EQ(nimbra::dialRow(page.place, page.pair, position), row)
                << page.name << " position " << position << " shows " << nimbra::specs[row].id;
            const auto fill = EditorProbe::dial(editor, static_cast<int>(row))
                                  .slider.findColour(juce::Slider::rotarySliderFillColourId);
            // Comparing two booleans checks both directions: a left dial without copper fails, and
            // so does a copper dial outside the left group.
            EXPECT_EQ(fill == NimbraEditor::Skin::copper, nimbra::specs[row].dial.inLeftGroup())
                << page.name << " " << nimbra::specs[row].id;
        }
    }
}
