// Following the traffic file: inotify on the installation folder, so that nothing
// runs while the file stays as it is. The only timed wake is local midnight, when
// "today" and the days left move on without any write.
#include "reader/bytora.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

static int MillisecondsToMidnight() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    long elapsed = ((now.wHour * 60L + now.wMinute) * 60L + now.wSecond) * 1000L + now.wMilliseconds;
    return (int)(24L * 3600L * 1000L - elapsed + 500); // just past midnight
}

int WatchTrafficFile(const Installation* inst, ChangeHandler onChange, void* context) {
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "bytora: cannot watch files: %s\n", strerror(errno));
        return EXIT_BYTORA_ERROR;
    }
    // A write closes the file (in place), a replacement moves one in, and a removal
    // is a change too. Our own reads close without writing and wake nothing.
    int wd = inotify_add_watch(fd, inst->home,
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) {
        fprintf(stderr, "bytora: cannot watch %s: %s\n", inst->home, strerror(errno));
        close(fd);
        return EXIT_BYTORA_ERROR;
    }
    onChange(context, FALSE);
    alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, MillisecondsToMidnight());
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            onChange(context, TRUE);
            continue;
        }
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        // Everything read at once is one change: the file as it is now tells it.
        BOOL changed = FALSE, gone = FALSE;
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event* e = (const struct inotify_event*)(buffer + at);
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                gone = TRUE;
            else if (e->len > 0 && strcmp(e->name, "traffic.dat") == 0)
                changed = TRUE;
            at += (ssize_t)(sizeof(struct inotify_event) + e->len);
        }
        if (changed) onChange(context, FALSE);
        if (gone) {
            fprintf(stderr, "bytora: the folder %s went away\n", inst->home);
            break;
        }
    }
    close(fd);
    return EXIT_BYTORA_ERROR;
}

// ---- --follow ----------------------------------------------------------------------

struct FollowState {
    const Installation* inst;
    const StatusClasses* classes;
    BOOL exact;
    Snapshot snap;
    BOOL everRead;
    OutText last; // the last object written
    OutText next;
};

static void FollowChanged(void* context, BOOL timed) {
    FollowState* s = (FollowState*)context;
    OutReset(&s->next);
    SnapshotStatus status = ReadSnapshot(s->inst, &s->snap);
    if (status == SNAPSHOT_OK) {
        s->everRead = TRUE;
        SYSTEMTIME now;
        GetLocalTime(&now);
        Figures f;
        ComputeFigures(&s->snap, &now, &f);
        WriteBarObject(&f, s->classes, s->exact, nullptr, &s->next);
    } else if (status == SNAPSHOT_TRAFFIC_HELD || status == SNAPSHOT_OPTIONS_HELD) {
        // Busy through every attempt: the next write wakes us again.
        if (s->everRead) return;
        WriteBarObject(nullptr, s->classes, s->exact, SnapshotStatusText(status), &s->next);
    } else {
        WriteBarObject(nullptr, s->classes, s->exact, SnapshotStatusText(status), &s->next);
    }
    // A wake at midnight that changes nothing prints nothing; a write always prints.
    if (timed && s->next.length == s->last.length && memcmp(s->next.data, s->last.data, s->next.length) == 0) return;
    fwrite(s->next.data, 1, s->next.length, stdout);
    fflush(stdout);
    s->last = s->next;
}

int RunFollow(const Installation* inst, const StatusClasses* classes, BOOL exact) {
    static FollowState state; // large buffers: not on the stack
    state.inst = inst;
    state.classes = classes;
    state.exact = exact;
    InitSnapshot(&state.snap);
    OutReset(&state.last);
    return WatchTrafficFile(inst, FollowChanged, &state);
}
