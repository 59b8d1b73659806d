// The About overlay: open and close rules, focus kept inside, and no process-wide modal
// state, so a second instance's editor stays usable while one shows About.

#include "EditorFixture.h"

#include <set>

namespace
{
// Sends the event through the window's native peer, so JUCE itself finds the component under the
// point, as with a real mouse. With down false it is a move or a release, depending on whether the
// button was held before. The window must have a peer.
void mouse(juce::Component& window, juce::Point<float> at, bool down)
{
    window.getPeer()->handleMouseEvent(
        juce::MouseInputSource::InputSourceType::mouse, at,
        down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
        juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
}

// Moves to the start first, then presses, moves with the button held and releases, so press and
// release can land on different components.
void drag(juce::Component& window, juce::Point<float> from, juce::Point<float> to)
{
    mouse(window, from, false);
    mouse(window, from, true);
    mouse(window, to, true);
    mouse(window, to, false);
}

juce::Point<float> centreOf(juce::Component& window, juce::Component& c)
{
    return windowBounds(window, c).getCentre();
}
} // namespace

TEST(About, OpensOverItsEditorAndClosesByButtonEscapeOrAClickOutside)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    auto& about = EditorProbe::about(editor);
    auto& close = EditorProbe::aboutClose(about);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.getTitle(), "About Orindel RQ58 II");
    EXPECT_EQ(about.button().getTitle(), "About Orindel RQ58 II");
    EXPECT_EQ(close.getTitle(), "Close About");
    EXPECT_TRUE(about.getDescription().endsWith("Space Ambient Synthesizer"));

    mouse(editor, centreOf(editor, about.button()), false);
    mouse(editor, centreOf(editor, about.button()), true);
    mouse(editor, centreOf(editor, about.button()), false);
    ASSERT_TRUE(about.isVisible());
    // A higher child index is nearer the front, so the overlay covers the button that opened it.
    EXPECT_GT(editor.getIndexOfChildComponent(&about), editor.getIndexOfChildComponent(&about.button()));
    EXPECT_TRUE(close.hasKeyboardFocus(false));
    // JUCE's modal state is shared by the whole process, so it must stay empty even while About is
    // open.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    // Pressing ABOUT again changes nothing.
    about.open();
    EXPECT_TRUE(about.isVisible());

    // Drags that start or end on the card keep it open.
    const auto card = editor.getLocalArea(&about, about.card().toFloat());
    // The card's bounds are first converted to editor coordinates, since the mouse events are sent
    // to the editor.
    const juce::Point<float> inside = card.getCentre().translated(0.0f, -60.0f), outside{15.0f, 15.0f};
    drag(editor, inside, outside);
    EXPECT_TRUE(about.isVisible());
    drag(editor, outside, inside);
    EXPECT_TRUE(about.isVisible());
    // A click on a control under the backdrop reaches the backdrop only, and closes it.
    const int serial = h.processor.soundSerial.load();
    const auto inspire = centreOf(editor, EditorProbe::button(editor, "Inspire"));
    mouse(editor, inspire, true);
    mouse(editor, inspire, false);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(h.processor.soundSerial.load(), serial);
    // Closing gives the focus back to the button that opens About.
    EXPECT_TRUE(about.button().hasKeyboardFocus(false));

    about.open();
    editor.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(about.isVisible());
    about.open();
    mouse(editor, centreOf(editor, close), false);
    mouse(editor, centreOf(editor, close), true);
    mouse(editor, centreOf(editor, close), false);
    EXPECT_FALSE(about.isVisible());
}

TEST(About, TabStaysInsideTheCard)
{
    clearUserFolders();
    EditorHarness h;
    auto& about = EditorProbe::about(*h.editor);
    about.open();
    std::set<juce::Component*> reached;
    // Eight steps over three stops go round more than twice, so focus has to wrap at the end of
    // the card. The set counts each stop once.
    for (int i = 0; i < 8; ++i)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(about.isParentOf(focused)) << focused->getName();
        reached.insert(focused);
        focused->moveKeyboardFocusToSibling(true);
    }
    EXPECT_EQ(reached.size(), 3u) << "two links and CLOSE";
}

TEST(About, CardStaysCentredInASmallEditor)
{
    corvane::InstrumentAbout about(NimbraEditor::Skin::aqua, "Space Ambient Synthesizer");
    about.setBounds(0, 0, 300, 200);
    // The 430 by 275 card is larger than the 300 by 200 overlay, so centring gives negative
    // origins: (300 - 430) / 2 = -65, and (200 - 275) / 2 = -37.5, which becomes -37.
    EXPECT_EQ(about.card(), juce::Rectangle<int>(-65, -37, 430, 275));
    // The image starts out transparent, so an opaque pixel in the middle must come from painting
    // the card.
    juce::Image image(juce::Image::ARGB, 300, 200, true);
    juce::Graphics g(image);
    about.paintEntireComponent(g, false);
    EXPECT_TRUE(image.getPixelAt(150, 100).isOpaque());
}

TEST(About, AnotherInstanceStaysUsableWhileOneShowsAbout)
{
    clearUserFolders();
    EditorHarness first, second;
    EditorProbe::about(*first.editor).open();
    ASSERT_TRUE(EditorProbe::about(*first.editor).isVisible());
    auto& inspire = EditorProbe::button(*second.editor, "Inspire");
    EXPECT_FALSE(inspire.isCurrentlyBlockedByAnotherModalComponent());
    // The serial has to rise after the click, because a button that merely reports itself
    // unblocked might still not respond.
    const int serial = second.processor.soundSerial.load();
    const auto at = centreOf(*second.editor, inspire);
    mouse(*second.editor, at, true);
    mouse(*second.editor, at, false);
    EXPECT_GT(second.processor.soundSerial.load(), serial);
    EXPECT_TRUE(EditorProbe::about(*first.editor).isVisible());
}
