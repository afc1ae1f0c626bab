// The traffic accounting of one poll: a new day, the end of a billing period, then
// each watched slot's state, address and counted growth. Growth is measured against
// the connection's last reading, which the traffic file's tail keeps by entry name
// together with the interface's identity, so that neither a restart of the monitor,
// nor a link that goes down and up, nor a slot that moves counts anything twice.
#include "monitor/monitor.h"

#include <cstring>

static BOOL SameDate(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    return a->wDay == b->wDay && a->wMonth == b->wMonth && a->wYear == b->wYear;
}

// The candidate's month directly follows the stored date's month.
static BOOL IsNextMonth(const SYSTEMTIME* stored, const SYSTEMTIME* candidate) {
    if (stored->wMonth == 12) return candidate->wMonth == 1 && candidate->wYear == stored->wYear + 1;
    return candidate->wYear == stored->wYear && candidate->wMonth == stored->wMonth + 1;
}

static ConnectionReading* FindReading(const WCHAR* name) {
    for (ConnectionReading& r : monitorState.tail.readings) {
        if (r.name[0] != 0 && FieldTextEquals(r.name, CONNECTION_NAME_UNITS, name, CONNECTION_NAME_UNITS)) return &r;
    }
    return nullptr;
}

static BOOL IsWatched(const WCHAR* name) {
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        if (FieldTextEquals(monitorState.options.connectionNames[i], CONNECTION_NAME_UNITS, name,
                            CONNECTION_NAME_UNITS))
            return TRUE;
    }
    return FALSE;
}

// A name that is no longer watched loses its reading: ticked again later, it counts
// from that moment, not what went over its interface while nobody watched.
static void ForgetUnwatchedReadings() {
    for (ConnectionReading& r : monitorState.tail.readings) {
        if (r.name[0] == 0 || IsWatched(r.name)) continue;
        memset(&r, 0, sizeof(r));
        monitorState.trafficDirty = TRUE;
    }
}

// A reading for a name that has none, without an interface. A connection that
// comes up after it was made counts all its interface carried since it was created.
static ConnectionReading* NewReading(const WCHAR* name) {
    for (ConnectionReading& r : monitorState.tail.readings) {
        if (r.name[0] != 0) continue;
        memset(&r, 0, sizeof(r));
        CopyFieldText(r.name, CONNECTION_NAME_UNITS, name, CONNECTION_NAME_UNITS);
        monitorState.trafficDirty = TRUE;
        return &r;
    }
    return nullptr; // cannot happen: one reading per watched name at most
}

// The growth of a connection whose interface now reads `total` octets, and its new
// reading. A connection seen for the first time counts from now on. An interface
// other than the one of the last reading (created anew: a re-dial, a modem plugged
// in again, the machine started again) counts all it carried since it was created.
// The same interface counts its growth since the reading, also when the connection
// was not active in between (a link down and up, an address gone and back): its
// counters kept what went over it after the last poll before it went down.
static ULONG64 TakeReading(const WCHAR* name, const InterfaceCounters* now) {
    const ULONG64 total = now->receivedOctets + now->sentOctets;
    ConnectionReading* r = FindReading(name);
    ULONG64 growth = 0;
    if (r == nullptr) {
        r = NewReading(name);
        if (r == nullptr) return 0;
    } else if (memcmp(r->identity, &now->identity, sizeof(r->identity)) != 0) {
        growth = total;
    } else {
        // Counters that went back started again (a driver's 32-bit counter wrapped).
        growth = total >= r->octets ? total - r->octets : total;
    }
    r->octets = total;
    memcpy(r->identity, &now->identity, sizeof(r->identity));
    return growth;
}

// One watched slot: its state, its address and the growth of its interface.
static void AccountSlot(int i, int todayIndex) {
    TrafficRecord* traffic = &monitorState.traffic;
    // The name may come from a damaged file without a terminator.
    WCHAR name[CONNECTION_NAME_UNITS + 1];
    CopyFieldText(name, CONNECTION_NAME_UNITS + 1, monitorState.options.connectionNames[i], CONNECTION_NAME_UNITS);
    if (name[0] == 0) return;

    traffic->connectionIp[i][0] = 0;
    InterfaceCounters counters;
    counters.found = FALSE;
    DWORD state;
    DWORD err = GetConnectionIpAddress(name, traffic->connectionIp[i]);
    if (err != 0) {
        state = CS_ERROR;
    } else if (traffic->connectionIp[i][0] == 0) {
        state = CS_NOT_CONNECTED;
    } else {
        state = GetInterfaceCounters(traffic->connectionIp[i], &counters) != 0 ? CS_ERROR : CS_CONNECTED;
    }

    if (state == CS_CONNECTED) {
        traffic->connectionState[i] = CS_CONNECTED;
        monitorState.trafficDirty = TRUE;
        // An address that no interface holds (it is just going away) counts nothing
        // and keeps the reading for the next poll.
        if (!counters.found) return;
        ULONG64 growth = TakeReading(name, &counters);
        monitorState.tail.dailyBytes[todayIndex] += growth;
        monitorState.tail.lifetimeBytes += growth;
        return;
    }
    if (traffic->connectionState[i] != state) {
        traffic->connectionState[i] = state;
        monitorState.trafficDirty = TRUE;
    }
    // An error tells nothing about the connection: its reading stays as it is, and
    // the next poll that can see it counts all it carried meanwhile.
    // A name seen not connected for the first time gets a reading without an
    // interface, so that the connection counts in full once it comes up.
    if (state == CS_NOT_CONNECTED && FindReading(name) == nullptr) NewReading(name);
}

void AccountTraffic() {
    TrafficRecord* traffic = &monitorState.traffic;
    TrafficTail* tail = &monitorState.tail;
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

    // A billing day of 0 yields day 0 of a month, which compares in a stable way
    // (see CompareSystemTimes): a period then ends once a month, never at every poll.
    if (CompareSystemTimes(&candidate, &traffic->nextBillingDate) != 0) {
        monitorState.trafficDirty = TRUE;
        tail->lastMonthBytes = IsNextMonth(&traffic->nextBillingDate, &candidate) ? TrafficMonthTotal(tail) : 0;
        StartBillingPeriod(traffic, billingDay);
        ClearDailyTotals(tail);
    }

    ForgetUnwatchedReadings();
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) AccountSlot(i, todayIndex);
    ProjectTailOntoHead(traffic, tail);
}
