// What the bytora tests share: an installation folder of their own, data files
// written with the shared record routines (or as raw bytes, for damaged ones), and
// runs of the built program.
#pragma once

#include "shared/records.h"

#include <string>
#include <vector>

struct TestHome {
    std::string dir;
    TestHome();
    ~TestHome();
    std::string Path(const char* name) const { return dir + "/" + name; }
};

// An options file with these names, billing day and allowance in MiB.
void WriteOptions(const TestHome& home, DWORD billingDay, DWORD allowanceMB,
                  const std::vector<std::string>& names = {});
// Head and tail in one write, as the monitor writes them.
void WriteTraffic(const TestHome& home, TrafficRecord* traffic, TrafficTail* tail);
void WriteRawFile(const std::string& path, const void* bytes, size_t size);

// A record and tail with default slots and these exact totals; nextBillingDate as given.
void MakeTraffic(TrafficRecord* traffic, TrafficTail* tail, WORD year, WORD month, WORD day);

// Runs build/bin/bytora with these arguments (shell-quoted); stdout into *out.
int RunBytora(const std::vector<std::string>& args, std::string* out, std::string* err = nullptr);
std::string BytoraPath();
