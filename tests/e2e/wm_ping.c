/*
 * Measures how quickly a window answers the window manager's _NET_WM_PING, the way a desktop
 * decides that a program is "not responding".
 *
 *   e2e-wm-ping WINDOW DURATION_MS INTERVAL_MS [GRACE_MS]
 *
 * Sends a ping to WINDOW every INTERVAL_MS for DURATION_MS, then waits up to GRACE_MS (default
 * 2000) for answers still out. Prints one line per ping: the milliseconds from the start at
 * which it was sent and the milliseconds until its answer reached the root window, or "-" when
 * none came. A window that stops answering for a while answers its queued pings all at once
 * when it wakes, so each ping's time is how long the window was deaf after it was sent.
 *
 * Qt sends its answer to the root window with the structure-notify and substructure-redirect
 * masks; selecting structure-notify on the root receives it without taking the redirect a
 * window manager would hold, so the program's other windows still map as usual.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: e2e-wm-ping WINDOW DURATION_MS INTERVAL_MS [GRACE_MS]\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const double duration = atof(argv[2]);
    const double interval = atof(argv[3]);
    const double grace = argc == 5 ? atof(argv[4]) : 2000;
    if (interval <= 0 || duration < 0) {
        fprintf(stderr, "e2e-wm-ping: the interval must be positive\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "e2e-wm-ping: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XSelectInput(display, root, StructureNotifyMask);

    const int count = (int)(duration / interval) + 1;
    double* sent = calloc((size_t)count, sizeof *sent);
    double* answered = calloc((size_t)count, sizeof *answered);
    if (sent == NULL || answered == NULL)
        return 1;
    const double start = NowMs();
    int next = 0, open = 0;
    const int fd = ConnectionNumber(display);
    for (;;) {
        const double now = NowMs();
        if (next < count && now >= start + next * interval) {
            XEvent e = { 0 };
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)ping;
            e.xclient.data.l[1] = next + 1; /* stands for the timestamp: names the ping */
            e.xclient.data.l[2] = (long)window;
            sent[next] = now - start;
            XSendEvent(display, window, False, NoEventMask, &e);
            XFlush(display);
            ++next;
            ++open;
        }
        const double end = start + (count - 1) * interval + grace;
        if ((next == count && open == 0) || now > end)
            break;
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != ClientMessage || e.xclient.message_type != protocols
                || (Atom)e.xclient.data.l[0] != ping || e.xclient.window != root)
                continue;
            const long id = e.xclient.data.l[1];
            if (id >= 1 && id <= next && answered[id - 1] == 0) {
                answered[id - 1] = NowMs() - start;
                --open;
            }
        }
        const double wake = next < count ? start + next * interval : end;
        int wait = (int)(wake - NowMs());
        if (wait < 0)
            wait = 0;
        if (wait > 50)
            wait = 50;
        struct pollfd p = { fd, POLLIN, 0 };
        poll(&p, 1, wait);
    }
    for (int i = 0; i < next; ++i) {
        if (answered[i] > 0)
            printf("%.1f %.2f\n", sent[i], answered[i] - sent[i]);
        else
            printf("%.1f -\n", sent[i]);
    }
    XCloseDisplay(display);
    free(sent);
    free(answered);
    return 0;
}
