#include "Editor.h"

#include "AccidentalType.h"
#include "FactorySounds.h"
#include "Harmony.h"
#include "Processor.h"

#if NIMBRA_HAS_ARTWORK
#include <BinaryData.h>
#endif

#include <cmath>

namespace NimbraArt
{
juce::Image transit()
{
#if NIMBRA_HAS_ARTWORK
    return juce::ImageCache::getFromMemory(NimbraBinary::Transit_png, NimbraBinary::Transit_pngSize);
#else
    return {};
#endif
}
} // namespace NimbraArt

namespace
{
using Skin = NimbraEditor::Skin;

constexpr float pi = juce::MathConstants<float>::pi;

juce::Rectangle<int> box(int x, int y, int w, int h)
{
    return {x, y, w, h};
}

void caption(juce::Graphics& g, const juce::String& text, float x, float y, juce::Colour colour)
{
    auto font = Skin::type(12.0f, true);
    font.setExtraKerningFactor(0.11f);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, juce::Rectangle<float>(x, y, 345.0f, 20.0f), juce::Justification::centredLeft, true);
}

juce::PathStrokeType stroke(float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

constexpr std::array<const char*, 4> groupNames{"Source mix", "Spectral colour", "Envelope & orbit",
                                                "Modulation depths"};
constexpr std::array<const char*, NimbraEditor::numPages> pageNames{"Layers", "Motion", "Space", "Chords",
                                                                    "Steps"};

// Screen readers announce a control by its title; the panels' boxes and sliders are known by
// their names (an untitled button already says its text, which carries its state).
void titleByName(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getTitle().isEmpty() && child->getName().isNotEmpty() &&
            dynamic_cast<juce::Button*>(child) == nullptr)
            child->setTitle(child->getName());
        titleByName(*child);
    }
}

bool isCopperColumn(int index)
{
    if (index == NimbraEditor::clockIndex)
        return true;
    const int position = index < 24 ? index % 8 : (index - 25) % 8;
    return position < 4;
}

// The product word as line glyphs, 34 units high, its top-left at the origin.
juce::Path wordmark()
{
    juce::Path p;
    float x = 0.0f;
    const float h = 34.0f;
    // O
    p.addEllipse(x, 0.0f, 30.0f, h);
    x += 40.0f;
    // R
    p.startNewSubPath(x, h);
    p.lineTo(x, 0.0f);
    p.lineTo(x + 12.0f, 0.0f);
    p.cubicTo(x + 24.0f, 0.0f, x + 24.0f, 17.0f, x + 12.0f, 17.0f);
    p.lineTo(x, 17.0f);
    p.startNewSubPath(x + 11.0f, 17.0f);
    p.lineTo(x + 22.0f, h);
    x += 32.0f;
    // I
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    x += 10.0f;
    // N
    p.startNewSubPath(x, h);
    p.lineTo(x, 0.0f);
    p.lineTo(x + 23.0f, h);
    p.lineTo(x + 23.0f, 0.0f);
    x += 33.0f;
    // D
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 9.0f, h);
    p.cubicTo(x + 28.0f, h, x + 28.0f, 0.0f, x + 9.0f, 0.0f);
    p.closeSubPath();
    x += 33.0f;
    // E
    p.startNewSubPath(x + 21.0f, 0.0f);
    p.lineTo(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 21.0f, h);
    p.startNewSubPath(x, 17.0f);
    p.lineTo(x + 16.0f, 17.0f);
    x += 31.0f;
    // L
    p.startNewSubPath(x, 0.0f);
    p.lineTo(x, h);
    p.lineTo(x + 20.0f, h);
    return p;
}

int whiteKeysIn(int lowest, int highest)
{
    int count = 0;
    for (int key = lowest; key <= highest; ++key)
        if (!juce::MidiMessage::isMidiNoteBlack(key))
            ++count;
    return std::max(1, count);
}

// A slider destroyed in the middle of a drag never tells its attachment, which would leave the
// host's change gesture open: release every held slider while the attachments still listen.
void releaseHeldSliders(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(child);
            slider != nullptr && slider->getThumbBeingDragged() >= 0)
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent release(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, slider, slider, now, {}, now, 1, true);
            slider->mouseUp(release);
        }
        releaseHeldSliders(*child);
    }
}
} // namespace

//==============================================================================
// Skin

juce::String NimbraEditor::Skin::family()
{
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const char* candidate : {"Segoe UI", "Open Sans", "Liberation Sans", "DejaVu Sans"})
            if (installed.contains(candidate))
                return juce::String(candidate);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::Font NimbraEditor::Skin::type(float height, bool bold)
{
    return juce::Font(family(), height, bold ? juce::Font::bold : juce::Font::plain);
}

NimbraEditor::Skin::Skin()
{
    const std::initializer_list<std::pair<int, juce::Colour>> slots{
        {juce::PopupMenu::backgroundColourId, panel},
        {juce::PopupMenu::textColourId, ivory},
        {juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFF314769)},
        {juce::PopupMenu::highlightedTextColourId, ivory},
        {juce::ComboBox::backgroundColourId, ground},
        {juce::ComboBox::outlineColourId, line},
        {juce::ComboBox::textColourId, ivory},
        {juce::Label::textColourId, ivory},
        {juce::TextButton::textColourOffId, muted},
        {juce::TextButton::textColourOnId, copper},
        {juce::TextEditor::backgroundColourId, ground},
        {juce::TextEditor::outlineColourId, line},
        {juce::TextEditor::textColourId, ivory},
        {juce::TextEditor::highlightColourId, juce::Colour(0xFF354969)},
        {juce::TextEditor::focusedOutlineColourId, aqua},
        {juce::Slider::textBoxTextColourId, aqua},
        {juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack},
        {juce::Slider::textBoxBackgroundColourId, juce::Colour(0xFF0D1421)},
        {juce::Slider::thumbColourId, copper},
        {juce::Slider::trackColourId, aqua},
        {juce::TooltipWindow::backgroundColourId, panel},
        {juce::TooltipWindow::textColourId, ivory},
        {juce::TooltipWindow::outlineColourId, line},
        {juce::ListBox::backgroundColourId, juce::Colours::transparentBlack},
        {juce::ScrollBar::thumbColourId, line}};
    for (const auto& [id, colour] : slots)
        setColour(id, colour);
    setDefaultSansSerifTypefaceName(family());
}

juce::Font NimbraEditor::Skin::forText(const juce::String& text, juce::Font font)
{
    // Sharps, flats and naturals of chord and scale names: the stand-in families lack them,
    // so such a text takes the family with the three signs drawn in, at the same size.
    if (font.getTypefaceName() != family() ||
        !text.containsAnyOf(juce::CharPointer_UTF8("\xe2\x99\xaf\xe2\x99\xad\xe2\x99\xae")))
        return font;
    static const juce::Typeface::Ptr plain = corvane::withDrawnAccidentals(type(1.0f).getTypefacePtr()),
                                     bold = corvane::withDrawnAccidentals(type(1.0f, true).getTypefacePtr());
    const auto& face = font.isBold() ? bold : plain;
    if (face == nullptr)
        return font;
    return juce::Font(face)
        .withHeight(font.getHeight())
        .withHorizontalScale(font.getHorizontalScale())
        .withExtraKerningFactor(font.getExtraKerningFactor());
}

juce::Font NimbraEditor::Skin::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    return forText(button.getButtonText(), buttonHeight >= 43 ? type(18.0f, true) : type(14.5f));
}

juce::Font NimbraEditor::Skin::getLabelFont(juce::Label& label)
{
    return forText(label.getText(), label.getFont());
}

juce::Font NimbraEditor::Skin::getComboBoxFont(juce::ComboBox& box)
{
    return box.getName() == "Sound library" ? type(16.0f, true) : type(15.0f);
}

juce::Font NimbraEditor::Skin::getPopupMenuFont()
{
    // The framework's menu font is the system's sans-serif: menus take the editor's family too.
    return forText(menuItemText, type(17.0f));
}

void NimbraEditor::Skin::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth,
                                                   int& idealHeight)
{
    const juce::ScopedValueSetter<juce::String> item(menuItemText, text);
    LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                              idealHeight);
}

void NimbraEditor::Skin::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                           const juce::Colour* textColour)
{
    const juce::ScopedValueSetter<juce::String> item(menuItemText, text);
    LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                      text, shortcutKeyText, icon, textColour);
}

juce::Label* NimbraEditor::Skin::createSliderTextBox(juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(type(15.0f, slider.isRotary()));
    label->setBorderSize({});
    return label;
}

void NimbraEditor::Skin::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(9, 0, std::max(0, box.getWidth() - 30), box.getHeight());
    label.setBorderSize({});
    label.setFont(getComboBoxFont(box));
}

void NimbraEditor::Skin::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                             juce::Label& label)
{
    g.setColour(muted);
    g.setFont(getComboBoxFont(box));
    g.drawFittedText(box.getTextWhenNothingSelected(), label.getBounds(), juce::Justification::centredLeft, 1,
                     1.0f);
}

void NimbraEditor::Skin::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int,
                                      int, int, juce::ComboBox& box)
{
    const auto r = juce::Rectangle<float>(0.0f, 0.0f, (float)width, (float)height).reduced(0.6f);
    g.setColour(juce::Colour(0xFF0C1220));
    g.fillRoundedRectangle(r, 5.0f);
    const bool lit = isButtonDown || box.isMouseOver(true) || box.hasKeyboardFocus(true);
    g.setColour(lit ? aqua : line);
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
    const float cy = (float)height / 2.0f, w = (float)width;
    juce::Path arrow;
    arrow.startNewSubPath(w - 18.0f, cy - 1.8f);
    arrow.lineTo(w - 14.0f, cy + 2.2f);
    arrow.lineTo(w - 10.0f, cy - 1.8f);
    g.setColour(box.isEnabled() ? muted : line);
    g.strokePath(arrow, stroke(1.4f));
}

