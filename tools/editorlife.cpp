// Opens and closes the plug-in's editor through a built bundle the way a DAW does, while
// other threads render: the editor on a desktop window, the message loop running, and the
// editor driven by real X input into the plug-in's own window. Exit code 0 only when nothing
// failed; run it on an X display (the tests start it under xvfb-run).
//
//   editorlife [--cycles N] [--scenario NAME]... BUNDLE
//
// Scenarios (all when none is given):
//   cycles  N editors opened and closed while a held chord renders
//   pair    two instances with editors open at once, closed in either order
//   stall   the message thread stalled with the editor open; blocks must keep completing
//   latch   a chord pad latched on the "Chords" page, then the editor closed: silence follows
//   edit    edit mode on in the "Steps" page; closing it ends key capture
//   drag-cell, drag-dial, drag-flight
//           a drag on step 1's cell, on a dial or on the Flight pad, the editor closed mid-drag
// After every close, each change gesture the plug-in began has ended (the framework's LV2
// layer passes no gestures to its host, so there only the values are checked).
//
// This program's copy of the framework logs failed assertions and leaked objects even in an
// optimised build; its tests fail on "JUCE Assertion failure" and "Leaked objects detected".

#include "BundleDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, KeyPress ...) would shadow framework names, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float designWidth = 980.0f, designHeight = 660.0f;
constexpr float silentDb = -90.0f;

// ---------------------------------------------------------------------------------------------
// Outcome

class Report
{
public:
    void line(const juce::String& text) const { std::printf("%s\n", text.toRawUTF8()); }
    void check(bool ok, const juce::String& what)
    {
        if (ok)
            return;
        ++failures;
        line("FAIL: " + what);
    }
    int count() const { return failures; }

private:
    int failures = 0;
};

juce::String decibels(float db)
{
    return juce::String(db, 1) + " dBFS";
}

// Prints the framework's log, failed assertions among it, on stderr, where the tests look for
// them. One assertion is the framework LV2 host's own: it reads a bundle's scale-point labels as
// ASCII and asserts on each that is not (the scale names with accidentals); that one is only
// counted, and only while a bundle loads.
class Log : public juce::Logger
{
public:
    Log() { juce::Logger::setCurrentLogger(this); }
    ~Log() override { juce::Logger::setCurrentLogger(nullptr); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void loading(bool isLoading) { whileLoading = isLoading; }
    int asciiLabels() const { return labels.load(); }

    void logMessage(const juce::String& message) override
    {
        if (whileLoading.load() && message == "JUCE Assertion failure in juce_String.cpp:315")
            ++labels;
        else
            std::fprintf(stderr, "%s\n", message.toRawUTF8());
    }

private:
    std::atomic<bool> whileLoading{false};
    std::atomic<int> labels{0};
};

// ---------------------------------------------------------------------------------------------
// The message loop, run as a host's message thread runs it

void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    while (juce::Time::getMillisecondCounter() < end);
    // The framework's X embedding answers a configure event with a call posted for later that
    // holds a bare pointer to itself: leave nothing queued that a closing editor could outlive.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// Runs the loop until `done`; false when it took longer than the timeout.
bool pumpUntil(const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump(2);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Real X input, through the XTest extension

class Pointer
{
public:
    Pointer() : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            return;
        // The framework uses the window manager's atoms when it shows a window and fails with an
        // X error on a bare virtual server where no window manager created them. This
        // connection stays open, so the server keeps them.
        for (const char* atom :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom(display, atom, 0);
        int event = 0, error = 0, major = 0, minor = 0;
        testable = XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
        XSync(display, 0);
    }
    ~Pointer()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    bool usable() const { return display != nullptr && testable; }

    void moveTo(juce::Point<int> at)
    {
        XTestFakeMotionEvent(display, -1, at.x, at.y, 0);
        XSync(display, 0);
    }
    void press() { button(true); }
    void release() { button(false); }
    // Down and up where the pointer is, with the loop running between, as a hand clicks.
    void click(juce::Point<int> at)
    {
        moveTo(at);
        pump(15);
        press();
        pump(30);
        release();
        pump(40);
    }
    // Out of every window, where it hovers over nothing.
    void park() { moveTo({2500, 1550}); }

private:
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? 1 : 0, 0);
        XSync(display, 0);
    }

