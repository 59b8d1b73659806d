#include "EditorFixture.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
// The application-data folder is below $HOME on Linux: every test runs in a temporary home,
// so no real favourites or sounds are read or written.
std::string makeHome()
{
    char pattern[] = "/tmp/nimbra-editor-tests-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string home = made != nullptr ? made : "/tmp/nimbra-editor-tests";
    setenv("HOME", home.c_str(), 1);
    return home;
}

const std::string home = makeHome();

// JUCE 7 uses the window manager's atoms (WM_STATE, WM_PROTOCOLS ...) when a window is shown
// and fails with an X error when no window manager ever created them, as on a bare virtual
// server. Creating them before the framework connects (over a connection kept open, so the
// server keeps them) stands in for the window manager.
void* windowManagerStandIn = nullptr; // the open connection, reachable for the leak checker

bool createWindowManagerAtom()
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr || std::getenv("DISPLAY") == nullptr)
        return false;
    using Open = void* (*)(const char*);
    using Intern = unsigned long (*)(void*, const char*, int);
    using Sync = int (*)(void*, int);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    void* display = windowManagerStandIn = open != nullptr ? open(nullptr) : nullptr;
    if (display == nullptr || intern == nullptr || sync == nullptr)
        return false;
    for (const char* atom :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        intern(display, atom, 0);
    sync(display, 0);
    return true;
}

const bool windowManagerAtom = createWindowManagerAtom();

struct RemoveHome : ::testing::Environment
{
    void TearDown() override { juce::File(home).deleteRecursively(); }
};
const auto* removal = ::testing::AddGlobalTestEnvironment(new RemoveHome);
} // namespace

juce::File testHome()
{
    return juce::File(home);
}

void clearUserFolders()
{
    const auto config = testHome().getChildFile(".config");
    config.setReadOnly(false, true);
    config.deleteRecursively();
    config.createDirectory();
}

juce::TextButton& EditorProbe::button(NimbraEditor& e, const juce::String& text)
{
    for (auto* b :
         {&e.browseButton, &e.starButton, &e.aButton, &e.bButton, &e.copyButton, &e.previousButton,
          &e.nextButton, &e.openButton, &e.saveButton, &e.inspireButton, &e.evolveButton, &e.undoButton})
        if (b->getButtonText() == text || b->getComponentID() == text)
            return *b;
    ADD_FAILURE() << "no button " << text;
    return e.browseButton;
}

EditorHarness::EditorHarness(bool onDesktop) : editor(std::make_unique<NimbraEditor>(processor))
{
    if (onDesktop)
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
}

EditorHarness::~EditorHarness()
{
    editor.reset();
}

juce::Image EditorHarness::render(float scale)
{
    return editor->createComponentSnapshot(editor->getLocalBounds(), true, scale);
}

void EditorHarness::resize(int width, int height)
{
    editor->setSize(width, height);
}

std::vector<juce::Component*> visibleControls(juce::Component& parent)
{
    std::vector<juce::Component*> found;
    for (auto* child : parent.getChildren())
        if (child->isVisible())
            found.push_back(child);
    return found;
}

juce::Rectangle<float> windowBounds(juce::Component& editor, juce::Component& child)
{
    return editor.getLocalArea(&child, child.getLocalBounds().toFloat());
}

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

juce::Colour pixelAt(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(juce::roundToInt(x), juce::roundToInt(y));
}
