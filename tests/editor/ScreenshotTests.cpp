// Writes the screenshots of the documentation when NIMBRA_SCREENSHOTS names a folder:
//   NIMBRA_SCREENSHOTS=docs xvfb-run -a build/tests/NimbraEditorTests --gtest_filter='Screenshots.*'
// Without it the test only checks that every view renders at the default size.

#include "EditorFixture.h"

namespace
{
void save(const juce::Image& image, const juce::String& name)
{
    const auto* folder = std::getenv("NIMBRA_SCREENSHOTS");
    if (folder == nullptr)
        return;
    const auto file =
        juce::File::getCurrentWorkingDirectory().getChildFile(folder).getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image.convertedToFormat(juce::Image::RGB), out);
}
} // namespace

TEST(Screenshots, EveryViewRendersAtTheDefaultSize)
{
    clearUserFolders();
    EditorHarness h;
    h.processor.factory(20);
    h.editor->syncSound();
    const std::array<const char*, 5> names{"layers", "motion", "space", "chords", "steps"};
    for (int page = 0; page < 5; ++page)
    {
        h.editor->showPage(page);
        const auto image = h.render();
        ASSERT_EQ(image.getWidth(), 1120);
        ASSERT_EQ(image.getHeight(), 754);
        if (page < 3) // the panel tests write the chords and steps pages
            save(image, names[(size_t)page]);
    }

    // The three Space pairs, one above the other: the page below the tabs, at the default size.
    const auto pageArea = juce::Rectangle<float>(0.0f, 230.0f, 980.0f, 310.0f)
                              .transformedBy(h.editor->layoutTransform())
                              .toNearestInt();
    using nimbra::Effect;
    constexpr std::array<std::array<Effect, 2>, 3> modules{{{Effect::echo, Effect::diffuse},
                                                            {Effect::reverb, Effect::chorus},
                                                            {Effect::saturation, Effect::flanger}}};
    juce::Image pairs(juce::Image::RGB, pageArea.getWidth(), 3 * pageArea.getHeight(), true);
    {
        juce::Graphics g(pairs);
        for (int pair = 0; pair < 3; ++pair)
        {
            const auto [left, right] = modules[(size_t)pair];
            EditorProbe::modulePairs(*h.editor).setSelectedId(pair + 1, juce::sendNotificationSync);
            // A clocked echo, so the readout shows, and a named preset in every other column.
            h.processor.applyEffect(left, pair == 0 ? 2 : 1);
            h.processor.applyEffect(right, 4);
            h.editor->showPage(2);
            ASSERT_EQ(EditorProbe::presets(*h.editor, 0).getName(),
                      juce::String(nimbra::moduleOf(left).name) + " presets");
            const auto image = h.render().getClippedImage(pageArea);
            g.drawImageAt(image, 0, pair * pageArea.getHeight());
        }
    }
    save(pairs, "space-pairs");
    EditorProbe::modulePairs(*h.editor).setSelectedId(1, juce::sendNotificationSync);
    h.editor->showPage(0);
    h.editor->showLibrary(true);
    save(h.render(), "library");
    h.editor->showLibrary(false);
    EditorProbe::about(*h.editor).open();
    save(h.render(), "about");
}

// The list of learned controllers over the Layers page, with a few mappings as a knob box makes them.
TEST(Screenshots, MidiControllerList)
{
    clearUserFolders();
    EditorHarness h;
    h.processor.factory(20);
    h.editor->syncSound();
    nimbra::MappingList list;
    const std::array<std::pair<const char*, int>, 4> learned{
        {{"cutoff", 74}, {"drift", 16}, {"space", 20}, {"playMode", 21}}};
    for (const auto& [id, number] : learned)
    {
        auto& mapping = list.items[static_cast<std::size_t>(list.count++)];
        mapping.parameter = h.processor.learn.parameterIndex(id);
        mapping.controller = number;
    }
    list.items[1].fine = true;
    list.items[2].onlyChannel = true;
    list.items[2].channel = 1;
    list.items[2].high = 0.6f;
    list.items[3].takeover = true;
    h.processor.learn.setMappings(list);
    h.editor->showPage(0);
    auto& menu = EditorProbe::learnMenu(*h.editor);
    menu.showList(true);
    pumpMessages(50);
    ASSERT_EQ(menu.list().rows().size(), 4u);
    save(h.render(), "midi-controllers");
    menu.showList(false);
}