    Display* display;
    bool testable = false;
};

// ---------------------------------------------------------------------------------------------
// The bundle

std::unique_ptr<juce::AudioPluginFormat> makeFormat(bool lv2)
{
    if (lv2)
        return std::make_unique<juce::LV2PluginFormat>();
    return std::make_unique<juce::VST3PluginFormat>();
}

juce::HostedAudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance,
                                                   const juce::String& id)
{
    // The VST3 layer shows a 31-bit hash of the identifier, the LV2 host a URI ending in it.
    const auto hash = juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
    for (int i = 0; i < instance.getParameters().size(); ++i)
        if (auto* parameter = instance.getHostedParameter(i))
        {
            const auto hosted = parameter->getParameterID();
            if (hosted == hash || hosted.endsWith(":" + id))
                return parameter;
        }
    return nullptr;
}

// Counts the change gestures the plug-in reports, per hosted parameter.
class Gestures : public juce::AudioProcessorListener
{
public:
    explicit Gestures(juce::AudioPluginInstance& instanceIn)
        : instance(instanceIn), open(static_cast<size_t>(instance.getParameters().size()))
    {
        instance.addListener(this);
    }
    ~Gestures() override { instance.removeListener(this); }

    int begun() const { return begins.load(); }
    int ended() const { return ends.load(); }
    int leftOpen() const { return unended.load(); }
    // Counts what is still open as left open, so that the next check sees only its own.
    void settle()
    {
        for (auto& count : open)
            count.store(0);
        unended += begins.load() - ends.load() - unended.load();
    }
    // The names of the parameters whose gestures have not all ended.
    juce::String unfinished() const
    {
        juce::StringArray names;
        for (size_t i = 0; i < open.size(); ++i)
            if (open[i].load() != 0)
                names.add(instance.getParameters()[static_cast<int>(i)]->getName(64));
        return names.joinIntoString(", ");
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins;
        if (index >= 0 && static_cast<size_t>(index) < open.size())
            ++open[static_cast<size_t>(index)];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++ends;
        if (index >= 0 && static_cast<size_t>(index) < open.size())
            --open[static_cast<size_t>(index)];
    }

private:
    juce::AudioPluginInstance& instance;
    std::atomic<int> begins{0}, ends{0}, unended{0};
    std::vector<std::atomic<int>> open;
};

// ---------------------------------------------------------------------------------------------
// The render thread

// Calls processBlock continuously, at most `speed` times faster than real time (a host's audio
// thread renders ahead only so far), with a chord held on request and single keys played.
class Renderer
{
public:
    static constexpr int historyBlocks = 8192; // per-block peaks kept for the level checks
    static constexpr double speed = 8.0;