void NimbraEditor::Skin::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced(0.65f);
    const bool on = button.getToggleState();
    const bool focused = button.hasKeyboardFocus(false);
    const auto glow = [&]
    {
        juce::Graphics::ScopedSaveState state(g);
        juce::Path clip;
        clip.addRoundedRectangle(r.reduced(1.0f), 5.0f);
        g.reduceClipRegion(clip);
        for (const auto& [dx, dy] :
             {std::pair{-0.13f, 0.08f}, std::pair{0.06f, -0.06f}, std::pair{0.18f, 0.13f}})
        {
            const auto centre = r.getCentre().translated(dx * r.getWidth(), dy * r.getHeight());
            g.setGradientFill(juce::ColourGradient(copper.withAlpha(0.107f), centre, copper.withAlpha(0.0f),
                                                   centre.translated(0.33f * r.getWidth(), 0.0f), true));
            g.fillRect(r);
        }
    };

    if (button.getComponentID().startsWith("tab"))
    {
        if (!(highlighted || focused || on))
            return;
        g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, 0.0f, r.getY(),
                                               (on ? copper : aqua).withAlpha(0.12f), 0.0f, r.getBottom(),
                                               false));
        g.fillRect(r);
        if (on)
        {
            glow();
            g.setColour(copper.withAlpha(0.43f));
            g.drawRoundedRectangle(r.reduced(1.0f), 5.0f, 0.8f);
            g.setColour(copper);
            g.fillRoundedRectangle(r.getX() + 6.0f, r.getBottom() - 2.0f, r.getWidth() - 12.0f, 2.0f, 1.0f);
        }
        return;
    }

    const auto base = juce::Colour(on ? 0xFF302722 : 0xFF131B2B);
    const auto top = juce::Colour(on ? 0xFF483A30 : (highlighted || focused) ? 0xFF354766 : 0xFF222E42);
    juce::ColourGradient fill(down ? base : top, 0.0f, r.getY(), down ? top : base, 0.0f, r.getBottom(),
                              false);
    fill.addColour(0.46, down ? base.interpolatedWith(top, 0.68f) : top.interpolatedWith(base, 0.68f));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(r, 5.0f);
    if (on)
        glow();
    g.setColour(on ? copper.withAlpha(0.82f) : (highlighted || focused) ? aqua : juce::Colour(0xFF37455E));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(on ? 0.16f : 0.07f));
    g.drawLine(5.0f, 2.0f, r.getRight() - 5.0f, 2.0f, 1.0f);
}

juce::Path NimbraEditor::Skin::icon(const juce::String& componentId)
{
    juce::Path p;
    const int number = componentId == "search" ? 5 : componentId.getTrailingIntValue();
    if (!componentId.startsWith("tab") && componentId != "search")
        return p;
    const auto polyline = [&p](std::initializer_list<juce::Point<float>> points, bool closed)
    {
        auto it = points.begin();
        p.startNewSubPath(*it);
        for (++it; it != points.end(); ++it)
            p.lineTo(*it);
        if (closed)
            p.closeSubPath();
    };
    switch (number)
    {
    case 0:
        polyline({{0, 5}, {9, 1}, {18, 5}, {9, 9}}, true);
        polyline({{0, 9}, {9, 13}, {18, 9}}, false);
        polyline({{0, 13}, {9, 17}, {18, 13}}, false);
        break;
    case 1:
        p.startNewSubPath(0, 10);
        p.cubicTo(5, -12, 12, 29, 18, 7);
        p.startNewSubPath(0, 15);
        p.cubicTo(5, -7, 12, 34, 18, 12);
        break;
    case 2:
        p.addEllipse(2, 2, 14, 14);
        p.addEllipse(-2, 6, 22, 6);
        p.applyTransform(juce::AffineTransform::rotation(-0.52f, 9.0f, 9.0f));
        break;
    case 3:
        p.addRoundedRectangle(0, 2, 18, 14, 2);
        polyline({{6, 2}, {6, 16}}, false);
        polyline({{12, 2}, {12, 16}}, false);
        p.addRectangle(5, 2, 2, 7);
        p.addRectangle(11, 2, 2, 7);
        break;
    case 4:
    {
        const std::array<std::pair<float, float>, 4> bars{{{11, 5}, {2, 14}, {8, 8}, {5, 11}}};
        for (int i = 0; i < 4; ++i)
            p.addRoundedRectangle(4.7f * (float)i, bars[(size_t)i].first, 2.1f, bars[(size_t)i].second, 0.8f);
        break;
    }
    case 5:
        p.addEllipse(1, 1, 10, 10);
        polyline({{10, 10}, {15, 15}}, false);
        break;
    default:
        break;
    }
    return p;
}

void NimbraEditor::Skin::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                        bool down)
{
    const bool on = button.getToggleState();
    auto colour = on ? copper : (highlighted || down) ? juce::Colours::white : juce::Colour(0xFFD5DEEF);
    if (!button.isEnabled())
        colour = juce::Colour(0xFF788398);
    const auto bounds = button.getLocalBounds().toFloat();
    const auto id = button.getComponentID();
    const auto text = button.getButtonText();

    if (id == "star")
    {
        LibraryPanel::star(g, bounds.getCentre(), on);
        return;
    }
    if (text == "<" || text == ">")
    {
        const float d = text == "<" ? 2.3f : -2.3f;
        const auto c = bounds.getCentre();
        juce::Path chevron;
        chevron.startNewSubPath(c.x + d, c.y - 5.0f);
        chevron.lineTo(c.x - d, c.y);
        chevron.lineTo(c.x + d, c.y + 5.0f);
        g.setColour(colour);
        g.strokePath(chevron, stroke(1.8f));
        return;
    }
    g.setColour(colour);
    const bool tab = id.startsWith("tab");
    if (tab || id == "search")
    {
        auto path = icon(id);
        path.applyTransform(
            tab ? juce::AffineTransform::translation(16.0f, bounds.getY() + bounds.getHeight() / 2 - 9)
                : juce::AffineTransform::translation(10.0f, bounds.getY() + bounds.getHeight() / 2 - 8));
        g.strokePath(path, stroke(1.4f));
        g.setFont(type(tab ? 16.5f : 14.5f, true));
        const float inset = std::min(tab ? 43.0f : 31.0f, bounds.getWidth());
        g.drawText(text, bounds.withTrimmedLeft(inset), juce::Justification::centredLeft, true);
        return;
    }
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.drawText(
        text,
        juce::Rectangle<float>(2.0f, 0.0f, std::max(0.0f, bounds.getWidth() - 4.0f), bounds.getHeight()),
        juce::Justification::centred, true);
}

void NimbraEditor::Skin::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float, float, juce::Slider::SliderStyle,
                                          juce::Slider& slider)
{
    const float cy = (float)y + (float)height / 2.0f;
    if (slider.hasKeyboardFocus(false))
    {
        g.setColour(aqua.withAlpha(0.7f));
        g.drawRoundedRectangle(
            juce::Rectangle<float>((float)x - 9.0f, cy - 10.0f, (float)width + 18.0f, 20.0f), 6.0f, 1.0f);
    }
    g.setColour(juce::Colour(0xFF34435C));
    g.fillRoundedRectangle((float)x, cy - 2.0f, (float)width, 4.0f, 2.0f);
    g.setColour(aqua);
    g.fillRoundedRectangle((float)x, cy - 2.0f, std::max(0.0f, sliderPos - (float)x), 4.0f, 2.0f);
    g.setColour(juce::Colour(0xFF090D16));
    g.fillEllipse(sliderPos - 7.0f, cy - 6.0f, 14.0f, 14.0f);
    const bool active = slider.isMouseOverOrDragging();
    g.setColour(active ? ivory : copper);
    g.fillEllipse(sliderPos - 5.3f, cy - 5.3f, 10.6f, 10.6f);
}

void NimbraEditor::Skin::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float startAngle, float endAngle,
                                          juce::Slider& slider)
{
    const float cx = (float)x + (float)width / 2.0f, cy = (float)y + (float)height / 2.0f + 2.0f;
    const float r = 0.404f * (float)std::min(width, height);
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const auto accent = slider.isEnabled() ? slider.findColour(juce::Slider::rotarySliderFillColourId) : line;
    const auto at = [cx, cy](float angle, float radius)
    { return juce::Point<float>(cx + radius * std::sin(angle), cy - radius * std::cos(angle)); };

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF000208), cx, cy, juce::Colour(0x00020509),
                                           cx + 1.11f * r, cy, true));
    g.fillEllipse(cx - 1.11f * r, cy + 5.0f - 1.11f * r, 2.22f * r, 2.22f * r);

    for (int i = 0; i <= 32; ++i)
    {
        const float t = startAngle + (float)i * (endAngle - startAngle) / 32.0f;
        const bool major = i % 4 == 0;
        const bool reached = t <= a + 1.0e-4f;
        g.setColour(reached ? accent.withMultipliedAlpha(major ? 0.92f : 0.52f) : juce::Colour(0xFF627089));
        g.drawLine(juce::Line<float>(at(t, 1.09f * r), at(t, (major ? 1.20f : 1.14f) * r)),
                   major ? 1.25f : 0.8f);
    }

    const auto arc = [&](float to, juce::Colour colour, float thickness)
    {
        juce::Path p;
        p.addCentredArc(cx, cy, r, r, 0.0f, startAngle, to, true);
        g.setColour(colour);
        g.strokePath(p, stroke(thickness));
    };
    arc(endAngle, juce::Colour(0xFF303C51), 2.7f);
    arc(a, accent.withMultipliedAlpha(0.13f), 6.0f);
    arc(a, accent, 2.7f);

    const auto circle = [cx, cy](float diameter) {
        return juce::Rectangle<float>(diameter, diameter).withCentre({cx, cy});
    };
    const auto rim = circle(1.73f * r);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF090E16), rim.getTopLeft(),
                                           juce::Colour(0xFF566078), rim.getBottomRight(), false));
    g.fillEllipse(rim);
    g.setColour(juce::Colour(0xFF050911));
    g.fillEllipse(circle(1.654f * r));

    const float k = 1.52f * r;
    const auto cap = juce::Rectangle<float>(cx - k / 2.0f, cy - k / 2.0f - 1.5f, k, k);
    juce::ColourGradient metal(juce::Colour(0xFFC7CFDD), cap.getTopLeft(), juce::Colour(0xFF121824),
                               cap.getBottomRight(), false);
    metal.addColour(0.28, juce::Colour(0xFF56627A));
    metal.addColour(0.58, juce::Colour(0xFF232C40));
    metal.addColour(0.83, juce::Colour(0xFF707E97));
    g.setGradientFill(metal);
    g.fillEllipse(cap);
    juce::ColourGradient face(juce::Colour(0xFF48546C), cx - 0.27f * r, cy - 0.67f * r,
                              juce::Colour(0xFF101724), cx + 0.3f * r, cy + 0.89f * r, true);
    face.addColour(0.46, juce::Colour(0xFF293448));
    g.setGradientFill(face);
    g.fillEllipse(cap.reduced(1.65f));

    g.setColour(juce::Colours::black.withAlpha(0.075f));
    for (int i = 1; i <= 16; ++i)
    {
        const float d = (float)i * 0.08f * r;
        g.drawEllipse(juce::Rectangle<float>(d, d).withCentre(cap.getCentre()), 0.55f);
    }

    const auto inner = at(a, 0.33f * r).translated(0.0f, -1.5f),
               outer = at(a, 0.687f * r).translated(0.0f, -1.5f);
    g.setColour(juce::Colour(0xFF111822));
    g.drawLine({inner, outer}, 4.5f);
    g.setColour(accent);
    g.drawLine({inner, outer}, 2.5f);
    g.fillEllipse(juce::Rectangle<float>(3.6f, 3.6f).withCentre(outer));

    if (slider.hasKeyboardFocus(false))
    {
        g.setColour(aqua.withAlpha(0.85f));
        g.drawEllipse(juce::Rectangle<float>(2.56f * r, 2.56f * r).withCentre({cx, cy}), 1.2f);
    }
}

