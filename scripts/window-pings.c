/* Watches a running program from outside, as a window manager would: every INTERVAL ms it sends
 * the program's first window a _NET_WM_PING client message and times the answer, which the
 * program's GUI thread sends back to the root window once it gets to its events. It also reports
 * the program's windows as they come, change their names and go, the program's resident memory
 * peak (VmHWM) and its end.
 *
 *   window-pings PID START_MS [INTERVAL_MS]
 *
 * START_MS is the wall clock (ms since the epoch) that times on the output count from. Until
 * SIGTERM, SIGINT or a while after the program has gone, one line an event on stdout:
 *   ping T DELAY          an answer to the ping sent at T, DELAY ms later
 *   window T ID NAME      a window of the program shown, or renamed
 *   gone T ID             a window of the program no longer listed
 *   exit T                the program has ended (no process, or only its zombie)
 *   summary pings N answered A worst W at T over200 K late L peak KB
 * where late counts the pings still unanswered at the end (or at their window's end) and W
 * includes their age. Built by scripts/responsiveness-check with cc ... -lxcb. */
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { maxWindows = 64, maxPings = 1 << 16 };

static volatile sig_atomic_t stopped;
static void onSignal(int signal) { (void)signal; stopped = 1; }

static long long startMs;
static long long nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000 - startMs;
}

static xcb_connection_t *connection;
static xcb_window_t root;

static xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return found;
}

static xcb_atom_t clientList, wmPid, wmName, utf8, protocols, ping;

/* The property's value (at most `most` 32-bit items or 4 * most bytes) in a fresh reply. */
static xcb_get_property_reply_t *property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t most)
{
    return xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, most), NULL);
}

struct Window {
    xcb_window_t id;
    char name[256];
};
static struct Window windows[maxWindows];
static int windowCount;

struct Ping {
    long long sent;
    xcb_window_t window;
    int answered;
};
static struct Ping pings[maxPings];
static int pingCount, answeredCount, overCount;
static long long worst = -1, worstAt;

static void note(long long delay, long long sentAt)
{
    if (delay > worst) {
        worst = delay;
        worstAt = sentAt;
    }
    if (delay > 200)
        ++overCount;
}

/* A ping not answered when its window went (or at the end) counts with its age so far. */
static void closeLate(xcb_window_t window, long long now)
{
    for (int i = 0; i < pingCount; ++i) {
        if (!pings[i].answered && (window == XCB_WINDOW_NONE || pings[i].window == window)) {
            pings[i].answered = -1;
            note(now - pings[i].sent, pings[i].sent);
        }
    }
}

/* Lists the client windows of the program in the window manager's order (oldest first) and
 * prints what changed. */
static void refreshWindows(unsigned pid)
{
    struct Window seen[maxWindows];
    int seenCount = 0;
    xcb_get_property_reply_t *list = property(root, clientList, XCB_ATOM_WINDOW, 4096);
    if (list) {
        const xcb_window_t *ids = xcb_get_property_value(list);
        const int count = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < count && seenCount < maxWindows; ++i) {
            xcb_get_property_reply_t *owner = property(ids[i], wmPid, XCB_ATOM_CARDINAL, 1);
            const int ours = owner && xcb_get_property_value_length(owner) == 4
                             && *(const uint32_t *)xcb_get_property_value(owner) == pid;
            free(owner);
            if (!ours)
                continue;
            struct Window *window = &seen[seenCount++];
            window->id = ids[i];
            window->name[0] = 0;
            xcb_get_property_reply_t *name = property(ids[i], wmName, utf8, 64);
            if (name) {
                int length = xcb_get_property_value_length(name);
                if (length > (int)sizeof window->name - 1)
                    length = sizeof window->name - 1;
                memcpy(window->name, xcb_get_property_value(name), (size_t)length);
                window->name[length] = 0;
                free(name);
            }
        }
        free(list);
    }
    const long long now = nowMs();
    for (int i = 0; i < windowCount; ++i) {
        int kept = 0;
        for (int j = 0; j < seenCount; ++j)
            kept |= seen[j].id == windows[i].id;
        if (!kept) {
            printf("gone %lld 0x%x\n", now, windows[i].id);
            closeLate(windows[i].id, now);
        }
    }
    for (int j = 0; j < seenCount; ++j) {
        int known = 0;
        for (int i = 0; i < windowCount; ++i)
            known |= windows[i].id == seen[j].id && strcmp(windows[i].name, seen[j].name) == 0;
        if (!known)
            printf("window %lld 0x%x %s\n", now, seen[j].id, seen[j].name);
    }
    memcpy(windows, seen, sizeof seen[0] * (size_t)seenCount);
    windowCount = seenCount;
    fflush(stdout);
}

