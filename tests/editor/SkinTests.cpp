// The skin measured on pixels: button fonts, tab backgrounds, disabled texts, knob ticks,
// accidentals in buttons, boxes and popup menus.

#include "EditorFixture.h"
#include "PanelTests.h"

namespace
{
using Skin = NimbraEditor::Skin;

juce::Image canvas(int w, int h, juce::Colour fill)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(fill);
    return image;
}

bool isCopperish(juce::Colour c)
{
    return c.getRed() > c.getBlue() + 20;
}

bool isBlueGrey(juce::Colour c)
{
    return c.getBlue() > c.getRed() + 10;
}

// The brightest pixel of an image, for a text drawn on black.
juce::Colour brightest(const juce::Image& image)
{
    juce::Colour best = juce::Colours::black;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt(x, y);
    return best;
}

struct Knob
{
    juce::Image draw(float position, bool enabled)
    {
        slider.setColour(juce::Slider::rotarySliderFillColourId, Skin::copper);
        slider.setEnabled(enabled);
        auto image = canvas(100, 100, juce::Colours::black);
        juce::Graphics g(image);
        skin.drawRotarySlider(g, 0, 0, 100, 100, position, start, end, slider);
        return image;
    }

    // The brightest pixel around the middle of tick i's major length.
    juce::Colour tick(const juce::Image& image, int i) const
    {
        const float r = 0.404f * 100.0f, t = start + (float)i * (end - start) / 32.0f;
        const int x = juce::roundToInt(50.0f + 1.15f * r * std::sin(t));
        const int y = juce::roundToInt(52.0f - 1.15f * r * std::cos(t));
        juce::Colour best = juce::Colours::black;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.getPixelAt(x + dx, y + dy).getBrightness() > best.getBrightness())
                    best = image.getPixelAt(x + dx, y + dy);
        return best;
    }

    Skin skin;
    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    const float start = 3.8327432f, end = 8.733627f;
};
} // namespace

TEST(Skin, TextButtonFontSwitchesAtFortyThreePixels)
{
    Skin skin;
    juce::TextButton button("Inspire");
    const auto small = skin.getTextButtonFont(button, 42), large = skin.getTextButtonFont(button, 43);
    EXPECT_FLOAT_EQ(small.getHeight(), 14.5f);
    EXPECT_FALSE(small.isBold());
    EXPECT_FLOAT_EQ(large.getHeight(), 18.0f);
    EXPECT_TRUE(large.isBold());
    juce::ComboBox soundMenu("Sound library"), other("Family filter");
    EXPECT_TRUE(skin.getComboBoxFont(soundMenu).isBold());
    EXPECT_FLOAT_EQ(skin.getComboBoxFont(soundMenu).getHeight(), 16.0f);
    EXPECT_FALSE(skin.getComboBoxFont(other).isBold());
}

TEST(Skin, IdleTabDrawsNoBackgroundWhileOtherButtonsDo)
{
    Skin skin;
    juce::TextButton tab("Layers"), plain("Open");
    tab.setComponentID("tab0");
    for (auto* b : {&tab, &plain})
        b->setBounds(0, 0, 114, 44);
    const auto red = juce::Colour(0xFFFF0000);
    auto image = canvas(114, 44, red);
    {
        juce::Graphics g(image);
        skin.drawButtonBackground(g, tab, {}, false, false);
    }
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 114; ++x)
            ASSERT_EQ(image.getPixelAt(x, y), red) << x << ", " << y;
    {
        juce::Graphics g(image);
        skin.drawButtonBackground(g, tab, {}, true, false);
    }
    EXPECT_NE(image.getPixelAt(57, 40), red);
    tab.setToggleState(true, juce::dontSendNotification);
    image = canvas(114, 44, juce::Colours::black);
    {
        juce::Graphics g(image);
        skin.drawButtonBackground(g, tab, {}, false, false);
    }
    // The copper underline of the page shown.
    EXPECT_TRUE(isCopperish(image.getPixelAt(57, 41)));
    image = canvas(114, 44, red);
    {
        juce::Graphics g(image);
        skin.drawButtonBackground(g, plain, {}, false, false);
    }
    EXPECT_NE(image.getPixelAt(57, 22), red);
}

