#include "HarmonyPanel.h"
#include "PanelTests.h"
#include "SequencePanel.h"

using namespace panels;

// The panels as they appear in the editor: its look (colour slots, fonts, buttons, boxes and
// sliders) reproduced for the test, every text measured against its control, and the pages
// written to docs/ when NIMBRA_WRITE_SCREENSHOTS=1.
namespace
{

namespace palette
{
const juce::Colour ground{0xFF090E19}, panel{0xFF121B2B}, line{0xFF32415B}, ivory{0xFFF7F6F1},
    muted{0xFFB5C1D6}, copper{0xFFFFC887}, aqua{0xFF9EC4FF};
}

juce::Font type(float height, bool bold = false)
{
    return juce::Font("Segoe UI", height, bold ? juce::Font::bold : juce::Font::plain);
}

struct EditorLook : juce::LookAndFeel_V4
{
    EditorLook()
    {
        using namespace palette;
        const std::initializer_list<std::pair<int, juce::Colour>> slots{
            {juce::PopupMenu::backgroundColourId, panel},
            {juce::PopupMenu::textColourId, ivory},
            {juce::ComboBox::backgroundColourId, ground},
            {juce::ComboBox::outlineColourId, line},
            {juce::ComboBox::textColourId, ivory},
            {juce::Label::textColourId, ivory},
            {juce::TextButton::textColourOffId, muted},
            {juce::TextButton::textColourOnId, copper},
            {juce::TextEditor::backgroundColourId, ground},
            {juce::TextEditor::textColourId, ivory},
            {juce::Slider::textBoxTextColourId, aqua},
            {juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack},
            {juce::Slider::textBoxBackgroundColourId, juce::Colour(0xFF0D1421)},
            {juce::Slider::thumbColourId, copper},
            {juce::Slider::trackColourId, aqua}};
        for (const auto& [id, colour] : slots)
            setColour(id, colour);
    }

    juce::Font getTextButtonFont(juce::TextButton&, int height) override
    {
        return height >= 43 ? type(18.0f, true) : type(14.5f);
    }
    juce::Font getComboBoxFont(juce::ComboBox&) override { return type(15.0f); }
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override
    {
        label.setBounds(9, 0, box.getWidth() - 30, box.getHeight());
        label.setBorderSize({});
        label.setFont(getComboBoxFont(box));
    }
    juce::Label* createSliderTextBox(juce::Slider& slider) override
    {
        auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
        box->setFont(type(15.0f));
        box->setBorderSize({});
        return box;
    }

    void drawComboBox(juce::Graphics& g, int width, int height, bool down, int, int, int, int,
                      juce::ComboBox& box) override
    {
        const auto r =
            juce::Rectangle<float>(0, 0, static_cast<float>(width), static_cast<float>(height)).reduced(0.6f);
        g.setColour(juce::Colour(0xFF0C1220));
        g.fillRoundedRectangle(r, 5.0f);
        g.setColour(down || box.isMouseOver(true) || box.hasKeyboardFocus(true) ? palette::aqua
                                                                                : palette::line);
        g.drawRoundedRectangle(r, 5.0f, 1.0f);
        juce::Path arrow;
        const float cy = static_cast<float>(height) / 2.0f;
        arrow.startNewSubPath(static_cast<float>(width) - 18.0f, cy - 1.8f);
        arrow.lineTo(static_cast<float>(width) - 14.0f, cy + 2.2f);
        arrow.lineTo(static_cast<float>(width) - 10.0f, cy - 1.8f);
        g.setColour(box.isEnabled() ? palette::muted : palette::line);
        g.strokePath(arrow,
                     juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                              bool down) override
    {
        const auto r = button.getLocalBounds().toFloat().reduced(0.65f);
        const bool on = button.getToggleState();
        const bool lit = highlighted || button.hasKeyboardFocus(false);
        const juce::Colour base(on ? 0xFF302722 : 0xFF131B2B);
        const juce::Colour top(on ? 0xFF483A30 : lit ? 0xFF354766 : 0xFF222E42);
        juce::ColourGradient fill(down ? base : top, 0, r.getY(), down ? top : base, 0, r.getBottom(), false);
        fill.addColour(0.46, top.interpolatedWith(base, 0.68f));
        g.setGradientFill(fill);
        g.fillRoundedRectangle(r, 5.0f);
        g.setColour(on ? palette::copper.withAlpha(0.82f) : lit ? palette::aqua : juce::Colour(0xFF37455E));
        g.drawRoundedRectangle(r, 5.0f, 1.0f);
        g.setColour(juce::Colours::white.withAlpha(on ? 0.16f : 0.07f));
        g.drawHorizontalLine(2, 5.0f, r.getRight() - 5.0f);
    }

    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override
    {
        auto colour = button.getToggleState() ? palette::copper
                      : highlighted || down   ? juce::Colours::white
                                              : juce::Colour(0xFFD5DEEF);
        if (!button.isEnabled())
            colour = juce::Colour(0xFF788398);
        g.setColour(colour);
        g.setFont(getTextButtonFont(button, button.getHeight()));
        g.drawText(button.getButtonText(), button.getLocalBounds().reduced(2, 0),
                   juce::Justification::centred, true);
    }

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float position, float,
                          float, juce::Slider::SliderStyle, juce::Slider& slider) override
    {
        const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
        g.setColour(juce::Colour(0xFF34435C));
        g.fillRoundedRectangle(static_cast<float>(x), cy - 2.0f, static_cast<float>(width), 4.0f, 2.0f);
        g.setColour(slider.isEnabled() ? palette::aqua : palette::line);
        g.fillRoundedRectangle(static_cast<float>(x), cy - 2.0f,
                               juce::jmax(0.0f, position - static_cast<float>(x)), 4.0f, 2.0f);
        g.setColour(juce::Colour(0xFF090D16));
        g.fillEllipse(position - 7.0f, cy - 6.0f, 14.0f, 14.0f);
        g.setColour(slider.isMouseOverOrDragging() ? palette::ivory : palette::copper);
        g.fillEllipse(position - 5.3f, cy - 5.3f, 10.6f, 10.6f);
    }
};

// The editor's ground around a page, as the Chords and Steps tabs show it.
template <typename Content>
struct Page : juce::Component
{
    template <typename... Args>
    explicit Page(Args&&... args) : content(std::forward<Args>(args)...)
    {
        addAndMakeVisible(content);
        setLookAndFeel(&look); // after the child is added, so its sliders rebuild their text boxes
        setSize(980, 284);
        content.setBounds(18, 18, 944, 248);
    }
    ~Page() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override { g.fillAll(palette::ground); }

