// Start of a viewer process to its first complete frame on the device's screen,
// beside the time vnstati takes to draw its summary picture from a database holding
// a month of traffic, in one run. Parent: prepares simulated devices, an installation
// and a vnstat database, then times whole processes (spawn to exit), the two sides
// alternately. Child (--child): the viewer's start-up in its own order, the message
// loop until it is idle (soft-key bar, title strip and every pending paint done), then
// the screen's pixels as a screenshot would read them; then it ends.
#include "viewer/viewer.h"
#include "gui/user_private.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int Child() {
    ViewerState& v = viewerState;
    if (!CreateMainWindow(GetModuleHandleW(nullptr)) || !LoadViewerSettings()) {
        return 1;
    }
    if (SetTimer(v.mainWindow, REFRESH_TIMER_ID, REFRESH_INTERVAL_MS, nullptr) == 0) {
        return 1;
    }
    SendMessageW(v.mainWindow, WM_TIMER, 0, 0);
    ShowWindow(v.mainWindow, SW_SHOW);
    UpdateWindow(v.mainWindow);
    // The loop's turns until nothing is left to do: what devicectl wait waits for.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The screen composed, as a screenshot reads it (a desktop display composed it
    // already in the idle turn).
    UserUpdateScreen();
    return v.imageStale || U().screen.pixels == nullptr || U().screenDirty ? 1 : 0;
}

int Run(const std::string& cmd) {
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Milliseconds from spawn to exit; negative when the program failed.
double TimeProcess(const std::vector<std::string>& args, const std::string& simDevice) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::string env = "SIM_DEVICE=" + simDevice;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; e++) {
        if (strncmp(*e, "SIM_DEVICE=", 11) != 0) {
            envp.push_back(*e);
        }
    }
    if (!simDevice.empty()) {
        envp.push_back(&env[0]);
    }
    envp.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[(size_t)(q * (double)(v.size() - 1) + 0.5)];
}

void WriteRecords(const std::string& dir) {
    OptionsRecord o;
    memset(&o, 0, sizeof(o));
    const char* names[] = {"GPRS", "MMS", "Office APN"};
    for (int i = 0; i < 3; i++) {
        for (int c = 0; names[i][c] != 0; c++) {
            o.connectionNames[i][c] = (WCHAR)names[i][c];
        }
    }
    o.billingDay = 1;
    o.monthlyInclusiveMB = 500;
    TrafficRecord t;
    memset(&t, 0, sizeof(t));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        t.connectionState[i] = CS_NOT_CONNECTED;
    }
    t.connectionState[0] = CS_CONNECTED;
    const char* ip = "10.64.3.7";
    for (int c = 0; ip[c] != 0; c++) {
        t.connectionIp[0][c] = (WCHAR)ip[c];
    }
    t.nextBillingDate = {2026, 4, 0, 1, 0, 0, 0, 0};
    for (int d = 0; d < 31; d++) {
        t.dailyBytes[d] = 3000000u + 70000u * (DWORD)d;
    }
    t.lastMonthBytes = 250000000;
    t.lifetimeBytes = 900000000;
    std::ofstream(dir + "/options", std::ios::binary).write((const char*)&o, sizeof(o));
    std::ofstream(dir + "/traffic.dat", std::ios::binary).write((const char*)&t, sizeof(t));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--child") == 0) {
        return Child();
    }
    const int rounds = argc > 1 ? atoi(argv[1]) : 30;
    // TMPDIR, or the system's own temp folder.
    std::string base = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (mkdtemp(&base[0]) == nullptr) {
        return 1;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = 0;
    const std::string bin = KELVO_BENCH_BIN_DIR;

    // vnstati's side: a month of hourly, daily and monthly rows in a fresh database.
    const std::string vn = base + "/vnstat";
    mkdir(vn.c_str(), 0755);
    std::ofstream(vn + "/vnstat.conf") << "DatabaseDir \"" << vn << "\"\n";
    if (Run("vnstatd --config '" + vn + "/vnstat.conf' --initdb >/dev/null 2>&1") != 0 ||
        Run("vnstat --config '" + vn + "/vnstat.conf' --add -i lo >/dev/null 2>&1") != 0 ||
        Run("python3 '" KELVO_BENCH_SOURCE_DIR "/vnstat_month.py' '" + vn + "/vnstat.db'") != 0) {
        fprintf(stderr, "could not make the vnstat database\n");
        return 1;
    }
    const std::vector<std::string> vnstati = {"vnstati", "--config", vn + "/vnstat.conf", "-s", "-i",
                                              "lo",      "-o",       vn + "/summary.png"};

    // Cold: each round on a device made for it (no remembered font matches, first
    // start of the viewer there). Warm: one device the viewer has run on before.
    printf("%-12s %-5s %10s %10s %7s %14s\n", "screen", "start", "viewer ms", "vnstati ms", "ratio", "ratio p25-p75");
    for (const char* screen : {"240x320@96", "480x640@192"}) {
        const std::string tag = std::string(screen).substr(0, 3);
        const std::string install = base + "/install-" + tag;
        mkdir(install.c_str(), 0755);
        const std::string viewer = install + "/kelvo";
        if (symlink(self, viewer.c_str()) != 0) {
            return 1;
        }
        WriteRecords(install);
        for (bool cold : {true, false}) {
            const std::string warmDevice = base + "/device-" + tag + "-warm";
            if (!cold && (Run(bin + "/devicectl init '" + warmDevice + "' --screen " + screen + " >/dev/null") != 0 ||
                          TimeProcess({viewer, "--child"}, warmDevice) < 0)) {
                fprintf(stderr, "devicectl init or a first start failed\n");
                return 1;
            }
            std::vector<double> viewerMs, vnstatiMs, ratios;
            // Alternate the two so that both see the same machine load.
            for (int r = 0; r < rounds; r++) {
                std::string device = warmDevice;
                if (cold) {
                    device = base + "/device-" + tag + "-cold" + std::to_string(r);
                    if (Run(bin + "/devicectl init '" + device + "' --screen " + screen + " >/dev/null") != 0) {
                        fprintf(stderr, "devicectl init failed\n");
                        return 1;
                    }
                }
                double a = TimeProcess({viewer, "--child"}, device);
                double b = TimeProcess(vnstati, "");
                if (a < 0 || b < 0) {
                    fprintf(stderr, "a run failed (viewer %.1f, vnstati %.1f)\n", a, b);
                    return 1;
                }
                viewerMs.push_back(a);
                vnstatiMs.push_back(b);
                ratios.push_back(a / b);
            }
            printf("%-12s %-5s %10.2f %10.2f %7.2f %7.2f-%.2f\n", screen, cold ? "cold" : "warm",
                   Quantile(viewerMs, 0.5), Quantile(vnstatiMs, 0.5), Quantile(ratios, 0.5), Quantile(ratios, 0.25),
                   Quantile(ratios, 0.75));
        }
    }
    // KELVO_BENCH_KEEP=1 leaves the devices and installations for a profiler.
    if (getenv("KELVO_BENCH_KEEP") != nullptr) {
        printf("kept %s\n", base.c_str());
    } else {
        Run("rm -rf '" + base + "'");
    }
    return 0;
}
