// A second program for the core tests, started with CreateProcessW on the
// test's device. Its command line is a command and its arguments; what it finds
// goes, one line, into the OUT file named on the line (written whole at once).
//   path OUT              its own module path, and whether WinMain got its module
//   exit N                ends with code N
//   sleep MS              sleeps MS device milliseconds, ends with 0
//   hold FILE OUT         holds FILE open exclusively until killed
//   mutex NAME OUT MS     creates the named mutex, reports its error, keeps it MS ms
//   time OUT              the device's local time in ms since 1601
//   late OUT              the time, then lays down its device's clock (2030-01-01)
//                         and after 150 ms reads the time again
//   stress FILE COUNT MS OUT   opens, checks and rewrites FILE for MS real ms
#include "core/core_internal.h"
#include "plat_core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {
std::vector<std::string> Words(LPWSTR cmdLine) {
    std::vector<std::string> words;
    std::string all = PlatUtf16ToUtf8(cmdLine), word;
    for (char c : all + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

void Report(const std::string& out, const std::string& line) {
    std::string temp = out + ".part";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return;
    fputs((line + "\n").c_str(), f);
    fclose(f);
    rename(temp.c_str(), out.c_str());
}

std::u16string U(const std::string& s) { return PlatUtf8ToUtf16(s); }

// The stress record: 207 words that all carry the same sequence number.
const int WORDS = 207;

int Stress(const std::string& file, const std::string& counterPath, int ms, const std::string& out) {
    int fd = open(counterPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 3;
    int* holders = (int*)mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (holders == MAP_FAILED) return 3;
    long cycles = 0, overlaps = 0, torn = 0, conflicts = 0, errors = 0;
    std::u16string path = U(file);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_SHARING_VIOLATION)
                ++conflicts;
            else
                ++errors;
            continue;
        }
        if (__atomic_add_fetch(holders, 1, __ATOMIC_SEQ_CST) != 1) ++overlaps;
        uint32_t record[WORDS] = {};
        DWORD got = 0;
        if (!ReadFile(h, record, sizeof record, &got, nullptr)) ++errors;
        uint32_t sequence = got == sizeof record ? record[0] : 0;
        if (got != 0 && got != sizeof record) ++torn;
        for (int i = 1; i < WORDS && got == sizeof record; ++i)
            if (record[i] != sequence) ++torn;
        for (int i = 0; i < WORDS; ++i) record[i] = sequence + 1;
        DWORD put = 0;
        if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != 0 || !WriteFile(h, record, sizeof record, &put, nullptr) ||
            put != sizeof record)
            ++errors;
        __atomic_sub_fetch(holders, 1, __ATOMIC_SEQ_CST);
        CloseHandle(h);
        ++cycles;
    }
    char line[160];
    snprintf(line, sizeof line, "%ld %ld %ld %ld %ld", cycles, overlaps, torn, conflicts, errors);
    Report(out, line);
    return 0;
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int showCmd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that stops early leaves no helper behind
    std::vector<std::string> w = Words(cmdLine);
    if (w.empty()) return 2;
    const std::string& what = w[0];
    if (what == "path" && w.size() == 2) {
        WCHAR buffer[MAX_PATH + 1];
        DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
        bool mine = instance == GetModuleHandleW(nullptr) && showCmd == 1;
        Report(w[1], PlatUtf16ToUtf8(buffer, (int)n) + (mine ? " instance-ok" : " instance-wrong"));
        return 0;
    }
    if (what == "exit" && w.size() == 2) return atoi(w[1].c_str());
    if (what == "sleep" && w.size() == 2) {
        Sleep((DWORD)atoi(w[1].c_str()));
        return 0;
    }
    if (what == "hold" && w.size() == 3) {
        std::u16string path = U(w[1]);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        Report(w[2], h == INVALID_HANDLE_VALUE ? "error " + std::to_string(GetLastError()) : "held");
        for (;;) Sleep(INFINITE);
    }
    if (what == "mutex" && w.size() == 4) {
        std::u16string name = U(w[1]);
        HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
        DWORD error = GetLastError();
        Report(w[2], (m ? "ok " : "fail ") + std::to_string(error));
        Sleep((DWORD)atoi(w[3].c_str()));
        return 0;
    }
    if (what == "time" && w.size() == 2) {
        SYSTEMTIME now;
        FILETIME ft;
        GetLocalTime(&now);
        SystemTimeToFileTime(&now, &ft);
        uint64_t ticks = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
        Report(w[1], std::to_string(ticks / 10000));
        return 0;
    }
    if (what == "late" && w.size() == 2 && PlatSimDir()) {
        int64_t before = PlatDeviceNowMs();
        SYSTEMTIME start = {2030, 1, 0, 1, 0, 0, 0, 0};
        int64_t ms = 0;
        PlatSystemTimeToMs(start, &ms);
        if (!PlatClockCreate(PlatSimDir(), ms)) return 3;
        struct timespec pause = {0, 150000000};
        nanosleep(&pause, nullptr);
        Report(w[1], std::to_string(before) + " " + std::to_string(PlatDeviceNowMs()));
        return 0;
    }
    if (what == "stress" && w.size() == 5) return Stress(w[1], w[2], atoi(w[3].c_str()), w[4]);
    return 2;
}
