/*
 * Draws the editor's stock controls: menus, combo boxes, buttons and sliders. The constructor
 * fills the colour slots that the framework's own drawing reads, and the overrides paint the rest
 * from the control's state. Some buttons are told apart by component ID ("tab" with a number,
 * "search", "star") or by the text "<" or ">", so those strings are part of the contract with the
 * code that creates them. Menu items pass their text to getPopupMenuFont() through menuItemText,
 * which is set only while an item is measured or drawn.
 */
#include "Skin.h"

#include "LibraryPanel.h"

#include <array>

namespace nimbra::ui
{

Skin::Skin()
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
    // Fonts that ask for the default sans-serif by its placeholder name now resolve to the
    // editor's family as well.
    setDefaultSansSerifTypefaceName(family());
}

// Buttons 43 px high or more get the large bold type. The text is passed along because chord and
// scale names may need the face with accidentals.
juce::Font Skin::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    return forText(button.getButtonText(), buttonHeight >= 43 ? type(18.0f, true) : type(14.5f));
}

// Keeps the font each label was given; only a text with accidental signs changes its face.
juce::Font Skin::getLabelFont(juce::Label& label)
{
    return forText(label.getText(), label.getFont());
}

juce::Font Skin::getComboBoxFont(juce::ComboBox& box)
{
    // The match is on the component's name, so renaming that box would give it the smaller plain
    // type.
    return box.getName() == "Sound library" ? type(16.0f, true) : type(15.0f);
}

// The framework gives no item text here, so it comes from menuItemText, which the two overrides
// below set around their base calls.
juce::Font Skin::getPopupMenuFont()
{
    // The framework's menu font is the system's sans-serif: menus take the editor's family too.
    return forText(menuItemText, type(17.0f));
}

void Skin::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                     int& idealWidth, int& idealHeight)
{
    // The base class measures with getPopupMenuFont(), so the text has to be in place during the
    // call. The setter restores the former value on return. Measuring and drawing must see the
    // same text, or an item could be sized for one font and drawn in another.
    const juce::ScopedValueSetter<juce::String> item(menuItemText, text);
    LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                              idealHeight);
}

void Skin::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                             const juce::String& text, const juce::String& shortcutKeyText,
                             const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Set for the same reason as in getIdealPopupMenuItemSize(): the base class asks for the font
    // while it draws.
    const juce::ScopedValueSetter<juce::String> item(menuItemText, text);
    LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                      text, shortcutKeyText, icon, textColour);
}

// Lets the base class build the label and then changes only its type and border. The slider takes
// ownership of the returned label. Without a border the whole of a small box is left for the
// number.
juce::Label* Skin::createSliderTextBox(juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(type(15.0f, slider.isRotary()));
    label->setBorderSize({});
    return label;
}

void Skin::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Text starts at 9 and ends 21 px before the right edge, clear of the arrow, which begins at
    // 18. A box narrower than 30 px gets an empty label, not a negative width.
    label.setBounds(9, 0, std::max(0, box.getWidth() - 30), box.getHeight());
    label.setBorderSize({});
    label.setFont(getComboBoxFont(box));
}

void Skin::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour(muted);
    g.setFont(getComboBoxFont(box));
    // Uses the label's bounds, so the placeholder stands where a chosen item would.
    g.drawFittedText(box.getTextWhenNothingSelected(), label.getBounds(), juce::Justification::centredLeft, 1,
                     1.0f);
}

// The button area passed by the framework is ignored: the arrow is placed from the right edge, in
// a box 100 px wide at x 82, 86 and 90.
void Skin::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                        juce::ComboBox& box)
{
    const auto r = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height))
                       .reduced(0.6f);
    g.setColour(juce::Colour(0xFF0C1220));
    g.fillRoundedRectangle(r, 5.0f);
    // The label is a child that covers most of the box, so mouse and focus are tested with
    // children included.
    const bool lit = isButtonDown || box.isMouseOver(true) || box.hasKeyboardFocus(true);
    g.setColour(lit ? aqua : line);
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
    const float cy = static_cast<float>(height) / 2.0f, w = static_cast<float>(width);
    juce::Path arrow;
    arrow.startNewSubPath(w - 18.0f, cy - 1.8f);
    arrow.lineTo(w - 14.0f, cy + 2.2f);
    arrow.lineTo(w - 10.0f, cy - 1.8f);
    g.setColour(box.isEnabled() ? muted : line);
    g.strokePath(arrow, stroke(1.4f));
}