//==============================================================================
// Flight

NimbraEditor::Flight::Flight(NimbraProcessor& owner)
    : processor(owner), spectrumParameter(owner.tree.getParameter("spectrum")),
      driftParameter(owner.tree.getParameter("drift")),
      depthValue(owner.tree.getRawParameterValue("orbitDepth"))
{
    jassert(spectrumParameter != nullptr && driftParameter != nullptr && depthValue != nullptr);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    setName("Flight path");
    setTitle("Flight path");
    setTooltip(
        "Drag horizontally for Spectrum and vertically for Drift. Arrow keys move in one-percent steps.");
    refresh();
}

NimbraEditor::Flight::~Flight()
{
    // An editor closed while the mouse still holds the pad leaves no gesture open.
    if (dragging)
    {
        spectrumParameter->endChangeGesture();
        driftParameter->endChangeGesture();
    }
}

void NimbraEditor::Flight::refresh()
{
    const float depth = depthValue->load();
    const float phase = depth > 0.0f ? processor.engine.orbitDisplay.load() : 0.0f;
    const float x = spectrumParameter->getValue(), y = driftParameter->getValue();
    if (x == shownX && y == shownY && depth == shownDepth && phase == shownPhase)
        return;
    shownX = x;
    shownY = y;
    shownDepth = depth;
    shownPhase = phase;
    repaint();
}

juce::Rectangle<float> NimbraEditor::Flight::plot() const
{
    return {15.0f, 36.0f, (float)std::max(0, getWidth() - 30), (float)(std::max(66, getHeight()) - 66)};
}

juce::Point<float> NimbraEditor::Flight::toPlot(float x, float y) const
{
    const auto r = plot();
    return {r.getX() + x * r.getWidth(), r.getY() + r.getHeight() - y * r.getHeight()};
}

juce::Path NimbraEditor::Flight::orbitPath(float x, float y, float d) const
{
    // The engine's travel rule: towards 0 in proportion to the distance to 0, towards 1 in
    // proportion to the distance to 1, so the path never leaves the plot.
    juce::Path path;
    for (int k = 0; k <= orbitPoints; ++k)
    {
        const float a = 2.0f * pi * (float)k / (float)orbitPoints;
        const float u = std::sin(a), v = std::cos(a);
        const auto p = toPlot(x + d * u * (u < 0.0f ? x : 1.0f - x), y + d * v * (v < 0.0f ? y : 1.0f - y));
        if (k == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    path.closeSubPath();
    return path;
}

void NimbraEditor::Flight::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced(0.8f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xCE121C33), 0.0f, bounds.getY(),
                                           juce::Colour(0xEE080E1A), 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(hasKeyboardFocus(false) ? Skin::aqua : juce::Colour(0x885D769B));
    g.drawRoundedRectangle(bounds, 8.0f, 1.0f);
    caption(g, "FLIGHT PATH", 15.0f, 8.0f, Skin::ivory);

    const float x = juce::jlimit(0.0f, 1.0f, shownX), y = juce::jlimit(0.0f, 1.0f, shownY);
    paintGrid(g, plot());
    paintOrbit(g, x, y);
    paintHandle(g, x, y);
    paintLabels(g, x, y);
}

void NimbraEditor::Flight::paintGrid(juce::Graphics& g, juce::Rectangle<float> r) const
{
    g.setColour(juce::Colour(0x907492BB));
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 8; ++j)
            g.fillEllipse(juce::Rectangle<float>(1.3f, 1.3f)
                              .withCentre({r.getX() + (float)i * r.getWidth() / 20.0f,
                                           r.getY() + (float)j * r.getHeight() / 8.0f}));
    g.setColour(juce::Colour(0x50496692));
    g.drawRect(r, 0.8f);
    for (int q = 1; q < 4; ++q)
    {
        const float fx = r.getX() + (float)q * r.getWidth() / 4.0f,
                    fy = r.getY() + (float)q * r.getHeight() / 4.0f;
        g.drawLine(fx, r.getY(), fx, r.getBottom(), 0.9f);
        g.drawLine(r.getX(), fy, r.getRight(), fy, 0.9f);
    }
}

void NimbraEditor::Flight::paintOrbit(juce::Graphics& g, float x, float y) const
{
    const float d = juce::jlimit(0.0f, 1.0f, shownDepth / 100.0f);
    if (d <= 0.0f)
        return;
    g.setColour(Skin::aqua.withAlpha(0.62f));
    g.strokePath(orbitPath(x, y, d), juce::PathStrokeType(1.0f));

    const float a = 2.0f * pi * shownPhase;
    const float u = std::sin(a), v = std::cos(a);
    const auto marker = toPlot(x + d * u * (u < 0.0f ? x : 1.0f - x), y + d * v * (v < 0.0f ? y : 1.0f - y));
    g.setColour(Skin::aqua.withAlpha(0.42f));
    g.fillEllipse(juce::Rectangle<float>(15.0f, 15.0f).withCentre(marker));
    g.setColour(juce::Colours::white);
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(marker));
}

void NimbraEditor::Flight::paintHandle(juce::Graphics& g, float x, float y) const
{
    const auto r = plot();
    const auto p = toPlot(x, y);
    g.setColour(Skin::copper.withAlpha(0.36f));
    g.drawLine(p.x, r.getY(), p.x, r.getBottom(), 1.0f);
    g.setColour(Skin::aqua.withAlpha(0.36f));
    g.drawLine(r.getX(), p.y, r.getRight(), p.y, 1.0f);

    juce::ColourGradient glow(Skin::copper.withAlpha(0.45f), p.x, p.y, Skin::copper.withAlpha(0.0f),
                              p.x + 21.0f, p.y, true);
    g.setGradientFill(glow);
    g.fillEllipse(juce::Rectangle<float>(42.0f, 42.0f).withCentre(p));
    g.setColour(Skin::copper);
    g.drawEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(p), 1.1f);
    g.setColour(Skin::ivory);
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(p));
}

void NimbraEditor::Flight::paintLabels(juce::Graphics& g, float x, float y) const
{
    const float h = (float)getHeight(), w = (float)getWidth();
    g.setFont(Skin::type(14.0f));
    g.setColour(Skin::copper);
    g.drawText("X   Spectrum   " + juce::String(juce::roundToInt(100.0f * x)) + "%",
               juce::Rectangle<float>(15.0f, h - 26.0f, 139.0f, 20.0f), juce::Justification::centredLeft,
               true);
    g.setColour(Skin::aqua);
    g.drawText("Y   Drift   " + juce::String(juce::roundToInt(100.0f * y)) + "%",
               juce::Rectangle<float>(w - 132.0f, h - 26.0f, 117.0f, 20.0f),
               juce::Justification::centredRight, true);
}

void NimbraEditor::Flight::mouseDown(const juce::MouseEvent& e)
{
    if (e.position.y < 30.0f || e.position.y > (float)getHeight() - 24.0f)
        return;
    dragging = true;
    spectrumParameter->beginChangeGesture();
    driftParameter->beginChangeGesture();
    mouseDrag(e);
}

void NimbraEditor::Flight::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    // A pad too small for its plot keeps the values it has rather than dividing by nothing.
    const float w = (float)getWidth() - 30.0f, h = (float)getHeight() - 66.0f;
    if (w > 0.0f)
        spectrumParameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, (e.position.x - 15.0f) / w));
    if (h > 0.0f)
        driftParameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, 1.0f - (e.position.y - 36.0f) / h));
    refresh();
}

void NimbraEditor::Flight::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    spectrumParameter->endChangeGesture();
    driftParameter->endChangeGesture();
}

void NimbraEditor::Flight::nudge(juce::RangedAudioParameter* parameter, float step)
{
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, parameter->getValue() + step));
    parameter->endChangeGesture();
    refresh();
}

bool NimbraEditor::Flight::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        nudge(spectrumParameter, code == juce::KeyPress::rightKey ? 0.01f : -0.01f);
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        nudge(driftParameter, code == juce::KeyPress::upKey ? 0.01f : -0.01f);
    else
        return false;
    return true;
}

void NimbraEditor::Flight::focusGained(FocusChangeType)
{
    repaint();
}

void NimbraEditor::Flight::focusLost(FocusChangeType)
{
    repaint();
}

//==============================================================================
// Preset box and Knob

bool NimbraEditor::PresetBox::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::upKey && code != juce::KeyPress::downKey)
        return ComboBox::keyPressed(key);
    const int step = code == juce::KeyPress::downKey ? 1 : -1;
    setSelectedItemIndex(juce::jlimit(0, getNumItems() - 1, getSelectedItemIndex() + step),
                         juce::sendNotificationSync);
    return true;
}

