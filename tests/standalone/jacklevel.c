/* A JACK client that measures what another client plays: it connects its two inputs to the
 * first two audio outputs of CLIENT, listens for SECONDS and prints their peak and RMS level.
 *   jacklevel CLIENT SECONDS
 * Exit code: 0 measured, 1 no server, no such client or no audio received, 2 a wrong argument. */
#include <jack/jack.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Two threads meet in these statics. JACK calls process once a cycle, and it adds that cycle's
   samples to the sums, peaks and frame count; main sets up the ports, sleeps through the measuring
   time and turns the totals into decibels. The ports have to be registered before activation
   because process uses them from its first cycle, and the totals are read after jack_deactivate,
   when no callback can change them any more. */
static jack_port_t* inputs[2];
static double squares[2];
static float peaks[2];
static volatile unsigned long frames;

static int process(jack_nframes_t count, void* unused)
{
    (void)unused;
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* samples = jack_port_get_buffer(inputs[channel], count);
        for (jack_nframes_t i = 0; i < count; ++i)
        {
            squares[channel] += (double)samples[i] * samples[i];
            if (fabsf(samples[i]) > peaks[channel])
                peaks[channel] = fabsf(samples[i]);
        }
    }
    /* Counted once per cycle, outside the channel loop, so the same number divides the squares of
       either channel. */
    frames += count;
    return 0;
}

static double decibels(double gain)
{
    /* A gain of 1.0 gives 0 dB and 0.5 about -6.0; silence gets -200 because log10(0) has no
       finite value. */
    return gain > 0.0 ? 20.0 * log10(gain) : -200.0;
}

int main(int argc, char** argv)
{
    if (argc != 3 || atof(argv[2]) <= 0.0)
    {
        fprintf(stderr, "usage: jacklevel CLIENT SECONDS\n");
        return 2;
    }
    jack_client_t* client = jack_client_open("nimbra-level", JackNoStartServer, NULL);
    if (client == NULL)
    {
        fprintf(stderr, "jacklevel: no JACK server\n");
        return 1;
    }
    inputs[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, NULL);

    char pattern[256];
    /* The pattern is a regular expression: the anchor and the colon keep a client "synth" from
       also matching the ports of "synth2". */
    snprintf(pattern, sizeof pattern, "^%s:", argv[1]);
    const char** sources = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    /* The list ends with NULL, so sources[1] may be read only after sources[0] is known to exist.
       Activation comes before the connections because JACK refuses to connect the ports of an
       inactive client. */
    if (sources == NULL || sources[0] == NULL || sources[1] == NULL || jack_activate(client) != 0)
    {
        fprintf(stderr, "jacklevel: %s has no two audio outputs\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    for (int channel = 0; channel < 2; ++channel)
    {
        if (jack_connect(client, sources[channel], jack_port_name(inputs[channel])) != 0)
        {
            fprintf(stderr, "jacklevel: cannot connect %s\n", sources[channel]);
            jack_client_close(client);
            return 1;
        }
    }
    usleep((useconds_t)(atof(argv[2]) * 1e6));
    jack_deactivate(client);

    const double rate = jack_get_sample_rate(client);
    for (int channel = 0; channel < 2; ++channel)
        printf("%s: peak %.1f dBFS, rms %.1f dBFS\n", sources[channel], decibels(peaks[channel]),
               decibels(frames > 0 ? sqrt(squares[channel] / (double)frames) : 0.0));
    printf("frames %lu (%.2f s at %.0f Hz)\n", frames, frames / rate, rate);
    jack_free(sources);
    jack_client_close(client);
    return frames > 0 ? 0 : 1;
}
