// send_midi PORT... -- BYTE...: sends one MIDI message of up to three bytes (decimal or 0x..) from a
// new JACK port to the given ports in one process cycle, then exits; 0 once it went out. The server
// is JACK's default one (JACK_DEFAULT_SERVER). Build: cc -O2 -o send_midi send_midi.c -ljack
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* out;
static unsigned char message[3];
static size_t length;
static volatile int stage; // 0 waiting, 1 to send, 2 sent

static int process(jack_nframes_t frames, void* unused)
{
    (void)unused;
    void* buffer = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buffer);
    if (stage == 1)
    {
        unsigned char* at = jack_midi_event_reserve(buffer, 0, length);
        if (at != NULL)
        {
            memcpy(at, message, length);
            stage = 2;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    int split = 1;
    while (split < argc && strcmp(argv[split], "--") != 0)
        ++split;
    if (split == 1 || split >= argc - 1)
    {
        fprintf(stderr, "usage: send_midi PORT... -- BYTE...\n");
        return 2;
    }
    for (int i = split + 1; i < argc && length < sizeof message; ++i)
        message[length++] = (unsigned char)strtol(argv[i], NULL, 0);
    jack_client_t* client = jack_client_open("send_midi", JackNoStartServer, NULL);
    if (client == NULL)
    {
        fprintf(stderr, "send_midi: no JACK server\n");
        return 1;
    }
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, NULL);
    if (out == NULL || jack_activate(client) != 0)
    {
        fprintf(stderr, "send_midi: cannot run a JACK client\n");
        return 1;
    }
    for (int i = 1; i < split; ++i)
        if (jack_connect(client, jack_port_name(out), argv[i]) != 0)
        {
            fprintf(stderr, "send_midi: cannot connect to %s\n", argv[i]);
            jack_client_close(client);
            return 1;
        }
    // The connections take effect in a later cycle.
    usleep(200000);
    stage = 1;
    for (int i = 0; i < 200 && stage != 2; ++i)
        usleep(10000);
    usleep(200000);
    const int sent = stage == 2;
    jack_client_close(client);
    if (!sent)
        fprintf(stderr, "send_midi: the message did not go out within 2 s\n");
    return sent ? 0 : 1;
}