    explicit Renderer(juce::AudioPluginInstance& instanceIn)
        : instance(instanceIn),
          buffer(juce::jmax(1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                 blockSize)
    {
        midi.ensureSize(4096);
        thread = std::thread([this] { run(); });
    }
    ~Renderer()
    {
        running = false;
        thread.join();
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void hold(bool chord) { holding = chord; }
    // Note-on of `key` in the next block, its note-off in the one after.
    void play(int key) { pendingKey = key; }

    long blocks() const { return rendered.load(std::memory_order_acquire); }
    bool finite() const { return nonFinite.load() == 0; }
    // The loudest sample of the blocks first .. last - 1 (all rendered already).
    float peakDb(long first, long last) const
    {
        float peak = 0.0f;
        for (long block = juce::jmax(first, last - historyBlocks); block < last; ++block)
            peak = juce::jmax(peak, peaks[static_cast<size_t>(block % historyBlocks)].load());
        return juce::Decibels::gainToDecibels(peak, -200.0f);
    }
    // Runs the message loop until `count` more blocks have completed.
    bool await(long count, int timeoutMilliseconds = 20000) const
    {
        const long target = blocks() + count;
        return pumpUntil([this, target] { return blocks() >= target; }, timeoutMilliseconds);
    }

    static constexpr std::array<int, 3> heldChord{48, 55, 64};

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        bool sounding = false;
        int keyOff = -1;
        for (long block = 0; running; ++block)
        {
            const auto due = start + std::chrono::duration<double>(block * blockSize / sampleRate / speed);
            while (running && std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(500));

            midi.clear();
            if (const bool wanted = holding.load(); wanted != sounding)
            {
                for (const int key : heldChord)
                    midi.addEvent(wanted ? juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(96))
                                         : juce::MidiMessage::noteOff(1, key),
                                  0);
                sounding = wanted;
            }
            if (keyOff >= 0)
                midi.addEvent(juce::MidiMessage::noteOff(1, std::exchange(keyOff, -1)), 0);
            if (const int key = pendingKey.exchange(-1); key >= 0)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
                keyOff = key;
            }

            buffer.clear();
            instance.processBlock(buffer, midi);
            peaks[static_cast<size_t>(block % historyBlocks)] = blockPeak();
            rendered.store(block + 1, std::memory_order_release);
        }
    }

    float blockPeak()
    {
        float peak = 0.0f;
        for (int channel = 0; channel < instance.getTotalNumOutputChannels(); ++channel)
            for (const float *sample = buffer.getReadPointer(channel), *end = sample + blockSize;
                 sample != end; ++sample)
            {
                if (!std::isfinite(*sample))
                    ++nonFinite;
                else
                    peak = juce::jmax(peak, std::abs(*sample));
            }
        return peak;
    }

    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::array<std::atomic<float>, historyBlocks> peaks{};
    std::atomic<long> rendered{0};
    std::atomic<int> nonFinite{0};
    std::atomic<bool> running{true}, holding{false};
    std::atomic<int> pendingKey{-1};
    std::thread thread;
};

// ---------------------------------------------------------------------------------------------
// One hosted instance with its gesture count, its render thread and its editor window

class Window : public juce::DocumentWindow
{
public:
    Window(juce::AudioProcessorEditor* editor, juce::Point<int> at)
        : juce::DocumentWindow("Orindel RQ58 II", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar(false);
        setContentOwned(editor, true);
        setTopLeftPosition(at);
        setVisible(true);
    }
    ~Window() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

class Hosted
{
public:
    Hosted(juce::AudioPluginFormat& format, const juce::PluginDescription& description, juce::String& error)
        : instance(format.createInstanceFromDescription(description, sampleRate, blockSize, error))
    {
        if (instance == nullptr)
            return;
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
        gestures = std::make_unique<Gestures>(*instance);
    }
    ~Hosted()
    {
        window.reset();
        renderer.reset();
        gestures.reset();
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool valid() const { return instance != nullptr; }
    juce::AudioPluginInstance& plugin() { return *instance; }
    Gestures& gesture() { return *gestures; }
    Renderer& render() { return *renderer; }
    void startRendering() { renderer = std::make_unique<Renderer>(*instance); }

    bool open(juce::Point<int> at)
    {
        auto* editor = instance->createEditorIfNeeded();
        if (editor == nullptr)
            return false;
        window = std::make_unique<Window>(editor, at);
        return true;
    }
    void close() { window.reset(); }
    bool isOpen() const { return window != nullptr; }
    juce::Component* editor() const { return window != nullptr ? window->getContentComponent() : nullptr; }

    // Where a point of the plug-in's design space lies on the screen: the editor scales its
    // 980 x 660 design uniformly into its window, centred.
    juce::Point<int> screen(float x, float y) const
    {
        const auto* content = editor();
        const float w = static_cast<float>(content->getWidth()), h = static_cast<float>(content->getHeight());
        const float scale = juce::jmin(w / designWidth, h / designHeight);
        const auto origin = content->getScreenPosition().toFloat();
        const auto at = origin + juce::Point<float>((w - designWidth * scale) / 2.0f + scale * x,
                                                    (h - designHeight * scale) / 2.0f + scale * y);
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return (at * static_cast<float>(display != nullptr ? display->scale : 1.0)).roundToInt();
    }

    float value(const juce::String& id)
    {
        auto* parameter = findParameter(*instance, id);
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }
    void set(const juce::String& id, float normalised)
    {
        if (auto* parameter = findParameter(*instance, id))
            parameter->setValueNotifyingHost(normalised);
    }

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<Gestures> gestures;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Window> window;
};

struct Bundle
{
    juce::File folder;
    Log& log;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;

