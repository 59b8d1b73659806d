/*
 * Passes MIDI from a JACK port to a collector for as long as the device manager's current device
 * is an open one of type "JACK". JackMidiInput listens for device changes and creates or drops its
 * Client accordingly. The Client looks up the JACK functions at run time, opens its own connection
 * and registers the port, and from activation on JACK calls process() once a cycle. If a setup
 * step fails, the Client object stays but does nothing.
 */
#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

namespace
{
// The JACK library as the framework's JACK device loads it: at run time, so that the Standalone
// starts where no JACK is installed.
struct Jack
{
    // Without the library dlopen gives null, each lookup below then gives null too, and complete()
    // reports false.
    Jack() : library(dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL)) {}
    ~Jack()
    {
        if (library != nullptr)
            dlclose(library);
    }
    Jack(const Jack&) = delete;
    Jack& operator=(const Jack&) = delete;

    template <typename Function>
    Function* find(const char* symbol) const
    {
        return library != nullptr ? reinterpret_cast<Function*>(dlsym(library, symbol)) : nullptr;
    }

    // Must stay ahead of the function pointers: members are initialised in order of declaration,
    // and each initialiser below calls find(), which reads this handle.
    void* library;
    decltype(&jack_client_open) clientOpen =
        find<std::remove_pointer_t<decltype(&jack_client_open)>>("jack_client_open");
    decltype(&jack_client_close) clientClose =
        find<std::remove_pointer_t<decltype(&jack_client_close)>>("jack_client_close");
    decltype(&jack_port_register) portRegister =
        find<std::remove_pointer_t<decltype(&jack_port_register)>>("jack_port_register");
    decltype(&jack_set_process_callback) setProcessCallback =
        find<std::remove_pointer_t<decltype(&jack_set_process_callback)>>("jack_set_process_callback");
    decltype(&jack_activate) activate =
        find<std::remove_pointer_t<decltype(&jack_activate)>>("jack_activate");
    decltype(&jack_deactivate) deactivate =
        find<std::remove_pointer_t<decltype(&jack_deactivate)>>("jack_deactivate");
    decltype(&jack_port_get_buffer) portBuffer =
        find<std::remove_pointer_t<decltype(&jack_port_get_buffer)>>("jack_port_get_buffer");
    decltype(&jack_midi_get_event_count) eventCount =
        find<std::remove_pointer_t<decltype(&jack_midi_get_event_count)>>("jack_midi_get_event_count");
    decltype(&jack_midi_event_get) eventGet =
        find<std::remove_pointer_t<decltype(&jack_midi_event_get)>>("jack_midi_event_get");
    decltype(&jack_get_sample_rate) sampleRate =
        find<std::remove_pointer_t<decltype(&jack_get_sample_rate)>>("jack_get_sample_rate");

    // One missing symbol rules out the whole client, so the code after this check calls the
    // pointers without testing them.
    bool complete() const
    {
        return clientOpen && clientClose && portRegister && setProcessCallback && activate && deactivate &&
               portBuffer && eventCount && eventGet && sampleRate;
    }
};
} // namespace

class JackMidiInput::Client
{
public:
    Client(const juce::String& name, juce::MidiMessageCollector& target) : collector(target)
    {
        if (!jack.complete())
            return;
        // With JackNoStartServer the call fails when no server runs, instead of launching one.
        client = jack.clientOpen(name.toRawUTF8(), JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        port = jack.portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        rate = jack.sampleRate(client);
        // The callback reads port and rate, so both are set before activation, after which it may
        // run at once.
        if (port == nullptr || rate == 0 || jack.setProcessCallback(client, process, this) != 0 ||
            jack.activate(client) != 0)
            close();
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    // Serves both a failed setup and the destructor; the null test makes a second call harmless.
    // Deactivating first ends the callbacks before the connection goes.
    void close()
    {
        if (client == nullptr)
            return;
        jack.deactivate(client);
        jack.clientClose(client);
        client = nullptr;
    }

    // Each event keeps its place in the cycle, counted from the time the cycle is handled.
    static int process(jack_nframes_t frames, void* self)
    {
        auto& input = *static_cast<Client*>(self);
        void* buffer = input.jack.portBuffer(input.port, frames);
        // The collector expects seconds on the millisecond counter's clock, hence the factor
        // 0.001. An event at frame 240 of a cycle at 48000 Hz is stamped 240 / 48000 = 0.005 s
        // after this moment.
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        const auto count = input.jack.eventCount(buffer);
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            if (input.jack.eventGet(&event, buffer, i) != 0 || event.size == 0 || event.size > 3)
                continue; // system exclusive and the like: nothing the instrument reads
            input.collector.addMessageToQueue(
                juce::MidiMessage(event.buffer, static_cast<int>(event.size),
                                  now + event.time / static_cast<double>(input.rate)));
        }
        return 0;
    }

    // Declared first and so destroyed last: the library is unloaded only after ~Client() has
    // closed the connection through it.
    Jack jack;
    juce::MidiMessageCollector& collector;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_nframes_t rate = 0;
};

JackMidiInput::JackMidiInput(juce::AudioDeviceManager& deviceManager, juce::MidiMessageCollector& target,
                             juce::String clientName)
    : devices(deviceManager), collector(target), name(std::move(clientName))
{
    devices.addChangeListener(this);
    // A device that is already open announces no change, so the present state is looked at once
    // here.
    update();
}

JackMidiInput::~JackMidiInput()
{
    devices.removeChangeListener(this);
}

void JackMidiInput::changeListenerCallback(juce::ChangeBroadcaster*)
{
    update();
}

// Change messages also arrive while JACK stays the device; the existing client is then kept, and
// with it the connections made to its port.
void JackMidiInput::update()
{
    auto* device = devices.getCurrentAudioDevice();
    const bool wanted = device != nullptr && device->isOpen() && device->getTypeName() == "JACK";
    if (!wanted)
        client.reset();
    else if (client == nullptr)
        client = std::make_unique<Client>(name, collector);
}
