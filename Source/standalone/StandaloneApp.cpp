// The Standalone application: the framework's window around the plug-in, with a notice in its
// title bar for as long as no audio output is open, saying why and how to get sound, and MIDI
// from JACK while JACK is the audio device.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <memory>

// After the modules it is written against, as the framework's own application includes it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "JackMidiInput.h"

namespace
{

// Why no output runs, in a user's words; empty while one does.
juce::String missingOutput(juce::AudioDeviceManager& devices)
{
    // The tests run from the best case down: an active output channel gives the empty string that
    // Window::update() reads as "no notice", then comes a device without one, then no device at
    // all.
    const auto* device = devices.getCurrentAudioDevice();
    if (device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0)
        return {};
    const auto type = devices.getCurrentAudioDeviceType();
    if (device != nullptr)
        return "the output device \"" + device->getName() + "\" has no output channel switched on";
    const auto* types = devices.getCurrentDeviceTypeObject();
    // The argument false asks for output names. With type "ALSA" and no names the result is "no
    // ALSA output device was found"; with names but no current device it falls through to "could
    // be opened".
    if (types == nullptr || types->getDeviceNames(false).isEmpty())
        return type.isEmpty() ? juce::String("no audio system is available")
                              : "no " + type + " output device was found";
    return "no " + type + " output device could be opened";
}

const char* const howToFix = "Open Options > Audio/MIDI Settings and choose an output. With a JACK server "
                             "or PipeWire's JACK running, choose the audio device type JACK; with ALSA, "
                             "choose a device that no other program holds (a running JACK server holds "
                             "its sound card, so choose JACK then).";

// Adds a title bar button to the framework's window and keeps it in step with the device manager:
// each change message leads to update(), which shows, rewords or hides it. It also owns the JACK
// MIDI input, which follows the same device manager.
class Window : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    // The final false leaves the settings with the caller; here they belong to App's properties,
    // which must outlive the window.
    Window(const juce::String& title, juce::PropertySet* settings)
        : StandaloneFilterWindow(title,
                                 juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                                     juce::ResizableWindow::backgroundColourId),
                                 settings, false)
    {
        notice.setColour(juce::TextButton::buttonColourId, juce::Colour(0xffb3261e));
        notice.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        notice.onClick = [this] { pluginHolder->showAudioSettingsDialog(); };
        // Called through Component to put the button on the window itself, as ResizableWindow
        // expects children to go into its content component. It starts hidden and update() decides
        // when it shows.
        Component::addChildComponent(notice);
        pluginHolder->deviceManager.addChangeListener(this);
        update();
    }

    // The base class still holds pluginHolder while this body runs, so the listener can be removed
    // before the device manager goes.
    ~Window() override { pluginHolder->deviceManager.removeChangeListener(this); }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        // Right of the Options button, left of the window buttons.
        const int left = 76, right = 80;
        // At a width of 400 the notice gets 400 - 76 - 80 = 244 pixels; below 156 the difference
        // turns negative and jmax holds it at 0.
        notice.setBounds(left, 4, juce::jmax(0, getWidth() - left - right), getTitleBarHeight() - 6);
    }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { update(); }

    void update()
    {
        const auto reason = missingOutput(pluginHolder->deviceManager);
        // Device changes that leave the reason as it was end here, so the terminal line is not
        // printed again for each of them. As shownReason starts empty, a start with a working
        // output ends here too, with the notice still hidden.
        if (reason == shownReason)
            return;
        shownReason = reason;
        notice.setVisible(reason.isNotEmpty());
        if (reason.isEmpty())
            return;
        notice.setButtonText("No audio output: " + reason + ". Click to choose one.");
        notice.setTooltip(juce::String("No audio output: ") + reason + ". " + howToFix);
        // The same words for a user who started it from a terminal.
        std::fprintf(stderr, "%s: no audio output: %s. %s\n", JucePlugin_Name, reason.toRawUTF8(), howToFix);
    }

    juce::TextButton notice;
    juce::String shownReason;
    // Takes references into pluginHolder, which the base class has built by now and which is
    // destroyed only after this member.
    JackMidiInput jackMidi{pluginHolder->deviceManager, pluginHolder->player.getMidiMessageCollector(),
                           juce::String(JucePlugin_Name) + " MIDI"};
};

class App : public juce::JUCEApplication
{
public:
    App()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // Has to come before initialise(), which asks for the user settings. The folder name
        // begins with "~" and so counts as a full path, giving a file named after the application
        // with the suffix ".settings" in ~/.config.
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        window = std::make_unique<Window>(getApplicationName(), properties.getUserSettings());
        window->setVisible(true);
    }

    void shutdown() override
    {
        // The window goes first because it holds a pointer to the settings; what it has put there
        // by then is included in the save.
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // This only puts the plug-in's state into the settings; shutdown() writes them to disk.
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        // True means a dialog was open and has been told to close, which needs the message loop to
        // run. The quit is therefore tried again after 100 ms, until no modal component is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            // The application is looked up afresh, as it may have
                                            // gone by the time the delay ends.
                                            if (auto* app = JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<Window> window;
};

} // namespace

// The framework's start-up code calls this to get the application object and takes ownership of
// it.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new App();
}