void NimbraEditor::PresetBox::showPopup()
{
    // The framework's own popup, with the pick decided when the menu closes (a tick may have
    // changed the shown preset while the menu was open) and applied at once, before a tick can
    // show the old values' preset again.
    auto menu = *getRootMenu();
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        items.getItem().isTicked = items.getItem().itemID == getSelectedId();
    juce::Label* text = nullptr;
    for (auto* child : getChildren())
        if (text == nullptr)
            text = dynamic_cast<juce::Label*>(child);
    if (text == nullptr)
        return;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(getLookAndFeel().getOptionsForComboBoxPopupMenu(*this, *text),
                       [safe = juce::Component::SafePointer<PresetBox>(this)](int result)
                       {
                           if (safe == nullptr)
                               return;
                           safe->hidePopup();
                           if (result == 0)
                               return;
                           if (result != safe->getSelectedId())
                               safe->setSelectedId(result, juce::sendNotificationSync);
                           else if (safe->onPickedAgain != nullptr)
                               safe->onPickedAgain();
                       });
}

NimbraEditor::Knob::Knob()
{
    setWantsKeyboardFocus(true);
    // Tab stops at the dial, not at its value box inside.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
}

bool NimbraEditor::Knob::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    if (code == juce::KeyPress::returnKey && isTextBoxEditable())
    {
        showTextBox();
        return true;
    }
    if (direction == 0 || parameter == nullptr || !isEnabled())
        return false;
    const auto& range = parameter->getNormalisableRange();
    const float step = steppedByChoice ? 1.0f : 0.01f * (range.end - range.start);
    const float plain = juce::jlimit(range.start, range.end,
                                     range.convertFrom0to1(parameter->getValue()) + (float)direction * step);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    parameter->endChangeGesture();
    return true;
}

void NimbraEditor::Knob::focusGained(FocusChangeType)
{
    repaint();
}

void NimbraEditor::Knob::focusLost(FocusChangeType)
{
    repaint();
}

//==============================================================================
// About

namespace corvane
{

InstrumentAbout::GlassButton::GlassButton(const juce::String& label, juce::Colour accentColour)
    : juce::TextButton(label), accent(accentColour)
{
}

void InstrumentAbout::GlassButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = getLocalBounds().toFloat().reduced(1.5f);
    const auto base = juce::Colour(0xFF0A0A11);
    const bool lit = highlighted || hasKeyboardFocus(false);
    const float t = down ? 0.42f : lit ? 0.28f : 0.16f;
    juce::ColourGradient fill(base.interpolatedWith(accent, t), r.getCentre(), base, r.getTopRight(), true);
    fill.addColour(0.62, base.interpolatedWith(accent, 0.38f * t));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(accent.withAlpha(lit ? 0.95f : 0.52f));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
    juce::Font font(14.0f);
    font.setExtraKerningFactor(0.11f);
    g.setFont(font);
    g.setColour(juce::Colour(0xFFF0EFF5));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

InstrumentAbout::InstrumentAbout(juce::Colour accentColour, juce::String descriptionText)
    : accent(accentColour), description(std::move(descriptionText)), aboutButton("ABOUT", accentColour),
      closeButton("CLOSE", accentColour), site("corvane.audio", juce::URL("https://corvane.audio")),
      support("corvane.audio/support", juce::URL("https://corvane.audio/support"))
{
    aboutButton.setComponentID("open-about");
    closeButton.setComponentID("close-about");
    closeButton.setTitle("Close About");
    for (auto* link : {&site, &support})
    {
        link->setColour(juce::HyperlinkButton::textColourId, accent);
        link->setFont(juce::Font(14.0f), false, juce::Justification::centred);
        link->setTitle(link->getButtonText());
        link->setTooltip(link->getURL().toString(false));
        addAndMakeVisible(*link);
    }
    setComponentID("instrument-about");
    setTitle("About Orindel RQ58 II");
    setDescription("Orindel RQ58 II by Corvane Audio. Version 5.2.0 / 2027 reissue. " + description);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);
    aboutButton.setTitle(getTitle());
    addAndMakeVisible(closeButton);
    aboutButton.onClick = [this] { open(); };
    closeButton.onClick = [this] { close(); };
}

juce::Rectangle<int> InstrumentAbout::card() const
{
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};
}

void InstrumentAbout::open()
{
    if (!isVisible())
    {
        setVisible(true);
        toFront(false);
    }
    if (isShowing() && getPeer() != nullptr)
        closeButton.grabKeyboardFocus();
}

void InstrumentAbout::close()
{
    if (!isVisible())
        return;
    setVisible(false);
    if (aboutButton.isShowing() && getPeer() != nullptr)
        aboutButton.grabKeyboardFocus();
}

void InstrumentAbout::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.68f));
    const auto c = card().toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.42f));
    g.fillRoundedRectangle(c.translated(0.0f, 8.0f), 18.0f);
    const auto dark = juce::Colour(0xFF0A0D13);
    juce::ColourGradient fill(dark.interpolatedWith(accent, 0.14f), c.getTopLeft(), dark, c.getBottomRight(),
                              false);
    fill.addColour(0.48, dark.interpolatedWith(accent, 0.07f));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(c, 18.0f);
    g.setColour(accent.withAlpha(0.36f));
    g.drawRoundedRectangle(c, 18.0f, 1.5f);
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    g.drawRoundedRectangle(c.getX() + 3.0f, c.getY() + 3.0f, 424.0f, 269.0f, 15.0f, 1.0f);

    struct Line
    {
        juce::String text;
        int height;
        juce::uint32 colour;
        float size;
    };
    const std::array<Line, 7> lines{
        {{"Orindel RQ58 II", 34, 0xFFEEEEF5, 26.0f},
         {"by Corvane Audio", 22, 0xFFB5B1C2, 15.0f},
         {{}, 7, 0, 0.0f},
         {"Version 5.2.0  /  2027 reissue", 24, accent.getARGB(), 15.0f},
         {{}, 7, 0, 0.0f},
         {description, 22, 0xFFEEEEF5, 15.0f},
         {juce::String::fromUTF8("\xc2\xa9 2027 Corvane Audio. All rights reserved."), 22, 0xFFB5B1C2,
          14.0f}}};
    auto column = card().translated(24, 18).withSize(382, 239);
    for (const auto& line : lines)
    {
        const auto strip = column.removeFromTop(line.height);
        if (line.text.isEmpty())
            continue;
        g.setColour(juce::Colour(line.colour));
        g.setFont(juce::Font(line.size));
        g.drawText(line.text, strip, juce::Justification::centred, false);
    }
}

void InstrumentAbout::resized()
{
    const auto c = card();
    site.setBounds(c.getX() + 24, c.getY() + 165, 382, 23);
    support.setBounds(c.getX() + 24, c.getY() + 188, 382, 23);
    closeButton.setBounds(c.getX() + 165, c.getY() + 237, 100, 30);
}

void InstrumentAbout::mouseUp(const juce::MouseEvent& event)
{
    const auto c = card();
    if (!c.contains(event.getPosition()) && !c.contains(event.getMouseDownPosition()))
        close();
}

bool InstrumentAbout::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (isVisible())
        close();
    return true;
}

} // namespace corvane

//==============================================================================
// Editor

NimbraEditor::NimbraEditor(NimbraProcessor& owner)
    : AudioProcessorEditor(owner), processor(owner), artwork(NimbraArt::transit()),
      library(LibraryPanel::defaultStorage()), about(Skin::aqua, "Space Ambient Synthesizer")
{
    setTitle("Orindel RQ58 II");

    addAndMakeVisible(flight);
    addChildComponent(library);
    library.onChoose = [this](int id) { selectSound(id); };
    library.onClose = [this] { showLibrary(false); };
    library.onStarChanged = [this]
    { starButton.setToggleState(library.starred(), juce::dontSendNotification); };

    setUpHeader();
    for (int i = 0; i <= clockIndex; ++i)
        setUpDial(i);

    for (int i = 0; i < numPages; ++i)
    {
        auto& tab = tabs[(size_t)i];
        tab.setButtonText(pageNames[(size_t)i]);
        tab.setComponentID("tab" + juce::String(i));
        tab.setTitle(juce::String(pageNames[(size_t)i]) + " page");
        tab.setRadioGroupId(1);
        tab.onClick = [this, i] { showPage(i); };
        addAndMakeVisible(tab);
    }

    addAndMakeVisible(harmonyPanel);
    addAndMakeVisible(sequencePanel);
    titleByName(harmonyPanel);
    titleByName(sequencePanel);
    setUpKeyboard();

    modulePairSelector.setName("Space modules");
    modulePairSelector.setTitle("Space modules");
    modulePairSelector.setTooltip("Choose the two effect modules the Space page shows.");
    modulePairSelector.addItemList({"Echo / Diffuse space", "Reverb / Chorus", "Saturation / Flanger"}, 1);
    modulePairSelector.setSelectedId(1, juce::dontSendNotification);
    modulePairSelector.onChange = [this]
    {
        effectPage = juce::jlimit(0, 2, modulePairSelector.getSelectedId() - 1);
        rebuildEffects();
        showPage(2);
    };
    addChildComponent(modulePairSelector);
    for (int c = 0; c < 2; ++c)
    {
        auto& selector = presetSelectors[(size_t)c];
        selector.setTextWhenNothingSelected("Custom");
        selector.onChange = [this, c] { applyPreset(c); };
        selector.onPickedAgain = [this, c] { applyPreset(c); };
        addChildComponent(selector);
    }
    echoClockReadout.setFont(Skin::type(13.0f));
    echoClockReadout.setJustificationType(juce::Justification::centredRight);
    echoClockReadout.setColour(juce::Label::textColourId, Skin::muted);
    echoClockReadout.setInterceptsMouseClicks(false, false);
    addChildComponent(echoClockReadout);
    rebuildEffects();

    addChildComponent(about);
    addAndMakeVisible(about.button());

    rebuildMenu();
    syncSound();

    // Read before the limits are set: applying them resizes the window, which stores its width.
    const int width = juce::jlimit(minWidth, maxWidth, processor.editorWidth.load());
    setResizable(true, true);
    setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio((double)designWidth / (double)designHeight);
    setSize(width, juce::roundToInt(width * (double)designHeight / designWidth));
    // After every child is added, so the panels' sliders rebuild their text boxes in the skin.
    setLookAndFeel(&skin);
    setFocusOrder();
    showPage(0);
    startTimerHz(12);
}

