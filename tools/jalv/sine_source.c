// sine_source NAME HZ LEVEL: a JACK client NAME with one output port "out" that plays a sine of HZ
// at LEVEL (0..1) without a break until it is stopped: the phase moves on by the frames of every
// cycle, so a gap in a recording of what follows it is the follower's. The server is JACK's default
// one (JACK_DEFAULT_SERVER). Build: cc -O2 -o sine_source sine_source.c -ljack -lm
#include <jack/jack.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t* out;
static double step, level;
static double phase; // in cycles, 0..1
static volatile sig_atomic_t stop;

static int process(jack_nframes_t frames, void* unused)
{
    (void)unused;
    float* buffer = jack_port_get_buffer(out, frames);
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        buffer[i] = (float)(level * sin(2.0 * M_PI * phase));
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    return 0;
}

static void on_signal(int unused)
{
    (void)unused;
    stop = 1;
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: sine_source NAME HZ LEVEL\n");
        return 2;
    }
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer | JackUseExactName, NULL);
    if (client == NULL)
    {
        fprintf(stderr, "sine_source: no JACK server\n");
        return 1;
    }
    step = atof(argv[2]) / (double)jack_get_sample_rate(client);
    level = atof(argv[3]);
    out = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (out == NULL || jack_set_process_callback(client, process, NULL) != 0 || jack_activate(client) != 0)
    {
        fprintf(stderr, "sine_source: the port could not be made\n");
        return 1;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    while (!stop)
        usleep(100000);
    jack_client_close(client);
    return 0;
}
