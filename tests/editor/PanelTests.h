#pragma once

// Shared rig for the panel tests: a prepared processor driven through processBlock, a real
// desktop window holding the panel under test, mouse events through the window's peer as
// the windowing system delivers them, host-gesture counting and the framework's own file
// chooser answered like a user would.

#include "Editor/FileDialog.h"
#include "Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <set>

namespace juce
{
// The framework's own message pump; modal loops are compiled out, so tests step it themselves.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace panels
{

// A bare virtual X server has no window manager, so the protocol atoms the framework looks up
// (but does not create) do not exist and its first window dies of a BadAtom error. Interning
// them before the framework connects gives it the server a desktop session would. The
// connection stays open, held here: the server forgets its atoms when its last client leaves.
inline void* internWindowManagerAtoms()
{
    auto* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return nullptr;
    using Open = void* (*)(const char*);
    using Intern = unsigned long (*)(void*, const char*, int);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
    void* display = open != nullptr ? open(nullptr) : nullptr;
    if (display == nullptr || intern == nullptr)
        return nullptr;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE"})
        intern(display, name, 0);
    return display;
}
inline void* windowManagerConnection = internWindowManagerAtoms();

// Runs the message loop for a while: timers, async updates and modal callbacks.
inline void pump(int milliseconds = 30)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Runs the message loop until done() holds or the time is up; false on time-out.
inline bool waitFor(const std::function<bool()>& done, int timeoutMilliseconds = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Points the user's folders at a fresh temporary home for the life of the test.
struct TemporaryHome
{
    juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("nimbra-panels-" + juce::Uuid().toString());
    juce::String previous = juce::SystemStats::getEnvironmentVariable("HOME", {});

    TemporaryHome()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }
    juce::File user(const juce::String& path) const
    {
        return home.getChildFile(".config").getChildFile(path);
    }
};

// Counts every host gesture and value change of the processor's parameters.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    explicit Gestures(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~Gestures() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    void parameterValueChanged(int index, float) override { changed.insert(index); }
    void parameterGestureChanged(int index, bool starting) override { (starting ? begun : ended)[index]++; }

    int open() const
    {
        int count = 0;
        for (const auto& [index, n] : begun)
            count += n - (ended.count(index) != 0 ? ended.at(index) : 0);
        return count;
    }
    int index(const juce::String& id) const
    {
        const auto& all = processor.getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[i]); p != nullptr && p->paramID == id)
                return i;
        return -1;
    }
    void clear()
    {
        begun.clear();
        ended.clear();
        changed.clear();
    }

    juce::AudioProcessor& processor;
    std::map<int, int> begun, ended;
    std::set<int> changed;
};

// A prepared processor with a stereo buffer, run block by block as a host would.
struct Rig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;

    TemporaryHome home;
    NimbraProcessor processor;
    nimbra::ui::FileDialog dialogs; // the panels' dialogs, as the editor hands them its own
    juce::AudioBuffer<float> audio{2, block};
    juce::MidiBuffer midi;

    Rig()
    {
        processor.setPlayConfigDetails(0, 2, rate, block);
        processor.prepareToPlay(rate, block);
    }

    void run(int blocks = 1, const juce::MidiBuffer& events = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                midi.addEvents(events, 0, block, 0);
            processor.processBlock(audio, midi);
        }
    }

    // Keys of voices still held (not releasing), per trigger slot.
    std::multiset<int> heldKeys(int slot = -1) const
    {
        std::multiset<int> keys;
        for (int i = 0; i < nimbra::Engine::maxVoices; ++i)
            if (const auto v = processor.engine.voice(i);
                v.active && v.held && !v.releasing && (slot < 0 || v.triggerSlot == slot))
                keys.insert(v.key);
        return keys;
    }

    void setPlain(const juce::String& id, float value)
    {
        auto* parameter = processor.tree.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    float plain(const juce::String& id) const { return processor.tree.getRawParameterValue(id)->load(); }
};

inline std::multiset<int> keysOf(discovery::KeySet set)
{
    std::multiset<int> keys;
    for (int k = 0; k < 128; ++k)
        if (set.has(k))
            keys.insert(k);
    return keys;
}

