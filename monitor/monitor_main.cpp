// The monitor's program entry: everything it does is RunMonitor's.
#include "monitor/monitor.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    return RunMonitor(instance);
}
