/* A JACK client that plays one note into another client's MIDI input: it connects its output to
 * PORT, sends a note-on for NOTE (velocity 100, channel 1), holds it for SECONDS, then sends the
 * note-off.
 *   jacknote PORT NOTE SECONDS
 * Exit code: 0 played, 1 no server or no such port, 2 a wrong argument. */
#include <jack/jack.h>
#include <jack/midiport.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t* output;
static volatile int note = -1;
static volatile int pending; /* 0x90 or 0x80 while a message waits for the next cycle */

static int process(jack_nframes_t count, void* unused)
{
    (void)unused;
    void* buffer = jack_port_get_buffer(output, count);
    jack_midi_clear_buffer(buffer);
    if (pending != 0)
    {
        jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, 3);
        if (data != NULL)
        {
            data[0] = (jack_midi_data_t)pending;
            data[1] = (jack_midi_data_t)note;
            data[2] = pending == 0x90 ? 100 : 0;
            pending = 0;
        }
    }
    return 0;
}

static void send(int status)
{
    pending = status;
    while (pending != 0)
        usleep(1000);
}

int main(int argc, char** argv)
{
    if (argc != 4 || atoi(argv[2]) < 0 || atoi(argv[2]) > 127 || atof(argv[3]) <= 0.0)
    {
        fprintf(stderr, "usage: jacknote PORT NOTE SECONDS\n");
        return 2;
    }
    jack_client_t* client = jack_client_open("nimbra-note", JackNoStartServer, NULL);
    if (client == NULL)
    {
        fprintf(stderr, "jacknote: no JACK server\n");
        return 1;
    }
    note = atoi(argv[2]);
    output = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, NULL);
    if (output == NULL || jack_activate(client) != 0 ||
        jack_connect(client, jack_port_name(output), argv[1]) != 0)
    {
        fprintf(stderr, "jacknote: cannot connect to %s\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    send(0x90);
    usleep((useconds_t)(atof(argv[3]) * 1e6));
    send(0x80);
    jack_client_close(client);
    return 0;
}