NimbraEditor::~NimbraEditor()
{
    releaseHeldSliders(*this);
    stopTimer();
    setLookAndFeel(nullptr);
}

void NimbraEditor::setUpHeader()
{
    browseButton.setComponentID("search");
    browseButton.setTitle("Browse the sound library");
    browseButton.setTooltip("Search the factory and user sounds.");
    browseButton.onClick = [this] { showLibrary(!library.isVisible()); };

    previousButton.setTooltip("Previous factory sound");
    previousButton.setName("Previous sound");
    previousButton.setTitle("Previous sound");
    previousButton.onClick = [this] { previousSound(); };
    nextButton.setTooltip("Next factory sound");
    nextButton.setName("Next sound");
    nextButton.setTitle("Next sound");
    nextButton.onClick = [this] { nextSound(); };

    soundMenu.setName("Sound library");
    soundMenu.setTitle("Sound library");
    soundMenu.setTooltip("Browse factory families and saved user sounds.");
    soundMenu.onChange = [this] { selectSound(soundMenu.getSelectedId()); };

    starButton.setComponentID("star");
    starButton.setTitle("Favourite");
    starButton.setTooltip("Add or remove this sound from Favourites.");
    starButton.onClick = [this] { library.toggleStar(); };

    aButton.setTooltip("Compare sound A. The pattern, chords and output stay live.");
    aButton.setTitle("Sound A");
    aButton.setToggleState(true, juce::dontSendNotification);
    aButton.onClick = [this] { compare(0); };
    bButton.setTooltip("Compare sound B. Your first switch copies the current sound.");
    bButton.setTitle("Sound B");
    bButton.onClick = [this] { compare(1); };
    copyButton.setTooltip("Replace the other comparison slot with the current sound.");
    copyButton.setTitle("Copy to the other comparison slot");
    copyButton.onClick = [this] { copySlot(); };

    openButton.setTooltip("Open a sound file (.rq58 or .mnimbra).");
    openButton.setTitle("Open sound file");
    openButton.onClick = [this] { browse(false); };
    saveButton.setTooltip("Save the current sound as a .rq58 file.");
    saveButton.setTitle("Save sound as");
    saveButton.onClick = [this] { browse(true); };

    inspireButton.setTooltip("Discover another factory sound. Undo recalls the previous patch.");
    inspireButton.setTitle("Inspire");
    inspireButton.onClick = [this] { inspire(); };
    evolveButton.setTooltip("Create a related variation in colour, motion and space.");
    evolveButton.setTitle("Evolve");
    evolveButton.onClick = [this] { evolve(); };
    undoButton.setTooltip("Restore the sound before the last Inspire or Evolve.");
    undoButton.setTitle("Undo");
    undoButton.onClick = [this] { undo(); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &browseButton, &previousButton, &soundMenu, &nextButton, &starButton, &aButton, &bButton,
             &copyButton, &openButton, &saveButton, &inspireButton, &evolveButton, &undoButton})
        addAndMakeVisible(c);
}

void NimbraEditor::setUpDial(int index)
{
    auto& dial = index == clockIndex ? clockDial : dials[(size_t)index];
    auto& slider = dial.slider;
    const bool clock = index == clockIndex;
    const auto id =
        clock ? juce::String(nimbra::echoClock::id) : juce::String(nimbra::specs[(size_t)index].id);
    const juce::String name = clock ? "Clock division" : nimbra::specs[(size_t)index].name;
    slider.setName(name);
    slider.setTitle(name);
    slider.setTooltip(clock ? "Echo timing. D = dotted, T = triplet. Free uses Echo time in milliseconds."
                            : nimbra::specs[(size_t)index].description);
    const bool linear = index == (int)nimbra::row::master || index == (int)nimbra::row::orbitDepth;
    if (linear)
    {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, index == (int)nimbra::row::master ? 61 : 43,
                               24);
    }
    else
    {
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 79, 24);
        slider.setRotaryParameters(3.8327432f, 8.733627f, true);
    }
    const auto accent = isCopperColumn(index) ? Skin::copper : Skin::aqua;
    slider.setColour(juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour(juce::Slider::textBoxTextColourId,
                     index == (int)nimbra::row::master ? Skin::ivory : accent);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    dial.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.tree, id, slider);
    slider.parameter = processor.tree.getParameter(id);
    slider.steppedByChoice = clock;
    if (clock)
    {
        slider.textFromValueFunction = [](double value)
        {
            const auto division = juce::jlimit(0, (int)nimbra::echoClock::times.size() - 1, (int)value);
            return juce::String(nimbra::echoClock::times[(size_t)division].name);
        };
        slider.setTextBoxIsEditable(false);
    }
    else
    {
        slider.textFromValueFunction = [index](double value)
        { return juce::String(nimbra::displayText((size_t)index, (float)value)); };
        slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue(); };
        slider.setTextBoxIsEditable(true);
    }
    slider.updateText();

    dial.label.setText(index == (int)nimbra::row::orbitDepth ? "Orbit" : name, juce::dontSendNotification);
    dial.label.setFont(Skin::type(index == (int)nimbra::row::orbitDepth ? 13.5f : 16.0f));
    dial.label.setJustificationType(juce::Justification::centred);
    dial.label.setColour(juce::Label::textColourId, Skin::ivory);
    dial.label.setInterceptsMouseClicks(false, false);

    if (index < 16)
        slider.onValueChange = [this]
        {
            if (page < 2 && !library.isVisible())
                repaintDesign({16, 293, 948, 49});
        };
    addAndMakeVisible(slider);
    if (index != (int)nimbra::row::master)
        addAndMakeVisible(dial.label);
}

void NimbraEditor::setUpKeyboard()
{
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xFFB5C3C0));
    keyboard.setTitle("Performance keyboard");
    addAndMakeVisible(keyboard);

    const std::array<std::pair<juce::ComboBox*, int>, 2> menus{
        {{&keyboardSizeMenu, nimbra::Harmony::keyboardKeys},
         {&keyboardOctaveMenu, nimbra::Harmony::keyboardOctave}}};
    for (const auto& [menu, kind] : menus)
    {
        const juce::String name = nimbra::Harmony::names[(size_t)kind];
        menu->setName(name);
        menu->setTitle(name);
        menu->addItemList(nimbra::Harmony::choices(kind), 1);
        addAndMakeVisible(*menu);
    }
    keyboardSizeMenu.setTooltip("Number of keys on the performance keyboard.");
    keyboardOctaveMenu.setTooltip("Octave of the performance keyboard.");
    keyboardSizeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.tree, nimbra::Harmony::ids[nimbra::Harmony::keyboardKeys], keyboardSizeMenu);
    keyboardOctaveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.tree, nimbra::Harmony::ids[nimbra::Harmony::keyboardOctave], keyboardOctaveMenu);
    keyboardSizeMenu.onChange = [this] { keyboardRange(); };
    keyboardOctaveMenu.onChange = [this] { keyboardRange(); };
}

void NimbraEditor::setFocusOrder()
{
    // Reading order: header, pad, tabs and sound actions, page dials, keyboard row, output.
    std::vector<juce::Component*> order{&browseButton,
                                        &previousButton,
                                        &soundMenu,
                                        &nextButton,
                                        &starButton,
                                        &aButton,
                                        &bButton,
                                        &copyButton,
                                        &openButton,
                                        &saveButton,
                                        &about.button(),
                                        &flight,
                                        &dials[nimbra::row::orbitDepth].slider};
    for (auto& tab : tabs)
        order.push_back(&tab);
    for (auto* c : std::initializer_list<juce::Component*>{
             &inspireButton, &evolveButton, &undoButton, &modulePairSelector, &presetSelectors[0],
             &presetSelectors[1], &harmonyPanel, &sequencePanel})
        order.push_back(c);
    // Dials by position: the left group's four, then the right group's; the clock sits between.
    for (int position = 0; position < 8; ++position)
    {
        for (int p = 0; p < 3; ++p)
            for (int pair = 0; pair < (p == 2 ? 3 : 1); ++pair)
            {
                const int index =
                    p < 2 ? position + 8 * p : position + std::array<int, 3>{16, 25, 33}[(size_t)pair];
                order.push_back(&dials[(size_t)index].slider);
            }
        if (position == 1)
            order.push_back(&clockDial.slider);
    }
    for (auto* c : std::initializer_list<juce::Component*>{&keyboardSizeMenu, &keyboardOctaveMenu, &keyboard,
                                                           &dials[nimbra::row::master].slider})
        order.push_back(c);
    int next = 1;
    for (auto* c : order)
        if (c->getExplicitFocusOrder() == 0)
            c->setExplicitFocusOrder(next++);
}

juce::AffineTransform NimbraEditor::layoutTransform() const
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const float s = std::min(w / (float)designWidth, h / (float)designHeight);
    return juce::AffineTransform::scale(s).translated((w - (float)designWidth * s) / 2.0f,
                                                      (h - (float)designHeight * s) / 2.0f);
}

juce::Rectangle<int> NimbraEditor::toWindow(juce::Rectangle<float> area) const
{
    return area.transformedBy(layoutTransform()).getSmallestIntegerContainer().expanded(1);
}

void NimbraEditor::repaintDesign(juce::Rectangle<int> area)
{
    repaint(toWindow(area.toFloat()));
}

int NimbraEditor::dialAt(int position) const
{
    if (page < 2)
        return position + 8 * page;
    return position + std::array<int, 3>{16, 25, 33}[(size_t)juce::jlimit(0, 2, effectPage)];
}

void NimbraEditor::layoutDials()
{
    const bool space = page == 2;
    const int y = space ? 372 : 349, h = space ? 126 : 149;
    if (page <= 2)
        for (int position = 0; position < 8; ++position)
        {
            auto& dial = dials[(size_t)dialAt(position)];
            int x = (position / 4) * 478 + (position % 4) * 114 + 25, width = 108;
            if (space && effectPage == 0 && position < 4)
            {
                x = (position + position / 2) * 92 + 21;
                width = 92;
            }
            dial.label.setBounds(x, y, width, 24);
            dial.slider.setBounds(x, y + 22, width, h);
        }
    clockDial.label.setBounds(205, 372, 92, 24);
    clockDial.slider.setBounds(205, 394, 92, 126);
}