    EditorLook look;
    Content content;
};

// Every button, box and label text fits its control at the editor's fonts.
void expectNoClippedText(juce::Component& root, const juce::String& page)
{
    EditorLook look;
    for (auto* child : root.getChildren())
    {
        if (!child->isVisible())
            continue;
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            const auto font = look.getTextButtonFont(*button, button->getHeight());
            EXPECT_LE(font.getStringWidthFloat(button->getButtonText()),
                      static_cast<float>(button->getWidth() - 6))
                << page << ": " << button->getButtonText();
        }
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
        {
            EXPECT_LE(type(15.0f).getStringWidthFloat(box->getText()),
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
        if (dynamic_cast<juce::Slider*>(child) == nullptr)
            expectNoClippedText(*child, page);
    }
}

void save(juce::Component& page, const juce::String& name)
{
    const auto image = page.createComponentSnapshot(page.getLocalBounds(), true, 2.0f);
    EXPECT_TRUE(image.isValid());
    if (juce::SystemStats::getEnvironmentVariable("NIMBRA_WRITE_SCREENSHOTS", {}) != "1")
        return;
    const auto file = juce::File(NIMBRA_SOURCE_DIR).getChildFile("docs").getChildFile(name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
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
    Page<HarmonyPanel> page(rig.processor);
    auto& panel = page.content;
    // The longest names the boxes can show.
    rig.setPlain("scale", 1.0f);
    rig.setPlain("chordShape", 3.0f);
    panel.refresh();
    findChild<juce::TextButton>(panel, "Play pad 3")->setToggleState(true, juce::dontSendNotification);
    findButton(panel, "Latch")->setToggleState(true, juce::dontSendNotification);

    expectNoClippedText(panel, "setup");
    save(page, "chords-setup.png");
    panel.showTiming(true);
    expectNoClippedText(panel, "timing");
    save(page, "chords-timing.png");

    PerformanceKeyboard keyboard(rig.processor);
    keyboard.setBounds(0, 0, 718, 62);
    keyboard.setAvailableRange(36, 96);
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
    Page<SequencePanel> page(rig.processor);
    auto& panel = page.content;
    const auto& bank = nimbra::patterns();
    for (int i = 0; i < static_cast<int>(bank.size()); ++i)
    {
        findChild<juce::ComboBox>(panel, "Pattern library")->setSelectedId(i + 1, juce::sendNotificationSync);
        expectNoClippedText(panel, bank[static_cast<std::size_t>(i)].name);
    }
    findChild<juce::ComboBox>(panel, "Pattern library")->setSelectedId(2, juce::sendNotificationSync);
    panel.select(5);
    rig.processor.sequence.set("seqClock", 1.0f);
    rig.processor.sequence.currentStep.store(9);
    panel.refresh();
    expectNoClippedText(panel, "playing");
    save(page, "steps.png");
}