// Paints tabs and ordinary buttons from their state; the background colour passed in is not used.
// Tabs leave early, as their look shares only the glow with the others.
void Skin::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced(0.65f);
    const bool on = button.getToggleState();
    const bool focused = button.hasKeyboardFocus(false);
    // Three overlapping copper spots, clipped to the rounded shape. In a button 100 px wide they
    // are centred near x 37, 56 and 68 and fade out after 33 px. The saved state restores the clip
    // on return, so later strokes are not cut.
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
        // A tab at rest has no background at all, so whatever is behind it shows through.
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
    // The selected state outranks hover and focus, here and in the outline below.
    const auto top = juce::Colour(on ? 0xFF483A30 : (highlighted || focused) ? 0xFF354766 : 0xFF222E42);
    // Pressing swaps the two ends of the gradient, which makes the button look sunken. The extra
    // stop sits 68 % of the way to the lower colour at 46 % of the height, so the change is
    // quicker in the upper half.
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

// Returns the outline for a tab or the search button in a space about 18 units wide, with its
// origin at the top left; drawButtonText() moves and strokes it. Tab numbers follow the order of
// Page, so moving a page means moving its case here. Other IDs and unknown numbers give an empty
// path.
juce::Path Skin::icon(const juce::String& componentId)
{
    juce::Path p;
    const int number = componentId == "search" ? 5 : componentId.getTrailingIntValue();
    if (!componentId.startsWith("tab") && componentId != "search")
        return p;
    // Needs at least one point, since the first is read before the loop.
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
        // The same curve twice, the second 5 units lower.
        p.startNewSubPath(0, 10);
        p.cubicTo(5, -12, 12, 29, 18, 7);
        p.startNewSubPath(0, 15);
        p.cubicTo(5, -7, 12, 34, 18, 12);
        break;
    case 2:
        // Circle and flat ellipse share the centre (9, 9), so the turn of about 30 degrees around
        // it tilts the ellipse and leaves the circle as it was.
        p.addEllipse(2, 2, 14, 14);
        p.addEllipse(-2, 6, 22, 6);
        p.applyTransform(juce::AffineTransform::rotation(-0.52f, 9.0f, 9.0f));
        break;
    case 3:
        // Lines at 6 and 12 cut the frame into three keys; the narrow rectangles are centred on
        // those lines.
        p.addRoundedRectangle(0, 2, 18, 14, 2);
        polyline({{6, 2}, {6, 16}}, false);
        polyline({{12, 2}, {12, 16}}, false);
        p.addRectangle(5, 2, 2, 7);
        p.addRectangle(11, 2, 2, 7);
        break;
    case 4:
    {
        // Pairs of top and height that each add up to 16, so the four bars stand on one line.
        const std::array<std::pair<float, float>, 4> bars{{{11, 5}, {2, 14}, {8, 8}, {5, 11}}};
        for (int i = 0; i < 4; ++i)
            p.addRoundedRectangle(4.7f * static_cast<float>(i), bars[static_cast<size_t>(i)].first, 2.1f,
                                  bars[static_cast<size_t>(i)].second, 0.8f);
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

// Draws the star, the arrows, an icon with text or plain centred text, in that order of checks;
// the first match ends the method.
void Skin::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    auto colour = on ? copper : (highlighted || down) ? juce::Colours::white : juce::Colour(0xFFD5DEEF);
    // Checked last, so a disabled button looks disabled even when it is switched on.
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
        // The sign of d turns the chevron: "<" has its tip 2.3 px left of the centre, ">" the same
        // distance to the right.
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
        // The offsets of 9 and 8 are about half the height of the icons and centre them
        // vertically.
        path.applyTransform(
            tab ? juce::AffineTransform::translation(16.0f, bounds.getY() + bounds.getHeight() / 2 - 9)
                : juce::AffineTransform::translation(10.0f, bounds.getY() + bounds.getHeight() / 2 - 8));
        g.strokePath(path, stroke(1.4f));
        g.setFont(type(tab ? 16.5f : 14.5f, true));
        // Text starts past the icon: a tab's ends near 16 + 18 = 34 and its text begins at 43. On
        // a button narrower than the inset no room is left for text, but the width does not turn
        // negative.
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

// Bars go to drawValueBar(); the other linear styles are drawn as a horizontal track, so a
// vertical slider would need a branch of its own. The minimum and maximum positions of range
// sliders are ignored.
void Skin::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                            float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        drawValueBar(g, juce::Rectangle<int>(x, y, width, height).toFloat(), sliderPos, slider);
        return;
    }
    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    if (slider.hasKeyboardFocus(false))
    {
        g.setColour(aqua.withAlpha(0.7f));
        g.drawRoundedRectangle(juce::Rectangle<float>(static_cast<float>(x) - 9.0f, cy - 10.0f,
                                                      static_cast<float>(width) + 18.0f, 20.0f),
                               6.0f, 1.0f);
    }
    g.setColour(juce::Colour(0xFF34435C));
    g.fillRoundedRectangle(static_cast<float>(x), cy - 2.0f, static_cast<float>(width), 4.0f, 2.0f);
    g.setColour(aqua);
    // Fills from the left end to the thumb. A position left of the track gives an empty fill.
    g.fillRoundedRectangle(static_cast<float>(x), cy - 2.0f,
                           std::max(0.0f, sliderPos - static_cast<float>(x)), 4.0f, 2.0f);
    g.setColour(juce::Colour(0xFF090D16));
    // The dark disc is centred 1 px below the thumb and is larger, so it shows as a shadow around
    // it.
    g.fillEllipse(sliderPos - 7.0f, cy - 6.0f, 14.0f, 14.0f);
    const bool active = slider.isMouseOverOrDragging();
    g.setColour(active ? ivory : copper);
    g.fillEllipse(sliderPos - 5.3f, cy - 5.3f, 10.6f, 10.6f);
}