void NimbraEditor::resized()
{
    if (getWidth() > minWidth - 1)
        processor.editorWidth.store(getWidth());
    browseButton.setBounds(177, 10, 89, 32);
    previousButton.setBounds(272, 10, 30, 32);
    soundMenu.setBounds(307, 10, 232, 32);
    nextButton.setBounds(544, 10, 30, 32);
    starButton.setBounds(579, 10, 33, 32);
    aButton.setBounds(632, 10, 31, 32);
    bButton.setBounds(666, 10, 31, 32);
    copyButton.setBounds(701, 10, 54, 32);
    openButton.setBounds(761, 10, 56, 32);
    saveButton.setBounds(822, 10, 66, 32);
    about.button().setBounds(893, 10, 76, 32);
    about.setBounds(0, 0, designWidth, designHeight);
    library.setBounds(0, 52, designWidth, 487);
    flight.setBounds(675, 67, 288, 154);
    dials[nimbra::row::orbitDepth].label.setBounds(784, 73, 42, 24);
    dials[nimbra::row::orbitDepth].slider.setBounds(828, 73, 125, 24);
    inspireButton.setBounds(704, 243, 86, 30);
    evolveButton.setBounds(797, 243, 86, 30);
    undoButton.setBounds(890, 243, 74, 30);
    for (int i = 0; i < numPages; ++i)
        tabs[(size_t)i].setBounds(std::array<int, 5>{9, 128, 247, 366, 485}[(size_t)i], 236, 114, 44);
    harmonyPanel.setBounds(18, 284, 944, 248);
    sequencePanel.setBounds(18, 284, 944, 248);
    presetSelectors[0].setBounds(252, 328, 216, 28);
    presetSelectors[1].setBounds(730, 328, 216, 28);
    modulePairSelector.setBounds(164, 285, 250, 28);
    echoClockReadout.setBounds(435, 285, 516, 28);
    keyboardSizeMenu.setBounds(508, 551, 113, 26);
    keyboardOctaveMenu.setBounds(629, 551, 109, 26);
    keyboard.setBounds(20, 584, 718, 62);
    dials[nimbra::row::master].slider.setBounds(758, 577, 204, 32);
    layoutDials();

    const auto transform = layoutTransform();
    for (auto* child : getChildren())
        if (child != resizableCorner.get() && child != &tooltips)
            child->setTransform(transform);
    if (getWidth() > 0)
        updateBanner();
    // The key width follows the range, not the window: force it to be recomputed.
    shownKeys = -1;
    keyboardRange();
}

void NimbraEditor::setScaleFactor(float newScale)
{
    AudioProcessorEditor::setScaleFactor(newScale);
    // The banner follows the physical pixels, so it is redrawn for the new scale.
    updateBanner();
    repaint();
}

void NimbraEditor::showPage(int newPage)
{
    newPage = juce::jlimit(0, numPages - 1, newPage);
    if (page == 3 && newPage != 3)
        harmonyPanel.releasePads();
    page = newPage;
    sequencePanel.setVisible(page == 4 && !library.isVisible());
    harmonyPanel.setVisible(page == 3);
    modulePairSelector.setVisible(page == 2);
    for (auto& selector : presetSelectors)
        selector.setVisible(page == 2);
    const bool clock = page == 2 && effectPage == 0;
    clockDial.slider.setVisible(clock);
    clockDial.label.setVisible(clock);
    echoClockReadout.setVisible(clock);
    if (page == 2)
        syncEffects();
    for (int i = 0; i < numPages; ++i)
        tabs[(size_t)i].setToggleState(i == page, juce::dontSendNotification);

    std::array<bool, nimbra::numSounds> shown{};
    shown[nimbra::row::master] = shown[nimbra::row::orbitDepth] = true;
    if (page <= 2)
        for (int position = 0; position < 8; ++position)
            shown[(size_t)dialAt(position)] = true;
    for (size_t i = 0; i < nimbra::numSounds; ++i)
    {
        dials[i].slider.setVisible(shown[i]);
        dials[i].label.setVisible(shown[i] && i != nimbra::row::master);
    }
    resized();
    repaint();
}

void NimbraEditor::rebuildEffects()
{
    for (int c = 0; c < 2; ++c)
    {
        const auto& module = nimbra::effects[(size_t)(2 * effectPage + c)];
        const juce::String name = module.name;
        auto& selector = presetSelectors[(size_t)c];
        selector.clear(juce::dontSendNotification);
        selector.setName(name + " presets");
        selector.setTitle(name + " presets");
        selector.setTooltip("Choose a preset for " + name);
        for (int k = 0; k < (int)module.presets.size(); ++k)
            selector.addItem(module.presets[(size_t)k].name, k + 1);
    }
    syncEffects();
}

void NimbraEditor::applyPreset(int column)
{
    const int preset = presetSelectors[(size_t)column].getSelectedId() - 1;
    if (preset < 0 || preset >= 8)
        return;
    processor.applyEffect(2 * effectPage + column, preset);
    syncEffects();
}

void NimbraEditor::syncEffects()
{
    for (int c = 0; c < 2; ++c)
    {
        // "Custom" as the box's text rather than its empty state, so screen readers say it too.
        auto& selector = presetSelectors[(size_t)c];
        if (const int id = processor.recogniseEffect(2 * effectPage + c); id != 0)
            selector.setSelectedId(id, juce::dontSendNotification);
        else if (selector.getText() != "Custom") // the framework's box repaints on every setText
            selector.setText("Custom", juce::dontSendNotification);
    }
    if (effectPage != 0)
        return;
    const int division =
        juce::jlimit(0, (int)nimbra::echoClock::times.size() - 1, (int)rawValue(nimbra::echoClock::id));
    dials[nimbra::row::echoTime].slider.setEnabled(division == 0);
    if (division == 0)
    {
        echoClockReadout.setText({}, juce::dontSendNotification);
        return;
    }
    // The host's tempo reaches here unchecked; the readout stays a number whatever it is.
    const double tempo = processor.tempo.load();
    const double bpm = std::isfinite(tempo) ? tempo : 0.0;
    const double ms = nimbra::echoClock::clockedMs(division, bpm);
    echoClockReadout.setText(juce::String(bpm, 1) + " BPM    L " + juce::String(ms, 1) + " ms    R " +
                                 juce::String(0.75 * ms, 1) + " ms",
                             juce::dontSendNotification);
}

void NimbraEditor::rebuildMenu()
{
    soundMenu.clear(juce::dontSendNotification);
    const auto& sounds = nimbra::bank();
    for (const auto& family : nimbra::families())
    {
        juce::PopupMenu sub;
        for (size_t i = family.first; i < family.first + family.count; ++i)
            sub.addItem((int)i + 1, sounds[i].name);
        soundMenu.getRootMenu()->addSubMenu(family.name, sub);
    }
    userFiles = NimbraProcessor::userSounds();
    library.refresh(userFiles);
    if (!userFiles.isEmpty())
    {
        juce::PopupMenu sub;
        for (int i = 0; i < userFiles.size(); ++i)
            sub.addItem(LibraryPanel::firstUserId + i, userFiles[i].getFileNameWithoutExtension());
        soundMenu.getRootMenu()->addSubMenu("User sounds", sub);
    }
}

void NimbraEditor::say(const juce::String& text, int ticks)
{
    status = text;
    statusTicks = ticks;
    repaintDesign({0, 52, 400, 184});
}

void NimbraEditor::selectSound(int id)
{
    statusTicks = 0;
    status.clear();
    const int count = (int)nimbra::bank().size();
    if (id >= 1 && id <= count)
        processor.factory(id - 1);
    else if (id >= LibraryPanel::firstUserId && id - LibraryPanel::firstUserId < userFiles.size())
    {
        if (!processor.readPatch(userFiles[id - LibraryPanel::firstUserId]))
        {
            say("Could not open this sound.", 40);
            if (library.isVisible())
                showLibrary(false);
        }
    }
    syncSound();
}

void NimbraEditor::syncSound()
{
    const int index = processor.factoryIndex.load();
    const auto name = processor.soundName();
    soundMenu.setSelectedId(index >= 0 ? index + 1 : 0, juce::dontSendNotification);
    soundMenu.setText(name, juce::dontSendNotification);
    const auto& sounds = nimbra::bank();
    const bool factorySound = index >= 0 && index < (int)sounds.size();
    description = factorySound ? juce::String(sounds[(size_t)index].description) : juce::String("User sound");

    int id = factorySound ? index + 1 : 0;
    if (!factorySound)
        for (int i = 0; i < userFiles.size(); ++i)
            if (userFiles[i].getFileNameWithoutExtension() == name)
            {
                id = LibraryPanel::firstUserId + i;
                break;
            }
    library.highlight(id);
    starButton.setEnabled(library.hasHighlight());
    starButton.setToggleState(library.starred(), juce::dontSendNotification);

    // A name the box shortens is still readable in full from the tooltip.
    const juce::String hint = "Browse factory families and saved user sounds.";
    const bool shortened =
        skin.getComboBoxFont(soundMenu).getStringWidthFloat(name) > (float)soundMenu.getWidth() - 30;
    soundMenu.setTooltip(shortened ? name + "\n" + hint : hint);

    lastSerial = processor.soundSerial.load();
    undoButton.setEnabled(lastSerial == undoSerial && !undoState.isEmpty());
    repaint();
}

void NimbraEditor::showLibrary(bool show)
{
    if (show)
    {
        harmonyPanel.releasePads();
        if (page == 4)
            sequencePanel.setVisible(false);
        rebuildMenu();
        library.setVisible(true);
        library.toFront(false);
        syncSound();
        library.focusQuery();
    }
    else
    {
        library.setVisible(false);
        showPage(page);
        if (browseButton.isShowing())
            browseButton.grabKeyboardFocus();
    }
    browseButton.setToggleState(show, juce::dontSendNotification);
    repaint();
}