TEST(Skin, DisabledTextIsGreyEvenWhenToggledOn)
{
    Skin skin;
    juce::TextButton button("UNDO");
    button.setBounds(0, 0, 90, 30);
    button.setToggleState(true, juce::dontSendNotification);
    auto image = canvas(90, 30, juce::Colours::black);
    {
        juce::Graphics g(image);
        skin.drawButtonText(g, button, false, false);
    }
    EXPECT_TRUE(isCopperish(brightest(image)));
    button.setEnabled(false);
    image = canvas(90, 30, juce::Colours::black);
    {
        juce::Graphics g(image);
        skin.drawButtonText(g, button, true, true);
    }
    const auto grey = brightest(image);
    EXPECT_FALSE(isCopperish(grey));
    // Antialiasing only darkens: the text's fullest pixels are its colour 0xFF788398.
    EXPECT_NEAR(grey.getRed(), 0x78, 6);
    EXPECT_NEAR(grey.getGreen(), 0x83, 6);
    EXPECT_NEAR(grey.getBlue(), 0x98, 6);
}

TEST(Skin, KnobTicksTakeTheAccentUpToTheValue)
{
    Knob knob;
    const auto minimum = knob.draw(0.0f, true);
    EXPECT_TRUE(isCopperish(knob.tick(minimum, 0)));
    for (int i = 4; i <= 32; i += 4)
        EXPECT_TRUE(isBlueGrey(knob.tick(minimum, i))) << i;
    const auto maximum = knob.draw(1.0f, true);
    for (int i = 0; i <= 32; i += 4)
        EXPECT_TRUE(isCopperish(knob.tick(maximum, i))) << i;
    const auto half = knob.draw(0.5f, true);
    EXPECT_TRUE(isCopperish(knob.tick(half, 16)));
    EXPECT_TRUE(isBlueGrey(knob.tick(half, 20)));
    // Disabled: every tick, arc and the pointer in the line colour, no copper anywhere.
    const auto disabled = knob.draw(1.0f, false);
    for (int i = 0; i <= 32; i += 4)
        EXPECT_FALSE(isCopperish(knob.tick(disabled, i))) << i;
    EXPECT_FALSE(isCopperish(brightest(disabled)));
}

TEST(Skin, FamilyIsAnInstalledSansSerif)
{
    const auto family = Skin::family();
    EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains(family) ||
                family == juce::Font::getDefaultSansSerifFontName());
    // Bold is a real bold face, wider than the plain one.
    EXPECT_GT(Skin::type(16.0f, true).getStringWidthFloat("Modulation depths"),
              Skin::type(16.0f).getStringWidthFloat("Modulation depths"));
}

TEST(Skin, KeyboardFocusIsVisibleOnDialsButtonsAndMenus)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    const auto before = h.render();
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &EditorProbe::dial(editor, 2).slider, &EditorProbe::button(editor, "Open"),
             &EditorProbe::soundMenu(editor), &EditorProbe::tab(editor, 1)})
    {
        c->grabKeyboardFocus();
        ASSERT_TRUE(c->hasKeyboardFocus(false)) << c->getName();
        const auto focused = h.render();
        if (const auto* folder = std::getenv("NIMBRA_FOCUS_SHOTS"))
        {
            juce::File file(juce::String(folder) + "/focus-" + c->getName() + ".png");
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(focused.convertedToFormat(juce::Image::RGB), out);
        }
        const auto area = windowBounds(editor, *c).getSmallestIntegerContainer().expanded(4);
        int changed = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                changed += before.getPixelAt(x, y) != focused.getPixelAt(x, y) ? 1 : 0;
        EXPECT_GT(changed, 20) << c->getName() << " shows no focus";
    }
}

