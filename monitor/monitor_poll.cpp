// One pass of the monitor's loop: take the options lock, reread the options when
// their file changed, reread the traffic file (the master copy, readings included),
// count, and write the traffic file back when the accounting changed it.
#include "monitor/monitor.h"

void PollOnce() {
    if (monitorState.optionsPath[0] == 0) return;
    // One attempt, no wait: a held or missing options file skips the whole pass.
    HANDLE lock = TryOptionsLock(monitorState.optionsPath, OPTIONS_LOCK_READ);
    if (lock == INVALID_HANDLE_VALUE) return;

    if (OptionsFileChanged(lock, &monitorState.optionsWriteTime)) ReadOptionsThroughLock(lock, &monitorState.options);

    // The file wins over memory: it holds the counts and the readings they were
    // taken against, written together. A file that is there but held by a reader at
    // this moment may hold a reset or new options that memory does not, so this pass
    // leaves it alone; the next one counts from the readings in the file, and
    // nothing is lost. Only a missing file is written again from memory.
    if (!ReadTrafficFileWithTail(monitorState.trafficPath, &monitorState.traffic, &monitorState.tail, 1) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        ReleaseOptionsLock(lock);
        return;
    }

    AccountTraffic();

    // A write that fails leaves the file with the earlier counts and readings: the
    // next pass reads them and counts the growth since, so the record stays dirty
    // only to make sure a change of day or state still reaches the file.
    if (monitorState.trafficDirty &&
        WriteTrafficFileWithTail(monitorState.trafficPath, &monitorState.traffic, &monitorState.tail, 1))
        monitorState.trafficDirty = FALSE;
    ReleaseOptionsLock(lock);
}
