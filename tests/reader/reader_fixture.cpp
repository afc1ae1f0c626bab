/*
 * Builds a scratch folder, fills it with options and traffic files, runs the program on it and
 * hands back what it printed. The records are made in memory first and written afterwards, so a
 * test can change single fields between MakeTraffic and WriteTraffic. The folder lives as long as
 * its TestHome, so a program started on it has to end before that object does.
 */
#include "reader/reader_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

TestHome::TestHome() {
    char pattern[] = "/tmp/bytora-test-XXXXXX";
    char* made = mkdtemp(pattern);
    // An empty dir marks a failed mkdtemp, and the destructor then has nothing to remove.
    dir = made ? made : "";
}

TestHome::~TestHome() {
    if (!dir.empty()) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
}

static std::u16string Wide(const std::string& text) {
    std::u16string w;
    for (unsigned char c : text) w.push_back((char16_t)c); // the tests use ASCII names and paths
    return w;
}

void WriteOptions(const TestHome& home, DWORD billingDay, DWORD allowanceMB, const std::vector<std::string>& names) {
    OptionsRecord options;
    memset(&options, 0, sizeof options);
    InitOptionsRecord(&options);
    for (size_t i = 0; i < names.size() && i < MAX_MONITORED_CONNECTIONS; i++) {
        std::u16string w = Wide(names[i]);
        // Stops one unit short, so a name that is too long is cut and keeps its terminating zero.
        for (size_t k = 0; k < w.size() && k < CONNECTION_NAME_UNITS - 1; k++) options.connectionNames[i][k] = w[k];
    }
    options.billingDay = billingDay;
    options.monthlyInclusiveMB = allowanceMB;
    WriteRawFile(home.Path("options"), &options, sizeof options);
}

void WriteTraffic(const TestHome& home, TrafficRecord* traffic, TrafficTail* tail) {
    std::u16string path = Wide(home.Path("traffic.dat"));
    if (!WriteTrafficFileWithTail(path.c_str(), traffic, tail, 5)) fprintf(stderr, "traffic write failed\n");
}

void WriteRawFile(const std::string& path, const void* bytes, size_t size) {
    // In place, as the programs write: a follower sees one close after writing.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes, 1, size, f);
    fclose(f);
}

void MakeTraffic(TrafficRecord* traffic, TrafficTail* tail, WORD year, WORD month, WORD day) {
    memset(traffic, 0, sizeof(*traffic));
    InitTrafficRecord(traffic);
    traffic->nextBillingDate.wYear = year;
    traffic->nextBillingDate.wMonth = month;
    traffic->nextBillingDate.wDay = day;
    // Comes last because the tail is derived from the head as it stands here; exact totals are set
    // in the tail by the caller afterwards.
    TrafficTailFromHead(traffic, tail);
}

std::string BytoraPath() { return std::string(KELVO_TEST_BIN_DIR) + "/bytora"; }

int RunBytora(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::string cmd = "'" + BytoraPath() + "'";
    // Single quotes keep spaces and most shell characters literal, but an argument must not hold a
    // single quote itself.
    for (const std::string& a : args) cmd += " '" + a + "'";
    char errPath[] = "/tmp/bytora-err-XXXXXX";
    int errFd = mkstemp(errPath);
    // Only the name is needed: the shell opens the file again for the redirection.
    if (errFd >= 0) close(errFd);
    cmd += std::string(" 2>'") + errPath + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    std::ifstream e(errPath);
    std::stringstream es;
    es << e.rdbuf();
    if (err) *err = es.str();
    unlink(errPath);
    // A run ended by a signal has no exit code and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