TEST(Skin, AccidentalsInButtonsAndBoxesAreDrawnWithGlyphs)
{
    NimbraEditor::Skin skin;
    juce::TextButton pad(juce::String::fromUTF8("2   A\u266F")), plain("2   Am");
    pad.setSize(109, 57);
    plain.setSize(109, 57);
    pad.setLookAndFeel(&skin);
    plain.setLookAndFeel(&skin);
    // The sharp is drawn as a glyph: its outline has ink, unlike the empty box of a missing one.
    const auto font = skin.getTextButtonFont(pad, 57);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String::charToString(0x266F), 0.0f, 0.0f);
    ASSERT_EQ(glyphs.getNumGlyphs(), 1);
    juce::Path outline;
    glyphs.createPath(outline);
    juce::GlyphArrangement box;
    box.addLineOfText(font, juce::String::charToString(0xE000), 0.0f, 0.0f); // a private-use code: no glyph
    juce::Path missing;
    box.createPath(missing);
    EXPECT_FALSE(outline.isEmpty());
    EXPECT_NE(outline.getBounds(), missing.getBounds()) << font.getTypefaceName();
    EXPECT_EQ(skin.getTextButtonFont(plain, 57).getTypefaceName(), NimbraEditor::Skin::family());

    juce::Label label;
    label.setFont(NimbraEditor::Skin::type(15.0f));
    label.setText(juce::String::fromUTF8("C\u266F"), juce::dontSendNotification);
    EXPECT_EQ(skin.getLabelFont(label).getTypefaceName(), font.getTypefaceName());
    EXPECT_EQ(skin.getLabelFont(label).getHeight(), 15.0f);
    pad.setLookAndFeel(nullptr);
    plain.setLookAndFeel(nullptr);
}

namespace
{
const auto sharp = juce::String::fromUTF8("C\u266F"), flat = juce::String::fromUTF8("B\u266D"),
           natural = juce::String::fromUTF8("A\u266E");
// A private-use code point no font has: it draws the missing-glyph box.
const auto missing = juce::String("C") + juce::String::charToString(0xE000);

// One popup menu item drawn by the skin, as the framework's menu draws it.
juce::Image menuItem(Skin& skin, const juce::String& text, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    skin.drawPopupMenuItem(g, {width, height}, false, true, false, false, false, text, {}, nullptr, nullptr);
    return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < std::min(a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < std::min(a.getWidth(), b.getWidth()); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}
} // namespace

namespace
{
const juce::String accidentals = juce::String::fromUTF8("\u266F\u266D\u266E");

// How much of a pixel a light text covers, on black or on a transparent ground.
float coverage(juce::Colour c)
{
    return c.getBrightness() * c.getFloatAlpha();
}

// A run of inked columns of a light text drawn on black: one glyph, unless glyphs touch.
struct Glyph
{
    int left = 0, right = 0, top = 0, bottom = 0;
    float ink = 0.0f; // summed coverage, in pixels
    int height() const { return bottom - top; }
};

std::vector<Glyph> glyphsOf(const juce::Image& image)
{
    std::vector<Glyph> glyphs;
    bool inside = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        Glyph column{x, x + 1, image.getHeight(), 0, 0.0f};
        for (int y = 0; y < image.getHeight(); ++y)
            if (const float v = coverage(image.getPixelAt(x, y)); v > 0.2f)
            {
                column.top = std::min(column.top, y);
                column.bottom = y + 1;
                column.ink += v;
            }
        if (column.ink == 0.0f)
        {
            inside = false;
            continue;
        }
        if (!inside)
            glyphs.push_back(column);
        auto& g = glyphs.back();
        g.right = x + 1;
        g.top = std::min(g.top, column.top);
        g.bottom = std::max(g.bottom, column.bottom);
        g.ink += inside ? column.ink : 0.0f;
        inside = true;
    }
    return glyphs;
}

// A pad's label as the skin draws it, in white on black.
juce::Image label(Skin& skin, juce::TextButton& pad, const juce::String& text)
{
    const auto shown = pad.getButtonText();
    pad.setButtonText(text);
    pad.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    auto image = canvas(pad.getWidth(), pad.getHeight(), juce::Colours::black);
    {
        juce::Graphics g(image);
        skin.drawButtonText(g, pad, true, false);
    }
    pad.setButtonText(shown);
    return image;
}

// Mean coverage of a vertical stroke: the ink of a row through the lower part of a glyph,
// per stroke crossed.
float strokeWidth(const juce::Image& image, const Glyph& glyph, int strokes)
{
    const int y = glyph.top + juce::roundToInt(0.8f * (float)glyph.height());
    float ink = 0.0f;
    for (int x = glyph.left; x < glyph.right; ++x)
        ink += coverage(image.getPixelAt(x, y));
    return ink / (float)strokes;
}
} // namespace