namespace
{
// The framework's slider steps on arrow keys without telling the host a gesture: each step
// becomes one, as a drag is.
struct ArrowGestures : juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
    {
        auto* slider = dynamic_cast<juce::Slider*>(origin);
        const int code = key.getKeyCode();
        const bool arrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey ||
                           code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
        if (slider == nullptr || !arrow || key.getModifiers().isAnyModifierKeyDown())
            return false;
        const juce::Slider::ScopedDragNotification gesture(*slider);
        return slider->keyPressed(key);
    }
};
} // namespace

void NimbraEditor::tabStop(juce::Slider& slider)
{
    static ArrowGestures arrows;
    slider.setTitle(slider.getName());
    slider.setWantsKeyboardFocus(true);
    slider.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    slider.addKeyListener(&arrows);
}

void NimbraEditor::FileDialog::ask(std::unique_ptr<juce::FileChooser>& chooser, const Request& request,
                                   Answer answer)
{
    chooser.reset();
    if (intercept)
    {
        intercept(request, std::move(answer));
        return;
    }
    const int flags = juce::FileBrowserComponent::canSelectFiles |
                      (request.save ? juce::FileBrowserComponent::saveMode |
                                          juce::FileBrowserComponent::warnAboutOverwriting
                                    : juce::FileBrowserComponent::openMode);
    chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true);
    chooser->launchAsync(flags,
                         [answer = std::move(answer)](const juce::FileChooser& c) { answer(c.getResult()); });
}

void NimbraEditor::browse(bool save)
{
    const auto folder = NimbraProcessor::library();
    folder.createDirectory();
    const FileDialog::Request request =
        save ? FileDialog::Request{"Save Orindel RQ58 II sound",
                                   folder.getChildFile(
                                       juce::File::createLegalFileName(processor.soundName()) + ".rq58"),
                                   "*.rq58", true}
             : FileDialog::Request{"Open Orindel RQ58 II sound", folder, "*.rq58;*.mnimbra", false};
    FileDialog::ask(chooser, request,
                    [safe = juce::Component::SafePointer<NimbraEditor>(this), save](const juce::File& file)
                    {
                        // The editor may have closed while the dialog was open.
                        if (safe == nullptr || file == juce::File())
                            return;
                        if (save)
                            safe->saveFile(file);
                        else
                            safe->openFile(file);
                    });
}

bool NimbraEditor::openFile(const juce::File& file)
{
    const bool opened = processor.readPatch(file);
    say(opened ? "Sound opened." : "Could not read or write this sound.", 42);
    rebuildMenu();
    syncSound();
    return opened;
}

bool NimbraEditor::saveFile(const juce::File& file)
{
    const bool saved = processor.writePatch(file.withFileExtension("rq58"));
    say(saved ? "Sound saved." : "Could not read or write this sound.", 42);
    rebuildMenu();
    syncSound();
    return saved;
}

bool NimbraEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The Chords and Steps pages take their own bank and pattern files and refuse the rest.
    if ((page == 3 || page == 4) && !library.isVisible())
        return false;
    return files.size() == 1 && juce::File(files[0]).hasFileExtension("rq58;mnimbra");
}

void NimbraEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag(files))
        openFile(juce::File(files[0]));
}

void NimbraEditor::compare(int slot)
{
    if (slot == compareSlot || slot < 0 || slot > 1)
        return;
    processor.getStateInformation(compareSlots[(size_t)compareSlot]);
    if (!compareSlots[(size_t)slot].isEmpty())
        processor.restoreSound(compareSlots[(size_t)slot]);
    compareSlot = slot;
    aButton.setToggleState(slot == 0, juce::dontSendNotification);
    bButton.setToggleState(slot == 1, juce::dontSendNotification);
    copyButton.setButtonText(slot == 0 ? "A > B" : "B > A");
    say({}, 0);
    syncSound();
}

void NimbraEditor::copySlot()
{
    processor.getStateInformation(compareSlots[(size_t)(1 - compareSlot)]);
    say(compareSlot == 0 ? "Sound A copied to B." : "Sound B copied to A.", 22);
}

void NimbraEditor::inspire()
{
    processor.getStateInformation(undoState);
    processor.inspire();
    undoSerial = processor.soundSerial.load();
    syncSound();
}

void NimbraEditor::evolve()
{
    processor.getStateInformation(undoState);
    processor.evolve();
    undoSerial = processor.soundSerial.load();
    syncSound();
}

void NimbraEditor::undo()
{
    if (processor.soundSerial.load() == undoSerial && !undoState.isEmpty())
        processor.restoreSound(undoState);
    syncSound();
}

void NimbraEditor::previousSound()
{
    const int count = (int)nimbra::bank().size();
    selectSound((std::max(processor.factoryIndex.load(), 0) + count - 1) % count + 1);
}

void NimbraEditor::nextSound()
{
    const int count = (int)nimbra::bank().size();
    selectSound((processor.factoryIndex.load() + 1) % count + 1);
}

float NimbraEditor::rawValue(const char* id) const
{
    const auto* value = processor.tree.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

void NimbraEditor::keyboardRange()
{
    const auto& counts = nimbra::Harmony::keyCounts;
    const int keys = counts[(size_t)juce::jlimit(0, (int)counts.size() - 1, (int)rawValue("keyboardKeys"))];
    const int octave = juce::jlimit(0, 4, (int)rawValue("keyboardOctave"));
    keyboardOctaveMenu.setEnabled(keys != 128);
    if (keys == shownKeys && octave == shownOctave)
        return;
    shownKeys = keys;
    shownOctave = octave;
    const int base = keys == 76    ? 28
                     : keys == 88  ? 21
                     : keys == 128 ? 0
                     : keys > 60   ? 24
                     : keys < 38   ? 48
                                   : 36;
    const int lowest = juce::jlimit(0, 128 - keys, base + 12 * octave - 24);
    keyboard.setAvailableRange(lowest, lowest + keys - 1);
    keyboard.setLowestVisibleKey(lowest);
    keyboard.setKeyWidth(718.0f / (float)whiteKeysIn(lowest, lowest + keys - 1));
}

void NimbraEditor::timerCallback()
{
    if (isShowing())
        updateIndicators();
}

void NimbraEditor::updateIndicators()
{
    if (processor.soundSerial.load() != lastSerial)
        syncSound();
    if (page == 2 && !library.isVisible())
        syncEffects();
    if (!library.isVisible())
        flight.refresh();
    harmonyPanel.refresh();
    if (page == 4 && !library.isVisible())
        sequencePanel.refresh();
    keyboard.refresh();
    const float tonic = rawValue("tonic"), scale = rawValue("scale");
    if (tonic != shownTonic || scale != shownScale)
    {
        shownTonic = tonic;
        shownScale = scale;
        repaintDesign({265, 547, 230, 34});
    }
    keyboardRange();

    const int nowVoices = processor.voicesInUse.load();
    const auto decay = [](float shown, float peak)
    {
        const float level = std::max(peak, shown * 0.76f);
        return level <= 1.0e-4f ? 0.0f : level;
    };
    const float left = decay(levelLeft, processor.peakLeft.exchange(0.0f));
    const float right = decay(levelRight, processor.peakRight.exchange(0.0f));
    if (nowVoices != voices || std::abs(left - levelLeft) > 1.0e-4f || std::abs(right - levelRight) > 1.0e-4f)
    {
        voices = nowVoices;
        levelLeft = left;
        levelRight = right;
        repaintDesign({750, 546, 230, 114});
    }
    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaintDesign({0, 52, 400, 184});
    }
}

int NimbraEditor::physicalBannerWidth() const
{
    // The host's scale and the display's both count, so the banner stays sharp at 200 %.
    const double scale = juce::Component::getApproximateScaleFactorForComponent(this);
    return juce::jlimit(1, maxBannerWidth, juce::roundToInt(getWidth() * scale));
}

