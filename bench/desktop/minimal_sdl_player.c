/*
 * The least an SDL program does to sound a click: the reference the desktop-sound benchmark
 * holds the real program against.
 *
 *   bench-minimal-sdl-player [TITLE [TONE_MS]]
 *
 * Opens an X window called TITLE (default "minimal SDL player") in the bottom right corner of
 * the screen and starts a tone of TONE_MS (default 150) on every press of a mouse button in it. The
 * output device is the default one, opened as the program opens it: 48 kHz float stereo, a
 * 512-frame period, rate, channels and period left to the device. Like the program it opens the
 * device on the first click, not at start. Each click's tone is the next of a cycle of frequencies,
 * so that a recording tells which click it heard; a line "click N HZ" on standard output says which
 * was sent.
 *
 * Recovery is the simplest an SDL program can have, on this one thread: when the device cannot
 * be opened, or SDL reports it gone (its PulseAudio backend does when the server goes), SDL's
 * audio is shut down, and the next click starts it again and opens a new device. Starting it
 * again picks the driver afresh, which is what finds a server that came back (SDL keeps the
 * driver it started with). SDL's PipeWire backend reports nothing, so there a lost device
 * stays lost.
 */
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>

static const int kTonesHz[] = { 470, 530, 590, 650, 710, 830, 950, 1070 };
enum { kToneCount = sizeof kTonesHz / sizeof kTonesHz[0] };

/* Owned by the audio callback while the device is unlocked. */
struct Tone {
    int rate;
    int channels;
    double hz;
    double phase;
    long framesLeft;
};

static void SDLCALL Fill(void* userdata, Uint8* stream, int len)
{
    struct Tone* tone = userdata;
    float* out = (float*)stream;
    const int frames = len / (int)(sizeof(float) * tone->channels);
    for (int i = 0; i < frames; ++i) {
        float value = 0.0f;
        if (tone->framesLeft > 0) {
            value = (float)(0.5 * sin(tone->phase));
            tone->phase += 2.0 * M_PI * tone->hz / tone->rate;
            --tone->framesLeft;
        }
        for (int c = 0; c < tone->channels; ++c)
            out[i * tone->channels + c] = value;
    }
}

static SDL_AudioDeviceID OpenDevice(struct Tone* tone)
{
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "minimal player: no sound driver: %s\n", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want = { 0 };
    SDL_AudioSpec have = { 0 };
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = Fill;
    want.userdata = tone;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(NULL, 0, &want, &have,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE
            | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        fprintf(stderr, "minimal player: no device: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    tone->rate = have.freq;
    tone->channels = have.channels;
    tone->framesLeft = 0;
    fprintf(stderr, "minimal player: %s device, %d Hz, %d channels, %d frames\n",
        SDL_GetCurrentAudioDriver(), have.freq, have.channels, have.samples);
    SDL_PauseAudioDevice(id, 0);
    return id;
}

int main(int argc, char** argv)
{
    const char* title = argc > 1 ? argv[1] : "minimal SDL player";
    const int toneMs = argc > 2 ? atoi(argv[2]) : 150;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "minimal player: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "minimal player: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    /* Out of the way of a window at the top left, where windows sit without a window manager. */
    const int width = 240, height = 160;
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen),
        DisplayWidth(display, screen) - width, DisplayHeight(display, screen) - height, width,
        height, 0, BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ButtonPressMask | ExposureMask);
    XMapWindow(display, window);
    XFlush(display);

    struct Tone tone = { 0 };
    SDL_AudioDeviceID device = 0;
    int clicks = 0;
    for (;;) {
        /* The X connection wakes the loop; SDL's device events are looked at on every turn. */
        struct pollfd x = { ConnectionNumber(display), POLLIN, 0 };
        if (XPending(display) == 0)
            poll(&x, 1, 20);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == deleteWindow)
                goto done;
            if (event.type != ButtonPress)
                continue;
            if (device == 0)
                device = OpenDevice(&tone);
            const int hz = kTonesHz[clicks % kToneCount];
            ++clicks;
            if (device != 0) {
                SDL_LockAudioDevice(device);
                tone.hz = hz;
                tone.phase = 0.0;
                tone.framesLeft = (long)tone.rate * toneMs / 1000;
                SDL_UnlockAudioDevice(device);
            }
            printf("click %d %d\n", clicks, hz);
            fflush(stdout);
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_AUDIODEVICEREMOVED && !event.adevice.iscapture
                && event.adevice.which == device) {
                fprintf(stderr, "minimal player: device removed\n");
                SDL_CloseAudioDevice(device);
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                device = 0;
            }
        }
    }
done:
    if (device != 0)
        SDL_CloseAudioDevice(device);
    XCloseDisplay(display);
    SDL_Quit();
    return 0;
}