// A top-level window on the (virtual) desktop holding one component at the origin.
template <typename Content>
struct Window : juce::Component
{
    template <typename... Args>
    explicit Window(int width, int height, Args&&... args) : content(std::forward<Args>(args)...)
    {
        setOpaque(true);
        addAndMakeVisible(content);
        content.setBounds(0, 0, width, height);
        setBounds(40, 40, width, height);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
        pump(20);
    }
    ~Window() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    Content content;
};

// Mouse events through the window's peer, the path the windowing system's events take.
struct Mouse
{
    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();

    void send(const juce::Component& target, juce::Point<float> local, bool down, int gapMs = 30)
    {
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);
        time += gapMs;
        const auto mods =
            down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint(&target, local), mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }
    static juce::Point<float> centre(const juce::Component& c)
    {
        return c.getLocalBounds().getCentre().toFloat();
    }
    void move(const juce::Component& c, juce::Point<float> p) { send(c, p, false); }
    void down(const juce::Component& c, juce::Point<float> p)
    {
        send(c, p, false);
        send(c, p, true);
    }
    void drag(const juce::Component& c, juce::Point<float> p) { send(c, p, true); }
    void up(const juce::Component& c, juce::Point<float> p) { send(c, p, false); }
    void click(const juce::Component& c)
    {
        down(c, centre(c));
        up(c, centre(c));
    }
    void doubleClick(const juce::Component& c)
    {
        const auto p = centre(c);
        send(c, p, false, 400);
        send(c, p, true, 10);
        send(c, p, false, 10);
        send(c, p, true, 10);
        send(c, p, false, 10);
        time += 1000; // the next click starts a new count
    }
};

template <typename Type>
Type* findChild(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child);
            typed != nullptr && (name.isEmpty() || child->getName() == name))
            return typed;
        if (auto* deeper = findChild<Type>(*child, name))
            return deeper;
    }
    return nullptr;
}

inline juce::TextButton* findButton(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* deeper = findButton(*child, text))
            return deeper;
    }
    return nullptr;
}

// What a screen reader calls a control: its title, or a button's text (the framework's
// fallback). A combo box's own fallback is the item it shows, which says nothing of what the
// box is for, so it does not count.
inline juce::String accessibleTitle(juce::Component& c)
{
    auto* handler = c.getAccessibilityHandler();
    if (handler == nullptr || c.getTitle().isNotEmpty() || dynamic_cast<juce::Button*>(&c) == nullptr)
        return handler != nullptr ? c.getTitle() : juce::String();
    return handler->getTitle();
}

// The Tab order of a component by name (a button without one by its text); a stop with no
// accessible title reads "untitled" followed by its name.
inline juce::StringArray focusOrder(juce::Component& root)
{
    juce::StringArray names;
    for (auto* c : juce::KeyboardFocusTraverser().getAllComponents(&root))
    {
        auto name = c->getName();
        if (auto* button = dynamic_cast<juce::Button*>(c); button != nullptr && name.isEmpty())
            name = button->getButtonText();
        names.add(accessibleTitle(*c).isEmpty() ? "untitled " + name : name);
    }
    return names;
}

// The framework's own chooser dialog, open on the desktop (no native dialog program exists here).
inline juce::FileChooserDialogBox* findChooser()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box =
                dynamic_cast<juce::FileChooserDialogBox*>(juce::Desktop::getInstance().getComponent(i)))
            return box;
    return nullptr;
}

inline juce::FileChooserDialogBox* openChooser()
{
    waitFor([] { return findChooser() != nullptr; });
    return findChooser();
}

// Types a name (or a full path) into the open chooser and confirms, or cancels it.
inline bool answerChooser(const juce::String& name, bool confirm = true)
{
    auto* box = openChooser();
    if (box == nullptr)
        return false;
    auto* browser = findChild<juce::FileBrowserComponent>(*box, {});
    if (browser == nullptr)
        return false;
    if (confirm)
        browser->setFileName(name);
    auto* button = findButton(*box, confirm ? browser->getActionVerb() : juce::String("Cancel"));
    if (button == nullptr)
        return false;
    button->triggerClick();
    const bool closed = waitFor([] { return findChooser() == nullptr; });
    pump(30); // the chooser's result callback
    return closed;
}

// Paints a component alone and reads one pixel.
inline juce::Colour pixel(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(juce::roundToInt(x), juce::roundToInt(y));
}

} // namespace panels