juce::Image NimbraEditor::renderBanner(const juce::Image& art, int width)
{
    width = juce::jlimit(1, maxBannerWidth, width);
    const int height = std::max(1, juce::roundToInt(184.0 * width / designWidth));
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    const auto area = image.getBounds().toFloat();
    if (art.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(art, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        juce::ColourGradient sky(Skin::panel, 0.0f, 0.0f, Skin::ground, area.getRight(), area.getBottom(),
                                 false);
        sky.addColour(0.6, Skin::aqua.withAlpha(0.18f).overlaidWith(Skin::ground));
        g.setGradientFill(sky);
        g.fillAll();
    }
    juce::ColourGradient shade(juce::Colour(0xE5090F1B), 0.0f, 0.0f, juce::Colour(0x00080D1A),
                               0.465f * (float)width, 0.0f, false);
    shade.addColour(0.74, juce::Colour(0xA5070D19));
    g.setGradientFill(shade);
    g.fillRect(area.withWidth(0.465f * (float)width));
    return image;
}

void NimbraEditor::updateBanner()
{
    const int width = physicalBannerWidth();
    if (banner.isValid() && banner.getWidth() == width)
        return;
    banner = renderBanner(artwork, width);
}

juce::String NimbraEditor::keyText() const
{
    const auto tonics = nimbra::Harmony::choices(nimbra::Harmony::tonic);
    const auto scales = nimbra::Harmony::choices(nimbra::Harmony::scale);
    const int t = juce::jlimit(0, tonics.size() - 1, (int)rawValue("tonic"));
    const int s = juce::jlimit(0, scales.size() - 1, (int)rawValue("scale"));
    return tonics[t] + "  " + scales[s];
}

void NimbraEditor::paint(juce::Graphics& g)
{
    g.fillAll(Skin::ground);
    g.addTransform(layoutTransform());
    const auto clip = g.getClipBounds();
    if (clip.intersects(box(0, 0, 980, 52)))
        paintHeader(g);
    if (!library.isVisible() && clip.intersects(box(0, 52, 980, 184)))
        paintBanner(g);
    if (clip.intersects(box(0, 236, 980, 45)))
    {
        g.setColour(Skin::panel);
        g.fillRect(0, 236, 980, 44);
        g.setColour(Skin::line);
        g.fillRect(0, 280, 980, 1);
    }
    if (page <= 2 && clip.intersects(box(0, 281, 980, 262)))
        paintPage(g);
    if (clip.intersects(box(0, 543, 980, 117)))
        paintBottom(g);
}

void NimbraEditor::paintHeader(juce::Graphics& g)
{
    g.setColour(Skin::panel);
    g.fillRect(0, 0, 980, 52);
    g.setColour(Skin::copper);
    g.drawEllipse(22.0f, 15.0f, 23.0f, 22.0f, 1.6f);
    juce::Path orbit;
    orbit.addEllipse(16.0f, 22.5f, 35.0f, 7.0f);
    orbit.applyTransform(juce::AffineTransform::rotation(-0.42f, 33.5f, 26.0f));
    g.strokePath(orbit, stroke(1.1f));
    g.fillEllipse(46.0f, 16.0f, 4.0f, 4.0f);
    caption(g, "CORVANE AUDIO", 61.0f, 16.0f, Skin::ivory);
}

void NimbraEditor::paintBanner(juce::Graphics& g)
{
    if (banner.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(banner, juce::Rectangle<float>(0.0f, 52.0f, 980.0f, 184.0f));
    }
    g.setColour(juce::Colour(0x664A6289));
    g.fillRect(0.0f, 52.0f, 980.0f, 1.0f);
    g.fillRect(0.0f, 235.0f, 980.0f, 1.0f);

    auto mark = Skin::type(14.0f, true);
    mark.setExtraKerningFactor(0.24f);
    g.setFont(mark);
    g.setColour(Skin::copper);
    g.drawText("RQ58   /   II", juce::Rectangle<float>(28.0f, 72.0f, 131.0f, 22.0f),
               juce::Justification::centredLeft, true);
    g.setColour(Skin::copper.withAlpha(0.5f));
    g.drawLine(150.0f, 83.0f, 234.0f, 83.0f, 1.0f);
    g.setColour(Skin::copper);
    g.fillEllipse(231.5f, 80.5f, 5.0f, 5.0f);

    auto word = wordmark();
    word.applyTransform(juce::AffineTransform::translation(29.0f, 106.0f));
    g.setColour(Skin::ivory);
    g.strokePath(word, stroke(3.35f));
    g.setColour(Skin::copper);
    g.fillEllipse(29.0f + 218.0f + 4.0f, 106.0f + 30.0f, 5.0f, 5.0f);
    g.fillEllipse(29.0f + 25.6f - 2.5f, 106.0f + 5.0f - 2.5f, 5.0f, 5.0f); // a moon on the O

    const int index = processor.factoryIndex.load();
    const auto& sounds = nimbra::bank();
    const bool factorySound = index >= 0 && index < (int)sounds.size();
    caption(g,
            factorySound ? juce::String(sounds[(size_t)index].family).toUpperCase()
                         : juce::String("USER SOUND"),
            28.0f, 157.0f, Skin::copper);
    g.setColour(Skin::ivory);
    g.setFont(Skin::type(16.5f));
    g.drawFittedText(statusTicks > 0 ? status : description, box(28, 181, 359, 44),
                     juce::Justification::topLeft, 2, 1.0f);
}

void NimbraEditor::paintPage(juce::Graphics& g)
{
    const bool space = page == 2;
    const int top = space ? 318 : 293;
    for (int side = 0; side < 2; ++side)
    {
        const float o = side == 0 ? 0.0f : 478.0f;
        const auto group = juce::Rectangle<float>(o + 16.0f, (float)top, 470.0f, space ? 214.0f : 239.0f);
        juce::ColourGradient fill(juce::Colour(0xFF1A2539), 0.0f, group.getY(), juce::Colour(0xFF101724),
                                  0.0f, 532.0f, false);
        fill.addColour(0.3, juce::Colour(0xFF151F31));
        g.setGradientFill(fill);
        g.fillRoundedRectangle(group, 10.0f);
        g.setColour(juce::Colour(0xFF303E55));
        g.drawRoundedRectangle(group, 10.0f, 1.0f);
        g.setColour(side == 0 ? Skin::copper : Skin::aqua);
        g.fillRoundedRectangle(o + 33.0f, (float)top + 16.0f, 3.0f, 17.0f, 1.5f);
        const juce::String title = space ? nimbra::effects[(size_t)(2 * effectPage + side)].name
                                         : groupNames[(size_t)(2 * page + side)];
        g.setColour(Skin::ivory);
        g.setFont(Skin::type(21.0f, true));
        g.drawText(title, juce::Rectangle<float>(o + 47.0f, (float)top + 7.0f, 237.0f, 34.0f),
                   juce::Justification::centredLeft, true);
        g.setColour(Skin::line);
        g.fillRect(o + 31.0f, (float)top + 48.0f, 440.0f, 1.0f);
    }
    if (space)
        caption(g, "EFFECT MODULES", 22.0f, 289.0f, Skin::aqua);
    else
    {
        drawTrace(g, 0, 296);
        drawTrace(g, 1, 774);
    }
}

float NimbraEditor::traceValue(int page, int which, const nimbra::Vector& v, int i)
{
    using namespace nimbra;
    constexpr double pi = 3.14159265358979323846;
    constexpr auto cutoff = rowOf("cutoff"), rise = rowOf("rise"), fall = rowOf("fall");
    constexpr auto period = rowOf("period"), sweep = rowOf("sweep");
    const double u = (double)i / (double)(traceWidth - 1);
    if (page == 0 && which == 0)
        return Engine::preview(v, (float)u);
    if (page == 0)
    {
        // One-pole power response at a nominal 48 kHz: the engine runs two of these in
        // series, so this is the amplitude the voice's low-pass passes.
        const double a = std::exp(-2.0 * pi * v[cutoff] / 48000.0);
        const double f = 40.0 * std::pow(500.0, u);
        const double s = i == 0 ? 0.0026179911 : std::sin(pi * f / 48000.0);
        return (float)(1.8 * (1.0 - a) * (1.0 - a) / (4.0 * a * s * s + (1.0 - a) * (1.0 - a)) - 0.9);
    }
    if (which == 0)
    {
        const double arrival = v[rise], departure = v[fall];
        const double t = u * (arrival + 4.0 + departure);
        const double r = std::min(1.0, t / arrival);
        const double release = std::exp(-6.907755 * std::max(0.0, t - arrival - 4.0) / departure);
        return (float)(1.8 * r * r * (3.0 - 2.0 * r) * release - 0.9);
    }
    return (float)(v[sweep] / 3.0 * std::sin(2.0 * pi * 60.0 * u / v[period]));
}

void NimbraEditor::drawTrace(juce::Graphics& g, int which, int x)
{
    const auto strip = juce::Rectangle<float>((float)x, 301.0f, (float)traceWidth, 33.0f);
    if (!g.getClipBounds().toFloat().intersects(strip))
        return;
    g.setColour(Skin::line.withAlpha(0.6f));
    g.drawLine((float)x, 317.5f, (float)x + (float)traceWidth, 317.5f, 0.7f);

    const auto values = processor.readValues();
    juce::Path curve;
    for (int i = 0; i < traceWidth; ++i)
    {
        const float y = 317.5f - 14.0f * traceValue(page, which, values, i);
        if (i == 0)
            curve.startNewSubPath((float)x, y);
        else
            curve.lineTo((float)(x + i), y);
    }
    const juce::Colour colour = which == 0 ? Skin::copper : Skin::aqua;
    g.setColour(colour.withAlpha(0.12f));
    g.strokePath(curve, juce::PathStrokeType(4.0f));
    g.setColour(colour);
    g.strokePath(curve,
                 juce::PathStrokeType(1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    if (page == 0 && which == 0)
        return;
    curve.lineTo((float)(x + traceWidth - 1), 334.0f);
    curve.lineTo((float)x, 334.0f);
    curve.closeSubPath();
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.18f), 0.0f, 301.0f, colour.withAlpha(0.0f),
                                           0.0f, 334.0f, false));
    g.fillPath(curve);
}

void NimbraEditor::paintBottom(juce::Graphics& g)
{
    g.setColour(Skin::panel);
    g.fillRect(0, 543, 980, 117);
    g.setColour(Skin::line);
    g.fillRect(0, 543, 980, 1);
    caption(g, "KEYBOARD", 20.0f, 553.0f, Skin::ivory);
    g.setFont(Skin::type(14.0f));
    g.setColour(Skin::copper);
    g.fillEllipse(131.0f, 561.0f, 5.0f, 5.0f);
    g.setColour(Skin::muted);
    g.drawText("Tonic", box(138, 549, 53, 29), juce::Justification::centredLeft, true);
    g.setColour(Skin::aqua);
    g.fillEllipse(201.0f, 561.0f, 5.0f, 5.0f);
    g.setColour(Skin::muted);
    g.drawText("Scale", box(208, 549, 56, 29), juce::Justification::centredLeft, true);
    g.setColour(Skin::aqua);
    const auto key = keyText();
    g.setFont(Skin::forText(key, Skin::type(15.0f, true)));
    g.drawText(key, box(267, 549, 223, 29), juce::Justification::centredRight, true);

    g.setColour(Skin::line);
    g.fillRect(750.0f, 555.0f, 1.0f, 90.0f);
    caption(g, "OUTPUT", 765.0f, 553.0f, Skin::ivory);
    g.setColour(Skin::muted);
    g.setFont(Skin::type(14.0f));
    g.drawText(juce::String(voices) + " / 24 voices", box(839, 553, 120, 20),
               juce::Justification::centredRight, true);
    g.setFont(Skin::type(12.0f, true));
    g.drawText("L", juce::Rectangle<float>(765.0f, 612.0f, 12.0f, 12.0f), juce::Justification::centredLeft,
               false);
    g.drawText("R", juce::Rectangle<float>(765.0f, 625.0f, 12.0f, 12.0f), juce::Justification::centredLeft,
               false);
    paintMeter(g, levelLeft, 618.0f);
    paintMeter(g, levelRight, 631.0f);
}

void NimbraEditor::paintMeter(juce::Graphics& g, float level, float y)
{
    const float v = level <= 0.0f ? 0.0f : (std::max(20.0f * std::log10(level), -60.0f) + 60.0f) * 0.6f;
    for (int j = 0; j < 36; ++j)
    {
        g.setColour(v > (float)j ? (j < 34 ? Skin::aqua : Skin::copper) : juce::Colour(0xFF344158));
        g.fillRoundedRectangle(781.0f + 4.93f * (float)j, y, 3.9f, 5.0f, 0.75f);
    }
}
