// One pass of the monitor's loop: take the options lock, reread the options when
// their file changed, reread the traffic file (the master copy), count, and write
// the traffic file back when the accounting changed it.
#include "monitor/monitor.h"

#include <cstring>

void PollOnce() {
    if (monitorState.optionsPath[0] == 0) return;
    // One attempt, no wait: a held or missing options file skips the whole pass.
    HANDLE lock = TryOptionsLock(monitorState.optionsPath, OPTIONS_LOCK_READ);
    if (lock == INVALID_HANDLE_VALUE) return;

    if (OptionsFileChanged(lock, &monitorState.optionsWriteTime))
        ReadOptionsThroughLock(lock, &monitorState.options);

    // The file wins over memory. Growth that an earlier failed write did not save
    // is in memory only; once the whole file has replaced the record it must be
    // added again (AccountTraffic does that). A short or failed read leaves the
    // record in memory, growth included, standing.
    DWORD got = 0;
    BOOL read = ReadTrafficFileCounted(monitorState.trafficPath, &monitorState.traffic, 1, &got);
    if (read && got >= sizeof(TrafficRecord)) monitorState.unsavedInRecord = FALSE;
    // A file that is there but was held at the read may hold a reset or new options
    // that the record in memory does not: writing the record would undo them. Such a
    // pass writes nothing and keeps its growth as a failed write does. Only a missing
    // file is written again from memory.
    BOOL stale = !read && GetLastError() != ERROR_FILE_NOT_FOUND;

    AccountTraffic();
    // Growth that is in memory only keeps the record dirty until a write saves it.
    for (int u = 0; u < UNSAVED_PERIODS; u++) {
        if (monitorState.unsaved[u].used) monitorState.trafficDirty = TRUE;
    }

    if (monitorState.trafficDirty) {
        monitorState.trafficDirty = FALSE;
        if (!stale && WriteTrafficFile(monitorState.trafficPath, &monitorState.traffic, 1)) {
            memset(monitorState.unsaved, 0, sizeof(monitorState.unsaved));
            monitorState.unsavedInRecord = FALSE;
        } else {
            // Not saved: keep what was counted for the next pass.
            KeepUnsavedGrowth();
            monitorState.unsavedInRecord = TRUE;
            // A pass that did not even try lost no write to a reader: the next one
            // makes it, so that a new day still reaches the file's write time.
            if (stale) monitorState.trafficDirty = TRUE;
        }
    }
    ReleaseOptionsLock(lock);
}