TEST(Skin, PopupMenuItemsDrawAccidentalsAsGlyphs)
{
    Skin skin;
    const auto box = menuItem(skin, missing, 160, 24);
    for (const auto& text : {sharp, flat, natural})
        EXPECT_GT(differingPixels(menuItem(skin, text, 160, 24), box), 20)
            << text << " is drawn as the missing-glyph box";
    EXPECT_GT(differingPixels(menuItem(skin, sharp, 160, 24), menuItem(skin, flat, 160, 24)), 20);
    // Other items, and the menu's size, keep the editor's one family.
    EXPECT_EQ(skin.getPopupMenuFont().getTypefaceName(), Skin::family());
}

TEST(Skin, ScaleMenuOnScreenShowsItsAccidentalsAsGlyphs)
{
    panels::Rig rig;
    Skin skin;
    panels::Window<HarmonyPanel> window(944, 248, HarmonyPanel::Context{rig.processor, rig.dialogs});
    window.setLookAndFeel(&skin);
    auto& scales = *panels::findChild<juce::ComboBox>(window.content, "Scale");
    // The first scale names with a sharp, a flat and a natural.
    std::vector<int> marked;
    for (const auto& mark : {sharp, flat, natural})
        for (int i = 0; i < scales.getNumItems(); ++i)
            if (scales.getItemText(i).contains(mark.substring(1)))
            {
                marked.push_back(i);
                break;
            }
    ASSERT_EQ(marked.size(), 3u);
    scales.showPopup();
    // The menu closes by itself once it sees no window manager give it focus: its items are
    // taken as soon as they are painted.
    std::vector<juce::Image> shown;
    ASSERT_TRUE(panels::waitFor(
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent(i);
                    c != &window && c->isShowing() && c->getNumChildComponents() == scales.getNumItems())
                    for (int item : marked)
                    {
                        auto* row = c->getChildComponent(item);
                        shown.push_back(row->createComponentSnapshot(row->getLocalBounds()));
                    }
            return !shown.empty();
        }));
    for (size_t i = 0; i < marked.size(); ++i)
    {
        const auto text = scales.getItemText(marked[i]);
        const int w = shown[i].getWidth(), h = shown[i].getHeight();
        // The menu draws through the skin: the same pixels as the skin's item, and not the
        // missing-glyph box in place of the accidental.
        EXPECT_LT(differingPixels(shown[i], menuItem(skin, text, w, h)), 10) << text;
        const auto boxed =
            text.replaceCharacters(sharp.substring(1) + flat.substring(1) + natural.substring(1),
                                   juce::String::repeatedString(missing.substring(1), 3));
        EXPECT_GT(differingPixels(shown[i], menuItem(skin, boxed, w, h)), 20) << text;
        // The words before the accidental keep the menu's type: the same pixels as the item
        // cut short before it.
        const auto words = menuItem(skin, text.substring(0, text.indexOfAnyOf(accidentals)), w, h);
        const auto inked = glyphsOf(words);
        ASSERT_FALSE(inked.empty()) << text;
        EXPECT_EQ(differingPixels(shown[i].getClippedImage(juce::Rectangle<int>(inked.back().right, h)),
                                  words.getClippedImage(juce::Rectangle<int>(inked.back().right, h))),
                  0)
            << text;
    }
    juce::PopupMenu::dismissAllActiveMenus();
    panels::pump(50);
    window.setLookAndFeel(nullptr);
}