// A bar whose text box sits on it: a filled share behind the number, no thumb over the text.
void Skin::drawValueBar(juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider)
{
    g.setColour(juce::Colour(0xFF090D16));
    g.fillRoundedRectangle(area, 4.0f);
    // sliderPos is an x coordinate, not a share: in a bar 80 px wide from x 0, a quarter is 20.
    // The fill stays translucent so that the number on top can be read.
    g.setColour(aqua.withAlpha(slider.isMouseOverOrDragging() ? 0.45f : 0.3f));
    g.fillRoundedRectangle(area.withRight(std::max(area.getX(), sliderPos)), 4.0f);
    g.setColour(slider.hasKeyboardFocus(false) ? aqua.withAlpha(0.7f) : juce::Colour(0xFF34435C));
    g.drawRoundedRectangle(area.reduced(0.5f), 4.0f, 1.0f);
}

// Paints the knob from back to front: shadow, ticks, arcs, rim, cap, pointer and focus ring. The
// order matters because each layer covers part of the one before. All radii are multiples of r, so
// the knob scales with the smaller side of its area.
void Skin::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                            float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f,
                cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f + 2.0f;
    const float r = 0.404f * static_cast<float>(std::min(width, height));
    // sliderPos is a share from 0 to 1. With the dials' travel of 219.6 to 500.4 degrees, 0.5
    // gives 360, which is straight up.
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const auto accent = slider.isEnabled() ? slider.findColour(juce::Slider::rotarySliderFillColourId) : line;
    // Angles start at the top and run clockwise, as the framework's arcs do, hence sine for x and
    // minus cosine for y.
    const auto at = [cx, cy](float angle, float radius)
    { return juce::Point<float>(cx + radius * std::sin(angle), cy - radius * std::cos(angle)); };

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF000208), cx, cy, juce::Colour(0x00020509),
                                           cx + 1.11f * r, cy, true));
    g.fillEllipse(cx - 1.11f * r, cy + 5.0f - 1.11f * r, 2.22f * r, 2.22f * r);

    // Draws 33 ticks, every fourth of them longer and stronger. At 0.25 ticks 0 to 8 are lit; the
    // small tolerance keeps the tick exactly at the value lit despite float rounding.
    for (int i = 0; i <= 32; ++i)
    {
        const float t = startAngle + static_cast<float>(i) * (endAngle - startAngle) / 32.0f;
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
    // The full track goes first, then a wide faint arc as glow, then the value arc over both.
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
    // The cap sits 1.5 px above the centre of the rim, which makes it look raised. Anything drawn
    // on it needs the same shift.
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
    // The inset of 1.65 px leaves a thin ring of the metal gradient visible as the edge of the
    // cap.
    g.fillEllipse(cap.reduced(1.65f));

    g.setColour(juce::Colours::black.withAlpha(0.075f));
    // Faint rings give the face a turned look. The widest is 16 * 0.08 r = 1.28 r across and stays
    // inside the cap's 1.52 r.
    for (int i = 1; i <= 16; ++i)
    {
        const float d = static_cast<float>(i) * 0.08f * r;
        g.drawEllipse(juce::Rectangle<float>(d, d).withCentre(cap.getCentre()), 0.55f);
    }

    // The pointer follows the cap's shift of 1.5 px and ends at 0.687 r, inside the cap's radius
    // of 0.76 r.
    const auto inner = at(a, 0.33f * r).translated(0.0f, -1.5f),
               outer = at(a, 0.687f * r).translated(0.0f, -1.5f);
    g.setColour(juce::Colour(0xFF111822));
    // The wider dark line underneath leaves a 1 px edge on each side of the coloured one, which
    // keeps it readable on the bright metal.
    g.drawLine({inner, outer}, 4.5f);
    g.setColour(accent);
    g.drawLine({inner, outer}, 2.5f);
    g.fillEllipse(juce::Rectangle<float>(3.6f, 3.6f).withCentre(outer));

    if (slider.hasKeyboardFocus(false))
    {
        g.setColour(aqua.withAlpha(0.85f));
        // A radius of 1.28 r puts the focus ring outside the longest ticks, which end at 1.2 r.
        g.drawEllipse(juce::Rectangle<float>(2.56f * r, 2.56f * r).withCentre({cx, cy}), 1.2f);
    }
}

} // namespace nimbra::ui
