// Preloaded by the first-start test: the monitor's fsync sleeps SLOW_FSYNC_MS
// first, so that it holds a freshly created file as long as a slow disk would.
// Other programs are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char* ms = getenv("SLOW_FSYNC_MS");
    if (ms && strcmp(program_invocation_short_name, "kelvomon") == 0) {
        long n = atol(ms);
        struct timespec pause = {n / 1000, (n % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return real(fd);
}