TEST(Skin, PadLabelsWithAccidentalsKeepTheSizeAndWeightOfTheirNeighbours)
{
    panels::Rig rig;
    Skin skin;
    panels::Window<HarmonyPanel> window(944, 248, HarmonyPanel::Context{rig.processor, rig.dialogs});
    window.setLookAndFeel(&skin);
    // A key in which some pads name a sharp root and others do not.
    juce::TextButton *marked = nullptr, *plain = nullptr;
    for (int tonic = 0; tonic < 12 && (marked == nullptr || plain == nullptr); ++tonic)
    {
        rig.setPlain("tonic", (float)tonic);
        window.content.refresh();
        marked = plain = nullptr;
        for (int pad = 1; pad <= 8; ++pad)
        {
            auto* button =
                panels::findChild<juce::TextButton>(window.content, "Play pad " + juce::String(pad));
            auto& slot = button->getButtonText().containsAnyOf(accidentals) ? marked : plain;
            slot = slot == nullptr ? button : slot;
        }
    }
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    const auto text = marked->getButtonText();
    SCOPED_TRACE(text.toStdString() + " beside " + plain->getButtonText().toStdString());

    // The pad number and the root letter look exactly as they do without the sharp, and the
    // number is the size of the neighbour's.
    const auto withSign = label(skin, *marked, text);
    const auto without = label(skin, *marked, text.removeCharacters(accidentals));
    const auto neighbour = label(skin, *plain, plain->getButtonText());
    const auto a = glyphsOf(withSign), b = glyphsOf(without), n = glyphsOf(neighbour);
    ASSERT_GE(a.size(), 3u);
    ASSERT_GE(b.size(), 2u);
    ASSERT_GE(n.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(a[i].top, b[i].top) << "glyph " << i;
        EXPECT_EQ(a[i].height(), b[i].height()) << "glyph " << i;
        EXPECT_NEAR(a[i].ink, b[i].ink, 0.04f * b[i].ink) << "glyph " << i;
    }
    EXPECT_EQ(a[0].top, n[0].top);
    EXPECT_EQ(a[0].height(), n[0].height());

    // The sharp itself stands as tall as the letters, with their stroke weight: its two
    // stems as wide as the stem of an I.
    const auto& sign = a[2];
    EXPECT_GE(sign.height(), a[1].height());
    EXPECT_LE(sign.height(), a[1].height() + 4);
    const auto upright = label(skin, *marked, "I");
    const auto i = glyphsOf(upright);
    ASSERT_EQ(i.size(), 1u);
    EXPECT_NEAR(strokeWidth(withSign, sign, 2), strokeWidth(upright, i[0], 1), 0.35f);
    window.setLookAndFeel(nullptr);
}

TEST(Skin, KeyLineUnderTheKeyboardDrawsItsAccidentals)
{
    clearUserFolders();
    EditorHarness h;
    h.resize(NimbraEditor::designWidth, NimbraEditor::designHeight); // design pixels 1:1
    const auto scales = nimbra::Harmony::choices(nimbra::Harmony::scale);
    int marked = 0;
    while (!scales[marked].containsAnyOf(accidentals))
        ++marked;
    auto* scale = h.processor.tree.getParameter("scale");
    scale->setValueNotifyingHost(scale->convertTo0to1((float)marked));
    pumpMessages(200);
    const auto tonic = (int)h.processor.tree.getRawParameterValue("tonic")->load();
    const auto text = nimbra::Harmony::choices(nimbra::Harmony::tonic)[tonic] + "  " + scales[marked];
    const juce::Rectangle<int> line(267, 549, 223, 29);
    const auto shown = h.render().getClippedImage(line);
    // The line as the skin sets a text with accidentals, and as the family alone sets it,
    // with the missing-glyph box.
    const auto drawn = [&](const juce::Font& font)
    {
        auto image = canvas(line.getWidth(), line.getHeight(), Skin::panel);
        juce::Graphics g(image);
        g.setColour(Skin::aqua);
        g.setFont(font);
        g.drawText(text, image.getBounds(), juce::Justification::centredRight, true);
        return image;
    };
    EXPECT_LT(differingPixels(shown, drawn(Skin::forText(text, Skin::type(15.0f, true)))), 10) << text;
    EXPECT_GT(differingPixels(shown, drawn(Skin::type(15.0f, true))), 20) << text;
}
