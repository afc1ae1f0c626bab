// The traffic accounting of one poll: a new day, the end of a billing period, then
// each watched slot's state, address and counted growth. Growth that a failed write
// did not save is kept per billing period and added back after the next read.
#include "monitor/monitor.h"

#include <cstring>

static BOOL SameDate(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    return a->wDay == b->wDay && a->wMonth == b->wMonth && a->wYear == b->wYear;
}

// Exact equality of all fields, also for values that are no calendar dates.
static BOOL SamePeriod(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    return memcmp(a, b, sizeof(SYSTEMTIME)) == 0;
}

// The candidate's month directly follows the stored date's month.
static BOOL IsNextMonth(const SYSTEMTIME* stored, const SYSTEMTIME* candidate) {
    if (stored->wMonth == 12) return candidate->wMonth == 1 && candidate->wYear == stored->wYear + 1;
    return candidate->wYear == stored->wYear && candidate->wMonth == stored->wMonth + 1;
}

static void AddUnsaved(TrafficRecord* traffic, const UnsavedGrowth* growth) {
    for (int d = 0; d < DAILY_COUNTERS; d++) {
        traffic->dailyBytes[d] += growth->dailyBytes[d];
        traffic->lifetimeBytes += growth->dailyBytes[d];
    }
}

void KeepUnsavedGrowth() {
    BOOL any = FALSE;
    for (int d = 0; d < DAILY_COUNTERS; d++) any = any || monitorState.passGrowth[d] != 0;
    if (!any) return;
    // All of a pass's growth lies in the period in force at its end.
    const SYSTEMTIME* period = &monitorState.traffic.nextBillingDate;
    UnsavedGrowth* slot = nullptr;
    for (int i = 0; i < UNSAVED_PERIODS && slot == nullptr; i++) {
        if (monitorState.unsaved[i].used && SamePeriod(&monitorState.unsaved[i].period, period))
            slot = &monitorState.unsaved[i];
    }
    for (int i = 0; i < UNSAVED_PERIODS && slot == nullptr; i++) {
        if (!monitorState.unsaved[i].used) slot = &monitorState.unsaved[i];
    }
    if (slot == nullptr) {
        // Writes failed across more periods than are kept apart: fold the oldest into
        // the next one, so that no byte is lost, only its period.
        UnsavedGrowth* oldest = &monitorState.unsaved[0];
        UnsavedGrowth* next = &monitorState.unsaved[1];
        for (int d = 0; d < DAILY_COUNTERS; d++) next->dailyBytes[d] += oldest->dailyBytes[d];
        *oldest = *next;
        slot = next;
        memset(slot, 0, sizeof(*slot));
    }
    if (!slot->used) {
        slot->used = TRUE;
        slot->period = *period;
    }
    for (int d = 0; d < DAILY_COUNTERS; d++) slot->dailyBytes[d] += monitorState.passGrowth[d];
}

// One watched slot: its state, its address and the growth of its interface.
static void AccountSlot(int i, int todayIndex) {
    TrafficRecord* traffic = &monitorState.traffic;
    // The name may come from a damaged file without a terminator.
    WCHAR name[CONNECTION_NAME_UNITS + 1];
    CopyFieldText(name, CONNECTION_NAME_UNITS + 1, monitorState.options.connectionNames[i], CONNECTION_NAME_UNITS);
    if (name[0] == 0) return;

    traffic->connectionIp[i][0] = 0;
    DWORD received = 0;
    DWORD sent = 0;
    DWORD state;
    DWORD err = GetConnectionIpAddress(name, traffic->connectionIp[i]);
    if (err != 0) {
        state = CS_ERROR;
    } else if (traffic->connectionIp[i][0] == 0) {
        state = CS_NOT_CONNECTED;
    } else {
        state = GetInterfaceOctets(traffic->connectionIp[i], &received, &sent) != 0 ? CS_ERROR : CS_CONNECTED;
    }

    if (state == CS_CONNECTED) {
        traffic->connectionState[i] = CS_CONNECTED;
        monitorState.trafficDirty = TRUE;
        DWORD total = received + sent;
        if (total < monitorState.lastSeenOctets[i]) monitorState.lastSeenOctets[i] = 0;  // restarted or wrapped
        DWORD growth = total - monitorState.lastSeenOctets[i];
        monitorState.lastSeenOctets[i] = total;
        traffic->dailyBytes[todayIndex] += growth;
        traffic->lifetimeBytes += growth;
        monitorState.passGrowth[todayIndex] += growth;
        return;
    }
    if (traffic->connectionState[i] != state) {
        traffic->connectionState[i] = state;
        monitorState.trafficDirty = TRUE;
    }
    monitorState.lastSeenOctets[i] = 0;
}

void AccountTraffic() {
    TrafficRecord* traffic = &monitorState.traffic;
    const DWORD billingDay = monitorState.options.billingDay;
    SYSTEMTIME today;
    GetLocalTime(&today);
    int todayIndex = (today.wDay >= 1 && today.wDay <= DAILY_COUNTERS) ? today.wDay - 1 : 0;

    SYSTEMTIME candidate;
    ComputeNextBillingDate(billingDay, &today, &candidate);

    if (!SameDate(&today, &monitorState.lastPollDate)) {
        monitorState.trafficDirty = TRUE;
        monitorState.lastPollDate = today;
    }

    // Unsaved growth of the period the file is in goes back before the period check,
    // so that a period ending now carries it into lastMonthBytes as a saved write
    // would have.
    BOOL addBack = !monitorState.unsavedInRecord;
    BOOL added[UNSAVED_PERIODS] = {FALSE, FALSE};
    for (int u = 0; u < UNSAVED_PERIODS && addBack; u++) {
        if (monitorState.unsaved[u].used && SamePeriod(&monitorState.unsaved[u].period, &traffic->nextBillingDate)) {
            AddUnsaved(traffic, &monitorState.unsaved[u]);
            added[u] = TRUE;
        }
    }

    // A billing day of 0 yields day 0 of a month, which compares in a stable way
    // (see CompareSystemTimes): a period then ends once a month, never at every poll.
    if (CompareSystemTimes(&candidate, &traffic->nextBillingDate) != 0) {
        monitorState.trafficDirty = TRUE;
        traffic->lastMonthBytes = 0;
        if (IsNextMonth(&traffic->nextBillingDate, &candidate)) {
            DWORD sum = 0;
            for (int d = 0; d < DAILY_COUNTERS; d++) sum += traffic->dailyBytes[d];
            traffic->lastMonthBytes = sum;
        }
        StartBillingPeriod(traffic, billingDay);
    }

    // The rest was counted in a period the file does not show (the file is older,
    // or the viewer started another): it goes to the days it was counted on now.
    for (int u = 0; u < UNSAVED_PERIODS && addBack; u++) {
        if (monitorState.unsaved[u].used && !added[u]) AddUnsaved(traffic, &monitorState.unsaved[u]);
    }
    monitorState.unsavedInRecord = TRUE;

    for (int d = 0; d < DAILY_COUNTERS; d++) monitorState.passGrowth[d] = 0;
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) AccountSlot(i, todayIndex);
}