/* 0 while the process runs; 1 once it has gone or is a zombie. */
static int ended(unsigned pid)
{
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE *file = fopen(path, "r");
    if (!file)
        return 1;
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = 0;
    const char *state = strrchr(text, ')');
    return !state || state[1] == 0 || state[2] == 'Z' || state[2] == 'X';
}

static long peakKiB(unsigned pid, long previous)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%u/status", pid);
    FILE *file = fopen(path, "r");
    if (!file)
        return previous;
    long peak = previous;
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            peak = strtol(line + 6, NULL, 10);
    }
    fclose(file);
    return peak > previous ? peak : previous;
}

static void sendPing(void)
{
    if (windowCount == 0 || pingCount == maxPings)
        return;
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windows[0].id;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = 0x40000000u + (uint32_t)pingCount; /* the timestamp names the ping */
    event.data.data32[2] = windows[0].id;
    pings[pingCount].sent = nowMs();
    pings[pingCount].window = windows[0].id;
    pings[pingCount].answered = 0;
    ++pingCount;
    xcb_send_event(connection, 0, windows[0].id, XCB_EVENT_MASK_NO_EVENT, (const char *)&event);
    xcb_flush(connection);
}

static void readEvents(void)
{
    xcb_generic_event_t *event;
    while ((event = xcb_poll_for_event(connection))) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const xcb_client_message_event_t *message = (const xcb_client_message_event_t *)event;
            const uint32_t index = message->data.data32[1] - 0x40000000u;
            if (message->type == protocols && message->data.data32[0] == ping && index < (uint32_t)pingCount
                && pings[index].answered == 0) {
                const long long now = nowMs();
                pings[index].answered = 1;
                ++answeredCount;
                note(now - pings[index].sent, pings[index].sent);
                printf("ping %lld %lld\n", pings[index].sent, now - pings[index].sent);
            }
        }
        free(event);
    }
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: window-pings PID START_MS [INTERVAL_MS]\n");
        return 2;
    }
    const unsigned pid = (unsigned)strtoul(argv[1], NULL, 10);
    startMs = strtoll(argv[2], NULL, 10);
    const int interval = argc > 3 ? atoi(argv[3]) : 50;
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "window-pings: no X display\n");
        return 1;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    /* The answers are sent to the root for its structure's listeners (and the window manager). */
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    clientList = atom("_NET_CLIENT_LIST");
    wmPid = atom("_NET_WM_PID");
    wmName = atom("_NET_WM_NAME");
    utf8 = atom("UTF8_STRING");
    protocols = atom("WM_PROTOCOLS");
    ping = atom("_NET_WM_PING");

    long peak = 0;
    long long exitAt = -1;
    long long nextPing = nowMs();
    long long nextList = nextPing;
    while (!stopped) {
        const long long now = nowMs();
        if (now >= nextList) {
            refreshWindows(pid);
            peak = peakKiB(pid, peak);
            if (exitAt < 0 && ended(pid)) {
                exitAt = now;
                printf("exit %lld\n", now);
                fflush(stdout);
            }
            nextList = now + 25;
        }
        if (exitAt >= 0 && now - exitAt > 500)
            break;
        if (now >= nextPing) {
            sendPing();
            nextPing = now + interval;
        }
        long long wait = (nextPing < nextList ? nextPing : nextList) - nowMs();
        struct pollfd fd = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, wait > 0 ? (int)wait : 0);
        if (xcb_connection_has_error(connection))
            break;
        readEvents();
    }
    closeLate(XCB_WINDOW_NONE, nowMs());
    printf("summary pings %d answered %d worst %lld at %lld over200 %d late %d peak %ld\n", pingCount, answeredCount,
           worst, worstAt, overCount, pingCount - answeredCount, peak);
    xcb_disconnect(connection);
    return 0;
}