    bool isLv2() const { return folder.hasFileExtension("lv2"); }
    juce::String name() const { return isLv2() ? "LV2" : "VST3"; }
    std::unique_ptr<Hosted> load(Report& report) const
    {
        juce::String error;
        log.loading(true);
        auto hosted = std::make_unique<Hosted>(*format, *description, error);
        log.loading(false);
        report.check(hosted->valid(), "the plug-in could not be instantiated: " + error);
        return hosted->valid() ? std::move(hosted) : nullptr;
    }
};

constexpr juce::Point<int> firstWindow{20, 20}, secondWindow{1260, 20};

// Each close must leave every gesture ended (where the host sees gestures at all).
void checkGestures(Hosted& hosted, Report& report, const juce::String& when)
{
    auto& gestures = hosted.gesture();
    const int open = gestures.begun() - gestures.ended() - gestures.leftOpen();
    report.check(open == 0, when + ": " + juce::String(open) + " change gestures still open after the " +
                                "editor closed (" + gestures.unfinished() + ")");
    gestures.settle();
}

juce::String gestureFigures(Hosted& hosted, const Bundle& bundle)
{
    if (bundle.isLv2())
        return "no gestures (the framework's LV2 layer passes none to its host)";
    const auto& gestures = hosted.gesture();
    return juce::String(gestures.begun()) + " gestures begun, " + juce::String(gestures.ended()) + " ended";
}

// ---------------------------------------------------------------------------------------------
// Scenarios

void cycles(const Bundle& bundle, int count, Report& report)
{
    auto hosted = bundle.load(report);
    if (hosted == nullptr)
        return;
    hosted->startRendering();
    hosted->render().hold(true);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int opened = 0;
    for (int cycle = 0; cycle < count; ++cycle)
    {
        if (!hosted->open(firstWindow))
        {
            report.check(false, "cycle " + juce::String(cycle) + ": the plug-in made no editor");
            break;
        }
        ++opened;
        // From closing before the first paint to several timer ticks of the editor's 12 Hz.
        pump(std::array<int, 4>{0, 30, 60, 100}[static_cast<size_t>(cycle % 4)]);
        hosted->close();
        report.check(hosted->plugin().getActiveEditor() == nullptr,
                     "cycle " + juce::String(cycle) + ": the instance still has an active editor");
        checkGestures(*hosted, report, "cycle " + juce::String(cycle));
    }
    const long blocks = hosted->render().blocks();
    const float peak = hosted->render().peakDb(juce::jmax(0L, blocks - Renderer::historyBlocks), blocks);
    report.check(hosted->render().finite(), "the output was not finite");
    report.check(peak > -60.0f, "the held chord was not heard: peak " + decibels(peak));
    report.line("cycles: " + juce::String(opened) + " editors opened and closed in " +
                juce::String((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s while " +
                juce::String(blocks) + " blocks rendered (peak " + decibels(peak) + ", all finite: " +
                (hosted->render().finite() ? "yes" : "no") + "), " + gestureFigures(*hosted, bundle));
}

void pair(const Bundle& bundle, int count, Report& report)
{
    auto first = bundle.load(report);
    auto second = bundle.load(report);
    if (first == nullptr || second == nullptr)
        return;
    for (auto* hosted : {first.get(), second.get()})
    {
        hosted->startRendering();
        hosted->render().hold(true);
    }
    for (int cycle = 0; cycle < count; ++cycle)
    {
        bool opened = first->open(firstWindow);
        opened = opened && second->open(secondWindow);
        report.check(opened, "cycle " + juce::String(cycle) + ": two editors could not be opened at once");
        pump(50);
        // Either order of closing: the first opened first, or the last opened first.
        auto& closedFirst = cycle % 2 == 0 ? *first : *second;
        auto& closedLast = cycle % 2 == 0 ? *second : *first;
        closedFirst.close();
        pump(20);
        closedLast.close();
        for (auto* hosted : {first.get(), second.get()})
            checkGestures(*hosted, report, "pair cycle " + juce::String(cycle));
        if (!opened)
            break;
    }
    for (auto* hosted : {first.get(), second.get()})
    {
        const long blocks = hosted->render().blocks();
        report.check(hosted->render().finite(), "an instance's output was not finite");
        report.check(hosted->render().peakDb(juce::jmax(0L, blocks - 100), blocks) > -60.0f,
                     "an instance's held chord was not heard");
    }
    report.line("pair: " + juce::String(count) + " cycles of two editors, closed in both orders, " +
                juce::String(first->render().blocks()) + " and " + juce::String(second->render().blocks()) +
                " blocks rendered");
}

void stall(const Bundle& bundle, int count, Report& report)
{
    constexpr int stallMilliseconds = 300;
    // A render thread blocked by the message thread completes none; real time is 28.
    constexpr long fewestBlocks = 10;
    auto hosted = bundle.load(report);
    if (hosted == nullptr)
        return;
    hosted->startRendering();
    hosted->render().hold(true);
    long fewest = std::numeric_limits<long>::max(), most = 0;
    for (int cycle = 0; cycle < count; ++cycle)
    {
        report.check(hosted->open(firstWindow), "the plug-in made no editor");
        pump(80);
        const long before = hosted->render().blocks();
        juce::Thread::sleep(stallMilliseconds);
        const long during = hosted->render().blocks() - before;
        pump(40);
        hosted->close();
        fewest = juce::jmin(fewest, during);
        most = juce::jmax(most, during);
        report.check(during >= fewestBlocks, "only " + juce::String(during) + " blocks completed while the " +
                                                 "message thread stalled for " +
                                                 juce::String(stallMilliseconds) + " ms");
        checkGestures(*hosted, report, "stall " + juce::String(cycle));
    }
    report.check(hosted->render().finite(), "the output was not finite");
    report.line("stall: " + juce::String(count) + " stalls of " + juce::String(stallMilliseconds) +
                " ms with the editor open, " + juce::String(fewest) + " to " + juce::String(most) +
                " blocks completed during each (" +
                juce::String(stallMilliseconds * sampleRate / 1000.0 / blockSize, 1) +
                " in real time, render paced at " + juce::String(Renderer::speed, 0) + "x)");
}

// A short, dry sound: arrival and departure at their shortest, no echo or diffuse space, so
// that a released note falls to silence within a fraction of a second.
void makeDry(Hosted& hosted)
{
    // The LV2 instance announces its running values when it is prepared; a value set before the
    // host has taken them in can be overwritten by what it heard.
    hosted.render().await(16);
    for (const auto* id : {"rise", "fall", "echo", "space", "roomMix", "chorusMix", "satMix", "flangerMix"})
        hosted.set(id, 0.0f);
    hosted.render().await(8);
}

bool silentAfterRelease(Hosted& hosted, float& lateDb)
{
    auto& render = hosted.render();
    const long from = render.blocks();
    if (!render.await(150)) // 1.6 s of audio
        return false;
    lateDb = render.peakDb(from + 100, from + 150);
    return lateDb < silentDb;
}

void latch(const Bundle& bundle, int count, Pointer& pointer, Report& report)
{
    auto hosted = bundle.load(report);
    if (hosted == nullptr)
        return;
    hosted->startRendering();
    makeDry(*hosted);
    float loudest = -200.0f, latchedQuietest = 0.0f;
    for (int cycle = 0; cycle < count; ++cycle)
    {
        const auto where = "latch cycle " + juce::String(cycle);
        pointer.park();
        report.check(hosted->open(firstWindow), "the plug-in made no editor");
        pump(100);
        pointer.click(hosted->screen(423.0f, 258.0f)); // the "Chords" tab
        pointer.click(hosted->screen(256.5f, 423.0f)); // "Latch"
        pointer.click(hosted->screen(84.5f + 115.0f * static_cast<float>(cycle % 8), 484.5f)); // a pad
        pointer.park();
        pump(30);
        auto& render = hosted->render();
        const long released = render.blocks();
        render.await(60);
        // Well past the departure: only a latched pad still sounds.
        const float latched = render.peakDb(released + 40, released + 60);
        latchedQuietest = juce::jmin(latchedQuietest, latched);
        report.check(latched > -50.0f,
                     where + ": the pad did not keep sounding after the click (" + decibels(latched) + ")");
        hosted->close();
        float late = 0.0f;
        report.check(silentAfterRelease(*hosted, late),
                     where + ": still sounding after the editor closed (" + decibels(late) + " late)");
        loudest = juce::jmax(loudest, late);
        checkGestures(*hosted, report, where);
    }
    report.check(hosted->render().finite(), "the output was not finite");
    report.line("latch: " + juce::String(count) + " pads latched (quietest " + decibels(latchedQuietest) +
                " after release), editor closed: at most " + decibels(loudest) + " from 1.1 s after, " +
                gestureFigures(*hosted, bundle));
}

void edit(const Bundle& bundle, int count, Pointer& pointer, Report& report)
{
    auto hosted = bundle.load(report);
    if (hosted == nullptr)
        return;
    hosted->startRendering();
    makeDry(*hosted);
    // Step 1's pitch starts at its lowest, which no played key near the root gives.
    const auto lowest = [&hosted] { return hosted->value("step1pitch") == 0.0f; };
    hosted->set("step1pitch", 0.0f);
    hosted->render().await(4);
    int captured = 0;
    for (int cycle = 0; cycle <= count; ++cycle)
    {
        const auto where = "edit cycle " + juce::String(cycle);
        pointer.park();
        report.check(hosted->open(firstWindow), "the plug-in made no editor");
        pump(100);
        // A key played after the last editor closed must not have been kept for this one.
        report.check(lowest(), where + ": a key played with no editor open reached step 1");
        if (cycle == count)
            break;
        pointer.click(hosted->screen(542.0f, 258.0f)); // the "Steps" tab
        pointer.click(hosted->screen(512.0f, 502.0f)); // "Edit mode"
        pointer.park();
        hosted->render().play(62 + cycle % 5);
        const bool changed = pumpUntil([&] { return !lowest(); }, 2000);
        captured += changed ? 1 : 0;
        report.check(changed, where + ": the key played in edit mode did not reach step 1");
        hosted->close();
        hosted->set("step1pitch", 0.0f);
        hosted->render().await(4);
        hosted->render().play(64);
        hosted->render().await(10);
        pump(60);
        report.check(lowest(), where + ": a key played after closing reached step 1");
        checkGestures(*hosted, report, where);
    }
    hosted->close();
    report.line("edit: " + juce::String(captured) + " of " + juce::String(count) +
                " keys captured in edit mode, none after closing, " + gestureFigures(*hosted, bundle));
}

struct DragTarget
{
    const char* scenario;
    const char* name;
    int tab; // the page to open first, -1 for the page the editor opens with
    float x, y;
    std::array<const char*, 2> parameters; // what the drag changes; one is enough
};

// Step 1's cell on the "Steps" page, dial 0 (Foundation) on "Layers", and the Flight pad.
constexpr std::array<DragTarget, 3> dragTargets{
    {{"drag-cell", "step cell", 4, 56.0f, 358.5f, {"step1velocity", ""}},
     {"drag-dial", "dial", -1, 79.0f, 430.0f, {"foundation", ""}},
     {"drag-flight", "Flight pad", -1, 819.0f, 144.0f, {"spectrum", "drift"}}}};

void drag(const Bundle& bundle, const DragTarget& target, int count, Pointer& pointer, Report& report)
{
    auto hosted = bundle.load(report);
    if (hosted == nullptr)
        return;
    hosted->startRendering();
    constexpr std::array<float, 5> tabX{66.0f, 185.0f, 304.0f, 423.0f, 542.0f};
    const auto changed = [&hosted, &target]
    {
        return std::any_of(target.parameters.begin(), target.parameters.end(),
                           [&hosted](const char* id) { return *id != 0 && hosted->value(id) != 0.5f; });
    };
    int moved = 0;
    for (int cycle = 0; cycle < count; ++cycle)
    {
        const auto where = juce::String(target.name) + " drag " + juce::String(cycle);
        for (const auto* id : target.parameters)
            if (*id != 0)
                hosted->set(id, 0.5f);
        hosted->render().await(4);
        pointer.park();
        report.check(hosted->open(firstWindow), "the plug-in made no editor");
        pump(100);
        // The plug-in's framework never saw the last drag's button go up, as that happened after
        // its window was gone, and would take the next press for part of that drag: a click on
        // the banner's empty side lets it see a release first.
        pointer.click(hosted->screen(600.0f, 200.0f));
        if (target.tab >= 0)
            pointer.click(hosted->screen(tabX[static_cast<size_t>(target.tab)], 258.0f));
        const auto start = hosted->screen(target.x, target.y);
        pointer.moveTo(start);
        pump(15);
        pointer.press();
        pump(30);
        for (int step = 1; step <= 6; ++step)
        {
            pointer.moveTo(start + juce::Point<int>(step * 2, -step * 5));
            pump(15);
        }
        pump(40);
        moved += changed() ? 1 : 0;
        report.check(changed(), where + ": the drag changed nothing");
        // The window goes while the button is still down.
        hosted->close();
        pump(20);
        pointer.release();
        pointer.park();
        pump(30);
        checkGestures(*hosted, report, where);
    }
    report.check(hosted->render().finite(), "the output was not finite");
    report.line(juce::String(target.scenario) + ": " + juce::String(moved) + " of " + juce::String(count) +
                " " + target.name + " drags held open as the editor closed, " +
                gestureFigures(*hosted, bundle));
}

// ---------------------------------------------------------------------------------------------

int usage()
{
    std::printf("usage: editorlife [--cycles N] [--scenario NAME]... BUNDLE\n"
                "scenarios: cycles pair stall latch edit drag-cell drag-dial drag-flight\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The plug-in's editor scans the user's folders and the LV2 host reads ~/.lv2, where an
    // installed copy would shadow the bundle under test: the whole run has a home of its own.
    char pattern[] = "/tmp/editorlife-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    setenv("HOME", home, 1);

    int count = 200;
    juce::StringArray scenarios;
    juce::File folder;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        if (argument == "--cycles" && i + 1 < argc)
            count = juce::jmax(1, juce::String(argv[++i]).getIntValue());
        else if (argument == "--scenario" && i + 1 < argc)
            scenarios.add(argv[++i]);
        else if (argument.startsWith("-"))
            return usage();
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile(argument);
    }
    juce::StringArray known{"cycles", "pair", "stall", "latch", "edit"};
    for (const auto& target : dragTargets)
        known.add(target.scenario);
    if (scenarios.isEmpty())
        scenarios = known;
    for (const auto& scenario : scenarios)
        if (!known.contains(scenario))
            return usage();
    if (!folder.isDirectory())
        return usage();

    int failures = 0;
    {
        Pointer pointer; // before the framework connects: see its atoms
        juce::ScopedJuceInitialiser_GUI framework;
        Log log;
        Report report;
        Bundle bundle{folder, log, makeFormat(folder.hasFileExtension("lv2")), nullptr};
        bundle.description = describeBundle(*bundle.format, folder);
        report.line("== " + bundle.name() + ": " + folder.getFullPathName());
        report.check(pointer.usable(), "no X display with the XTest extension");
        report.check(bundle.description != nullptr, "no instrument found in the bundle");
        if (report.count() == 0)
        {
            // Input scenarios run fewer cycles: each waits for the audio to fall silent.
            const int inputCycles = juce::jmax(1, count / 10);
            for (const auto& scenario : scenarios)
            {
                if (scenario == "cycles")
                    cycles(bundle, count, report);
                else if (scenario == "pair")
                    pair(bundle, juce::jmax(2, count / 4), report);
                else if (scenario == "stall")
                    stall(bundle, 5, report);
                else if (scenario == "latch")
                    latch(bundle, inputCycles, pointer, report);
                else if (scenario == "edit")
                    edit(bundle, inputCycles, pointer, report);
                else
                    for (const auto& target : dragTargets)
                        if (scenario == target.scenario)
                            drag(bundle, target, inputCycles, pointer, report);
            }
        }
        if (log.asciiLabels() > 0)
            report.line("note: the LV2 host read " + juce::String(log.asciiLabels()) +
                        " non-ASCII scale-point labels as ASCII while loading");
        report.line(bundle.name() +
                    (report.count() == 0 ? ": OK" : ": " + juce::String(report.count()) + " failures"));
        failures = report.count();
    }
    juce::File(home).deleteRecursively();
    return failures == 0 ? 0 : 1;
}
