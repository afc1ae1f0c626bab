// The monitor: its one state record, start-up (single instance, data files, first
// start), the poll loop and the traffic accounting. The program's entry lives in
// monitor_main.cpp; everything else is in the monitor_core library.
#pragma once

#include "plat_core.h"
#include "shared/calendar.h"
#include "shared/probe.h"
#include "shared/records.h"

#define POLL_INTERVAL_MS 5000
#define MONITOR_MUTEX_NAME u"MorlaApp"
// Written into the installation directory once its first start has created the
// empty data files; its presence makes every later start a later start.
#define FIRST_START_MARKER_NAME u"kelvomon.started"

struct MonitorState {
    HINSTANCE instance;                 // the program's module
    HANDLE singleInstanceMutex;         // "MorlaApp", held until the end
    WCHAR optionsPath[DATA_PATH_UNITS]; // the options file
    WCHAR trafficPath[DATA_PATH_UNITS]; // the traffic file
    WCHAR markerPath[DATA_PATH_UNITS];  // the first-start marker
    OptionsRecord options;              // reread when the file's write time changes
    TrafficRecord traffic;              // reread at every poll, written when dirty
    TrafficTail tail;                   // read and written with it: exact totals, readings
    FILETIME optionsWriteTime;          // write time of the options file when last read
    SYSTEMTIME lastPollDate;            // date of the previous poll, zero before the first
    BOOL trafficDirty;                  // the record must be written
};

extern MonitorState monitorState;

// The program: 0 when it does not start, otherwise it polls for ever.
int RunMonitor(HINSTANCE instance);
// Creates the "MorlaApp" mutex; FALSE when that fails or another copy runs.
BOOL EnsureSingleMonitor();
// Start-up of the records and files in the directory of the monitor's executable.
void InitMonitor();
// The same for a given installation directory (ending in its separator).
void InitMonitorIn(const WCHAR* directory);
// One pass: options lock, options reread, traffic reread, accounting, write.
void PollOnce();
// The counting of one pass over the state above.
void AccountTraffic();
