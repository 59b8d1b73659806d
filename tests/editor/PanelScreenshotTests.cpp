/*
 * Lays out the harmony and sequence panels at the size and in the look they have in the editor and
 * checks that their texts fit their controls. Page supplies the look and the margin around a
 * panel, expectNoClippedText() walks the visible controls, and save() renders a page and writes it
 * as a PNG when the environment asks for it. The tests bring a panel into a state first, then
 * measure it and then save it, because hidden controls are skipped and the picture shows whatever
 * state was set last.
 */
#include "Editor.h"
#include "HarmonyPanel.h"
#include "PanelTests.h"
#include "SequencePanel.h"

using namespace panels;

// The panels as they appear in the editor: in its skin, every text measured against its control, and the
// pages written to docs/ when NIMBRA_WRITE_SCREENSHOTS=1.
namespace
{

using EditorLook = NimbraEditor::Skin;

// The editor's ground around a page, as the Chords and Steps tabs show it.
template <typename Content>
struct Page : juce::Component
{
    // Builds the content in place from the arguments, so a panel is given its Context directly.
    template <typename... Args>
    explicit Page(Args&&... args) : content(std::forward<Args>(args)...)
    {
        addAndMakeVisible(content);
        setLookAndFeel(&look); // after the child is added, so its sliders rebuild their text boxes
        setSize(980, 284);
        // An 18 pixel margin on each side of 980 by 284 leaves 944 by 248, the size the panel
        // tests use for their windows.
        content.setBounds(18, 18, 944, 248);
    }
    // The look is a member and dies before the Component base does, so it has to be detached while
    // it still exists.
    ~Page() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override { g.fillAll(EditorLook::ground); }

    // Declared before the content so that it is destroyed after it; the content's controls draw
    // and measure with this look.
    EditorLook look;
    Content content;
};

// Every button, box and label text fits its control at the editor's fonts.
void expectNoClippedText(juce::Component& root, const juce::String& page)
{
    EditorLook look;
    for (auto* child : root.getChildren())
    {
        // Skips a hidden control together with its children. Pages of a panel that take turns
        // therefore need a call each, made while the page is showing.
        if (!child->isVisible())
            continue;
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            const auto font = look.getTextButtonFont(*button, button->getHeight());
            // Six pixels are kept free: a button 80 wide may hold a text of up to 74.
            EXPECT_LE(font.getStringWidthFloat(button->getButtonText()),
                      static_cast<float>(button->getWidth() - 6))
                << page << ": " << button->getButtonText();
        }
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
        {
            // The 30 pixels leave room for the box's arrow and margins.
            EXPECT_LE(look.getComboBoxFont(*box).getStringWidthFloat(box->getText()),
                      static_cast<float>(box->getWidth() - 30))
                << page << ": " << box->getName() << " \"" << box->getText() << "\"";
            continue; // its label is the text just measured
        }
        if (auto* label = dynamic_cast<juce::Label*>(child))
        {
            EXPECT_LE(label->getFont().getStringWidthFloat(label->getText()),
                      static_cast<float>(label->getWidth() - 6))
                << page << ": " << label->getText();
        }
        // Sliders are not searched, so the value boxes inside them are not measured.
        if (dynamic_cast<juce::Slider*>(child) == nullptr)
            expectNoClippedText(*child, page);
    }
}

void save(juce::Component& page, const juce::String& name)
{
    // Scale 2 turns the 980 by 284 page into a picture of 1960 by 568. It is rendered even when
    // nothing is to be written, so a normal run still exercises the painting.
    const auto image = page.createComponentSnapshot(page.getLocalBounds(), true, 2.0f);
    EXPECT_TRUE(image.isValid());
    if (juce::SystemStats::getEnvironmentVariable("NIMBRA_WRITE_SCREENSHOTS", {}) != "1")
        return;
    const auto file = juce::File(NIMBRA_SOURCE_DIR).getChildFile("docs").getChildFile(name);
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream appends to a file that exists, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // A failed ASSERT leaves save() alone; the calling test goes on with its next page.
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

} // namespace

TEST(PanelScreenshots, ChordsPagesFitTheirTextsAtTheEditorsFonts)
{
    Rig rig;
    rig.setPlain("playMode", 4.0f);
    rig.setPlain("chordGap2", 0.12f);
    rig.setPlain("chordGap3", 0.24f);
    rig.setPlain("chordGap4", 2.0f);
    Page<HarmonyPanel> page(HarmonyPanel::Context{rig.processor, rig.dialogs});
    auto& panel = page.content;
    // The longest names the boxes can show.
    rig.setPlain("scale", 1.0f);
    rig.setPlain("chordShape", 3.0f);
    panel.refresh();
    // Sets the pressed look without running the button's action, so no pad starts to play.
    findChild<juce::TextButton>(panel, "Play pad 3")->setToggleState(true, juce::dontSendNotification);
    findButton(panel, "Latch")->setToggleState(true, juce::dontSendNotification);

    expectNoClippedText(panel, "setup");
    save(page, "chords-setup.png");
    // Swaps the visible page, so the same walk now reaches the timing controls that it skipped
    // before.
    panel.showTiming(true);
    expectNoClippedText(panel, "timing");
    save(page, "chords-timing.png");

    PerformanceKeyboard keyboard(rig.processor);
    keyboard.setBounds(0, 0, 718, 62);
    keyboard.setAvailableRange(36, 96);
    // Notes 36 to 96 are five octaves and a C, which makes 36 white keys, so this width fills the
    // 718 pixels exactly.
    keyboard.setKeyWidth(718.0f / 36.0f);
    keyboard.setLowestVisibleKey(36);
    rig.setPlain("playMode", 3.0f);
    juce::MidiBuffer chord;
    chord.addEvent(juce::MidiMessage::noteOn(1, 62, static_cast<juce::uint8>(100)), 0);
    rig.run(1, chord);
    rig.run(60); // past the chord gaps, so all three tones sound
    keyboard.refresh();
    save(keyboard, "chords-keyboard.png");
}

TEST(PanelScreenshots, StepsPageFitsItsTextsAtTheEditorsFonts)
{
    Rig rig;
    // The context refers to the rig's processor, so the rig is declared first and outlives the
    // page.
    Page<SequencePanel> page(SequencePanel::Context{rig.processor, rig.dialogs});
    auto& panel = page.content;
    const auto& bank = nimbra::patterns();
    for (int i = 0; i < static_cast<int>(bank.size()); ++i)
    {
        // Item ids start at 1 because a juce::ComboBox keeps 0 for no selection. The synchronous
        // notification loads the pattern before the texts are measured.
        findChild<juce::ComboBox>(panel, "Pattern library")->setSelectedId(i + 1, juce::sendNotificationSync);
        expectNoClippedText(panel, bank[static_cast<std::size_t>(i)].name);
    }
    findChild<juce::ComboBox>(panel, "Pattern library")->setSelectedId(2, juce::sendNotificationSync);
    panel.select(5);
    rig.processor.sequence.set("seqClock", 1.0f);
    // No audio runs here, so the playhead is set by hand. Steps count from 0, so this marks the
    // cell named Step 10.
    rig.processor.sequence.currentStep.store(9);
    panel.refresh();
    expectNoClippedText(panel, "playing");
    save(page, "steps.png");
}
