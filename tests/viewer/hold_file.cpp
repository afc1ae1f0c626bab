// Test helper: opens a file exclusively, as any program of the system would, and
// holds it. Usage: hold_file PATH MILLISECONDS READY_FILE. READY_FILE is created once
// the file is held, so the test knows when to go on.
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hold_file PATH MILLISECONDS READY_FILE\n");
        return 2;
    }
    std::u16string path;
    for (const char* p = argv[1]; *p != 0; p++) {
        path += (char16_t)(unsigned char)*p;
    }
    HANDLE file =
        CreateFileW((LPCWSTR)path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_file: cannot open %s (%u)\n", argv[1], (unsigned)GetLastError());
        return 1;
    }
    FILE* ready = fopen(argv[3], "w");
    if (ready != nullptr) {
        fclose(ready);
    }
    Sleep((DWORD)atoi(argv[2]));
    CloseHandle(file);
    return 0;
}
